/*
 * Drives Interface_API_Device::transaction through real adapters that talk to a SerialEmulator,
 * and through ScriptedTransmitter where the exchange parameters themselves are under test. init
 * builds the emulator and installs a catalog that maps the port name ttyEMU0 onto the emulator. It
 * then opens an STM adapter at 38400 baud and points the API at it; cleanup undoes these steps in
 * reverse. Each test checks the packets that reach the emulator, the registers and caller buffers
 * afterwards, and the WRITE_LOG records. A test that swaps the adapter must redo the open, the api
 * assignment and keepUpWith itself.
 */
#include "englishtranslation.h"
#include "interface_api.h"
#include "serialemulator.h"
#include "serialportcatalog.h"
#include "transmitter_stm.h"

#include <QtTest>

#include <memory>

namespace {

// Turns a packet held as text, one character per byte, into spaced hex in the form the emulator's
// records use, for instance 15 02 03 5A.
QString hexOf(const QString &text)
{
    return SerialEmulator::hex(Transmitter::toBytes(text));
}

// Answers every exchange from a script, for adapters that are not on a serial line; with
// no script left it echoes the request with status 0, as the serial adapters' firmware does.
class ScriptedTransmitter : public Transmitter
{
public:
    using Transmitter::Transmitter;
    // When set, repliesValuesOnly reports that the adapter answers with bare values; the USB3 test
    // depends on this.
    bool valuesOnly = false;
    bool echo = false;
    // Each request and its wait parameters are appended in call order, so a test can compare whole
    // sequences.
    QStringList sent;
    QStringList waits; // "waitRounds/minBytes" of each exchange
    // Consumed from the front, one per exchange; once it is empty, echo decides whether the
    // exchange succeeds.
    QStringList replies;
    bool connectDevice() override { return true; }
    bool disconnectDevice() override { return true; }
    bool transferBytes(const char *, int, char *, int *) override { return false; }
    bool exchange(const QString &tx, QString &rx, int waitRounds, int minBytes,
                  const QString &) override
    {
        sent << hexOf(tx);
        waits << QStringLiteral("%1/%2").arg(waitRounds).arg(minBytes);
        if (!replies.isEmpty()) {
            rx = replies.takeFirst();
            return true;
        }
        if (!echo)
            return false;
        rx = tx;
        // Replacing the first character with 0 gives the request back with a zero status, so 15 02
        // 03 5A returns as 00 02 03 5A.
        rx[0] = QChar(0);
        return true;
    }
    bool parseDeviceName(const QStringList &) override { return true; }
    bool repliesValuesOnly() const override { return valuesOnly; }
};

} // namespace

class tst_Transactions : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void writeOneRegister_putsExactPacketOnWire_data();
    void writeOneRegister_putsExactPacketOnWire();
    void readRange_sendsChunksOfTenPairs_data();
    void readRange_sendsChunksOfTenPairs();
    void exchange_pollBudgetAndReplyLength_data();
    void exchange_pollBudgetAndReplyLength();
    void writeWholeMap_lastChunkStaysInsideBuffer();
    void chunkExchangeFails_stopsAndKeepsEarlierChunks();
    void badReply_failsVisiblyAndKeepsBuffer_data();
    void badReply_failsVisiblyAndKeepsBuffer();
    void writeReply_isNotExamined_data();
    void writeReply_isNotExamined();
    void silentDevice_failsWithOneTimeoutRecord_data();
    void silentDevice_failsWithOneTimeoutRecord();
    void indirectRead_selectsEachEntryThenReadsDataRegisters();
    void indirectRead_emptyRange_readsPageRegisterOnly_data();
    void indirectRead_emptyRange_readsPageRegisterOnly();
    void indirectWriteAndUnknownKind_sendNothing_data();
    void indirectWriteAndUnknownKind_sendNothing();
    void usb3Reply_getsStatusHeaderInFront();

private:
    std::unique_ptr<SerialEmulator> emulator;
    std::unique_ptr<Transmitter_STM> adapter;
    StaticSerialPortCatalog catalog;
    Interface_API_Device api;
};

// The catalog goes in before the adapter is built, because the adapter is given only the name
// ttyEMU0, which the catalog maps onto the emulator's slave path.
void tst_Transactions::init()
{
    emulator = std::make_unique<SerialEmulator>();
    QVERIFY(emulator->isValid());
    catalog.ports = {{QStringLiteral("ttyEMU0"), emulator->slavePath(), 0x0483}};
    SerialPortCatalog::install(&catalog);
    adapter = std::make_unique<Transmitter_STM>(
        QStringList{QStringLiteral("STM: ttyEMU0"), QStringLiteral("38400")});
    QVERIFY(adapter->open());
    api.adapter = adapter.get();
    // Ties the emulator to this particular adapter object; a test that replaces the adapter calls
    // it again.
    emulator->keepUpWith(adapter.get());
}

// The api's pointer is cleared before the adapter is destroyed so it never points at a freed
// adapter. The catalog, which holds the emulator's path, is uninstalled before the emulator goes
// away.
void tst_Transactions::cleanup()
{
    api.adapter = nullptr;
    adapter.reset();
    SerialPortCatalog::install(nullptr);
    emulator.reset();
}

// One row per adapter kind, each with its own baud rate; the test checks that the opened port
// really runs at that rate.
void tst_Transactions::writeOneRegister_putsExactPacketOnWire_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("baud");
    QTest::newRow("STM") << "STM: ttyEMU0" << "38400";
    QTest::newRow("FPGA") << "FPGA: ttyEMU0" << "460800";
}

void tst_Transactions::writeOneRegister_putsExactPacketOnWire()
{
    QFETCH(QString, device);
    QFETCH(QString, baud);
    // This replaces the fixture's STM adapter, so the open, the api pointer and the emulator
    // coupling below are redone for the new one.
    adapter.reset(device.startsWith(QLatin1String("FPGA")) ? new Transmitter_FPGA({device, baud})
                                                           : new Transmitter_STM({device, baud}));
    QVERIFY(adapter->open());
    api.adapter = adapter.get();
    emulator->keepUpWith(adapter.get());
    QCOMPARE(adapter->port().baudRate(), baud.toInt());
    QSignalSpy log(adapter.get(), &Transmitter::WRITE_LOG);
    QVERIFY(log.isValid());

    // The value is taken from the buffer at the register's own index: start 3 sends wr[3]. So 5A
    // goes out with address 03 and a byte count of 02 for the one address/value pair.
    std::unique_ptr<uchar[]> wr(new uchar[128]());
    wr[3] = 0x5A;
    uchar *buffer = wr.get();
    QString text = QStringLiteral("QZ7324v2");
    QVERIFY(api.transaction(0, 'A', 3, &buffer, 1, text));

    QCOMPARE(SerialEmulator::hex(emulator->receivedBytes()), QStringLiteral("15 02 03 5A"));
    QCOMPARE(int(emulator->registerValue(3)), 0x5A);
    // Exactly two records: kind 0 holding the request, then kind 1 holding the firmware's reply.
    // The reply's first byte, the status, is 00.
    QCOMPARE(log.count(), 2);
    QCOMPARE(log.at(0).at(2).toInt(), 0);
    QCOMPARE(hexOf(log.at(0).at(0).toString()), QStringLiteral("15 02 03 5A"));
    QCOMPARE(log.at(1).at(2).toInt(), 1);
    QCOMPARE(hexOf(log.at(1).at(0).toString()), QStringLiteral("00 02 03 5A"));
}

// Reads go out in chunks of at most ten pairs. Each pair is the address with bit 0x80 set plus an
// FF placeholder, so a full chunk has length 0x14 (20). Starting at 100 (0x64), the first chunk
// runs from E4 to ED and the second holds EE alone.
void tst_Transactions::readRange_sendsChunksOfTenPairs_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("packets");

    QTest::newRow("25 from 0")
        << 0 << 25
        << QStringList{"15 14 80 FF 81 FF 82 FF 83 FF 84 FF 85 FF 86 FF 87 FF 88 FF 89 FF",
                       "15 14 8A FF 8B FF 8C FF 8D FF 8E FF 8F FF 90 FF 91 FF 92 FF 93 FF",
                       "15 0A 94 FF 95 FF 96 FF 97 FF 98 FF"};
    QTest::newRow("11 from 100")
        << 100 << 11
        << QStringList{"15 14 E4 FF E5 FF E6 FF E7 FF E8 FF E9 FF EA FF EB FF EC FF ED FF",
                       "15 02 EE FF"};
    QTest::newRow("one register") << 7 << 1 << QStringList{"15 02 87 FF"};
}

void tst_Transactions::readRange_sendsChunksOfTenPairs()
{
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QStringList, packets);

    // The pattern differs per register, so a byte stored at the wrong index would show. The check
    // below expects the zeroed buffer filled only over [start, start+count), each value at its
    // register's index.
    QByteArray chip(128, '\0');
    for (int i = 0; i < chip.size(); ++i)
        chip[i] = char(0xA0 ^ (i * 7));
    emulator->fillRegisters(chip);

    std::unique_ptr<uchar[]> rd(new uchar[128]());
    uchar *buffer = rd.get();
    QString text = QStringLiteral("QZ7324v2");
    QVERIFY(api.transaction(1, 'A', start, &buffer, count, text));

    QCOMPARE(SerialEmulator::hexList(emulator->receivedPackets()), packets);
    for (int i = 0; i < 128; ++i) {
        const uchar expected = (i >= start && i < start + count) ? uchar(chip.at(i)) : 0;
        QCOMPARE(int(rd[i]), int(expected));
    }
}

// Each string is waitRounds/minBytes for one exchange. The minimum is the chunk's pair count for
// ranged transfers (25 reads give 10, 10, 5) and 1 for a single register or a one-pair last chunk.
// The indirect read of two entries takes five exchanges: the page register read, then a select and
// a data read for each entry.
void tst_Transactions::exchange_pollBudgetAndReplyLength_data()
{
    QTest::addColumn<int>("rw");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("waits");

    QTest::newRow("write one register") << 0 << int('A') << 3 << 1 << QStringList{"10/1"};
    QTest::newRow("read one register") << 1 << int('A') << 3 << 1 << QStringList{"10/1"};
    QTest::newRow("read 25: a minimum of one byte per pair")
        << 1 << int('A') << 0 << 25 << QStringList{"10/10", "10/10", "10/5"};
    QTest::newRow("write 11") << 0 << int('A') << 0 << 11 << QStringList{"10/10", "10/1"};
    QTest::newRow("indirect read of two entries")
        << 1 << int('D') << 0 << 4 << QStringList{"10/4", "10/4", "10/4", "10/4", "10/4"};
}

void tst_Transactions::exchange_pollBudgetAndReplyLength()
{
    QFETCH(int, rw);
    QFETCH(int, kind);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QStringList, waits);

    // No serial line is involved. echo makes every exchange succeed, so every chunk is issued and
    // its wait parameters are recorded.
    ScriptedTransmitter scripted(QStringLiteral("STM: ttyEMU1"));
    scripted.echo = true;
    Interface_API_Device scriptedApi;
    scriptedApi.adapter = &scripted;
    std::unique_ptr<uchar[]> buf(new uchar[128]());
    uchar *buffer = buf.get();
    QString text = QStringLiteral("QZ7324v2");
    QVERIFY(scriptedApi.transaction(rw, kind, start, &buffer, count, text));
    QCOMPARE(scripted.waits, waits);
}

void tst_Transactions::writeWholeMap_lastChunkStaysInsideBuffer()
{
    // Exactly the map's size on the heap, so that a read past its end is caught.
    std::unique_ptr<uchar[]> wr(new uchar[128]);
    for (int i = 0; i < 128; ++i)
        wr[i] = uchar(255 - i);
    uchar *buffer = wr.get();
    QString text = QStringLiteral("QZ7324v2");
    QVERIFY(api.transaction(0, 'A', 0, &buffer, 128, text));

    const QStringList packets = SerialEmulator::hexList(emulator->receivedPackets());
    // 128 registers make twelve full chunks of ten and a last chunk of eight pairs. That chunk has
    // length 0x10 and starts at register 0x78 (120), carrying 255 - 120 = 0x87.
    QCOMPARE(packets.size(), 13);
    QCOMPARE(packets.last(),
             QStringLiteral("15 10 78 87 79 86 7A 85 7B 84 7C 83 7D 82 7E 81 7F 80"));
    for (int i = 0; i < 128; ++i)
        QCOMPARE(int(emulator->registerValue(i)), 255 - i);
}

void tst_Transactions::chunkExchangeFails_stopsAndKeepsEarlierChunks()
{
    emulator->fillRegisters(QByteArray(20, char(0x33)));
    // Counts the packets the responder has seen. It is captured by reference so the count persists
    // from one call to the next: the first chunk is answered, the second gets silence.
    int packetNo = 0;
    SerialEmulator *firmware = emulator.get();
    emulator->setResponder([&packetNo, firmware](const QByteArray &packet) {
        if (packetNo++ > 0)
            return QByteArray(); // silent from the second chunk on
        return firmware->firmwareAnswer(packet);
    });

    std::unique_ptr<uchar[]> rd(new uchar[128]());
    uchar *buffer = rd.get();
    QString text = QStringLiteral("QZ7324v2");
    // The transaction fails after the second packet and no third chunk is sent. Registers 0 to 9,
    // filled by the first chunk, stay in rd, while rd[10] keeps its zero.
    QVERIFY(!api.transaction(1, 'A', 0, &buffer, 25, text));
    QCOMPARE(emulator->receivedPackets().size(), 2);
    QCOMPARE(int(rd[9]), 0x33);
    QCOMPARE(int(rd[10]), 0);
}

// Three rows: a nonzero status on a single read, status 0x7F on the first of two chunks (12
// registers), or a status-0 reply one byte short. Each one must fail the transaction.
void tst_Transactions::badReply_failsVisiblyAndKeepsBuffer_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("missing");

    QTest::newRow("single read, status 1") << 1 << 1 << 0;
    QTest::newRow("chunk read, status 0x7F") << 12 << 0x7F << 0;
    QTest::newRow("chunk read, one byte short") << 12 << 0 << 1;
}

void tst_Transactions::badReply_failsVisiblyAndKeepsBuffer()
{
    QFETCH(int, count);
    QFETCH(int, status);
    QFETCH(int, missing);

    // While this object exists, log texts come out in English, which the message check below
    // expects.
    EnglishTranslation translation;
    emulator->fillRegisters(QByteArray(16, char(0x77)));
    emulator->setStatus(quint8(status));
    emulator->setShortReply(missing);
    QSignalSpy log(adapter.get(), &Transmitter::WRITE_LOG);

    std::unique_ptr<uchar[]> rd(new uchar[128]);
    // Prefilled with EE so any byte copied from the bad reply would show; rd[0] must still hold EE
    // afterwards.
    memset(rd.get(), 0xEE, 128);
    uchar *buffer = rd.get();
    QString text = QStringLiteral("QZ7324v2");
    QVERIFY(!api.transaction(1, 'A', 0, &buffer, count, text));
    // One packet only: the failed first chunk stops the range before a second is sent.
    QCOMPARE(emulator->receivedPackets().size(), 1);
    QCOMPARE(int(rd[0]), 0xEE);
    // The last record carries kind 404, the error text, and the register map name that was passed
    // in as text.
    QCOMPARE(log.last().at(2).toInt(), 404);
    QCOMPARE(log.last().at(0).toString(), QStringLiteral("Error: transaction fail"));
    QCOMPARE(log.last().at(1).toString(), QStringLiteral("QZ7324v2"));
}

void tst_Transactions::writeReply_isNotExamined_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("missing");
    QTest::addColumn<QStringList>("packets");

    // For writes, neither a nonzero status nor a shortened reply fails the transaction. The
    // expected packets show each value taken from buf at its register's index (0x10 + i).
    QTest::newRow("single write, status 1") << int('A') << 1 << 1 << 0 << QStringList{"15 02 00 10"};
    QTest::newRow("chunk write, status 0x7F")
        << int('A') << 12 << 0x7F << 0
        << QStringList{"15 14 00 10 01 11 02 12 03 13 04 14 05 15 06 16 07 17 08 18 09 19",
                       "15 04 0A 1A 0B 1B"};
    QTest::newRow("single write, reply short of its value") << int('A') << 1 << 0 << 1 << QStringList{"15 02 00 10"};
    // The entry selection is a write: the data registers are read all the same.
    QTest::newRow("indirect read, entry selection answered with status 1")
        << int('D') << 4 << 1 << 0
        << QStringList{"15 02 85 FF", "15 02 05 00", "15 04 89 FF 8A FF", "15 02 05 10", "15 04 89 FF 8A FF"};
}

void tst_Transactions::writeReply_isNotExamined()
{
    QFETCH(int, kind);
    QFETCH(int, count);
    QFETCH(int, status);
    QFETCH(int, missing);
    QFETCH(QStringList, packets);

    emulator->setPagedEntries({0x1234, 0xABCD});
    SerialEmulator *firmware = emulator.get();
    // Only the replies to writes carry the status and lose their last bytes.
    emulator->setResponder([=](const QByteArray &packet) {
        QByteArray reply = firmware->firmwareAnswer(packet);
        // Bit 0x80 of the first address byte marks a read, so only replies to writes are altered.
        // The indirect data reads get the firmware's real answer.
        if (!(quint8(packet.at(2)) & 0x80)) {
            reply[0] = char(status);
            reply.chop(missing);
        }
        return reply;
    });
    QSignalSpy log(adapter.get(), &Transmitter::WRITE_LOG);
    QVERIFY(log.isValid());

    std::unique_ptr<uchar[]> buf(new uchar[128]());
    for (int i = 0; i < 128; ++i)
        buf[i] = uchar(0x10 + i);
    // For the indirect read the buffer starts zeroed, so 12 34 AB CD can only have come from the
    // data registers.
    if (kind == 'D')
        memset(buf.get(), 0, 128);
    uchar *buffer = buf.get();
    QString text = QStringLiteral("QZ7324v2");
    QVERIFY(api.transaction(kind == 'D' ? 1 : 0, kind, 0, &buffer, count, text));
    QCOMPARE(SerialEmulator::hexList(emulator->receivedPackets()), packets);
    // No record may carry the 404 error kind, even when a write's reply is bad.
    for (const auto &args : log)
        QVERIFY(args.at(2).toInt() != 404);
    if (kind == 'D') {
        QCOMPARE(SerialEmulator::hex(QByteArray(reinterpret_cast<const char *>(buf.get()), 4)),
                 QStringLiteral("12 34 AB CD"));
    } else {
        for (int i = 0; i < count; ++i)
            QCOMPARE(int(emulator->registerValue(i)), 0x10 + i);
    }
}

void tst_Transactions::silentDevice_failsWithOneTimeoutRecord_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("text");
    QTest::newRow("source language") << false << "Превышено время ожидания";
    QTest::newRow("English") << true << "Timeout exceeded";
}

void tst_Transactions::silentDevice_failsWithOneTimeoutRecord()
{
    QFETCH(bool, english);
    QFETCH(QString, text);
    // The source-language row holds a null pointer, so no translation is active there and the
    // untranslated text is expected.
    std::unique_ptr<EnglishTranslation> translation(english ? new EnglishTranslation : nullptr);
    emulator->setSilent(true);
    QSignalSpy log(adapter.get(), &Transmitter::WRITE_LOG);

    std::unique_ptr<uchar[]> rd(new uchar[128]());
    uchar *buffer = rd.get();
    QString name = QStringLiteral("QZ7324v2");
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!api.transaction(1, 'A', 4, &buffer, 1, name));
    // The failure arrives only after at least 10 ms of waiting, not at once.
    QVERIFY(timer.elapsed() >= 10);

    int errors = 0;
    for (const auto &args : log) {
        if (args.at(2).toInt() == 404) {
            ++errors;
            QCOMPARE(args.at(0).toString(), text);
        }
    }
    QCOMPARE(errors, 1);
}

void tst_Transactions::indirectRead_selectsEachEntryThenReadsDataRegisters()
{
    emulator->setRegister(5, 0x03); // low bits of the page register are kept
    emulator->setPagedEntries({0x1234, 0xABCD, 0x0F0E, 0x8001});

    std::unique_ptr<uchar[]> rd(new uchar[8]());
    uchar *buffer = rd.get();
    QString text = QStringLiteral("NumSelQZ7324");
    // Eight bytes are four two-byte entries. The page register 05 is read first. Then, for entry
    // n, the value (n << 4) | 0x03 is written to it, keeping the low bits just read, and registers
    // 09 and 0A are read. For example, entry 2 writes 23 and gets 0F 0E, stored high byte first.
    QVERIFY(api.transaction(1, 'D', 0, &buffer, 8, text));

    const QStringList packets = SerialEmulator::hexList(emulator->receivedPackets());
    const QStringList expected{"15 02 85 FF",
                               "15 02 05 03", "15 04 89 FF 8A FF",
                               "15 02 05 13", "15 04 89 FF 8A FF",
                               "15 02 05 23", "15 04 89 FF 8A FF",
                               "15 02 05 33", "15 04 89 FF 8A FF"};
    QCOMPARE(packets, expected);
    QCOMPARE(SerialEmulator::hex(QByteArray(reinterpret_cast<const char *>(rd.get()), 8)),
             QStringLiteral("12 34 AB CD 0F 0E 80 01"));
    // The page register is left at the last selection, 0x33; the value read at the start is not
    // written back.
    QCOMPARE(int(emulator->registerValue(5)), 0x33);

    // Packets 1, 3, 5 and 7 are selections, each followed by its data read; at least 10 ms must
    // pass between the two.
    const QList<qint64> times = emulator->packetTimesMs();
    for (int i = 1; i < times.size(); i += 2)
        QVERIFY2(times.at(i + 1) - times.at(i) >= 10,
                 qPrintable(QStringLiteral("select %1 to data read: %2 ms").arg(i).arg(times.at(i + 1) - times.at(i))));
}

// With count 1 and with start 4 against count 8, no entry is selected. The page register is still
// read once and the buffer stays zero.
void tst_Transactions::indirectRead_emptyRange_readsPageRegisterOnly_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::newRow("count below 2") << 0 << 1;
    QTest::newRow("start at the end") << 4 << 8;
}

void tst_Transactions::indirectRead_emptyRange_readsPageRegisterOnly()
{
    QFETCH(int, start);
    QFETCH(int, count);
    std::unique_ptr<uchar[]> rd(new uchar[8]());
    uchar *buffer = rd.get();
    QString text = QStringLiteral("NumSelQZ7324");
    QVERIFY(api.transaction(1, 'D', start, &buffer, count, text));
    QCOMPARE(SerialEmulator::hexList(emulator->receivedPackets()), QStringList{"15 02 85 FF"});
    QCOMPARE(SerialEmulator::hex(QByteArray(reinterpret_cast<const char *>(rd.get()), 8)),
             QStringLiteral("00 00 00 00 00 00 00 00"));
}

// Each of these calls reports success while putting no byte on the line.
void tst_Transactions::indirectWriteAndUnknownKind_sendNothing_data()
{
    QTest::addColumn<int>("rw");
    QTest::addColumn<int>("kind");
    QTest::newRow("kind D write") << 0 << int('D');
    QTest::newRow("kind B read") << 1 << int('B');
    QTest::newRow("kind B write") << 0 << int('B');
}

void tst_Transactions::indirectWriteAndUnknownKind_sendNothing()
{
    QFETCH(int, rw);
    QFETCH(int, kind);
    std::unique_ptr<uchar[]> buf(new uchar[8]());
    uchar *buffer = buf.get();
    QString text = QStringLiteral("NumSelQZ7324");
    QVERIFY(api.transaction(rw, kind, 0, &buffer, 8, text));
    // Checked first so the emulator has caught up before its received bytes are compared against
    // nothing.
    QVERIFY(emulator->catchUpAfterEvents());
    QCOMPARE(SerialEmulator::hex(emulator->receivedBytes()), QString());
}

// The board replies with bare values, one per address. Eleven registers take two exchanges, ten
// and then one, and the values must still land in rd[0..10] in order.
void tst_Transactions::usb3Reply_getsStatusHeaderInFront()
{
    ScriptedTransmitter usb(QStringLiteral("USB3: 0"));
    usb.valuesOnly = true;
    // The board answers one value per pair.
    usb.replies << Transmitter::fromBytes(QByteArray::fromHex("11 22 33 44 55 66 77 88 99 AA"))
                << Transmitter::fromBytes(QByteArray::fromHex("BB"));
    Interface_API_Device usbApi;
    usbApi.adapter = &usb;

    std::unique_ptr<uchar[]> rd(new uchar[128]());
    uchar *buffer = rd.get();
    QString text = QStringLiteral("QZ7324v2");
    QVERIFY(usbApi.transaction(1, 'A', 0, &buffer, 11, text));
    QCOMPARE(usb.sent.size(), 2);
    QCOMPARE(SerialEmulator::hex(QByteArray(reinterpret_cast<const char *>(rd.get()), 11)),
             QStringLiteral("11 22 33 44 55 66 77 88 99 AA BB"));
}

QTEST_GUILESS_MAIN(tst_Transactions)
#include "tst_transactions.moc"
