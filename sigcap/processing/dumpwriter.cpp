#include "dumpwriter.h"

#include "userfiles.h"

#include <QFile>

#include <cerrno>
#include <utility>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

DumpWriter::DumpWriter(qint64 queueLimit) : limit(queueLimit) {}

DumpWriter::~DumpWriter()
{
    finish();
}

bool DumpWriter::open(const QStringList &names, QString *error)
{
    std::vector<userfiles::WriteTarget> targets;
    for (const QString &name : names) {
        // From the start, not appended: a file that can only grow (append-only) could never be
        // emptied, and is refused here, while no file has lost anything yet. A pipe or a device
        // opens without waiting; a pipe that no program reads is refused.
        userfiles::WriteTarget target;
        const userfiles::Refusal refusal = userfiles::openForWriting(
            name, userfiles::WriteFrom::Start, userfiles::SpecialFiles::Allow, &target);
        QString reason = refusal.text();
        auto file = std::make_unique<QFile>();
        if (!refusal && !file->open(target.fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                                    QFileDevice::AutoCloseHandle)) {
            reason = file->errorString();
            userfiles::removeIfCreated(target);
            ::close(target.fd);
        }
        if (!file->isOpen()) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(name, reason);
            giveUpOpen(targets);
            return false;
        }
        files.push_back(std::move(file));
        fileNames << name;
        targets.push_back(target);
    }
    // Every file is open for writing from its start, which the system refuses for a file that
    // it would not let be emptied (an append-only one), so the earlier recordings are emptied
    // now, and only now: a start that fails above leaves all of them whole.
    for (size_t i = 0; i < targets.size(); ++i) {
        const userfiles::WriteTarget &target = targets[i];
        struct stat info {};
        if (!target.regular || target.created || (::fstat(target.fd, &info) == 0 && info.st_size == 0))
            continue;
        if (::ftruncate(target.fd, 0) != 0) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(fileNames[int(i)], qt_error_string(errno));
            giveUpOpen(targets);
            return false;
        }
    }
    thread = std::thread(&DumpWriter::run, this);
    return true;
}

void DumpWriter::giveUpOpen(const std::vector<userfiles::WriteTarget> &targets)
{
    for (size_t i = 0; i < files.size(); ++i) {
        // While the file is still open, so that its name is known to hold the very file made here.
        userfiles::removeIfCreated(targets[i]);
        files[i]->close();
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
    std::lock_guard<std::mutex> lock(mutex);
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
    for (size_t i = 0; i < files.size(); ++i) {
        QFile &file = *files[i];
        if (!file.isOpen())
            continue;
        file.close();
        // A network file system may say only here that it could not store what it took; the
        // first failure is the one the user hears of.
        if (file.error() != QFileDevice::NoError && !failedFlag.load())
            recordFailure(i);
    }
}

void DumpWriter::recordFailure(size_t file)
{
    failureText = QStringLiteral("%1: %2").arg(fileNames[int(file)], files[file]->errorString());
    failedFlag.store(true);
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
        recordFailure(size_t(failedFile));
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
