// libFuzzer target over the processor's collection of blocks and the arrays of its passes, seen
// through the raw and packed file dumps: blocks of any sizes, up to three passes long, the
// large ones cut at the pass mark, with the level statistics reading every pass. The dump goes
// into named pipes that this target reads, so what comes out is compared with what went in
// without touching a disk.
//
// A processor is made once for each pair of a few pass sizes and a few dump set-ups (format
// and channels), with its pass size set before its first block and its dump started once and
// left running: a processor, and a dump's writer thread, cost far more to make than an input
// takes to run. Each input goes to one of them as a stream of its own, the collection and the
// packing emptied first (resetCollection). The passes are small (setPassSize), so that an
// input runs many of them in well under a millisecond; the cut works the same at any pass size.
//
// The input's first blocks go in while the dump's writer is held, so every pass's arrays are
// still queued when the next pass runs and must not be written into again. The writer is then
// let go, and a few blocks go in a pass's worth at a time, each waiting until the writer is
// done: from then on the arrays written come back, and the passes use them again. The blocks
// after them go in as they come, while the writer writes.
#include "dataprocessor.h"
#include "sampleformats.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void check(bool ok, int line = __builtin_LINE())
{
    if (ok)
        return;
    std::fprintf(stderr, "fuzz_collection.cpp:%d: check failed\n", line);
    std::abort();
}

// The dump's targets: "out" for the single-file formats, "out.ch1" to "out.ch4" for the
// per-channel one, each a named pipe held open for reading for the whole run, so that the
// dump's writer finds its reader at once.
struct Pipes
{
    Pipes()
    {
        check(dir.isValid());
        base = dir.filePath(QStringLiteral("out"));
        for (int i = 0; i <= kChannelCount; ++i) {
            const QByteArray name = QFile::encodeName(nameOf(i));
            check(mkfifo(name.constData(), 0600) == 0);
            fds[i] = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            check(fds[i] >= 0);
            // Room for an input's whole output, where the system allows it: fewer turns of
            // the writer waiting for this reader.
            ::fcntl(fds[i], F_SETPIPE_SZ, 1 << 20);
        }
    }
    // 0: the single file; 1 to 4: the channel files.
    QString nameOf(int i) const { return i == 0 ? base : base + QStringLiteral(".ch%1").arg(i); }
    // Appends what the pipes hold now to `out`.
    void drain(QByteArray (&out)[kChannelCount + 1]) const
    {
        char buffer[65536];
        for (int i = 0; i <= kChannelCount; ++i)
            for (ssize_t n; (n = ::read(fds[i], buffer, sizeof buffer)) > 0;)
                out[i].append(buffer, int(n));
    }

    QTemporaryDir dir;
    QString base;
    int fds[kChannelCount + 1] = {};
};

// Holds the dump's writer before its writes until it is let go.
class Gate
{
public:
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        wake.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return open; });
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool open = true;
};

// Waits until the writer has written all that was queued, reading the pipes meanwhile (the
// writer waits for them when they are full).
void waitForWriter(const DataProcessor &processor, const Pipes &pipes, QByteArray (&out)[kChannelCount + 1])
{
    while (processor.counters().dumpPending != 0) {
        pipes.drain(out);
        std::this_thread::yield();
    }
    pipes.drain(out);
}

// Byte k of the stream: consecutive bytes of a block always differ, so a byte lost, doubled or
// moved shows; `seed` is the block's own, from the input.
uint8_t streamByte(uint8_t seed, qint64 k)
{
    return uint8_t(seed ^ (k * 131 + (k >> 8) * 7));
}

constexpr size_t kMaxBlocks = 32;
// Passes run one at a time after the writer is let go: enough to see the arrays of one come
// back to the next.
constexpr size_t kSyncedPasses = 3;

} // namespace

// data = [pass size and dump set-up][blocks held][blocks: seed, size low, size high]...,
// kMaxBlocks blocks at most.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Pipes pipes;
    static Gate gate;
    // Pass sizes with every remainder modulo 4, from a group of four instants to some hundreds
    // of bytes, enough for the packing's widest steps.
    static const int kPassSizes[] = {4, 5, 6, 7, 64, 129, 258, 515};
    // The raw collection, one packed channel (the highest selected one), every channel in a
    // file of its own, and two of the four.
    struct DumpSetUp
    {
        int format;
        int channels; // bit c: channel c + 1
    };
    static const DumpSetUp kSetUps[] = {{FORMAT_ALL_CHANNELS, 0xF},
                                        {FORMAT_ONE_CHANNEL, 0x5},
                                        {FORMAT_GNSS_SDR, 0xF},
                                        {FORMAT_GNSS_SDR, 0xA}};
    static std::unique_ptr<DataProcessor> processors[8 * 4];
    if (size < 2)
        return 0;

    const int passSize = kPassSizes[data[0] % 8];
    const int format = kSetUps[data[0] / 8 % 4].format;
    const int mask = kSetUps[data[0] / 8 % 4].channels;
    std::unique_ptr<DataProcessor> &made = processors[data[0] % 32];
    if (!made) {
        made = std::make_unique<DataProcessor>([](qint64) {});
        made->setPassSize(passSize);
        made->enableFillCalc(true, ADC_2BIT);
        made->setDumpWriteHook([] { gate.pass(); });
        check(made->enableFileDump(true, pipes.base, 0, format, mask & 1, mask & 2, mask & 4, mask & 8));
    }
    DataProcessor &processor = *made;
    const size_t held = data[1] % (kMaxBlocks + 1);
    // Arrays one pass hands to the dump: the collection itself, one packed channel, or one
    // per selected channel.
    int perPass = 1;
    if (format == FORMAT_GNSS_SDR)
        perPass = (mask & 1) + (mask >> 1 & 1) + (mask >> 2 & 1) + (mask >> 3 & 1);

    // Nothing to say but the level statistics after their many passes: no dump stopped.
    QStringList unexpected;
    QObject context;
    QObject::connect(&processor, &DataProcessor::ProcessorMessage, &context,
                     [&unexpected](const QString &line) {
                         if (!line.contains(QLatin1String("\nChannel1 fill: ")))
                             unexpected << line;
                     });
    QObject::connect(&processor, &DataProcessor::AbortDump, &context,
                     [&unexpected] { unexpected << "AbortDump"; });

    processor.resetCollection();
    const auto before = processor.counters();
    gate.close();

    QByteArray stream;
    QByteArray out[kChannelCount + 1];
    qint64 arraysWhenLetGo = -1;
    qint64 arraysAfterSynced = -1;
    const size_t synced = held + kSyncedPasses;
    size_t block = 0;
    for (size_t i = 2; i + 2 < size && block < kMaxBlocks; i += 3, ++block) {
        int blockSize = (data[i + 1] | data[i + 2] << 8) % (3 * passSize + 1);
        if (block == held) {
            gate.release();
            waitForWriter(processor, pipes, out);
            arraysWhenLetGo = processor.counters().arraysAllocated;
        }
        if (block == synced)
            arraysAfterSynced = processor.counters().arraysAllocated;
        // Once the writer goes, first a pass's worth at a time: the first pass takes what was
        // waiting as well, the others are all of the same size.
        if (block >= held && block < synced)
            blockSize = passSize;
        auto *samples = new QVector<unsigned char>(blockSize);
        unsigned char *bytes = samples->data();
        for (int k = 0; k < blockSize; ++k)
            bytes[k] = streamByte(data[i], stream.size() + k);
        stream.append(reinterpret_cast<const char *>(bytes), blockSize);
        const qint64 passesBefore = processor.counters().passesRun;
        processor.ProcessData(samples);
        if (block >= held && block < synced) {
            // Less than a pass was waiting: a pass's worth more makes exactly one pass.
            check(processor.counters().passesRun == passesBefore + 1);
            waitForWriter(processor, pipes, out);
        }
    }
    gate.release();
    waitForWriter(processor, pipes, out);
    if (arraysWhenLetGo < 0)
        arraysWhenLetGo = processor.counters().arraysAllocated;
    if (arraysAfterSynced < 0)
        arraysAfterSynced = processor.counters().arraysAllocated;
    const auto after = processor.counters();
    check(unexpected.isEmpty());

    // The arrays written came back: of the passes a pass's worth at a time, only the first may
    // have needed larger ones than those it got back.
    check(arraysAfterSynced - arraysWhenLetGo <= perPass);

    // Nothing in the files of the other formats or of channels not selected.
    for (int i = 0; i <= kChannelCount; ++i) {
        const bool used =
            i == 0 ? format != FORMAT_GNSS_SDR : format == FORMAT_GNSS_SDR && (mask & 1 << (i - 1));
        check(used || out[i].isEmpty());
    }

    // What went through the passes came out, in order; what is left waits for the next block
    // and is less than a pass. Every pass saw at least a pass and at most the collection.
    const qint64 total = stream.size();
    const qint64 passes = after.passesRun - before.passesRun;
    qint64 passed;
    if (format == FORMAT_ALL_CHANNELS) {
        passed = out[0].size();
        check(stream.startsWith(out[0]));
    } else {
        // Packed, four instants to a byte; up to three instants wait for the next pass. One
        // channel: the highest selected one, in the single file. GNSS-SDR: each selected
        // channel in its own file.
        int highest = kChannelCount - 1;
        while (!(mask & 1 << highest))
            --highest;
        const QByteArray &first = format == FORMAT_ONE_CHANNEL ? out[0] : out[highest + 1];
        const qint64 groups = first.size();
        passed = 4 * groups;
        check(passed <= total);
        const auto *bytes = reinterpret_cast<const uint8_t *>(stream.constData());
        for (int c = 0; c < kChannelCount; ++c) {
            const bool inFile = format == FORMAT_ONE_CHANNEL ? c == highest : (mask & 1 << c) != 0;
            if (!inFile)
                continue;
            const QByteArray &got = format == FORMAT_ONE_CHANNEL ? out[0] : out[c + 1];
            check(got.size() == groups);
            const auto *packed = reinterpret_cast<const uint8_t *>(got.constData());
            for (qint64 g = 0; g < groups; ++g)
                check(packed[g] == packedByte(bytes + 4 * g, c));
        }
    }
    const qint64 tail = format == FORMAT_ALL_CHANNELS ? 0 : 3;
    check(total - passed < passSize + tail);
    check(passes * passSize <= passed + tail);
    check(passed <= passes * 2 * passSize);
    return 0;
}
