/*
 * Unit tests for Transmitter's static packet builders and answer parsers, and for the open/close
 * bookkeeping of its base class. Packets are QStrings holding one byte per character, shown
 * through hexOf. Builders are checked against exact byte layouts; answer checkers are checked on
 * accepted and rejected replies together with what they leave in the output buffer.
 * CountingTransmitter stands in for a device, so open and close can be traced by counting the
 * connectDevice and disconnectDevice calls.
 */
#include "transmitter.h"

#include <QtTest>

namespace {

QString chars(const QByteArray &bytes)
{
    return Transmitter::fromBytes(bytes);
}

// Prints each character's whole code with at least two hex digits. A character above 255 therefore
// appears as four digits, such as 1234, instead of being cut to one byte.
QString hexOf(const QString &packet)
{
    QStringList parts;
    for (QChar c : packet)
        parts << QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(' '));
}

QByteArray bytesOf(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Counts the device calls that open/close make.
class CountingTransmitter : public Transmitter
{
public:
    bool connectResult = true;
    bool disconnectResult = true;
    int connects = 0;
    int disconnects = 0;

    bool connectDevice() override { ++connects; return connectResult; }
    bool disconnectDevice() override { ++disconnects; return disconnectResult; }
    bool transferBytes(const char *, int, char *, int *) override { return false; }
    bool exchange(const QString &, QString &, int, int, const QString &) override { return false; }
    bool parseDeviceName(const QStringList &) override { return true; }
};

} // namespace

class tst_Transmitter : public QObject
{
    Q_OBJECT
private slots:
    void buildPacket_layout_data();
    void buildPacket_layout();
    void checkAnswer_acceptsOnlyExactLengthAndZeroStatus_data();
    void checkAnswer_acceptsOnlyExactLengthAndZeroStatus();
    void crc8_matchesSmbusParameters();
    void textCommand_andAnswer();
    void longAddressAndModePackets_data();
    void longAddressAndModePackets();
    void checkLongAnswer_usesFourCharacterHeader();
    void openClose_touchDeviceOnlyOnStateChange();
    void openClose_failuresKeepState();
    void name_isWholeDeviceString();
};

void tst_Transmitter::buildPacket_layout_data()
{
    QTest::addColumn<int>("rw");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("addr");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("dev");
    QTest::addColumn<QString>("expected");

    // The data buffer is indexed by address. Writing one register at address 3 sends data[3] = 5A;
    // writing three from address 2 sends 11 5A 22 after a single address byte, giving length 04.
    // Reads send FF placeholders, two per register at 16 bits, so two registers give length 05.
    // Device 1 turns the first byte from 15 into 35.
    QTest::newRow("write one register") << 0 << 1 << 3 << 8 << 0 << "15 02 03 5A";
    QTest::newRow("read one register") << 1 << 1 << 3 << 8 << 0 << "15 02 83 FF";
    QTest::newRow("write three, auto-increment") << 0 << 3 << 2 << 8 << 0 << "15 04 02 11 5A 22";
    QTest::newRow("16-bit read of two") << 1 << 2 << 4 << 16 << 0 << "15 05 84 FF FF FF FF";
    QTest::newRow("device 1") << 0 << 1 << 0 << 8 << 1 << "35 02 00 00";
}

void tst_Transmitter::buildPacket_layout()
{
    QFETCH(int, rw);
    QFETCH(int, count);
    QFETCH(int, addr);
    QFETCH(int, bits);
    QFETCH(int, dev);
    QFETCH(QString, expected);

    const QByteArray data = bytesOf("00 00 11 5A 22 33 44 55");
    const QString packet = Transmitter::buildPacket(0x15, dev, rw, count, addr,
                                                    reinterpret_cast<const uchar *>(data.constData()),
                                                    char(bits));
    QCOMPARE(hexOf(packet), expected);
}

void tst_Transmitter::checkAnswer_acceptsOnlyExactLengthAndZeroStatus_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("stored");

    // A reply is accepted only with status 00 and a length of exactly 3 + count characters. Values
    // are taken from the fourth character on, and out is left untouched on rejection. A value
    // character above 255 is stored as 0.
    QTest::newRow("good") << chars(bytesOf("00 02 83 5A")) << 1 << true << bytesOf("5A EE");
    QTest::newRow("two values") << chars(bytesOf("00 04 83 5A 7F")) << 2 << true << bytesOf("5A 7F");
    QTest::newRow("status not zero") << chars(bytesOf("01 02 83 5A")) << 1 << false << bytesOf("EE EE");
    QTest::newRow("too short") << chars(bytesOf("00 02 83")) << 1 << false << bytesOf("EE EE");
    QTest::newRow("too long") << chars(bytesOf("00 02 83 5A 00")) << 1 << false << bytesOf("EE EE");
    QTest::newRow("code above 255 stored as 0") << QString(QChar(0)) + "ab" + QChar(0x1234) << 1 << true << bytesOf("00 EE");
}

void tst_Transmitter::checkAnswer_acceptsOnlyExactLengthAndZeroStatus()
{
    QFETCH(QString, answer);
    QFETCH(int, count);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, stored);

    uchar out[2] = {0xEE, 0xEE};
    QCOMPARE(Transmitter::checkAnswer(answer, count, out), accepted);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 2), stored);
}

void tst_Transmitter::crc8_matchesSmbusParameters()
{
    // The standard check value of CRC-8/SMBUS over "123456789".
    QCOMPARE(int(Transmitter::crc8(QStringLiteral("123456789"), 9)), 0xF4);
    // An empty input gives 0.
    QCOMPARE(int(Transmitter::crc8(QString(), 0)), 0);
    // Only the low byte of each character counts.
    QCOMPARE(Transmitter::crc8(QString(QChar(0x131)), 1), Transmitter::crc8(QString(QChar(0x31)), 1));
}

void tst_Transmitter::textCommand_andAnswer()
{
    const QByteArray data = bytesOf("00 A5 3C");
    const auto *d = reinterpret_cast<const uchar *>(data.constData());

    // A write carries the 16-bit value from d[1] and d[2] as A53C. Without CRC the checksum field
    // reads XX; with CRC it holds the CRC-8 of everything before the colon, as two upper-case hex
    // digits.
    QCOMPARE(Transmitter::buildTextCommand(QLatin1Char('#'), 2, 0, 0, d, 1, 16, QStringLiteral("reg"), false),
             QStringLiteral("#2W reg A53C:XX\n"));
    QCOMPARE(Transmitter::buildTextCommand(QLatin1Char('#'), 2, 1, 0x5, d, 0, 8, QStringLiteral("a b"), false),
             QStringLiteral("#2R a b05:XX\n"));
    const QString withCrc = Transmitter::buildTextCommand(QLatin1Char('#'), 1, 1, 0x1F, d, 0, 16, QStringLiteral("x"), true);
    const QString body = QStringLiteral("#1R x 001F");
    QCOMPARE(withCrc, body + QStringLiteral(":%1\n").arg(Transmitter::crc8(body, body.size()), 2, 16, QLatin1Char('0')).toUpper());

    uchar out[4] = {};
    // An answer needs two hex digits per value, a colon and OK. A missing OK, a wrong digit count
    // or a count of 0 is refused.
    QVERIFY(Transmitter::parseTextAnswer(QStringLiteral("A53C:00OK\n"), 2, out));
    QCOMPARE(int(out[0]), 0xA5);
    QCOMPARE(int(out[1]), 0x3C);
    QVERIFY(!Transmitter::parseTextAnswer(QStringLiteral("A53C:00\n"), 2, out));
    QVERIFY(!Transmitter::parseTextAnswer(QStringLiteral("A53:OK\n"), 2, out));
    QVERIFY(!Transmitter::parseTextAnswer(QStringLiteral("A53C:OK\n"), 0, out));
}

void tst_Transmitter::longAddressAndModePackets_data()
{
    QTest::addColumn<QString>("packet");
    QTest::addColumn<QString>("expected");

    const QByteArray data = bytesOf("00 11 22 33");
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    // Long-address packets carry the address in two bytes: 00 02 for address 2, and C1 02 for the
    // read at 0x102. The row with bit 7 set in the first argument yields the single byte 15.
    QTest::newRow("long address, write one") << Transmitter::buildLongAddressPacket(0x15, 0, 0, 1, 2, d, 8) << "15 03 00 02 22";
    QTest::newRow("long address, read two") << Transmitter::buildLongAddressPacket(0x15, 0, 1, 2, 0x102, d, 8) << "15 04 C1 02 FF FF";
    QTest::newRow("mode 0") << Transmitter::buildModePacket(0x15, 0, 1, 0x45, 0x1234, d) << "15 02 85 34";
    QTest::newRow("mode 1") << Transmitter::buildModePacket(0x35, 1, 0, 0x7F, 0x1234, d) << "35 04 7F 12 00 34";
    QTest::newRow("mode 2") << Transmitter::buildModePacket(0x55, 2, 0, 0x1A5, 0x77, d) << "55 03 41 A5 77";
    QTest::newRow("mode 3") << Transmitter::buildModePacket(0x75, 3, 1, 0x2A5, 0xBEEF, d) << "75 04 82 A5 BE EF";
    QTest::newRow("mode, bit 7 set") << Transmitter::buildModePacket(char(0x95), 0, 0, 1, 1, d) << "15";
    QTest::newRow("subaddress") << Transmitter::buildSubaddressPacket(0x15, 0, 0, 0x10, 0x100, d, 1, 2) << "15 04 41 10 11 22";
    QTest::newRow("subaddress 0x7A: offset as one 16-bit character")
        << Transmitter::buildSubaddressPacket(0x15, 0, 1, 0x7A, 0x1FF, d, 0x1234, 0) << "15 03 81 7A 1234";
    QTest::newRow("value") << Transmitter::buildValuePacket(0x15, 0, 1, 0x85, 0x5A) << "15 02 85 5A";
}

void tst_Transmitter::longAddressAndModePackets()
{
    QFETCH(QString, packet);
    QFETCH(QString, expected);
    QCOMPARE(hexOf(packet), expected);
}

void tst_Transmitter::checkLongAnswer_usesFourCharacterHeader()
{
    uchar out[2] = {};
    // A long answer has a four-character header before the first value; an answer with
    // checkAnswer's three-character header is refused.
    QVERIFY(Transmitter::checkLongAnswer(chars(bytesOf("00 03 00 02 5A")), 1, out));
    QCOMPARE(int(out[0]), 0x5A);
    QVERIFY(!Transmitter::checkLongAnswer(chars(bytesOf("00 02 83 5A")), 1, out));
}

void tst_Transmitter::openClose_touchDeviceOnlyOnStateChange()
{
    // close on a closed adapter succeeds without a device call, and repeated opens or closes reach
    // the device only once.
    CountingTransmitter adapter;
    QVERIFY(adapter.close()); // already closed
    QCOMPARE(adapter.disconnects, 0);

    QVERIFY(adapter.open());
    QVERIFY(adapter.open());
    QCOMPARE(adapter.connects, 1);
    QVERIFY(adapter.isConnected());

    QVERIFY(adapter.close());
    QVERIFY(adapter.close());
    QCOMPARE(adapter.disconnects, 1);
    QVERIFY(!adapter.isConnected());
}

// A failed connect leaves the adapter closed and a failed disconnect leaves it open, and both
// calls return false.
void tst_Transmitter::openClose_failuresKeepState()
{
    CountingTransmitter adapter;
    adapter.connectResult = false;
    QVERIFY(!adapter.open());
    QVERIFY(!adapter.isConnected());

    adapter.connectResult = true;
    QVERIFY(adapter.open());
    adapter.disconnectResult = false;
    QVERIFY(!adapter.close());
    QVERIFY(adapter.isConnected());
}

void tst_Transmitter::name_isWholeDeviceString()
{
    // The name starts empty and is kept whole, parenthesised part included.
    CountingTransmitter adapter;
    QVERIFY(adapter.getName().isEmpty());
    adapter.setName(QStringLiteral("STUHFL: COM3(E2801160)"));
    QCOMPARE(adapter.getName(), QStringLiteral("STUHFL: COM3(E2801160)"));
}

QTEST_GUILESS_MAIN(tst_Transmitter)
#include "tst_transmitter.moc"
