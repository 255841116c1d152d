/*
 * Exercises the serial adapters Transmitter_STM and Transmitter_FPGA against a SerialEmulator
 * sitting on the far end of a pseudo-terminal. init gives each test a fresh emulator and installs
 * a catalog that names it ttyEMU0, so an adapter built from a description such as "STM: ttyEMU0"
 * plus a baud string reaches that emulator; cleanup undoes both steps. The tests read back the
 * line settings the terminal actually took and check how device names are parsed. They also check
 * how exchange writes bytes, waits in polling rounds for a reply of at least minBytes that ends
 * with a pause, and ignores stale bytes. Each step it reports arrives as a WRITE_LOG record, read
 * back through records().
 */
#include "adapterlog.h"
#include "constants.h"
#include "englishtranslation.h"
#include "serialemulator.h"
#include "serialportcatalog.h"
#include "transmitter_stm.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace {

// Turns spaced hex such as "15 02 03 5A" into the one-character-per-byte QString form that
// exchange takes, through Transmitter::fromBytes.
QString chars(const char *hex)
{
    return Transmitter::fromBytes(QByteArray::fromHex(hex));
}

// The reverse of chars: renders an exchanged QString as spaced hex through Transmitter::toBytes,
// so an empty rx gives an empty string, which the failing burst row relies on.
QString hexOf(const QString &text)
{
    return SerialEmulator::hex(Transmitter::toBytes(text));
}

} // namespace

// Each slot gets its own emulator from init, so emulator settings such as setSilent, setReplyDelay
// or setBurstSplit never carry over into the next test.
class tst_SerialAdapters : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void open_appliesLineSettings_data();
    void open_appliesLineSettings();
    void open_unknownPort_failsWithoutLog();
    void open_refusedSettings_closesPortAgain();
    void close_afterPortWentAway_leavesAdapterClosed();
    void parseDeviceName_data();
    void parseDeviceName();

    void exchange_sendsBytesAndLogsRequestThenReply();
    void exchange_characterAbove255_sentAsZeroButLoggedAsGiven();
    void exchange_silentDevice_timesOutWithOneErrorRecord_data();
    void exchange_silentDevice_timesOutWithOneErrorRecord();
    void exchange_negativeWaitRounds_timesOutAtOnce();
    void exchange_burstReply_data();
    void exchange_burstReply();
    void exchange_shortReply_neverDelivered();
    void exchange_lateReply_neverTakenForNextReply();
    void exchange_deviceThatNeverPauses_endsWithTimeout_data();
    void exchange_deviceThatNeverPauses_endsWithTimeout();
    void exchange_closedPort_reportsSizeMismatch();

    void transferBytes_replyLargerThanBuffer_fails();

private:
    // Held by pointer so cleanup can destroy it between tests and init can build a new one.
    std::unique_ptr<SerialEmulator> emulator;
    // Installed globally by address, so it must outlive every adapter a test opens; its single
    // entry maps ttyEMU0 to the emulator's slave path.
    StaticSerialPortCatalog catalog;
};

void tst_SerialAdapters::init()
{
    emulator = std::make_unique<SerialEmulator>();
    QVERIFY(emulator->isValid());
    catalog.ports = {{QStringLiteral("ttyEMU0"), emulator->slavePath(), 0x0483}};
    SerialPortCatalog::install(&catalog);
}

void tst_SerialAdapters::cleanup()
{
    // The catalog is uninstalled before the emulator is destroyed, so no lookup can find an entry
    // whose emulator is already gone.
    SerialPortCatalog::install(nullptr);
    emulator.reset();
}

void tst_SerialAdapters::open_appliesLineSettings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("speedConstant");
    // Each row pairs the baud string with the termios speed constant it must produce, since
    // cfgetospeed reports constants, not numbers.
    QTest::newRow("STM") << "STM" << 38400 << int(B38400);
    QTest::newRow("FPGA") << "FPGA" << 460800 << int(B460800);
}

void tst_SerialAdapters::open_appliesLineSettings()
{
    QFETCH(QString, kind);
    QFETCH(int, baud);
    QFETCH(int, speedConstant);

    const QStringList desc{kind + QStringLiteral(": ttyEMU0"), QString::number(baud)};
    // Transmitter_FPGA is held through a Transmitter_STM pointer, so it derives from it; both
    // kinds must apply the same 8N1 settings with no flow control and differ only in the baud
    // given.
    std::unique_ptr<Transmitter_STM> adapter(kind == QLatin1String("STM") ? new Transmitter_STM(desc)
                                                                          : new Transmitter_FPGA(desc));
    QCOMPARE(adapter->getBaudRate(), baud);
    QVERIFY(adapter->open());

    QSerialPort &port = adapter->port();
    QCOMPARE(port.baudRate(), qint32(baud));
    QCOMPARE(port.dataBits(), QSerialPort::Data8);
    QCOMPARE(port.parity(), QSerialPort::NoParity);
    QCOMPARE(port.stopBits(), QSerialPort::OneStop);
    QCOMPARE(port.flowControl(), QSerialPort::NoFlowControl);

    // What the terminal itself took, read back from its other end.
    const termios tio = emulator->lineSettings();
    // Both directions are checked because termios keeps input and output speed separately.
    QCOMPARE(int(cfgetospeed(&tio)), speedConstant);
    QCOMPARE(int(cfgetispeed(&tio)), speedConstant);
    QCOMPARE(int(tio.c_cflag & CSIZE), int(CS8));
    QVERIFY(!(tio.c_cflag & PARENB));
    QVERIFY(!(tio.c_cflag & CSTOPB));
    QVERIFY(!(tio.c_cflag & CRTSCTS));
    // Software flow control must be off as well, or bytes 0x11 and 0x13 inside binary traffic
    // would be taken as XON/XOFF.
    QVERIFY(!(tio.c_iflag & (IXON | IXOFF)));

    // close must leave the QSerialPort closed, the state a later open relies on.
    QVERIFY(adapter->close());
    QVERIFY(!port.isOpen());
}

void tst_SerialAdapters::open_unknownPort_failsWithoutLog()
{
    // ttyNOPE has no catalog entry, so open must fail before any record is written.
    Transmitter_STM adapter({QStringLiteral("STM: ttyNOPE"), QStringLiteral("38400")});
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QVERIFY(log.isValid());
    QVERIFY(!adapter.open());
    QVERIFY(!adapter.isConnected());
    QCOMPARE(log.count(), 0);
}

void tst_SerialAdapters::open_refusedSettings_closesPortAgain()
{
    // A baud rate of 0 is refused by the port; the port must not stay open behind a
    // closed adapter.
    Transmitter_STM adapter({QStringLiteral("STM: ttyEMU0"), QStringLiteral("0")});
    QVERIFY(!adapter.open());
    QVERIFY(!adapter.isConnected());
    QVERIFY(!adapter.port().isOpen());

    // The port is free again for a correctly set adapter.
    Transmitter_STM second({QStringLiteral("STM: ttyEMU0"), QStringLiteral("38400")});
    // Succeeds only if the failed open released the device.
    QVERIFY(second.open());
}

void tst_SerialAdapters::close_afterPortWentAway_leavesAdapterClosed()
{
    Transmitter_STM adapter({QStringLiteral("STM: ttyEMU0"), QStringLiteral("38400")});
    QVERIFY(adapter.open());
    adapter.port().close(); // as after an unplug
    // close still reports success on a port that is already closed and clears the adapter's
    // connected state.
    QVERIFY(adapter.close());
    QVERIFY(!adapter.isConnected());
    QVERIFY(adapter.open()); // and it can be opened again
}

void tst_SerialAdapters::parseDeviceName_data()
{
    QTest::addColumn<QStringList>("desc");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("portName");
    QTest::addColumn<int>("baud");

    // Rows show the rules: the port name is the text after the last blank of the first element,
    // the baud comes from the second element, a missing baud gives 0 with success, and a
    // non-numeric baud or a third element fails.
    QTest::newRow("entry with prefix") << QStringList{"FPGA: ttyUSB3", "460800"} << true << "ttyUSB3" << 460800;
    QTest::newRow("no blank: whole string") << QStringList{"ttyS4", "38400"} << true << "ttyS4" << 38400;
    QTest::newRow("last blank wins") << QStringList{"STM: a b"} << true << "b" << 0;
    QTest::newRow("baud not a number") << QStringList{"STM: ttyACM0", "fast"} << false << "" << 0;
    QTest::newRow("three elements") << QStringList{"STM: ttyACM0", "1", "2"} << false << "" << 0;
}

void tst_SerialAdapters::parseDeviceName()
{
    QFETCH(QStringList, desc);
    QFETCH(bool, ok);
    QFETCH(QString, portName);
    QFETCH(int, baud);

    Transmitter_STM adapter(desc);
    // getName keeps the whole first element, prefix included, even when parsing fails.
    QCOMPARE(adapter.getName(), desc.first());
    // Failing rows expect an empty port name and baud 0, so a bad description leaves both unset.
    QCOMPARE(adapter.getPortName(), portName);
    QCOMPARE(adapter.getBaudRate(), baud);
    QCOMPARE(adapter.parseDeviceName(desc), ok);
}

void tst_SerialAdapters::exchange_sendsBytesAndLogsRequestThenReply()
{
    Transmitter_STM adapter({QStringLiteral("STM: ttyEMU0"), QStringLiteral("38400")});
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QVERIFY(log.isValid());
    QVERIFY(adapter.open());

    QString rx;
    // The emulator answers by echoing the request with its first byte set to 00, as the next two
    // checks show.
    QVERIFY(adapter.exchange(chars("15 02 03 5A"), rx, 10, 1, QStringLiteral("QZ7324v2")));
    QCOMPARE(SerialEmulator::hex(emulator->receivedBytes()), QStringLiteral("15 02 03 5A"));
    QCOMPARE(hexOf(rx), QStringLiteral("00 02 03 5A"));

    // Exactly two records: the request as type 0, then the reply as type 1, both tagged with the
    // register map name.
    const auto list = records(log);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].typeOfLog, 0);
    QCOMPARE(hexOf(list[0].command), QStringLiteral("15 02 03 5A"));
    QCOMPARE(list[0].regMapName, QStringLiteral("QZ7324v2"));
    QCOMPARE(list[1].typeOfLog, 1);
    QCOMPARE(hexOf(list[1].command), QStringLiteral("00 02 03 5A"));
    for (const auto &args : log)
        QCOMPARE(args.at(3).toBool(), false);
}

void tst_SerialAdapters::exchange_characterAbove255_sentAsZeroButLoggedAsGiven()
{
    Transmitter_STM adapter({QStringLiteral("STM: ttyEMU0"), QStringLiteral("38400")});
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QVERIFY(adapter.open());
    // Silent, so no reply comes; the exchange result is ignored and only the wire bytes and the
    // first log record are checked.
    emulator->setSilent(true);

    // 0x1FF does not fit in a byte: the wire carries 00 for it, while the log record keeps the
    // QString exactly as given.
    const QString request = QString(QChar(0xA5)) + QChar(0x1FF);
    QString rx;
    adapter.exchange(request, rx, 2, 1, QStringLiteral("Terminal"));
    // [A5][00] is a whole packet of no bytes to the emulated firmware.
    QVERIFY(emulator->waitForPackets(1));
    QCOMPARE(SerialEmulator::hex(emulator->receivedBytes()), QStringLiteral("A5 00"));
    QCOMPARE(log.at(0).at(0).toString(), request);
}

void tst_SerialAdapters::exchange_silentDevice_timesOutWithOneErrorRecord_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("text");
    QTest::newRow("source language") << false << "Превышено время ожидания";
    QTest::newRow("English") << true << "Timeout exceeded";
}

void tst_SerialAdapters::exchange_silentDevice_timesOutWithOneErrorRecord()
{
    QFETCH(bool, english);
    QFETCH(QString, text);
    // For the English row an EnglishTranslation lives for the whole test so the timeout text is
    // translated; the null pointer leaves the source-language text.
    std::unique_ptr<EnglishTranslation> translation(english ? new EnglishTranslation : nullptr);

    Transmitter_STM adapter({QStringLiteral("STM: ttyEMU0"), QStringLiteral("38400")});
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QVERIFY(adapter.open());
    emulator->setSilent(true);

    // Preset so the test can show that a failed exchange leaves rx untouched.
    QString rx = QStringLiteral("old");
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!adapter.exchange(chars("15 02 83 FF"), rx, 50, 1, QStringLiteral("QZ7324v2")));
    QVERIFY(timer.elapsed() >= 30); // a budget of 50 polls of 1 ms
    QCOMPARE(rx, QStringLiteral("old"));

    const auto list = records(log);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].typeOfLog, 0);
    // A timeout adds one record of type 404 whose command field holds the message text instead of
    // bytes.
    QCOMPARE(list[1].typeOfLog, 404);
    QCOMPARE(list[1].command, text);
    QCOMPARE(list[1].regMapName, QStringLiteral("QZ7324v2"));
}

void tst_SerialAdapters::exchange_negativeWaitRounds_timesOutAtOnce()
{
    Transmitter_STM adapter({QStringLiteral("STM: ttyEMU0"), QStringLiteral("38400")});
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QVERIFY(adapter.open());
    QString rx;
    // A negative round count waits not at all: the request is still written, as waitForPackets
    // shows, and the 404 record follows straight after the request record.
    QVERIFY(!adapter.exchange(chars("15 02 83 FF"), rx, -1, 1, QStringLiteral("QZ7324v2")));
    QCOMPARE(log.count(), 2);
    QCOMPARE(log.at(0).at(2).toInt(), 0);
    QCOMPARE(log.at(1).at(2).toInt(), 404);
    QVERIFY(emulator->waitForPackets(1));
}

void tst_SerialAdapters::exchange_burstReply_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("waitRounds");
    QTest::addColumn<int>("minBytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reply");

    // The emulator sends 2 bytes, pauses gapMs, then the rest. Row one: 2 bytes are below minBytes
    // 4, so exchange keeps waiting across the pause and gets all 6. Row two: minBytes 1 is met by
    // the first 2, so the pause ends the reply at "00 04". Row three: 10 rounds run out inside the
    // 80 ms pause, so exchange fails and rx stays empty.
    QTest::newRow("first burst below minBytes waits for the second") << 80 << 500 << 4 << true << "00 04 89 12 8A 34";
    QTest::newRow("pause after minBytes ends the reply") << 80 << 500 << 1 << true << "00 04";
    QTest::newRow("second burst after the budget") << 80 << 10 << 4 << false << "";
}

void tst_SerialAdapters::exchange_burstReply()
{
    QFETCH(int, gapMs);
    QFETCH(int, waitRounds);
    QFETCH(int, minBytes);
    QFETCH(bool, ok);
    QFETCH(QString, reply);

    // Set so the full reply carries 12 and 34 where the request had FF.
    emulator->setRegister(9, 0x12);
    emulator->setRegister(10, 0x34);
    emulator->setBurstSplit(2, gapMs);
    Transmitter_STM adapter({QStringLiteral("STM: ttyEMU0"), QStringLiteral("38400")});
    QVERIFY(adapter.open());

    QString rx;
    QCOMPARE(adapter.exchange(chars("15 04 89 FF 8A FF"), rx, waitRounds, minBytes,
                              QStringLiteral("NumSelQZ7324")),
             ok);
    QCOMPARE(hexOf(rx), reply);
}

void tst_SerialAdapters::exchange_shortReply_neverDelivered()
{
    // The reply is cut to 1 byte, below minBytes 4, so exchange must fail with 404 rather than
    // hand back the partial bytes.
    emulator->setShortReply(1);
    Transmitter_STM adapter({QStringLiteral("STM: ttyEMU0"), QStringLiteral("38400")});
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QVERIFY(adapter.open());
    QString rx;
    QVERIFY(!adapter.exchange(chars("15 02 85 FF"), rx, 10, 4, QStringLiteral("NumSelQZ7324")));
    QVERIFY(rx.isEmpty());
    QCOMPARE(log.last().at(2).toInt(), 404);
}

void tst_SerialAdapters::exchange_lateReply_neverTakenForNextReply()
{
    emulator->setRegister(1, 0x11);
    emulator->setRegister(2, 0x22);
    // 60 ms is longer than 5 rounds, so the first exchange times out while its reply is still on
    // the way.
    emulator->setReplyDelay(60);
    Transmitter_STM adapter({QStringLiteral("STM: ttyEMU0"), QStringLiteral("38400")});
    QVERIFY(adapter.open());

    QString rx;
    QVERIFY(!adapter.exchange(chars("15 02 81 FF"), rx, 5, 4, QStringLiteral("QZ7324v2")));
    emulator->setReplyDelay(0);
    // The late reply is now waiting in the port.
    while (adapter.port().bytesAvailable() < 4)
        QVERIFY(adapter.port().waitForReadyRead(2000));

    // The stale 4 bytes are waiting in the port; exchange must not take them as its answer, so rx
    // holds the reply to this request, not to the earlier one.
    QVERIFY(adapter.exchange(chars("15 02 82 FF"), rx, 10, 4, QStringLiteral("QZ7324v2")));
    QCOMPARE(hexOf(rx), QStringLiteral("00 02 82 22"));
}

void tst_SerialAdapters::exchange_deviceThatNeverPauses_endsWithTimeout_data()
{
    QTest::addColumn<int>("minBytes");
    QTest::addColumn<int>("portBuffer");

    // The port takes a small part of what waits in the terminal on each look, so there is
    // always more: no pause ends the reply, whatever the scheduler does.
    QTest::newRow("reply keeps growing") << 1 << 64;
    // Never enough bytes waiting to count as a reply, while more keep coming.
    QTest::newRow("never enough for a reply") << (1 << 24) << 0;
}

void tst_SerialAdapters::exchange_deviceThatNeverPauses_endsWithTimeout()
{
    QFETCH(int, minBytes);
    QFETCH(int, portBuffer);

    emulator->setSilent(true);
    Transmitter_STM adapter({QStringLiteral("STM: ttyEMU0"), QStringLiteral("38400")});
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QVERIFY(adapter.open());
    // Caps how much QSerialPort takes from the terminal per read; in Qt a size of 0 means
    // unlimited, which the second row uses.
    adapter.port().setReadBufferSize(portBuffer);
    // Streaming makes the emulator send without end; waitForReadyRead confirms bytes are flowing
    // before the exchange starts.
    emulator->setStreaming(true);
    QVERIFY(adapter.port().waitForReadyRead(2000));

    QString rx;
    // Both rows must end in a 404 timeout after 10 rounds with rx empty, never with a reply.
    QVERIFY(!adapter.exchange(chars("15 02 81 FF"), rx, 10, minBytes, QStringLiteral("QZ7324v2")));
    emulator->setStreaming(false);
    QVERIFY(rx.isEmpty());
    QCOMPARE(log.last().at(2).toInt(), 404);
}

void tst_SerialAdapters::exchange_closedPort_reportsSizeMismatch()
{
    // Installed so the mismatch text can be compared as English.
    EnglishTranslation translation;
    Transmitter_STM adapter({QStringLiteral("STM: ttyEMU0"), QStringLiteral("38400")});
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QString rx = QStringLiteral("old");
    // The adapter was never opened, so writing fails: exchange logs a single 404 "Parcel size
    // mismatch" record instead of a request record, and rx keeps its old value.
    QVERIFY(!adapter.exchange(chars("15 02 81 FF"), rx, 10, 1, QStringLiteral("QZ7324v2")));
    QCOMPARE(rx, QStringLiteral("old"));
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("Parcel size mismatch"));
    QCOMPARE(log.at(0).at(2).toInt(), 404);
}

void tst_SerialAdapters::transferBytes_replyLargerThanBuffer_fails()
{
    Transmitter_STM adapter({QStringLiteral("STM: ttyEMU0"), QStringLiteral("38400")});
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QVERIFY(adapter.open());
    const QByteArray request = QByteArray::fromHex("15 04 81 FF 82 FF");
    // Room for only 4 bytes, less than the reply to this six-byte request, so transferBytes must
    // fail even though the whole request was written.
    char rx[4] = {};
    int rxLen = sizeof rx;
    QVERIFY(!adapter.transferBytes(request.constData(), request.size(), rx, &rxLen));
    QCOMPARE(SerialEmulator::hex(emulator->receivedBytes()), QStringLiteral("15 04 81 FF 82 FF"));
    // transferBytes writes no WRITE_LOG records; only exchange logs.
    QCOMPARE(log.count(), 0);
}

QTEST_GUILESS_MAIN(tst_SerialAdapters)
#include "tst_serialadapters.moc"
