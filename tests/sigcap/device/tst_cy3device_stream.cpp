// The board's sample stream through the simulated board: set-up, start and stop steps, the
// hand-off of every transfer as blocks with the backlog limit, the ways a stream ends, and
// closing while transfers are queued. Most cases run the device on the test thread, as the
// slots are plain functions; the long stream and the close races run it in its own thread.
#include "cy3device.h"
#include "messagelog.h"
#include "racecheck.h"
#include "simulatedboard.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using usb::Status;
using usb::sim::Backend;
using usb::sim::CounterPatternCheck;
using usb::sim::DeviceSpec;

Q_DECLARE_METATYPE(usb::Status)
Q_DECLARE_METATYPE(usb::EndpointInfo)

namespace {

constexpr int Transfer = 131072;  // 128 packets of 1024 bytes

// The processor's side of a block: checks the pattern, frees the block and, unless
// stalled, credits its length back to the device. Blocks reach it in the thread it lives in.
class Consumer : public QObject
{
    Q_OBJECT
public:
    explicit Consumer(cy3device *d) : device(d) {}

    cy3device *device;
    CounterPatternCheck check;
    qint64 bytes = 0;
    int blocks = 0;
    int largestBlock = 0;
    bool stalled = false;
    qint64 held = 0;  // received while stalled, not yet credited

    void onBlock(QVector<unsigned char> *block)
    {
        racecheck::takeOver(block);
        check.feed(block->constData(), block->size());
        bytes += block->size();
        ++blocks;
        largestBlock = std::max(largestBlock, int(block->size()));
        if (stalled)
            held += block->size();
        else
            device->addPendingBytes(-block->size());
        delete block;
    }
    void creditHeld()
    {
        device->addPendingBytes(-held);
        held = 0;
    }
};

void runStep(cy3device *device, const char *step)
{
    QVERIFY(QMetaObject::invokeMethod(device, step, Qt::DirectConnection));
}

QList<quint8> requestCodes(const Backend &sim)
{
    QList<quint8> codes;
    for (const auto &record : sim.requests())
        codes << record.request.request;
    return codes;
}

} // namespace

class tst_cy3device_stream : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void setup_queuesFourPrefilledTransfers_andCloseDrainsThem();
    void longTransfers_goOutAsBlocksOfAtMost2MiB();
    void startStep_resetsThenStarts_stopStepStops();
    void stop_cancelsTransfersInFlight_insteadOfWaitingThemOut();
    void setupRefused_noStartRequest_data();
    void setupRefused_noStartRequest();
    void setupQueueingFails_drainsOnlyTheQueuedTransfers();
    void streamEnds_withItsMessage_data();
    void streamEnds_withItsMessage();
    void timeout_endsStream_transfersOverBeforeTheMessage();
    void rate_reportedAfterMoreThanTwoSeconds();
    void backlog_dropsBlocks_warnsOnce_countStaysExact();
    void blockNotAllocated_isNeverCounted();
    void close_afterUnplugWithTransfersQueued_drainsThem();
    void stream_inDeviceThread_arrivesCompleteAndInOrder();
    void startThenCloseAtOnce_closeWaitsForTheStartStep();

private:
    // A device on the test thread, opened on a new simulated board.
    struct Bench
    {
        explicit Bench(const DeviceSpec &spec = Backend::boardSpec())
        {
            board = bus.sim->addDevice(spec);
            device.OpenDevice();
            bus.sim->clearRequests();
            QObject::connect(&device, &cy3device::RawData, &consumer, &Consumer::onBlock);
        }
        ~Bench() { device.CloseDevice(); }
        SimulatedBus bus;
        int board = -1;
        cy3device device{"SlaveFifoSync.img", nullptr};
        Consumer consumer{&device};
    };
};

void tst_cy3device_stream::initTestCase()
{
    qRegisterMetaType<cy3device_err_t>("cy3device_err_t");
}

void tst_cy3device_stream::setup_queuesFourPrefilledTransfers_andCloseDrainsThem()
{
    Bench bench;
    QCOMPARE(bench.device.startTransfer(0, 128, 4, 1500), CY3DEVICE_OK);
    QVERIFY(bench.device.isTransferRunning());
    auto stats = bench.bus.sim->streamStats(bench.board);
    QCOMPARE(stats.ringsOpen, 1);
    QCOMPARE(stats.inFlight, 4);
    QCOMPARE(stats.firstLengths, QVector<int>(4, Transfer));
    QCOMPARE(stats.firstFill, QVector<int>(4, 0xEF));
    QCOMPARE(bench.bus.sim->currentAlternateSetting(bench.board), 0);

    bench.device.CloseDevice();
    QVERIFY(!bench.device.isTransferRunning());
    stats = bench.bus.sim->streamStats(bench.board);
    QCOMPARE(stats.ringsOpen, 0);
    QCOMPARE(stats.inFlight, 0);
    QCOMPARE(stats.cancelled, 4);
    QCOMPARE(stats.misuse, 0);
    QVERIFY(!bench.bus.sim->isOpen(bench.board));
}

void tst_cy3device_stream::longTransfers_goOutAsBlocksOfAtMost2MiB()
{
    DeviceSpec spec = Backend::boardSpec();
    usb::EndpointInfo big;
    big.address = 0x81;
    big.attributes = 0x02;
    big.maxPacketSize = 49152;
    spec.endpoints[0][0] = big;
    Bench bench(spec);
    QCOMPARE(bench.device.startStop(true), CY3DEVICE_OK);
    QCOMPARE(bench.device.startTransfer(0, 128, 4, 1500), CY3DEVICE_OK);
    // 49152 x 128 is over 4 MiB: 80 packets, 3932160 bytes per transfer.
    QCOMPARE(bench.bus.sim->streamStats(bench.board).firstLengths, QVector<int>(4, 3932160));
    QTRY_VERIFY_WITH_TIMEOUT(bench.consumer.bytes >= 8 * 3932160, 20000);
    QCOMPARE(bench.consumer.largestBlock, cy3device::MAX_BLOCK_BYTES);
    QCOMPARE(bench.consumer.bytes % 3932160, 0);
    QCOMPARE(bench.consumer.blocks, int(bench.consumer.bytes / 3932160) * 2);
    QVERIFY2(bench.consumer.check.ok(), qPrintable(bench.consumer.check.error()));
    QCOMPARE(bench.device.pendingByteCount(), 0);
}

void tst_cy3device_stream::startStep_resetsThenStarts_stopStepStops()
{
    Bench bench;
    MessageLog log;
    runStep(&bench.device, "StartStreamQueue");
    QCOMPARE(requestCodes(*bench.bus.sim), QList<quint8>({0x32, 0x30}));
    QVERIFY(bench.device.isTransferRunning());
    QVERIFY(log.lines().contains("StreamStarted"));
    QTRY_VERIFY_WITH_TIMEOUT(bench.consumer.bytes >= 16 * Transfer, 10000);

    runStep(&bench.device, "StopStreamQueue");
    QCOMPARE(requestCodes(*bench.bus.sim), QList<quint8>({0x32, 0x30, 0x31}));
    QVERIFY(log.lines().contains("StreamStopped"));
    // The transfers are drained by the next transfer step, not by the stop step.
    QVERIFY(bench.device.isTransferRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!bench.device.isTransferRunning(), 10000);
    QVERIFY(log.lines().contains("cy3device::abortTransfer completed"));
    QVERIFY2(bench.consumer.check.ok(), qPrintable(bench.consumer.check.error()));
    QVERIFY(bench.bus.sim->streamStats(bench.board).bytes - bench.consumer.bytes <= 4 * Transfer);
    QCOMPARE(bench.device.pendingByteCount(), 0);
    // Stopped, the device is closed without another stop request.
    bench.device.CloseDevice();
    QCOMPARE(requestCodes(*bench.bus.sim), QList<quint8>({0x32, 0x30, 0x31}));
}

void tst_cy3device_stream::stop_cancelsTransfersInFlight_insteadOfWaitingThemOut()
{
    Bench bench;
    // Transfers with a ten-minute time-out: a drain that waited them out would not end.
    QCOMPARE(bench.device.startStop(true), CY3DEVICE_OK);
    QCOMPARE(bench.device.startTransfer(0, 128, 4, 600000), CY3DEVICE_OK);
    QTRY_VERIFY_WITH_TIMEOUT(bench.consumer.bytes >= 8 * Transfer, 10000);
    runStep(&bench.device, "StopStreamQueue");
    QTRY_VERIFY_WITH_TIMEOUT(!bench.device.isTransferRunning(), 20000);
    const auto stats = bench.bus.sim->streamStats(bench.board);
    QCOMPARE(stats.inFlight, 0);
    QVERIFY(stats.cancelled >= 1);
    QCOMPARE(stats.ringsOpen, 0);
}

void tst_cy3device_stream::setupRefused_noStartRequest_data()
{
    QTest::addColumn<QVector<QVector<usb::EndpointInfo>>>("endpoints");
    QTest::addColumn<QString>("debugLine");
    usb::EndpointInfo in;
    in.address = 0x81;
    in.attributes = 0x02;
    in.maxPacketSize = 1024;
    usb::EndpointInfo out = in;
    out.address = 0x01;
    usb::EndpointInfo interrupt = in;
    interrupt.attributes = 0x03;
    usb::EndpointInfo iso = in;
    iso.attributes = 0x01;
    usb::EndpointInfo empty = in;
    empty.maxPacketSize = 0;
    QTest::newRow("no endpoints") << QVector<QVector<usb::EndpointInfo>>{}
                                  << "cy3device::startTransfer no endpoints";
    QTest::newRow("first endpoint OUT") << QVector<QVector<usb::EndpointInfo>>{{out, in}}
                                        << "cy3device::startTransfer endpoint is not bulk IN";
    QTest::newRow("first endpoint interrupt")
        << QVector<QVector<usb::EndpointInfo>>{{interrupt}}
        << "cy3device::startTransfer endpoint is not bulk IN";
    QTest::newRow("first endpoint isochronous")
        << QVector<QVector<usb::EndpointInfo>>{{iso}}
        << "cy3device::startTransfer endpoint is not bulk IN";
    QTest::newRow("packet size zero") << QVector<QVector<usb::EndpointInfo>>{{empty}}
                                      << "cy3device::startTransfer endpoint transfer size zero";
}

void tst_cy3device_stream::setupRefused_noStartRequest()
{
    QFETCH(QVector<QVector<usb::EndpointInfo>>, endpoints);
    QFETCH(QString, debugLine);
    DeviceSpec spec = Backend::boardSpec();
    spec.alternateSettings = 1;
    spec.endpoints = endpoints;
    Bench bench(spec);
    QSignalSpy debug(&bench.device, &cy3device::DebugMessage);
    QSignalSpy stop(&bench.device, &cy3device::StopTransfer);
    MessageLog log;
    runStep(&bench.device, "StartStreamQueue");
    QVERIFY2(log.lines().contains(debugLine), qPrintable(log.lines().join('\n')));
    QVERIFY(!log.lines().contains("StreamStarted"));
    QCOMPARE(signalTexts(debug), QStringList("Streaming not started (BAD DEVICE)."));
    QCOMPARE(stop.count(), 1);
    QVERIFY(!bench.device.isTransferRunning());
    // The board was reset but never told to start; closing still tells it to stop.
    QCOMPARE(requestCodes(*bench.bus.sim), QList<quint8>({0x32}));
    bench.device.CloseDevice();
    QCOMPARE(requestCodes(*bench.bus.sim), QList<quint8>({0x32, 0x31}));
    QCOMPARE(bench.bus.sim->streamStats(bench.board).ringsOpened, 0);
}

void tst_cy3device_stream::setupQueueingFails_drainsOnlyTheQueuedTransfers()
{
    Bench bench;
    QSignalSpy debug(&bench.device, &cy3device::DebugMessage);
    QSignalSpy stop(&bench.device, &cy3device::StopTransfer);
    bench.bus.sim->refuseSubmit(bench.board, 3, Status::Io);
    runStep(&bench.device, "StartStreamQueue");
    QCOMPARE(signalTexts(debug), QStringList("Streaming start error. Please, replug device."));
    QCOMPARE(stop.count(), 1);
    QVERIFY(!bench.device.isTransferRunning());
    const auto stats = bench.bus.sim->streamStats(bench.board);
    QCOMPARE(stats.submitted, 2);
    QCOMPARE(stats.cancelled, 2);
    QCOMPARE(stats.inFlight, 0);
    QCOMPARE(stats.misuse, 0);
    QCOMPARE(stats.ringsOpen, 0);
    QCOMPARE(requestCodes(*bench.bus.sim), QList<quint8>({0x32}));
}

void tst_cy3device_stream::streamEnds_withItsMessage_data()
{
    QTest::addColumn<Status>("fault");
    QTest::addColumn<bool>("allGoodTransfersArrive");
    QTest::newRow("stall") << Status::Stall << true;
    QTest::newRow("failed transfer") << Status::Io << true;
    // Good transfers not yet handed on when the board goes are lost with it.
    QTest::newRow("unplug") << Status::NoDevice << false;
}

void tst_cy3device_stream::streamEnds_withItsMessage()
{
    QFETCH(Status, fault);
    QFETCH(bool, allGoodTransfersArrive);
    Bench bench;
    QSignalSpy debug(&bench.device, &cy3device::DebugMessage);
    QSignalSpy stop(&bench.device, &cy3device::StopTransfer);
    bench.bus.sim->failStreamAfter(bench.board, 10, fault);
    QCOMPARE(bench.device.startStop(true), CY3DEVICE_OK);
    QCOMPARE(bench.device.startTransfer(0, 128, 4, 1500), CY3DEVICE_OK);
    QVERIFY(stop.wait(10000));
    QCOMPARE(signalTexts(debug), QStringList("Streaming error. Please, replug device."));
    QVERIFY(!bench.device.isTransferRunning());
    // The good transfers arrive whole and in order; the failed one's buffer does not.
    if (allGoodTransfersArrive)
        QCOMPARE(bench.consumer.bytes, qint64(10) * Transfer);
    QVERIFY(bench.consumer.bytes <= qint64(10) * Transfer);
    QCOMPARE(bench.consumer.bytes % Transfer, 0);
    QVERIFY2(bench.consumer.check.ok(), qPrintable(bench.consumer.check.error()));
    const auto stats = bench.bus.sim->streamStats(bench.board);
    QCOMPARE(stats.inFlight, 0);
    QCOMPARE(stats.ringsOpen, 0);
    QCOMPARE(stats.misuse, 0);
    QCOMPARE(bench.device.pendingByteCount(), 0);
}

void tst_cy3device_stream::timeout_endsStream_transfersOverBeforeTheMessage()
{
    Bench bench;
    QSignalSpy stop(&bench.device, &cy3device::StopTransfer);
    QStringList messages;
    bool runningAtMessage = true;
    connect(&bench.device, &cy3device::DebugMessage, this, [&](const QString &text) {
        messages << text;
        runningAtMessage = bench.device.isTransferRunning();
    });
    MessageLog log;
    // The board never starts sending.
    QCOMPARE(bench.device.startTransfer(0, 128, 4, 100), CY3DEVICE_OK);
    QVERIFY(stop.wait(10000));
    QCOMPARE(messages, QStringList("Timeout while reading data. Please, replug device."));
    QVERIFY(!runningAtMessage);
    QVERIFY(log.lines().contains("cy3device::transfer() WaitForXfer failed. Timeout."));
    QCOMPARE(bench.bus.sim->streamStats(bench.board).inFlight, 0);
    QCOMPARE(bench.consumer.blocks, 0);
}

void tst_cy3device_stream::rate_reportedAfterMoreThanTwoSeconds()
{
    constexpr qint64 Rate = 8 << 20;
    constexpr qint64 Ms = 1000000;
    Bench bench;
    bench.bus.sim->setStreamRate(bench.board, Rate);
    QSignalSpy rate(&bench.device, &cy3device::ReportBandwidth);
    // What the test sees around the first report: the device measures from a moment within
    // the set-up to one after the last block before its report, and counts what arrived.
    QElapsedTimer timer;
    qint64 lastBlockNs = 0;
    qint64 reportNs = -1;
    qint64 blockNsAtReport = 0;
    qint64 bytesAtReport = 0;
    connect(&bench.device, &cy3device::RawData, this, [&] { lastBlockNs = timer.nsecsElapsed(); });
    connect(&bench.device, &cy3device::ReportBandwidth, this, [&] {
        if (reportNs >= 0)
            return;
        reportNs = timer.nsecsElapsed();
        blockNsAtReport = lastBlockNs;
        bytesAtReport = bench.consumer.bytes;
    });
    timer.start();
    // In the start step's order: the transfers are set up, then the board starts sending.
    QCOMPARE(bench.device.startTransfer(0, 128, 4, 1500), CY3DEVICE_OK);
    const qint64 setUpNs = timer.nsecsElapsed();
    QCOMPARE(bench.device.startStop(true), CY3DEVICE_OK);
    QVERIFY(rate.wait(20000));
    QVERIFY(reportNs > cy3device::BANDWIDTH_PERIOD_MS * Ms);
    const int reported = rate.first().at(0).toInt();
    // The bytes of every transfer up to the one that closed the period (whose block may go
    // out before or after the report), over the period in whole milliseconds.
    const qint64 fewestBytes = bytesAtReport;
    const qint64 mostBytes = bytesAtReport + Transfer;
    const qint64 longestMs = reportNs / Ms;
    const qint64 shortestMs = std::max<qint64>(cy3device::BANDWIDTH_PERIOD_MS + 1,
                                               (blockNsAtReport - setUpNs) / Ms);
    const QString figures = QStringLiteral("%1 for %2 to %3 bytes in %4 to %5 ms")
                                .arg(reported)
                                .arg(fewestBytes)
                                .arg(mostBytes)
                                .arg(shortestMs)
                                .arg(longestMs);
    // Less one for the rounding of the device's own division.
    QVERIFY2(reported >= fewestBytes * 1000 / longestMs - 1, qPrintable(figures));
    QVERIFY2(reported <= mostBytes * 1000 / shortestMs, qPrintable(figures));
    // The board, started after the period began, sends no faster than its rate.
    QVERIFY2(reported > 0 && reported <= Rate + Transfer, qPrintable(figures));
}

void tst_cy3device_stream::backlog_dropsBlocks_warnsOnce_countStaysExact()
{
    Bench bench;
    QSignalSpy debug(&bench.device, &cy3device::DebugMessage);
    QSignalSpy stop(&bench.device, &cy3device::StopTransfer);
    bench.consumer.stalled = true;
    QCOMPARE(bench.device.startStop(true), CY3DEVICE_OK);
    QCOMPARE(bench.device.startTransfer(0, 128, 4, 1500), CY3DEVICE_OK);
    // As if the processor had 1500 MiB less two blocks still to take; the limit is tested
    // before each block is counted.
    const qint64 before = cy3device::BACKLOG_LIMIT - 2 * Transfer + 1;
    bench.device.addPendingBytes(before);
    QTRY_VERIFY_WITH_TIMEOUT(bench.bus.sim->streamStats(bench.board).delivered >= 20, 10000);
    QCOMPARE(bench.consumer.blocks, 2);
    QCOMPARE(signalTexts(debug), QStringList("Not enought memory."));
    QCOMPARE(stop.count(), 1);
    QCOMPARE(bench.device.pendingByteCount(), cy3device::BACKLOG_LIMIT + 1);

    // Once the processor catches up, blocks flow again without a second warning.
    bench.consumer.stalled = false;
    bench.device.addPendingBytes(-before);
    bench.consumer.creditHeld();
    const int delivered = bench.bus.sim->streamStats(bench.board).delivered;
    QTRY_VERIFY_WITH_TIMEOUT(bench.consumer.blocks >= 10, 10000);
    QVERIFY(bench.bus.sim->streamStats(bench.board).delivered > delivered);
    QCOMPARE(debug.count(), 1);
    QCOMPARE(stop.count(), 1);
    QCOMPARE(bench.device.pendingByteCount(), 0);
    QVERIFY(bench.device.isTransferRunning());
}

void tst_cy3device_stream::blockNotAllocated_isNeverCounted()
{
    Bench bench;
    QSignalSpy debug(&bench.device, &cy3device::DebugMessage);
    int allocations = 0;
    bench.device.setBlockAllocator([&allocations](int length) -> QVector<unsigned char> * {
        if (++allocations == 3)
            return nullptr;
        return new QVector<unsigned char>(length);
    });
    bench.consumer.stalled = true;
    MessageLog log;
    QCOMPARE(bench.device.startStop(true), CY3DEVICE_OK);
    QCOMPARE(bench.device.startTransfer(0, 128, 4, 1500), CY3DEVICE_OK);
    QTRY_VERIFY_WITH_TIMEOUT(bench.consumer.blocks >= 6, 10000);
    runStep(&bench.device, "StopStreamQueue");
    QTRY_VERIFY(!bench.device.isTransferRunning());
    QVERIFY(log.lines().contains("Malloc fail"));
    QCOMPARE(signalTexts(debug), QStringList("Not enought memory."));
    QCOMPARE(bench.device.pendingByteCount(), bench.consumer.bytes);
    QCOMPARE(bench.consumer.held, bench.consumer.bytes);
    // The lost block, the third, shows as a gap in the pattern where it should have begun.
    QVERIFY2(bench.consumer.check.error().endsWith(
                 QStringLiteral("(word %1 of the pattern)").arg(2 * Transfer / 8)),
             qPrintable(bench.consumer.check.error()));
}

void tst_cy3device_stream::close_afterUnplugWithTransfersQueued_drainsThem()
{
    Bench bench;
    QCOMPARE(bench.device.startTransfer(0, 128, 4, 600000), CY3DEVICE_OK);
    bench.bus.sim->unplug(bench.board);
    // The close comes before any transfer step has noticed.
    bench.device.CloseDevice();
    QVERIFY(!bench.device.isTransferRunning());
    const auto stats = bench.bus.sim->streamStats(bench.board);
    QCOMPARE(stats.inFlight, 0);
    QCOMPARE(stats.ringsOpen, 0);
    QCOMPARE(stats.misuse, 0);
    // The queued step finds nothing left to do.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(bench.consumer.blocks, 0);
}

void tst_cy3device_stream::stream_inDeviceThread_arrivesCompleteAndInOrder()
{
    // As much as the machine moves in a few seconds, up to 1 GiB; at least 256 MiB, for
    // which a loaded machine may need minutes.
    constexpr qint64 Target = qint64(1) << 30;
    constexpr qint64 Minimum = qint64(256) << 20;
    SimulatedBus bus;
    const int board = bus.sim->addBoard();
    DeviceThread deviceThread;
    cy3device *device = deviceThread.device;
    Consumer consumer(device);
    connect(device, &cy3device::RawData, &consumer, &Consumer::onBlock);
    QSignalSpy stop(device, &cy3device::StopTransfer);

    QCOMPARE(deviceThread.open(), CY3DEVICE_OK);
    QVERIFY(deviceThread.call("StartStream"));
    QElapsedTimer timer;
    timer.start();
    while (consumer.bytes < Target && (consumer.bytes < Minimum || timer.elapsed() < 4000)
           && timer.elapsed() < 200000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QVERIFY(deviceThread.call("StopStream"));
    QTRY_VERIFY_WITH_TIMEOUT(!device->isTransferRunning(), 20000);
    QVERIFY(deviceThread.call("CloseDevice"));
    QCoreApplication::sendPostedEvents();

    QVERIFY2(consumer.bytes >= Minimum, qPrintable(QString::number(consumer.bytes)));
    QVERIFY2(consumer.check.ok(), qPrintable(consumer.check.error()));
    // What the board had sent into transfers that the stop then cancelled is all that
    // did not arrive.
    const auto stats = bus.sim->streamStats(board);
    QVERIFY(stats.bytes - consumer.bytes <= 4 * Transfer);
    QCOMPARE(device->pendingByteCount(), 0);
    QCOMPARE(stats.inFlight, 0);
    QCOMPARE(stats.ringsOpen, 0);
    QCOMPARE(stats.misuse, 0);
    QCOMPARE(stop.count(), 0);
    qInfo("streamed %lld MiB in %lld ms", consumer.bytes >> 20, timer.elapsed());
}

void tst_cy3device_stream::startThenCloseAtOnce_closeWaitsForTheStartStep()
{
    SimulatedBus bus;
    const int board = bus.sim->addBoard();
    DeviceThread deviceThread;
    cy3device *device = deviceThread.device;
    Consumer consumer(device);
    connect(device, &cy3device::RawData, &consumer, &Consumer::onBlock);

    QCOMPARE(deviceThread.open(), CY3DEVICE_OK);
    bus.sim->clearRequests();
    // The window reads the running flag before the start step has set it and closes at once.
    QVERIFY(deviceThread.call("StartStream"));
    QVERIFY(deviceThread.call("CloseDevice"));

    QVERIFY(!device->isTransferRunning());
    QCOMPARE(requestCodes(*bus.sim), QList<quint8>({0x32, 0x30, 0x31}));
    QVERIFY(!bus.sim->isOpen(board));
    const auto stats = bus.sim->streamStats(board);
    QCOMPARE(stats.inFlight, 0);
    QCOMPARE(stats.ringsOpen, 0);
    QCOMPARE(stats.misuse, 0);
    QCoreApplication::sendPostedEvents();
    QVERIFY2(consumer.check.ok(), qPrintable(consumer.check.error()));
    QCOMPARE(device->pendingByteCount() + consumer.held, 0);
}

QTEST_GUILESS_MAIN(tst_cy3device_stream)
#include "tst_cy3device_stream.moc"
