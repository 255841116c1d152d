#include "dumpwriter.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens an existing pipe or device for writing. A plain open of a pipe waits until some program
// opens it for reading, and the caller may be the window's thread: opened without waiting, a
// pipe that nobody reads yet is refused at once instead. Once open, the descriptor blocks
// again, so that the writer thread waits for a slow reader as it does for a slow disk.
bool openSpecial(QFile &file, const QString &name, QString *reason)
{
    const QByteArray path = QFile::encodeName(name);
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st;
        const bool pipe = ::stat(path.constData(), &st) == 0 && S_ISFIFO(st.st_mode);
        *reason = error == ENXIO && pipe
                      ? QStringLiteral("no program is reading this pipe yet; start the reader first")
                      : qt_error_string(error);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        *reason = qt_error_string(errno);
        ::close(fd);
        return false;
    }
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        *reason = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

DumpWriter::DumpWriter(qint64 queueLimit) : limit(queueLimit) {}

DumpWriter::~DumpWriter()
{
    finish();
}

bool DumpWriter::open(const QStringList &names, QString *error)
{
    std::vector<bool> createdHere;
    for (const QString &name : names) {
        auto file = std::make_unique<QFile>(name);
        const QFileInfo info(name);
        const bool existed = info.exists();
        // Append does not truncate: an existing file keeps its content until all files are open.
        // A pipe or a device has no content to keep, and no end to move to.
        const bool special = existed && !info.isFile() && !info.isDir();
        QString reason;
        const bool opened = special ? openSpecial(*file, name, &reason)
                                    : file->open(QIODevice::Append | QIODevice::Unbuffered);
        if (!opened) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(name, special ? reason : file->errorString());
            giveUpOpen(createdHere);
            return false;
        }
        files.push_back(std::move(file));
        fileNames << name;
        createdHere.push_back(!existed);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        QFile &file = *files[i];
        if (!file.isSequential() && file.size() > 0 && !file.resize(0)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(fileNames[int(i)], file.errorString());
            giveUpOpen(createdHere);
            return false;
        }
    }
    thread = std::thread(&DumpWriter::run, this);
    return true;
}

void DumpWriter::giveUpOpen(const std::vector<bool> &createdHere)
{
    for (size_t i = 0; i < files.size(); ++i) {
        files[i]->close();
        if (createdHere[i])
            files[i]->remove();
    }
    files.clear();
    fileNames.clear();
}

DumpWriter::Push DumpWriter::push(const QList<QByteArray> &perFile)
{
    qint64 size = 0;
    for (int i = 0; i < perFile.size() && i < int(files.size()); ++i)
        size += perFile[i].size();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (failedFlag.load())
            return Push::Failed;
        if (size == 0)
            return Push::Queued;
        const qint64 after = queuedBytes.load() + size;
        if (after > limit && queuedBytes.load() > 0)
            return Push::Full;
        jobs.push_back({perFile.mid(0, int(files.size())), size});
        queuedBytes.store(after);
        if (after > peakBytes.load())
            peakBytes.store(after);
    }
    wake.notify_one();
    return Push::Queued;
}

qint64 DumpWriter::finish()
{
    if (finished)
        return written();
    finished = true;
    if (thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }
    closeFiles();
    files.clear();
    return written();
}

void DumpWriter::close(std::function<void()> closed)
{
    bool ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        ended = runEnded || !thread.joinable();
        if (!ended)
            closedHandler = std::move(closed);
    }
    wake.notify_one();
    if (ended && closed)
        closed();
}

void DumpWriter::abandon()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        for (const Job &job : jobs)
            queuedBytes.fetch_sub(job.size);
        jobs.clear();
    }
    wake.notify_one();
}

QList<QByteArray> DumpWriter::takeSpent()
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(spent, QList<QByteArray>());
}

void DumpWriter::closeFiles()
{
    for (auto &file : files)
        file->close();
}

QString DumpWriter::failure() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return failureText;
}

void DumpWriter::run()
{
    // A pipe whose reader has gone must fail the write (EPIPE) and end the dump with its message,
    // not end the program with SIGPIPE. The signal that the write raises is meant for this
    // thread alone, and goes with it.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        if (jobs.empty()) {
            endRun(lock);
            return;
        }
        Job job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        if (writeHook)
            writeHook();
        int failedFile = -1;
        for (int i = 0; i < job.perFile.size() && failedFile < 0; ++i)
            if (!writeAll(*files[size_t(i)], job.perFile[i]))
                failedFile = i;
        lock.lock();
        queuedBytes.fetch_sub(job.size);
        // Kept until taken back, or until the writer goes, even once the dump is ending: an
        // array the writer has read must reach whoever writes into it again through a lock.
        spent += job.perFile;
        job.perFile.clear();
        if (failedFile < 0)
            continue;
        failureText =
            QStringLiteral("%1: %2").arg(fileNames[failedFile], files[size_t(failedFile)]->errorString());
        failedFlag.store(true);
        jobs.clear();
        queuedBytes.store(0);
        lock.unlock();
        if (failureHandler)
            failureHandler();
        lock.lock();
        endRun(lock);
        return;
    }
}

void DumpWriter::endRun(std::unique_lock<std::mutex> &lock)
{
    // Closed here, not only in finish(), so that a reader of a pipe sees the end at once and the
    // one who asked for the close hears of it without joining this thread.
    closeFiles();
    runEnded = true;
    const std::function<void()> closed = std::move(closedHandler);
    lock.unlock();
    if (closed)
        closed();
}

bool DumpWriter::writeAll(QFile &file, const QByteArray &data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += n;
        writtenBytes.fetch_add(n);
    }
    return true;
}
