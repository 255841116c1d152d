/*
 * Tests the processor's TCP stream in the test's own thread: enableTCPStream starts a server and
 * reports through ProcessorMessage, which a QSignalSpy records, and helpers read the port and the
 * final byte count back out of those texts. Clients are QTcpSocket or RawTcpClient, data goes in
 * through ProcessData or feed, and the event loop has to turn (spy waits, processEvents, QTRY) for
 * connections and writes to happen. The checks cover what a client receives in both formats,
 * refusal of a second client, bad ports and an unsupported format, and, through counters(), the
 * bounds on data queued for a slow client or held from a client that sends.
 */
#include "dataprocessor.h"
#include "processingtesting.h"
#include "rawtcpclient.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace testing;

namespace {

// One pass; the byte counts in the expected messages are multiples of it, e.g. 4194304 for two
// passes.
constexpr int kPass = DataProcessor::PROCESS_BLOCK;
// Upper limit in milliseconds for each wait.
constexpr int kWait = 20000;

bool waitForText(QSignalSpy &spy, const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    while (!signalTexts(spy).contains(text)) {
        if (timer.elapsed() > kWait || !spy.wait(kWait - int(timer.elapsed())))
            return signalTexts(spy).contains(text);
    }
    return true;
}

// The port from "Server started at port N".
quint16 portOf(const QSignalSpy &spy)
{
    for (const QString &line : signalTexts(spy))
        if (line.startsWith(QLatin1String("Server started at port ")))
            return quint16(line.mid(23).toUInt());
    return 0;
}

// N from "Streaming finished with byte count N.", -1 when there is no such line.
qint64 finalCountOf(const QSignalSpy &spy)
{
    const QString prefix = QStringLiteral("Streaming finished with byte count ");
    for (const QString &line : signalTexts(spy))
        if (line.startsWith(prefix) && line.endsWith(QLatin1Char('.')))
            return line.mid(prefix.size()).chopped(1).toLongLong();
    return -1;
}

// The processor's socket for its client, among the sockets its server made.
QPointer<QTcpSocket> servedSocket(DataProcessor &processor)
{
    // findChildren searches all descendants, so sockets the server made under the processor are
    // found; the first connected one is taken.
    for (QTcpSocket *socket : processor.findChildren<QTcpSocket *>())
        if (socket->state() == QAbstractSocket::ConnectedState)
            return socket;
    return nullptr;
}

std::unique_ptr<QTcpSocket> connectClient(quint16 port)
{
    auto client = std::make_unique<QTcpSocket>();
    // The connection completes only as the event loop runs; callers wait for the processor's
    // message.
    client->connectToHost(QHostAddress::LocalHost, port);
    return client;
}

// Reads until `size` bytes have come or the peer has closed.
QByteArray readAll(QTcpSocket &client, qint64 size)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    // Ends at `size` bytes, when the peer has closed, or after kWait.
    while (got.size() < size && timer.elapsed() < kWait) {
        got += client.readAll();
        if (got.size() >= size || client.state() != QAbstractSocket::ConnectedState)
            break;
        client.waitForReadyRead(200);
        // The server side runs in this same thread, so its writes only happen while events are
        // processed here.
        QCoreApplication::processEvents();
    }
    // A last read picks up bytes that came after the loop ended.
    return got + client.readAll();
}

// Starts the stream on a free port and connects one client; null when either fails.
std::unique_ptr<QTcpSocket> startWithClient(DataProcessor &processor, QSignalSpy &messages, int format,
                                            int channel = -1)
{
    // A negative channel enables all four; otherwise only that one, e.g. 2 enables CH3 alone.
    const bool all = channel < 0;
    if (!processor.enableTCPStream(true, 0, format, all || channel == 0, all || channel == 1, all || channel == 2,
                                   all || channel == 3))
        return nullptr;
    // Reads the port from the message enableTCPStream has just emitted.
    auto client = connectClient(portOf(messages));
    if (!waitForText(messages, "New TCP client connected"))
        return nullptr;
    return client;
}

} // namespace

class tst_TcpStream : public QObject
{
    Q_OBJECT
private slots:
    void rawStream_clientReceivesEveryPassAsCollected();
    void packedStream_clientReceivesOneChannelAcrossOddPasses();
    void gnssFormat_refusedWithoutAMessage();
    void secondClient_refusedWhileTheFirstIsServed();
    void clientLeaving_isReportedAndTheNextClientStartsAfresh();
    void endWithoutClient_reportsBytesOfTheLastClient();
    void portInUse_notStartedAndNotServing();
    void portOutOfRange_notStarted();
    void slowClient_oldestDataDroppedAndMemoryBounded();
    void clientSendingData_readAndDroppedInBoundedMemory_andTheStreamGoesOn();
    void clientLeavingWithPassesQueued_countIsWhatLeftForIt();
    void passArrays_usedAgainOnceTheSocketHasTheirBytes_data();
    void passArrays_usedAgainOnceTheSocketHasTheirBytes();
};

void tst_TcpStream::rawStream_clientReceivesEveryPassAsCollected()
{
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    QVERIFY(processor.enableTCPStream(true, 0, FORMAT_ALL_CHANNELS, true, true, true, true));
    const quint16 port = portOf(messages);
    QVERIFY(port != 0);
    // Bytes collected before the client arrives are not sent to it.
    processor.ProcessData(filledBlock(kPass, 0x77));
    auto client = connectClient(port);
    QVERIFY(waitForText(messages, "New TCP client connected"));
    // The last 1000 bytes do not fill a pass, so only 2 * kPass may reach the client.
    const QByteArray stream = randomBytes(2 * kPass + 1000, 3);
    feed(processor, stream, 131072);
    const QByteArray received = readAll(*client, 2 * kPass);
    QCOMPARE(received.size(), 2 * kPass);
    QVERIFY(received == stream.left(2 * kPass));
    messages.clear();
    // Stopping returns false, closes the client and reports 4194304, the two passes it was sent.
    QVERIFY(!processor.enableTCPStream(false, 0, 0, false, false, false, false));
    QCOMPARE(signalTexts(messages), QStringList({"TCP client disconnected", "Streaming finished with byte count 4194304."}));
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, kWait);
}

void tst_TcpStream::packedStream_clientReceivesOneChannelAcrossOddPasses()
{
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    auto client = startWithClient(processor, messages, FORMAT_ONE_CHANNEL, 2);
    QVERIFY(client);
    const QByteArray stream = randomBytes(2 * kPass + 300000, 8);
    feed(processor, stream, 700001); // passes of 2800004 and 1400002 bytes
    // (2800004 + 1400002) / 4 = 1050001 packed bytes; the 2 bytes over stay in the packer's tail.
    const QByteArray received = readAll(*client, (2800004 + 1400002) / 4);
    QCOMPARE(received.size(), (2800004 + 1400002) / 4);
    // 1050001 bytes carry 4200004 levels, compared with CH3's levels from the start of the stream.
    QCOMPARE(unpackLevels(received), channelLevels(stream, 2).mid(0, received.size() * 4));
}

void tst_TcpStream::gnssFormat_refusedWithoutAMessage()
{
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    QVERIFY(!processor.enableTCPStream(true, 0, FORMAT_GNSS_SDR, true, true, true, true));
    // A stop after the refusal also returns false, and neither call emits any message.
    QVERIFY(!processor.enableTCPStream(false, 0, 0, false, false, false, false));
    QCOMPARE(messages.count(), 0);
}

void tst_TcpStream::secondClient_refusedWhileTheFirstIsServed()
{
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    auto first = startWithClient(processor, messages, FORMAT_ALL_CHANNELS);
    QVERIFY(first);
    const quint16 port = portOf(messages);
    auto second = connectClient(port);
    QVERIFY(waitForText(messages, "TCP client refused: another client is being served"));
    // The refused socket is closed by the server.
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QAbstractSocket::UnconnectedState, kWait);
    processor.ProcessData(filledBlock(kPass, 0x5A));
    // Only the first client gets the pass; the refused one reads nothing.
    QCOMPARE(readAll(*first, kPass), QByteArray(kPass, 0x5A));
    QCOMPARE(second->readAll().size(), 0);
    QCOMPARE(signalTexts(messages).count(QStringLiteral("New TCP client connected")), 1);
}

void tst_TcpStream::clientLeaving_isReportedAndTheNextClientStartsAfresh()
{
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    auto first = startWithClient(processor, messages, FORMAT_ALL_CHANNELS);
    QVERIFY(first);
    const quint16 port = portOf(messages);
    processor.ProcessData(filledBlock(kPass, 0x01));
    QCOMPARE(readAll(*first, kPass).size(), kPass);
    first->disconnectFromHost();
    QVERIFY(waitForText(messages, "TCP client disconnected"));
    processor.ProcessData(filledBlock(kPass, 0x02)); // nobody to send to
    messages.clear();
    auto next = connectClient(port);
    QVERIFY(waitForText(messages, "New TCP client connected"));
    processor.ProcessData(filledBlock(kPass, 0x03));
    QCOMPARE(readAll(*next, kPass), QByteArray(kPass, 0x03));
    messages.clear();
    processor.enableTCPStream(false, 0, 0, false, false, false, false);
    // 2097152 is one pass: the count covers only the client being served last, not the first one.
    QCOMPARE(signalTexts(messages).last(), QStringLiteral("Streaming finished with byte count 2097152."));
}

void tst_TcpStream::endWithoutClient_reportsBytesOfTheLastClient()
{
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    auto client = startWithClient(processor, messages, FORMAT_ONE_CHANNEL, 0);
    QVERIFY(client);
    processor.ProcessData(filledBlock(kPass, 0x00));
    QCOMPARE(readAll(*client, kPass / 4).size(), kPass / 4);
    client->disconnectFromHost();
    QVERIFY(waitForText(messages, "TCP client disconnected"));
    messages.clear();
    processor.enableTCPStream(false, 0, 0, false, false, false, false);
    // 524288 = kPass / 4, the one packed pass the departed client got, still reported with no
    // client connected.
    QCOMPARE(signalTexts(messages), QStringList{"Streaming finished with byte count 524288."});
}

void tst_TcpStream::portInUse_notStartedAndNotServing()
{
    QTcpServer other;
    // Port 0 lets the system pick a free port, which `other` then holds.
    QVERIFY(other.listen(QHostAddress::Any, 0));
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    QVERIFY(!processor.enableTCPStream(true, other.serverPort(), FORMAT_ALL_CHANNELS, true, true, true, true));
    const QStringList lines = signalTexts(messages);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("Server NOT started"));
    // The second line starts with the port number followed by the error text.
    QVERIFY(lines[1].startsWith(QStringLiteral("Port %1: ").arg(other.serverPort())));
    // Not serving: a stop has nothing to end, and a new start may try again.
    messages.clear();
    QVERIFY(!processor.enableTCPStream(false, 0, 0, false, false, false, false));
    QCOMPARE(messages.count(), 0);
    // After the failure a start on a free port succeeds.
    QVERIFY(processor.enableTCPStream(true, 0, FORMAT_ALL_CHANNELS, true, true, true, true));
    QVERIFY(portOf(messages) != 0);
}

void tst_TcpStream::portOutOfRange_notStarted()
{
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    // 65536 + 14000 = 79536, above the largest TCP port.
    QVERIFY(!processor.enableTCPStream(true, 65536 + 14000, FORMAT_ALL_CHANNELS, true, true, true, true));
    QCOMPARE(signalTexts(messages), QStringList({"Server NOT started", "Port 79536 is not a TCP port"}));
}

void tst_TcpStream::slowClient_oldestDataDroppedAndMemoryBounded()
{
    // 8 MiB is four passes.
    constexpr qint64 kBound = 8 << 20;
    DataProcessor processor(nullptr);
    processor.setOutputBounds(kBound, DataProcessor::kDumpQueueLimit);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    auto client = startWithClient(processor, messages, FORMAT_ALL_CHANNELS);
    QVERIFY(client);
    client->setReadBufferSize(65536); // takes no more from the kernel than this
    // Every pass a byte value of its own, so whole passes can be told apart at the client.
    const int passes = 40;
    for (int pass = 1; pass <= passes; ++pass) {
        processor.ProcessData(filledBlock(kPass, uchar(pass)));
        // Lets the socket write between passes, so passes pile up only as fast as the client fails
        // to read.
        QCoreApplication::processEvents();
    }
    const DataProcessor::Counters counters = processor.counters();
    QVERIFY(counters.tcpDroppedBytes > 0);
    // Dropping goes by whole passes: the bytes are a multiple of kPass and the chunk count is
    // bytes / kPass.
    QCOMPARE(counters.tcpDroppedBytes % kPass, 0);
    QCOMPARE(counters.tcpDroppedChunks, counters.tcpDroppedBytes / kPass);
    // What was queued never went past the bound.
    QVERIFY(counters.tcpPendingPeak <= kBound);
    // One warning in all, not one per drop.
    QCOMPARE(signalTexts(messages).count(QStringLiteral("TCP client too slow: the oldest data is being dropped")), 1);

    processor.enableTCPStream(false, 0, 0, false, false, false, false);
    const qint64 count = finalCountOf(messages);
    QVERIFY(count >= 0);
    // Lifts the read limit so that everything left can be read out.
    client->setReadBufferSize(0);
    const QByteArray received = readAll(*client, std::numeric_limits<qint64>::max());
    // The client got exactly what was counted: whole passes in order with gaps where passes
    // were dropped; only the stop may cut the last one short.
    QCOMPARE(qint64(received.size()), count);
    // 40 passes are 80 MiB; received plus dropped can never be more.
    QVERIFY(count + processor.counters().tcpDroppedBytes <= qint64(passes) * kPass);
    int previous = 0;
    for (int at = 0; at < received.size(); at += kPass) {
        const int value = uchar(received[at]);
        // Values rise strictly, so passes arrive in order and gaps are whole missing passes.
        QVERIFY(value > previous);
        const QByteArray run = received.mid(at, kPass);
        QCOMPARE(run, QByteArray(run.size(), char(value)));
        QVERIFY(run.size() == kPass || at + run.size() == received.size());
        previous = value;
    }
}

void tst_TcpStream::clientSendingData_readAndDroppedInBoundedMemory_andTheStreamGoesOn()
{
    // Far more than the kernel buffers of both ends hold: the client gets it all away only
    // because the program takes it.
    constexpr qint64 kSent = qint64(48) << 20;
    // The most the served socket may hold unread at any time.
    constexpr qint64 kHeldBound = qint64(1) << 20;
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    QVERIFY(processor.enableTCPStream(true, 0, FORMAT_ALL_CHANNELS, true, true, true, true));
    RawTcpClient client(portOf(messages));
    QVERIFY(client.connected());
    QVERIFY(waitForText(messages, "New TCP client connected"));
    // A QPointer, so a socket deleted meanwhile reads as null rather than dangling.
    const QPointer<QTcpSocket> served = servedSocket(processor);
    QVERIFY(served);

    client.startSending(kSent);
    processor.ProcessData(filledBlock(kPass, 0x11)); // goes out while the client sends
    qint64 heldPeak = 0;
    // Tracks the peak of bytes held unread in the served socket and drains the client's receiving
    // side so the outgoing pass cannot stall; done once all has been sent.
    const auto watch = [&] {
        if (served)
            heldPeak = qMax(heldPeak, served->bytesAvailable());
        client.readAvailable();
        return client.sendingEnded();
    };
    QTRY_VERIFY_WITH_TIMEOUT(watch(), 120000);
    QCOMPARE(client.sent(), kSent);
    QVERIFY2(heldPeak <= kHeldBound, qPrintable(QStringLiteral("%1 bytes held").arg(heldPeak)));
    QVERIFY(served);
    // Incoming data does not make the processor close the connection.
    QCOMPARE(served->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(signalTexts(messages).count(QStringLiteral("TCP client sends data: the stream only sends, what comes "
                                                        "in is dropped")),
             1);

    processor.ProcessData(filledBlock(kPass, 0x22));
    QTRY_VERIFY_WITH_TIMEOUT(client.readAvailable() >= 2 * kPass, kWait);
    // Both passes arrive whole and in order despite the data coming in.
    QVERIFY(client.received() == QByteArray(kPass, 0x11) + QByteArray(kPass, 0x22));
    messages.clear();
    processor.enableTCPStream(false, 0, 0, false, false, false, false);
    QCOMPARE(finalCountOf(messages), qint64(2) * kPass);
}

void tst_TcpStream::clientLeavingWithPassesQueued_countIsWhatLeftForIt()
{
    // Small kernel buffers on both ends, so that what left the program but never reached the
    // client is small next to what was still queued when it left.
    constexpr int kSmallBuffer = 65536;
    constexpr int kPasses = 10;
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    QVERIFY(processor.enableTCPStream(true, 0, FORMAT_ALL_CHANNELS, true, true, true, true));
    RawTcpClient client(portOf(messages), kSmallBuffer);
    QVERIFY(client.connected());
    QVERIFY(waitForText(messages, "New TCP client connected"));
    const QPointer<QTcpSocket> served = servedSocket(processor);
    QVERIFY(served);
    // A small send buffer on the processor's side as well.
    served->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSmallBuffer);
    const qint64 kernelHeld =
        client.receiveBufferSize() + served->socketOption(QAbstractSocket::SendBufferSizeSocketOption).toLongLong();
    // Both kernel buffers together must be under one pass for the final bound to be tight.
    QVERIFY(kernelHeld > 0 && kernelHeld < kPass);

    // Ten 2 MiB passes handed over at once, each with a byte value of its own.
    for (int pass = 1; pass <= kPasses; ++pass)
        processor.ProcessData(filledBlock(kPass, uchar(pass)));
    QTRY_VERIFY_WITH_TIMEOUT(client.readAvailable() >= 3 * kPass, kWait);
    // More than four passes are still queued in the program when the client leaves.
    QVERIFY(processor.counters().tcpPending > 4 * kPass);
    client.close();
    QVERIFY(waitForText(messages, "TCP client disconnected"));
    // What was queued when the client left is not counted as dropped.
    QCOMPARE(processor.counters().tcpDroppedBytes, qint64(0));

    processor.enableTCPStream(false, 0, 0, false, false, false, false);
    const qint64 count = finalCountOf(messages);
    const qint64 received = client.received().size();
    // The count lies between what the client received and that plus the kernel buffers: bytes
    // handed to the socket count, passes still queued do not.
    QVERIFY2(count >= received && count <= received + kernelHeld,
             qPrintable(QStringLiteral("count %1, received %2, kernel buffers %3")
                            .arg(count)
                            .arg(received)
                            .arg(kernelHeld)));
}

void tst_TcpStream::passArrays_usedAgainOnceTheSocketHasTheirBytes_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("all channels") << int(FORMAT_ALL_CHANNELS);
    QTest::newRow("one channel") << int(FORMAT_ONE_CHANNEL);
}

void tst_TcpStream::passArrays_usedAgainOnceTheSocketHasTheirBytes()
{
    // Small passes: all of them together stay far below the socket's share, so each pass's
    // array is handed to the socket, which copies it, within the pass itself.
    QFETCH(int, format);
    constexpr int kSmallPass = 65536;
    constexpr int kPasses = 20;
    DataProcessor processor(nullptr);
    // 20 passes of 65536 bytes, 1310720 bytes in all.
    processor.setPassSize(kSmallPass);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    // Channel 1 selects CH2 for the packed format; the all-channels run still expects the whole
    // stream.
    auto client = startWithClient(processor, messages, format, 1);
    QVERIFY(client);
    const QByteArray stream = randomBytes(kPasses * kSmallPass, 21);
    processor.ProcessData(block(stream.left(kSmallPass)));
    // Arrays allocated by the first pass; every later pass must reuse them, so the count stays
    // unchanged.
    const qint64 afterFirstPass = processor.counters().arraysAllocated;
    feed(processor, stream.mid(kSmallPass), kSmallPass);
    QCOMPARE(processor.counters().passesRun, qint64(kPasses));
    QCOMPARE(processor.counters().arraysAllocated, afterFirstPass);

    // The packed format carries a quarter: 1310720 / 4 = 327680 bytes.
    const int expected = format == FORMAT_ALL_CHANNELS ? stream.size() : stream.size() / 4;
    const QByteArray received = readAll(*client, expected);
    QCOMPARE(received.size(), expected);
    if (format == FORMAT_ALL_CHANNELS)
        QVERIFY(received == stream);
    else
        QCOMPARE(unpackLevels(received), channelLevels(stream, 1));
}

QTEST_GUILESS_MAIN(tst_TcpStream)
#include "tst_tcpstream.moc"
