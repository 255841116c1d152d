// The running program as main() builds it, for tests: a MainClass in a scratch working
// directory, with the device search confined to what the test attaches (serial ports of a
// fixed catalog, a simulated USB bus), modal messages recorded and file dialogs answered
// from a script.
#pragma once

#include "clerk.h"
#include "filenameprovider.h"
#include "mainclass.h"
#include "messagesink.h"
#include "serialportcatalog.h"
#include "simboard.h"
#include "usbbackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

// Keeps every modal message instead of showing it. `onMessage`, when set, runs at the moment
// a message arrives, so a test can see what else had happened by then.
class RecordingSink : public MessageSink
{
public:
    void showMessage(const QString &text) override
    {
        messages << text;
        if (onMessage)
            onMessage(text);
    }
    QStringList messages;
    std::function<void(const QString &)> onMessage;
};

// Answers file dialogs with the next scripted name (empty: cancelled) and records each ask.
class ScriptedFileNames : public FileNameProvider
{
public:
    struct Ask
    {
        bool save = false;
        QString caption;
        QString dir;
        QString filter;
    };
    QString openFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter) override
    {
        return answer({false, caption, dir, filter});
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter) override
    {
        return answer({true, caption, dir, filter});
    }
    QStringList answers;
    QList<Ask> asks;

private:
    QString answer(const Ask &ask)
    {
        asks << ask;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

class Program
{
public:
    explicit Program(const QList<SerialPortEntry> &ports = {})
    {
        previousDir = QDir::currentPath();
        QDir::setCurrent(workDir.path());
        catalog.ports = ports;
        SerialPortCatalog::install(&catalog);
        usbBus = std::make_shared<usb::sim::Backend>();
        previousUsb = usb::setBackend(usbBus);
        MessageSink::install(&sink);
        window = std::make_unique<MainClass>();
        window->setFileNameProvider(&fileNames);
    }
    ~Program()
    {
        window.reset();
        MessageSink::install(nullptr);
        usb::setBackend(previousUsb);
        SerialPortCatalog::install(nullptr);
        QDir::setCurrent(previousDir);
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    MainClass *operator->() const { return window.get(); }
    MainClass &operator*() const { return *window; }

    // Waits until the worker has run every command queued so far and the window has taken in
    // what it answered, the commands that those answers queued included.
    bool settle(int timeoutMs = 30000)
    {
        for (int round = 0; round < 3; ++round) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(window->worker, [done] { *done = true; }, Qt::QueuedConnection);
            if (!QTest::qWaitFor([&] { return done->load(); }, timeoutMs))
                return false;
            QCoreApplication::processEvents();
        }
        return true;
    }

    // What the worker holds as the path of the next file command (after the queue so far).
    QString workerPath()
    {
        QString path;
        QMetaObject::invokeMethod(window->worker, [&, w = window->worker] { path = w->path; },
                                  Qt::BlockingQueuedConnection);
        return path;
    }

    QTemporaryDir workDir;
    StaticSerialPortCatalog catalog;
    std::shared_ptr<usb::sim::Backend> usbBus;
    RecordingSink sink;
    ScriptedFileNames fileNames;
    std::unique_ptr<MainClass> window;

private:
    QString previousDir;
    std::shared_ptr<usb::Backend> previousUsb;
};
