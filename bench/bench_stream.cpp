// The sample stream's path on the host: the board device keeps its ring of transfers busy on
// the simulated board, which delivers as fast as it is read, and hands every transfer on as
// a block to a consumer in another thread that only counts it, credits it back and frees it,
// as the processor does. The figure to compare is its bytes per second against a plain
// memcpy of the same bytes in blocks of the same size on this machine; the board's fastest
// rate is 200 MB/s.
#include "cy3device.h"
#include "simboard.h"

#include <QCoreApplication>
#include <QThread>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int Transfer = 131072;           // 128 packets of 1024 bytes
constexpr qint64 PerIteration = 256 << 20;

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_stream";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class CountingConsumer : public QObject
{
public:
    explicit CountingConsumer(cy3device *d) : device(d) {}
    void take(QVector<unsigned char> *block)
    {
        bytes += block->size();
        device->addPendingBytes(-block->size());
        delete block;
    }
    cy3device *device;
    qint64 bytes = 0;
};

void runUntil(const CountingConsumer &consumer, qint64 bytes)
{
    while (consumer.bytes < bytes)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

// Argument: 1 when the board writes its counter pattern into every transfer, 0 when it
// delivers the buffers as they are (the host's side alone).
static void streamToCountingConsumer(benchmark::State &state)
{
    application();
    qRegisterMetaType<cy3device_err_t>("cy3device_err_t");
    auto sim = std::make_shared<usb::sim::Backend>();
    const int board = sim->addBoard();
    sim->setStreamPattern(board, state.range(0) != 0);
    auto previous = usb::setBackend(sim);

    QThread thread;
    auto *device = new cy3device("SlaveFifoSync.img", nullptr);
    device->moveToThread(&thread);
    thread.start();
    CountingConsumer consumer(device);
    QObject::connect(device, &cy3device::RawData, &consumer, &CountingConsumer::take);
    // Also after a failed open: a thread destroyed while it runs aborts the program.
    auto finish = [&] {
        QMetaObject::invokeMethod(device, "CloseDevice", Qt::BlockingQueuedConnection);
        QCoreApplication::sendPostedEvents();
        thread.quit();
        thread.wait();
        delete device;
        usb::setBackend(previous);
    };
    cy3device_err_t opened = CY3DEVICE_BAD_DEVICE;
    QMetaObject::invokeMethod(device, "OpenDevice", Qt::BlockingQueuedConnection,
                              Q_RETURN_ARG(cy3device_err_t, opened));
    if (opened != CY3DEVICE_OK) {
        state.SkipWithError("the simulated board did not open");
        finish();
        return;
    }
    QMetaObject::invokeMethod(device, "StartStream", Qt::BlockingQueuedConnection);
    runUntil(consumer, 1);

    const qint64 start = consumer.bytes;
    qint64 target = start;
    for (auto _ : state) {
        target += PerIteration;
        runUntil(consumer, target);
    }
    state.SetBytesProcessed(consumer.bytes - start);

    QMetaObject::invokeMethod(device, "StopStream", Qt::BlockingQueuedConnection);
    while (device->isTransferRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    finish();
}
BENCHMARK(streamToCountingConsumer)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes copied block by block out of four transfer buffers into one destination.
static void memcpyBaseline(benchmark::State &state)
{
    std::vector<unsigned char> buffers(size_t(4) * Transfer, 0x5A);
    std::vector<unsigned char> block(Transfer);
    for (auto _ : state) {
        for (qint64 done = 0; done < PerIteration; done += Transfer) {
            const size_t slot = size_t(done / Transfer % 4);
            std::memcpy(block.data(), buffers.data() + slot * Transfer, Transfer);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * PerIteration);
}
BENCHMARK(memcpyBaseline)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
