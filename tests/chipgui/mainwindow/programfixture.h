// The running program as main() builds it, for tests: a MainClass in a scratch working
// directory, with the device search confined to what the test attaches (serial ports of a
// fixed catalog, a simulated USB bus), modal messages recorded and the file dialogs of the
// main and service windows answered from a script.
#pragma once

#include "clerk.h"
#include "fieldbits.h"
#include "filenameprovider.h"
#include "mainclass.h"
#include "messagesink.h"
#include "part.h"
#include "serialportcatalog.h"
#include "service_block.h"
#include "simboard.h"
#include "usbbackend.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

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

// Lives in the worker's thread and answers behind whatever the worker has queued. Reached
// only through queued calls made by the toolkit, so a thread checker sees nothing of ours
// cross between threads except through the locks and atomics below.
class WorkerProbe : public QObject
{
    Q_OBJECT
public:
    explicit WorkerProbe(clerk *worker) : worker(worker)
    {
        // The probe is made while the worker's thread runs: publish it through the lock that
        // ping() takes before it touches anything.
        std::lock_guard<std::mutex> guard(lock);
    }

    std::atomic<int> pings{0};
    QString path() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return seenPath;
    }

public slots:
    void ping()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            seenPath = worker->path;
        }
        ++pings;
    }

private:
    clerk *worker;
    mutable std::mutex lock;
    QString seenPath;
};

class Program
{
public:
    // `beforeStart` runs in the working folder, before the program starts there: it may put
    // files there or move to another folder.
    explicit Program(const QList<SerialPortEntry> &ports = {}, const std::function<void()> &beforeStart = {})
    {
        previousDir = QDir::currentPath();
        QDir::setCurrent(workDir.path());
        if (beforeStart)
            beforeStart();
        catalog.ports = ports;
        SerialPortCatalog::install(&catalog);
        usbBus = std::make_shared<usb::sim::Backend>();
        previousUsb = usb::setBackend(usbBus);
        MessageSink::install(&sink);
        window = std::make_unique<MainClass>();
        window->setFileNameProvider(&fileNames);
        window->serviceWindow->setFileNameProvider(&fileNames);
        probe = new WorkerProbe(window->worker);
        probe->moveToThread(window->workerThread);
    }
    ~Program()
    {
        probe->deleteLater();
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
            if (!pingWorker(timeoutMs))
                return false;
            QCoreApplication::processEvents();
        }
        return true;
    }

    // What the worker holds as the path of the next file command (after the queue so far).
    QString workerPath()
    {
        return pingWorker(30000) ? probe->path() : QStringLiteral("(worker did not answer)");
    }

    QTemporaryDir workDir;
    StaticSerialPortCatalog catalog;
    std::shared_ptr<usb::sim::Backend> usbBus;
    RecordingSink sink;
    ScriptedFileNames fileNames;
    std::unique_ptr<MainClass> window;

private:
    bool pingWorker(int timeoutMs)
    {
        const int expected = probe->pings + 1;
        QMetaObject::invokeMethod(probe, "ping", Qt::QueuedConnection);
        return QTest::qWaitFor([&] { return probe->pings >= expected; }, timeoutMs);
    }

    WorkerProbe *probe = nullptr;
    QString previousDir;
    std::shared_ptr<usb::Backend> previousUsb;
};

// Gives every editable field widget another value it can show; the edits go into wr.
inline void changeEveryField(MainClass &w)
{
    for (const auto &fields : qAsConst(w.fieldMaps))
        for (const part *field : fields) {
            QWidget *widget = field->widget;
            if (auto *box = qobject_cast<QAbstractButton *>(widget)) {
                box->setChecked(!box->isChecked());
            } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
                combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
            } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
                const int top = field->width >= 31 ? spin->maximum() : qMin(spin->maximum(), (1 << field->width) - 1);
                spin->setValue(spin->value() < top ? spin->value() + 1 : spin->minimum());
            } else if (auto *slider = qobject_cast<QSlider *>(widget)) {
                slider->setValue(slider->value() < slider->maximum() ? slider->value() + 1 : slider->minimum());
            }
        }
}

// The field's value in a map's bytes, most significant bit at its first position.
inline int fieldValue(const part &field, const QByteArray &bytes)
{
    quint64 value = 0;
    for (const int bit : bitsOf(field)) {
        const int set = (quint8(bytes.at(bit / 8)) >> (7 - bit % 8)) & 1;
        value = 2 * value + quint64(set);
    }
    return int(value);
}

// Writes a field's value into a map's bytes, most significant bit at its first position.
inline void putField(const part &field, QByteArray &bytes, quint64 value)
{
    const std::vector<int> bits = bitsOf(field);
    for (auto bit = bits.crbegin(); bit != bits.crend(); ++bit) {
        const quint8 mask = quint8(0x80 >> (*bit % 8));
        const quint8 byte = quint8(bytes.at(*bit / 8));
        bytes[*bit / 8] = char((value & 1) ? byte | mask : byte & ~mask);
        value >>= 1;
    }
}
