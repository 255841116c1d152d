// Speed of the sample processor, each figure next to a baseline measured in the same run:
// - the full processing pass (level counts, per-channel packing into four dump files, the raw
//   stream to a local TCP client) against a plain memcpy of the same bytes out of cache; target
//   1 GB/s;
// - the spectrum of one channel (window, transform, 32768 logarithms) against FFTW's real-input
//   transform of the same length plus a plain loop of log10 over the bins; target 1.2x.
#include "dataprocessor.h"
#include "loopbackclient.h"
#include "spectrumtransform.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kPass = DataProcessor::PROCESS_BLOCK;
constexpr int kBlock = 131072;
constexpr int kPassesPerIteration = 16;

QByteArray randomBytes(int size)
{
    QRandomGenerator gen(1);
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(gen.bounded(256));
    return bytes;
}

void memcpyBaseline(benchmark::State &state)
{
    // A stream passes through memory once; a copy of one buffer that stays in cache would
    // measure the cache. The baseline copies the same bytes per pass, cycling through a source
    // and a target far larger than any cache.
    constexpr size_t kSpan = size_t(256) << 20;
    const QByteArray pattern = randomBytes(kPass);
    std::vector<char> source(kSpan);
    std::vector<char> target(kSpan);
    for (size_t at = 0; at < kSpan; at += size_t(kPass))
        std::memcpy(source.data() + at, pattern.constData(), size_t(kPass));
    size_t at = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < kPassesPerIteration; ++pass) {
            std::memcpy(target.data() + at, source.data() + at, kPass);
            benchmark::ClobberMemory();
            at = (at + size_t(kPass)) % kSpan;
        }
    }
    state.SetBytesProcessed(state.iterations() * kPassesPerIteration * qint64(kPass));
}
BENCHMARK(memcpyBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration: 32 MiB in blocks of 128 KiB, until the files and the client have it all.
void fullProcessingPass(benchmark::State &state)
{
    const QByteArray stream = randomBytes(kPass);
    // In memory when the system has it: the figure is the processor's, not the disk's.
    QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/bench_sigproc-XXXXXX")
                                                                 : QDir::tempPath() + QStringLiteral("/bench_sigproc-XXXXXX"));
    DataProcessor processor(nullptr);
    QStringList messages;
    QObject::connect(&processor, &DataProcessor::ProcessorMessage, [&](const QString &m) { messages << m; });
    const int parts = int(state.range(0));
    processor.enableFillCalc(parts & 1, ADC_2BIT);
    if (parts & 2)
        processor.enableFileDump(true, dir.filePath(QStringLiteral("bench.bin")), 0, FORMAT_GNSS_SDR, true, true,
                                 true, true);
    processor.enableTCPStream(true, 0, FORMAT_ALL_CHANNELS, true, true, true, true);
    const quint16 port = quint16(messages.last().section(QLatin1Char(' '), -1).toUInt());
    if (!(parts & 4))
        processor.enableTCPStream(false, 0, 0, false, false, false, false);
    LoopbackClient client(port);
    while ((parts & 4) && !messages.contains(QStringLiteral("New TCP client connected")))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if ((parts & 4) && !client.connected)
        state.SkipWithError("no TCP client");

    qint64 sent = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < kPassesPerIteration; ++pass) {
            for (int at = 0; at < kPass; at += kBlock) {
                state.PauseTiming(); // the device's part: a new block per transfer
                auto *block = new QVector<unsigned char>(kBlock);
                std::memcpy(block->data(), stream.constData() + at, kBlock);
                state.ResumeTiming();
                processor.ProcessData(block);
            }
            QCoreApplication::processEvents();
        }
        sent += (parts & 4) ? qint64(kPassesPerIteration) * kPass : 0;
        while (client.received.load() < sent || processor.counters().dumpPending != 0)
            QCoreApplication::processEvents();
    }
    state.SetBytesProcessed(state.iterations() * kPassesPerIteration * qint64(kPass));
    state.counters["tcp_dropped"] = double(processor.counters().tcpDroppedBytes);
    processor.enableTCPStream(false, 0, 0, false, false, false, false);
    processor.enableFileDump(false, QString(), 0, 0, false, false, false, false);
}
// The argument picks the passes: 1 level counts, 2 dump, 4 TCP; 7 is the full pass.
BENCHMARK(fullProcessingPass)->Arg(7)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void spectrumBaseline(benchmark::State &state)
{
    double *in = fftw_alloc_real(FFT_SIZE);
    fftw_complex *out = fftw_alloc_complex(FFT_SIZE / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(FFT_SIZE, in, out, unsigned(state.range(0)));
    const QByteArray bytes = randomBytes(FFT_SIZE);
    for (unsigned i = 0; i < FFT_SIZE; ++i)
        in[i] = uchar(bytes[int(i)]) - 127.5;
    std::vector<double> db(FFT_SIZE / 2);
    for (auto _ : state) {
        fftw_execute(plan);
        for (unsigned k = 0; k < FFT_SIZE / 2; ++k)
            db[k] = std::log10(out[k][0] * out[k][0] + out[k][1] * out[k][1]);
        benchmark::DoNotOptimize(db.data());
    }
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
}
// The processor plans with FFTW_ESTIMATE (no start-up delay); FFTW_MEASURE plans a faster
// transform in about a second, so the baseline is given with both.
BENCHMARK(spectrumBaseline)->Arg(FFTW_ESTIMATE)->Arg(FFTW_MEASURE)->Unit(benchmark::kMicrosecond);

void spectrumOfOneChannel(benchmark::State &state)
{
    SpectrumTransform transform;
    const QByteArray bytes = randomBytes(FFT_SIZE);
    std::vector<double> db(SpectrumTransform::kBins);
    for (auto _ : state) {
        transform.powerSpectrum(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                levelsOfChannel(ADC_2BIT, 0), db.data());
        benchmark::DoNotOptimize(db.data());
    }
}
BENCHMARK(spectrumOfOneChannel)->Unit(benchmark::kMicrosecond);

// Shows each processing pass's rate as a share of the baseline's (x_memcpy), taken from the
// baseline run before it: of the same repetition, or the same statistic of all repetitions.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> shown = runs;
        for (Run &run : shown) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end() || run.aggregate_name == "stddev" || run.aggregate_name == "cv")
                continue;
            if (run.run_name.function_name == "memcpyBaseline")
                baseline[run.aggregate_name] = rate->second.value;
            else if (run.run_name.function_name == "fullProcessingPass" && baseline.count(run.aggregate_name) != 0)
                run.counters["x_memcpy"] = rate->second.value / baseline[run.aggregate_name];
        }
        ConsoleReporter::ReportRuns(shown);
    }

private:
    std::map<std::string, double> baseline;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
