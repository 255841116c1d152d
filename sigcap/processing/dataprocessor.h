#pragma once

#include "bufferpool.h"
#include "sampleformats.h"
#include "spectrumtransform.h"
#include "tcpsendqueue.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class DumpWriter;
class QTcpServer;
class QTcpSocket;

// The capture program's sample processor. It lives in the processor thread, takes every block
// of the board's stream, collects the blocks and, each time 2 MiB or more are collected, runs
// four passes over them in this order: level statistics, file dump, TCP stream, spectrum.
//
// Threads and locks:
// - ProcessData, enableFillCalc, enableFFTCalc, enableTCPStream, resetCollection and the TCP
//   slots run in the processor thread (the program invokes them blocking by name).
// - enableFileDump is called directly in the GUI thread, and by the dump pass itself at the
//   size limit. `mutex` guards the dump and TCP state below it; the level statistics and the
//   spectrum are touched by the processor thread only.
// - Nobody waits for the disk: ending a dump hands the close to its writer thread and returns.
//   Once the writer has written what was queued and closed the files, the processor thread
//   reports the dump ("Dumped N Mbytes ...") and emits DumpClosed.
// - The spectrum vectors are written only inside ProcessData; FFTData hands one to its reader.
//   A reader in another thread reads it after ProcessData has returned, while the next blocks
//   come in: with holdSpectraUntilTaken on, a channel whose last spectrum the reader has not
//   yet given back (spectrumTaken) is left out of the spectrum pass, so no vector is written
//   while it is being read.
// - counters() may be read from any thread.
class DataProcessor : public QObject
{
    Q_OBJECT

public:
    static constexpr int PROCESS_BLOCK = 0x200000;
    static constexpr int kCollectCapacity = 0x400000;
    static constexpr int FILL_REPORT_SAMPLES = 0x800000;
    // Bounds of the bytes waiting for the outputs (changeable with setOutputBounds()).
    static constexpr qint64 kTcpQueueLimit = qint64(64) << 20;
    static constexpr qint64 kDumpQueueLimit = qint64(256) << 20;

    // Given minus the length of every block taken, so that the device can count the bytes still
    // on their way (the program passes the device's addPendingBytes). May be empty.
    using PendingBytesCredit = std::function<void(qint64)>;

    // What the processor has done so far, for the program and its soak runs.
    struct Counters
    {
        qint64 blocksTaken = 0;
        qint64 bytesTaken = 0;
        qint64 passesRun = 0;
        qint64 tcpPending = 0;     // bytes waiting for the TCP client, now
        qint64 tcpPendingPeak = 0; // the most that ever waited
        qint64 tcpDroppedBytes = 0;
        qint64 tcpDroppedChunks = 0;
        qint64 dumpPending = 0; // bytes waiting for the disk, now
        qint64 dumpPendingPeak = 0;
        // Arrays the passes allocated because none that the outputs were done with would do.
        qint64 arraysAllocated = 0;
    };

    // A dump whose files are not closed yet: one that runs, or one that has ended and is still
    // writing what it took.
    struct UnfinishedDump
    {
        bool exists = false;
        QString fileName;     // as the dump's messages name it
        qint64 bytesLeft = 0; // taken and not yet written
    };

    // How the last dump that closed its files ended, with the lines that reported it.
    struct DumpOutcome
    {
        int serial = 0;      // dumps closed so far; 0 before the first
        bool failed = false; // a write failed, or the dump gave up on a target that did not keep up
        QStringList lines;
    };

    explicit DataProcessor(PendingBytesCredit addPendingBytes, QObject *parent = nullptr);
    ~DataProcessor() override;

    Counters counters() const;
    // For a program that must not end before its dump is on disk. Any thread.
    UnfinishedDump unfinishedDump() const;
    // Final once unfinishedDump() has reported the dump gone. Any thread.
    DumpOutcome lastDumpOutcome() const;
    // Runs the passes every `bytes` collected (at least 4) instead of every PROCESS_BLOCK, a
    // block that fits being taken whole up to twice that: for tests and fuzzing, which need
    // many passes over few bytes. Call before the first block.
    void setPassSize(int bytes);
    // Limits of the bytes that may wait for the TCP client and for the disk. Call while neither
    // output runs.
    void setOutputBounds(qint64 tcpQueueLimit, qint64 dumpQueueLimit);
    // Called in the dump writer's thread before each pass's output goes to the files, from the
    // next dump on: tests hold the writer there to stand for a slow disk.
    void setDumpWriteHook(std::function<void()> hook);
    // On: after FFTData the channel's vector belongs to the reader until it calls spectrumTaken;
    // meanwhile that channel's spectra are skipped. Off (the default): every spectrum is
    // written and signalled, for a reader that reads it at once. Any thread.
    void holdSpectraUntilTaken(bool hold);

signals:
    void ProcessorMessage(QString Message);
    void FFTData(QVector<double> *data, int channel);
    void AbortDump();
    // A dump that ended (by a stop, at its limit or at a failure) has closed its files and been
    // reported; a new dump can start.
    void DumpClosed();

public slots:
    void ProcessData(QVector<unsigned char> *qdata);
    void enableFillCalc(bool Enable, int adc);
    // Both return whether the output runs after the call: false when a start failed (the
    // reason is in a ProcessorMessage) or was refused. A dump start is refused, with its
    // message and an AbortDump, while the previous dump is still closing.
    bool enableFileDump(bool Enable, QString FileName, long SampleCount, int format, bool ch1, bool ch2,
                        bool ch3, bool ch4);
    bool enableTCPStream(bool Enable, long port, int format, bool ch1, bool ch2, bool ch3, bool ch4);
    void enableFFTCalc(bool Enable, int SkipFrames, bool Ch1, bool Ch2, bool Ch3, bool Ch4, int adc);
    void newConnection();
    void disconnected();
    // Drops the bytes collected so far and the packing tails, so that nothing of one stream
    // joins the next; the program calls it before it starts a stream.
    void resetCollection();
    // The reader is done with the last spectrum of `channel` (0 to 3). Any thread.
    void spectrumTaken(int channel);

private:
    // What a step under the lock has to say; emitted once the lock is released.
    struct Messages
    {
        QStringList lines;
        bool abortDump = false;
    };

    void collect(const unsigned char *data, qint64 length);
    void runPasses();
    void setAdcMode(int adc);
    void clearFillCounts();
    void FillCalc();
    QString fillReport() const;
    void FileDump(QByteArray &raw);
    void TCPStream(QByteArray &raw);
    void FFTCalc();
    QByteArray rawBytes(QByteArray &raw, qint64 size);
    // After the passes: a collection buffer the outputs hold is theirs; the next collection
    // goes to an unshared one.
    void renewCollection(QByteArray &raw);
    // The collected samples of each selected channel packed, at most maxOut bytes each: one
    // array per selected channel, in channel order.
    QList<QByteArray> packSelected(PackTail &tail, const bool (&channels)[kChannelCount], qint64 maxOut);
    QByteArray packOne(PackTail &tail, const bool (&channels)[kChannelCount], qint64 maxOut);

    // Dump helpers; each expects `mutex` held and leaves the messages to emit after unlocking.
    bool startDumpLocked(const QString &fileName, long sampleCount, int format, const bool (&channels)[4],
                         Messages &out);
    void refuseStart(const QString &reason, Messages &out);
    // Ends the dump and hands the close to its writer; dumpClosed reports it once it is done.
    void stopDumpLocked(bool dropQueued = false);
    void dumpClosed(DumpWriter *writer);
    void dumpWriteFailed();
    int dumpFileCount() const;
    // The client's socket wrote `written` bytes of its buffer: counts them and hands it more.
    void feedClient(qint64 written);
    void dropClientInput(QTcpSocket *socket);
    void emitAll(const Messages &messages);

    // Collection
    int passSize = PROCESS_BLOCK;
    // Room for a pass and a block that fits whole past it.
    int collectCapacity() const { return 2 * passSize; }
    int dataSize = 0;
    QByteArray dataBuffer;
    PendingBytesCredit addPendingBytes;

    // Level statistics (processor thread)
    int fillTotal = 0;
    int fillCh1[16] = {};
    int fillCh2[16] = {};
    int fillCh3[4] = {};
    int fillCh4[4] = {};
    bool fillCalcEnabled = false;
    int adcMode = ADC_2BIT;

    // Dump and TCP state, under `mutex`. The two outputs keep their own settings and counts, so
    // that either is unaffected by the other.
    mutable std::mutex mutex;
    // The arrays the outputs are done with: packed channels and collection buffers.
    BufferPool pool{qint64(6) * kCollectCapacity};
    std::unique_ptr<DumpWriter> dumpWriter;
    // The dump that has ended but whose writer is still writing what was queued (or, given up
    // on a disk that did not keep up, finishing its last write), with what its report needs.
    struct ClosingDump
    {
        std::unique_ptr<DumpWriter> writer;
        QString fileName;
        int format;
        // Why the dump was ended before its target had taken all it was given; empty otherwise.
        QString givenUp;
    };
    std::unique_ptr<ClosingDump> closingDump;
    std::function<void()> dumpWriteHook;
    QString dumpFileName;
    qint64 dumpLimit = 0;
    qint64 bytesWritten = 0; // dump bytes handed to the writer (written, once it has closed)
    int outFormat = FORMAT_ALL_CHANNELS;
    bool outChannel[kChannelCount] = {};
    PackTail dumpTail;
    std::atomic<bool> fileDumpEnabled{false};
    qint64 dumpQueueLimit = kDumpQueueLimit;

    QTcpServer *tcpServer = nullptr;
    QTcpSocket *tcpClient = nullptr;
    int tcpFormat = FORMAT_ALL_CHANNELS;
    bool tcpChannel[kChannelCount] = {};
    PackTail tcpTail;
    TcpSendQueue tcpQueue{kTcpQueueLimit};
    bool tcpDropReported = false;
    bool tcpInputReported = false;
    std::atomic<bool> tcpStreamEnabled{false};

    // Spectrum (processor thread)
    SpectrumTransform spectrum;
    QVector<double> *spectrumOut[kChannelCount] = {};
    int skipFrames = 5;
    int skipCount = 5;
    bool fftChannel[kChannelCount] = {};
    bool fftCalcEnabled = false;
    std::atomic<bool> holdSpectra{false};
    // Per channel: a spectrum was handed to the reader and not yet given back.
    std::atomic<bool> spectrumWithReader[kChannelCount] = {};

    // Counters: the atomics are written by the processor thread; the peak of earlier dumps is
    // under `mutex`.
    std::atomic<qint64> blocksTaken{0};
    std::atomic<qint64> bytesTaken{0};
    std::atomic<qint64> passesRun{0};
    std::atomic<qint64> tcpPendingNow{0};
    qint64 dumpPendingPeak = 0;
    DumpOutcome dumpOutcome; // under `mutex`
};
