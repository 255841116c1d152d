#include "dumpwriter.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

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
        const QIODevice::OpenMode mode = special ? QIODevice::WriteOnly : QIODevice::Append;
        if (!file->open(mode | QIODevice::Unbuffered)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(name, file->errorString());
            giveUpOpen(createdHere);
            return false;
        }
        files.push_back(std::move(file));
        createdHere.push_back(!existed);
    }
    for (auto &file : files) {
        if (!file->isSequential() && file->size() > 0 && !file->resize(0)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(file->fileName(), file->errorString());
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
        QFile *failedFile = nullptr;
        for (int i = 0; i < job.perFile.size() && !failedFile; ++i)
            if (!writeAll(*files[size_t(i)], job.perFile[i]))
                failedFile = files[size_t(i)].get();
        lock.lock();
        queuedBytes.fetch_sub(job.size);
        // Kept until taken back, or until the writer goes, even once the dump is ending: an
        // array the writer has read must reach whoever writes into it again through a lock.
        spent += job.perFile;
        job.perFile.clear();
        if (!failedFile)
            continue;
        failureText = QStringLiteral("%1: %2").arg(failedFile->fileName(), failedFile->errorString());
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
