// Soak run of the capture program: the simulated board streams its counter pattern at a set
// rate (200 MB/s by default) for a minute through the real window, device and processor
// threads, with level statistics and spectra on, a GNSS-SDR dump of the four channels to a
// temporary folder and the raw stream served to a local TCP client that checks every byte.
// Not a test and not run by CI: scripts/soak-sigcap.sh builds a release and runs it.
//
// It reports the rate reached, how far the host ever fell behind the board, the blocks lost
// anywhere on the way (the device's refusals, bytes of the TCP stream dropped, broken or
// missing, dump bytes missing) and the process's memory over the run. Exit status 0 when
// nothing was lost and the memory stayed within its bound.
#include "cy3device.h"
#include "dataprocessor.h"
#include "loopbackclient.h"
#include "mainwindow.h"
#include "residentbytes.h"
#include "simboard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// Memory may move by the bounded output queues (64 MiB for TCP, 256 MiB for the disk) and
// the blocks in transit; anything beyond it is growth.
constexpr qint64 kMemoryBound = qint64(400) << 20;

template <typename T>
T *widget(const MainWindow &window, const char *name)
{
    return window.findChild<T *>(QLatin1String(name));
}

void clickWidget(const MainWindow &window, const char *name)
{
    widget<QAbstractButton>(window, name)->click();
}

QStringList listLines(const MainWindow &window)
{
    QStringList lines;
    const QListWidget *list = widget<QListWidget>(window, "listDebug");
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// Runs the event loop until `done` holds or `seconds` have passed.
bool waitFor(const std::function<bool()> &done, int seconds = 60)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({"seconds", "Length of the stream.", "s", "60"});
    options.addOption({"rate", "The board's rate in MB/s.", "MB/s", "200"});
    options.addOption({"dir", "Folder for the dump files (a temporary folder inside it).", "path",
                       QDir::tempPath()});
    options.process(app);
    const int seconds = options.value("seconds").toInt();
    const qint64 rate = options.value("rate").toLongLong() * 1000000;
    QTemporaryDir dumpDir(QDir(options.value("dir")).filePath("soak-XXXXXX"));
    if (!dumpDir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(options.value("dir")));
        return 2;
    }
    // The developer lines of the device and the processor would only slow the run down.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    auto sim = std::make_shared<usb::sim::Backend>();
    const int board = sim->addBoard();
    sim->setStreamRate(board, rate);
    const auto previous = usb::setBackend(sim);
    int status = 0;
    {
        MainWindow window;
        window.show();
        DataProcessor *processor = window.sampleProcessor();
        cy3device *device = window.boardDevice();

        // Statistics and spectra of the four channels, as a user would have them.
        clickWidget(window, "checkFillCalc");
        clickWidget(window, "checkFFTCalc");
        // The dump, without a size limit, to one file per channel.
        const QString name = dumpDir.filePath("soak.bin");
        widget<QLineEdit>(window, "editDumpFileName")->setText(name);
        widget<QSpinBox>(window, "spinFileSize")->setValue(0);
        widget<QComboBox>(window, "comboBoxFormat")->setCurrentIndex(FORMAT_GNSS_SDR);
        clickWidget(window, "buttonFileDump");
        // The window runs one output at a time; the TCP stream beside the dump is switched on
        // by the processor's own slot, as the window would.
        bool serving = false;
        QMetaObject::invokeMethod(processor, "enableTCPStream", Qt::BlockingQueuedConnection,
                                  Q_RETURN_ARG(bool, serving), Q_ARG(bool, true), Q_ARG(long, 0),
                                  Q_ARG(int, 0), Q_ARG(bool, true), Q_ARG(bool, true),
                                  Q_ARG(bool, true), Q_ARG(bool, true));
        quint16 port = 0;
        waitFor([&] {
            for (const QString &line : listLines(window))
                if (line.startsWith(QLatin1String("Server started at port ")))
                    port = quint16(line.mid(23).toUInt());
            return port != 0;
        });
        // Checks every byte of the TCP stream against the counter pattern, in its own thread.
        usb::sim::CounterPatternCheck check;
        std::atomic<bool> broken{false};
        LoopbackClient client(port, [&](const unsigned char *data, qint64 length) {
            if (!check.feed(data, length))
                broken = true;
        });
        if (!serving || port == 0 || !client.connected) {
            std::fprintf(stderr, "the TCP stream did not start\n");
            return 2;
        }
        waitFor([&] { return listLines(window).contains("New TCP client connected"); });

        clickWidget(window, "buttonOpenDevice");
        clickWidget(window, "buttonStartStream");
        waitFor([&] { return sim->streamStats(board).bytes > 0; });
        QElapsedTimer clock;
        clock.start();

        struct Sample
        {
            double t;
            qint64 boardBytes, taken, pending, rss, tcpQueued, dumpQueued;
        };
        std::vector<Sample> samples;
        qint64 maxLag = 0;
        qint64 maxPending = 0;
        QTimer sampler;
        sampler.setInterval(1000);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const double t = clock.elapsed() / 1000.0;
            const auto stats = sim->streamStats(board);
            const auto counts = processor->counters();
            const Sample s{t, stats.bytes, counts.bytesTaken, device->pendingByteCount(),
                           residentBytes(), counts.tcpPending, counts.dumpPending};
            samples.push_back(s);
            maxLag = std::max(maxLag, qint64(rate * t) - s.boardBytes);
            maxPending = std::max(maxPending, s.pending);
            std::printf("%5.0f s  board %7.1f MB/s  processed %8lld MiB  in transit %5lld KiB  "
                        "RSS %5lld MiB  TCP queue %4lld MiB  disk queue %4lld MiB\n",
                        t, s.boardBytes / t / 1e6, s.taken >> 20, s.pending >> 10, s.rss >> 20,
                        s.tcpQueued >> 20, s.dumpQueued >> 20);
            std::fflush(stdout);
        });
        sampler.start();
        waitFor([&] { return clock.elapsed() >= seconds * 1000; }, seconds + 10);
        sampler.stop();
        const double streamed = clock.elapsed() / 1000.0;

        clickWidget(window, "buttonStopStream");
        waitFor([&] { return listLines(window).contains("Streaming stopped"); });
        // A failure on the way (a refused block closes the device) may have ended it already;
        // a click would then start a new one over the files.
        if (widget<QPushButton>(window, "buttonFileDump")->text() == QLatin1String("Stop dumping"))
            clickWidget(window, "buttonFileDump");
        waitFor([&] { return widget<QPushButton>(window, "buttonFileStream")->isEnabled(); });
        // Switching the server off drops what the client has not taken yet.
        waitFor([&] { return processor->counters().tcpPending == 0; });
        const DataProcessor::Counters counts = processor->counters();
        QMetaObject::invokeMethod(processor, "enableTCPStream", Qt::BlockingQueuedConnection,
                                  Q_ARG(bool, false), Q_ARG(long, 0), Q_ARG(int, 0),
                                  Q_ARG(bool, true), Q_ARG(bool, true), Q_ARG(bool, true),
                                  Q_ARG(bool, true));
        client.waitForEnd();
        clickWidget(window, "buttonCloseDevice");
        waitFor([&] { return listLines(window).contains("CloseDevice OK"); });

        const auto stats = sim->streamStats(board);
        const QStringList lines = listLines(window);
        qint64 dumped = 0;
        for (int c = 1; c <= 4; ++c)
            dumped += QFileInfo(name + QStringLiteral(".ch%1").arg(c)).size();
        // Every pass sends its whole collection to the client and a quarter of it to each of
        // the four files.
        const qint64 expectedTcp = counts.passesRun * DataProcessor::PROCESS_BLOCK;
        const qint64 expectedDump = expectedTcp;
        const bool refused = lines.contains("Not enought memory.");
        const bool dumpFailed = !lines.filter("Dump stopped").isEmpty();
        const qint64 tcpLost = counts.tcpDroppedBytes + (expectedTcp - client.received.load());
        const qint64 dumpLost = expectedDump - dumped;

        qint64 rssLow = -1, rssHigh = 0;
        for (const Sample &s : samples)
            if (s.t >= 10.0) {
                rssLow = rssLow < 0 ? s.rss : std::min(rssLow, s.rss);
                rssHigh = std::max(rssHigh, s.rss);
            }
        std::printf("\nstreamed %.1f s at %.1f MB/s (board set to %.0f MB/s); %lld blocks, "
                    "%lld MiB\n",
                    streamed, stats.bytes / streamed / 1e6, rate / 1e6,
                    static_cast<long long>(counts.blocksTaken),
                    static_cast<long long>(counts.bytesTaken >> 20));
        std::printf("host behind the board at most %.1f MB (%.1f ms); blocks in transit at "
                    "most %lld KiB\n",
                    maxLag / 1e6, maxLag * 1000.0 / rate, static_cast<long long>(maxPending >> 10));
        std::printf("blocks: %lld refused by the device, %lld bytes never consumed, %lld "
                    "dropped for the TCP client\n",
                    static_cast<long long>(refused ? 1 : 0),
                    static_cast<long long>(device->pendingByteCount()),
                    static_cast<long long>(counts.tcpDroppedChunks));
        std::printf("TCP: %lld MiB received, pattern %s, %lld bytes dropped, %lld missing; "
                    "queue peak %lld MiB\n",
                    static_cast<long long>(client.received.load() >> 20),
                    broken ? qPrintable(check.error()) : "intact",
                    static_cast<long long>(counts.tcpDroppedBytes),
                    static_cast<long long>(expectedTcp - client.received.load()),
                    static_cast<long long>(counts.tcpPendingPeak >> 20));
        std::printf("dump: %lld MiB in four files under %s, %lld bytes missing%s; disk queue "
                    "peak %lld MiB\n",
                    static_cast<long long>(dumped >> 20), qPrintable(dumpDir.path()),
                    static_cast<long long>(dumpLost), dumpFailed ? " (dump stopped early)" : "",
                    static_cast<long long>(counts.dumpPendingPeak >> 20));
        std::printf("memory after the first 10 s: %lld to %lld MiB resident (spread %lld MiB)\n",
                    static_cast<long long>(rssLow >> 20), static_cast<long long>(rssHigh >> 20),
                    static_cast<long long>((rssHigh - rssLow) >> 20));

        const bool lost = refused || dumpFailed || broken || tcpLost != 0 || dumpLost != 0
                          || device->pendingByteCount() != 0;
        const bool grew = rssHigh - rssLow > kMemoryBound;
        std::printf("dropped: %s; memory: %s\n", lost ? "SOME" : "none",
                    grew ? "GREW" : "flat");
        status = lost || grew ? 1 : 0;
    }
    usb::setBackend(previous);
    return status;
}
