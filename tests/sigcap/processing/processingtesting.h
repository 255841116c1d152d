#pragma once

// Helpers shared by the processing tests: blocks made by hand, hex strings, a reference
// unpacker of the packed output as a reader of the files would write it.

#include "dataprocessor.h"
#include "sampleformats.h"
#include "signalargs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// For QSignalSpy's copies of the spectrum signal.
Q_DECLARE_METATYPE(QVector<double> *)

namespace testing {

inline QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

inline QByteArray bytesOf(const char *hexText)
{
    return QByteArray::fromHex(hexText);
}

// A heap block as the device sends it; the processor takes ownership.
inline QVector<unsigned char> *block(const QByteArray &bytes)
{
    auto *b = new QVector<unsigned char>(bytes.size());
    std::memcpy(b->data(), bytes.constData(), size_t(bytes.size()));
    return b;
}

inline QVector<unsigned char> *filledBlock(int size, unsigned char value)
{
    return new QVector<unsigned char>(size, value);
}

inline QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(gen.bounded(256));
    return bytes;
}

// Feeds `bytes` in blocks of `blockSize` (the last one shorter).
inline void feed(DataProcessor &processor, const QByteArray &bytes, int blockSize)
{
    for (int at = 0; at < bytes.size(); at += blockSize)
        processor.ProcessData(block(bytes.mid(at, blockSize)));
}

// Ends a running dump and waits until its writer has closed the files and the processor has
// reported the end (the processor lives in this thread).
inline bool stopDumpAndWaitForClose(DataProcessor &processor)
{
    QSignalSpy closed(&processor, &DataProcessor::DumpClosed);
    processor.enableFileDump(false, QString(), 0, 0, false, false, false, false);
    return closed.count() == 1 || closed.wait(20000);
}

// Stands for a disk that does not move on its own: given to DataProcessor::setDumpWriteHook,
// it lets `allowed` writes of the dump writer through and holds every later one until open()
// is called. A held write goes on by itself after `deadlineMs`, so that code that wrongly
// waits for the disk fails its checks (isOpen() is then true) instead of hanging the test.
class WriterGate
{
public:
    explicit WriterGate(int allowed = 0, int deadlineMs = 30000) : allowed(allowed), deadlineMs(deadlineMs) {}

    std::function<void()> hook()
    {
        return [this] {
            std::unique_lock<std::mutex> lock(mutex);
            if (allowed > 0) {
                --allowed;
                return;
            }
            ++heldCount;
            if (!wake.wait_for(lock, std::chrono::milliseconds(deadlineMs), [this] { return opened; }))
                opened = true;
        };
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            opened = true;
        }
        wake.notify_all();
    }
    // Whether anything has let the held writes go: open() or the deadline.
    bool isOpen() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return opened;
    }
    // Writes that have come to the gate and had to wait.
    int held() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return heldCount;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable wake;
    int allowed;
    const int deadlineMs;
    int heldCount = 0;
    bool opened = false;
};

// A named pipe that no program reads. Code that wrongly waits in its open for a reader to come
// is let go after `deadlineMs` by a reader of last resort, which opens the pipe and drains
// whatever is written to it, so that the test fails its checks (rescued() is then true)
// instead of hanging.
class UnreadPipe
{
public:
    explicit UnreadPipe(const QString &path, int deadlineMs = 30000) : path(path)
    {
        made = mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        if (made)
            rescuer = std::thread([this, deadlineMs] { rescueAfter(deadlineMs); });
    }
    ~UnreadPipe()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_all();
        if (rescuer.joinable())
            rescuer.join();
        if (readerFd >= 0)
            ::close(readerFd);
    }
    bool created() const { return made; }
    bool rescued() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return readerFd >= 0;
    }

    const QString path;

private:
    void rescueAfter(int deadlineMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (wake.wait_for(lock, std::chrono::milliseconds(deadlineMs), [this] { return done; }))
            return;
        readerFd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        bool draining = readerFd >= 0;
        while (draining && !done) {
            lock.unlock();
            char buffer[65536];
            pollfd pfd{readerFd, POLLIN, 0};
            // Until the writer has closed its end (or done is set).
            if (poll(&pfd, 1, 100) > 0)
                draining = ::read(pfd.fd, buffer, sizeof buffer) > 0;
            lock.lock();
        }
        wake.wait(lock, [this] { return done; });
    }

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::thread rescuer;
    bool made = false;
    bool done = false;
    int readerFd = -1;
};

// Reads `fd`, a pipe, until its writer closes its end; stops early when nothing comes for a
// long time.
inline QByteArray readToEnd(int fd)
{
    QByteArray got;
    char buffer[65536];
    pollfd pfd{fd, POLLIN, 0};
    while (poll(&pfd, 1, 20000) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, int(n));
    }
    return got;
}

// A descriptor of this process open on the file at `path`, or -1 when none is.
inline int descriptorOf(const QString &path)
{
    const QByteArray target = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    const QDir open(QStringLiteral("/proc/self/fd"));
    for (const QString &entry : open.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char text[4096];
        const ssize_t n = ::readlink(QFile::encodeName(open.filePath(entry)).constData(), text, sizeof text);
        if (n > 0 && QByteArray(text, int(n)) == target)
            return entry.toInt();
    }
    return -1;
}

// Unpacks packed bytes the way a reader of the files does it, from the layout alone: each byte
// holds t1 in bits 7-6, t0 in 5-4, t3 in 3-2 and t2 in 1-0, each a 2-bit two's-complement v
// standing for the level 2v + 1.
inline QVector<int> unpackLevels(const QByteArray &packed)
{
    QVector<int> levels;
    const auto level = [](int field) { return 2 * (field >= 2 ? field - 4 : field) + 1; };
    for (char ch : packed) {
        const int b = uchar(ch);
        levels << level((b >> 4) & 3) << level(b >> 6) << level(b & 3) << level((b >> 2) & 3);
    }
    return levels;
}

// Levels of one channel in the 2-bit layout, straight from the definition.
inline QVector<int> channelLevels(const QByteArray &raw, int channel)
{
    QVector<int> levels;
    for (char ch : raw)
        levels << LevelTable[(uchar(ch) >> (6 - 2 * channel)) & 3];
    return levels;
}

} // namespace testing
