// What a TCP client that sends costs the capture program: the stream only sends, and whatever a
// client sends is read and dropped. The client (a thread of its own) sends 600 MiB to a running
// stream as fast as the program takes it; the figures are how much the process's resident
// memory grew at its highest over the run (target: a few MiB, whatever the client sends) and
// the rate at which the program took the bytes.
#include "dataprocessor.h"
#include "rawtcpclient.h"
#include "residentbytes.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Argument: MiB the client sends.
void clientSendingToTheStream(benchmark::State &state)
{
    int argc = 1;
    char name[] = "bench_tcpinput";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const qint64 total = state.range(0) << 20;
    DataProcessor processor(nullptr);
    QStringList messages;
    QObject::connect(&processor, &DataProcessor::ProcessorMessage, [&](const QString &m) { messages << m; });
    if (!processor.enableTCPStream(true, 0, FORMAT_ALL_CHANNELS, true, true, true, true)) {
        state.SkipWithError("the stream did not start");
        return;
    }
    const quint16 port = quint16(messages.last().section(QLatin1Char(' '), -1).toUInt());

    // The client's last send may end after the program has read all it was sent: the loop
    // below is woken to see it.
    QTimer tick;
    tick.start(10);
    qint64 growth = 0;
    for (auto _ : state) {
        testing::RawTcpClient client(port);
        while (client.connected() && !messages.contains(QStringLiteral("New TCP client connected")))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 before = residentBytes();
        client.startSending(total);
        qint64 peak = before;
        while (!client.sendingEnded()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            peak = std::max(peak, residentBytes());
        }
        growth = std::max(growth, peak - before);
        if (client.sent() != total)
            state.SkipWithError("the client could not send everything");
        messages.clear();
        client.close();
        while (!messages.contains(QStringLiteral("TCP client disconnected")))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetBytesProcessed(state.iterations() * total);
    state.counters["rss_growth_MiB"] = double(growth) / (1 << 20);
    processor.enableTCPStream(false, 0, 0, false, false, false, false);
}
BENCHMARK(clientSendingToTheStream)->Arg(600)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
