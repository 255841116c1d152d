#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QFile;

namespace userfiles {
struct WriteTarget;
}

// Writes the dump files in a thread of its own, so that a slow disk never holds up the sample
// processor: the processor hands each pass's output over as shared byte arrays, and the queue
// of arrays not yet written is bounded. A write that fails (a full disk) stops the writing and
// is kept as the writer's failure; nothing after it is written or counted.
//
// Threads: open(), push(), close(), finish() and the getters are called by the processor's
// threads one at a time (the processor's lock orders them); the files are touched only by the
// writer thread between open() and the end of its run, and by finish() after it.
class DumpWriter
{
public:
    enum class Push { Queued, Full, Failed };

    explicit DumpWriter(qint64 queueLimit);
    ~DumpWriter();
    DumpWriter(const DumpWriter &) = delete;
    DumpWriter &operator=(const DumpWriter &) = delete;

    // Opens every file for writing, without waiting: a named pipe that no program reads yet
    // cannot be opened, nor can a file that the system lets only grow. An existing file loses
    // its content only once every file is open; when one cannot be opened, nothing changes on
    // disk (the files this call made, a link's target included, are removed again, and the
    // user's names stay as they were) and `error` names the file and the reason.
    bool open(const QStringList &names, QString *error);

    // Queues one pass's output: entry i for file i of the names given to open(). Full when
    // something is still waiting or being written and the queue would pass its limit (nothing is
    // queued, so the files stay in step); Failed after a write failure.
    Push push(const QList<QByteArray> &perFile);

    // Called once, in the writer thread, right after the first failed write.
    void setFailureHandler(std::function<void()> handler) { failureHandler = std::move(handler); }
    // Called in the writer thread before each pass's output is written; for tests that stand
    // for a slow disk by holding the writer there. Set before open().
    void setWriteHook(std::function<void()> hook) { writeHook = std::move(hook); }

    // Returns at once; the writer thread writes what is queued (unless a write failed), closes
    // the files and then calls `closed`, in its own thread, or in this one when the writer has
    // already stopped. written() is final from then on. Called at most once; finish() (or the
    // destructor) still joins the thread afterwards, which by then takes no time.
    void close(std::function<void()> closed);

    // Writes what is queued (unless a write failed), closes the files, and returns the bytes
    // written, waiting for all of it. Called once; the destructor calls it when nobody did.
    qint64 finish();
    // Drops what is queued and lets the writer thread close the files once the write under way
    // has returned, without waiting for it: for a disk that does not keep up. close(), finish()
    // or the destructor still has to follow.
    void abandon();

    // The arrays the writer has written since the last call, given back so that the processor
    // can use them again: taking them under the writer's lock orders the writer's reads of them
    // before any new write into them. Arrays dropped unwritten are freed at once.
    QList<QByteArray> takeSpent();

    bool failed() const { return failedFlag.load(); }
    QString failure() const;
    qint64 written() const { return writtenBytes.load(); }
    qint64 queued() const { return queuedBytes.load(); }
    qint64 peakQueued() const { return peakBytes.load(); }

private:
    struct Job
    {
        QList<QByteArray> perFile;
        qint64 size;
    };

    // Closes what open() has opened so far and removes exactly the files it made.
    void giveUpOpen(const std::vector<userfiles::WriteTarget> &targets);
    void run();
    void endRun(std::unique_lock<std::mutex> &lock);
    // With `mutex` held. A file that fails to close counts as a failed write.
    void closeFiles();
    // With `mutex` held: the file's own error, named with the file, is the dump's failure.
    void recordFailure(size_t file);
    bool writeAll(QFile &file, const QByteArray &data);

    const qint64 limit;
    std::vector<std::unique_ptr<QFile>> files;
    // The names given to open(), for the messages: a file opened by its descriptor has no name
    // of its own.
    QStringList fileNames;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    QList<QByteArray> spent;
    bool stopping = false;
    bool runEnded = false; // the writer thread has closed the files and is leaving
    bool finished = false;
    QString failureText;
    std::function<void()> failureHandler;
    std::function<void()> closedHandler;
    std::function<void()> writeHook;
    std::atomic<bool> failedFlag{false};
    std::atomic<qint64> writtenBytes{0};
    std::atomic<qint64> queuedBytes{0};
    std::atomic<qint64> peakBytes{0};
};
