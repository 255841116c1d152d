#pragma once

// What the code under test said: its debug output, and the texts of the messages it emitted.

#include "signalargs.h"

#include <QSignalSpy>
#include <QStringList>
#include <QtGlobal>

#include <mutex>


// Records the debug output (qDebug and friends) while it lives, so a test can compare the
// developer lines exactly; other messages still reach the previous handler. One at a time,
// on any thread.
class MessageLog
{
public:
    MessageLog()
    {
        std::lock_guard<std::mutex> lock(mutex());
        current() = this;
        previous = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(previous);
        std::lock_guard<std::mutex> lock(mutex());
        current() = nullptr;
    }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return recorded;
    }
    // The recorded lines that start with `prefix`.
    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList matching;
        for (const QString &line : lines())
            if (line.startsWith(prefix))
                matching << line;
        return matching;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        recorded.clear();
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex shared;
        return shared;
    }
    static MessageLog *&current()
    {
        static MessageLog *log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageHandler forward = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex());
            if (current()) {
                current()->recorded << text;
                forward = current()->previous;
            }
        }
        if (forward && type != QtDebugMsg)
            forward(type, context, text);
    }

    QtMessageHandler previous = nullptr;
    QStringList recorded;
};
