/*
 * Tests the reader's serial protocol against an emulated board: TLV encoding and decoding of
 * items, the checks receiveFrame applies to a reply, how the sequence number behaves across
 * connections, and setParam/getParam over a live connection. The ReaderBoardTest base supplies
 * board, the emulator; a test scripts the board's replies before it opens a ReaderConnection. A
 * ReaderConnection opens the line when constructed and closes it when destroyed, and only one
 * connection can be open at a time. The free functions of the reader namespace act on that open
 * connection. receivedPayload, receivedStatus and receivedCommand read back what the last
 * receiveFrame took in, so they are only meaningful after a successful receive.
 */
#include "readerconnection.h"
#include "readeremulator.h"
#include "readerlink.h"
#include "tlv.h"

#include <QtTest>

#include <memory>

using namespace reader;

namespace {

// Shorthand so that table rows can write frames and items as hex text.
QByteArray hexBytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Formats a raw byte buffer as space-separated upper-case hex pairs, matching the form of the
// expected strings.
QString hexOf(const uint8_t *bytes, int count)
{
    return SerialEmulator::hex(QByteArray(reinterpret_cast<const char *>(bytes), count));
}

} // namespace

class tst_ReaderFrames : public ReaderBoardTest
{
    Q_OBJECT
public:
    tst_ReaderFrames()
        : ReaderBoardTest(300)
    {
    }

private slots:
    void tlvEncode_lengthForms_data();
    void tlvEncode_lengthForms();
    void tlvEncode_numbersLittleEndian();
    void tlvEncode_refusesWhatDoesNotFit();
    void tlvDecode_data();
    void tlvDecode();

    void receiveFrame_data();
    void receiveFrame();
    void receivedStatus_isSigned();
    void sequence_startsAtZeroWithEachConnect();
    void connect_whileConnected_refused();

    void setParam_readerParameterWithNothingConnected_sendsNothing();
    void setParam_returnsReplyStatus();
    void setParam_failedReply_reportsFirstFailureAsItCame();
    void getParam_readsBlockFromReply();
    void getParam_shortReply_leavesBlockUnchanged();
    void getParam_itemRunningPastPayload_fails();
    void params_unknownIdentifiers_refused_data();
    void params_unknownIdentifiers_refused();
    void setParam_overLongPortPath_refusedNotCut();
};

// The length field has two forms: up to 127 it is one byte, and above that it is two bytes with
// the top bit set. For example, 128 becomes 0x8000 | 0x80 = 80 80, 639 (0x27F) becomes 82 7F, and
// 32767 (0x7FFF) becomes FF FF.
void tst_ReaderFrames::tlvEncode_lengthForms_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("header");
    QTest::newRow("empty") << 0 << "22 00";
    QTest::newRow("127: one length byte") << 127 << "22 7F";
    QTest::newRow("128: two length bytes") << 128 << "22 80 80";
    QTest::newRow("channel list, 639") << 639 << "22 82 7F";
    QTest::newRow("largest, 32767") << 32767 << "22 FF FF";
}

void tst_ReaderFrames::tlvEncode_lengthForms()
{
    QFETCH(int, length);
    QFETCH(QString, header);
    // The value is filled with a constant byte so that the copy after the header can be compared.
    // The buffer leaves room for the longest header, which is 3 bytes.
    const QByteArray value(length, char(0x5A));
    QByteArray item(length + 3, 0);
    const int size = tlvEncodeBlob(reinterpret_cast<uint8_t *>(item.data()), size_t(item.size()),
                                   0x22, uint16_t(length),
                                   reinterpret_cast<const uint8_t *>(value.constData()));
    // The header size is the number of hex pairs in the expected string: 2 or 3.
    const int headerSize = header.split(' ').size();
    QCOMPARE(size, length + headerSize);
    QCOMPARE(SerialEmulator::hex(item.left(headerSize)), header);
    QCOMPARE(item.mid(headerSize, length), value);
}

// Numbers are written little-endian after a one-byte length of 1, 2 or 4. For example, 0x1234
// becomes 05 02 34 12.
void tst_ReaderFrames::tlvEncode_numbersLittleEndian()
{
    uint8_t item[8] = {};
    QCOMPARE(tlvEncodeU8(item, sizeof item, 0x05, 0xAB), 3);
    QCOMPARE(hexOf(item, 3), QStringLiteral("05 01 AB"));
    QCOMPARE(tlvEncodeU16(item, sizeof item, 0x05, 0x1234), 4);
    QCOMPARE(hexOf(item, 4), QStringLiteral("05 02 34 12"));
    QCOMPARE(tlvEncodeU32(item, sizeof item, 0x05, 0x12345678), 6);
    QCOMPARE(hexOf(item, 6), QStringLiteral("05 04 78 56 34 12"));
}

// Each refusal must happen before anything is written: the buffer's filler bytes stay as they
// were.
void tst_ReaderFrames::tlvEncode_refusesWhatDoesNotFit()
{
    uint8_t item[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const uint8_t value[8] = {};
    // A 2-byte header plus 6 value bytes needs 8 bytes, one more than the 7 that are given.
    QCOMPARE(tlvEncodeBlob(item, 7, 0x01, 6, value), ReaderInvalid);
    // 0x8000 is one past 32767, the largest length that the two-byte form can carry.
    QCOMPARE(tlvEncodeBlob(item, 8, 0x01, 0x8000, value), ReaderInvalid);
    QCOMPARE(hexOf(item, 8), QStringLiteral("EE EE EE EE EE EE EE EE"));
}

// The destination holds 4 bytes, pre-filled with EE. size is the whole item that was consumed, or
// an error. length is the declared length, even when only part of the value fits.
void tst_ReaderFrames::tlvDecode_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("copied"); // into a destination of 4 bytes

    QTest::newRow("short value") << hexBytes("0402AABB") << 4 << 2 << "AA BB EE EE";
    // The declared length of 6 and the item size of 8 are still reported, but only the first 4
    // value bytes are copied.
    QTest::newRow("value cut to the destination")
        << hexBytes("0406010203040506") << 8 << 6 << "01 02 03 04";
    // 80 02 is the long form for length 2. With the tag and the two length bytes, the whole item
    // is 5 bytes.
    QTest::newRow("long length form") << hexBytes("048002AABB") << 5 << 2 << "AA BB EE EE";
    QTest::newRow("tag alone") << hexBytes("04") << int(ReaderIoError) << 0 << "EE EE EE EE";
    QTest::newRow("value runs past the item") << hexBytes("0403AA") << int(ReaderIoError) << 0
                                              << "EE EE EE EE";
    QTest::newRow("long form without its second byte")
        << hexBytes("0481") << int(ReaderIoError) << 0 << "EE EE EE EE";
    // 81 00 declares 256 bytes, but only 3 follow, so the item is refused and nothing is copied.
    QTest::newRow("long form declaring 256 of 3")
        << hexBytes("048100010203") << int(ReaderIoError) << 0 << "EE EE EE EE";
}

void tst_ReaderFrames::tlvDecode()
{
    QFETCH(QByteArray, item);
    QFETCH(int, size);
    QFETCH(int, length);
    QFETCH(QString, copied);

    uint8_t destination[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint8_t tag = 0;
    uint16_t declared = 0;
    QCOMPARE(reader::tlvDecode(reinterpret_cast<const uint8_t *>(item.constData()), size_t(item.size()),
                       &tag, &declared, destination, sizeof destination),
             size);
    // The tag and the declared length are only checked when decoding succeeded. On error only the
    // untouched destination is compared.
    if (size > 0) {
        QCOMPARE(tag, uint8_t(0x04));
        QCOMPARE(int(declared), length);
    }
    QCOMPARE(hexOf(destination, 4), copied);
}

void tst_ReaderFrames::receiveFrame_data()
{
    // An empty reply means the board sends nothing back. receiveSize is the receive buffer size
    // that is given to the connection.
    QTest::addColumn<QByteArray>("reply"); // empty: no reply at all
    QTest::addColumn<int>("receiveSize");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("payload");

    // Builds a well-formed reply with sequence 0 around a hex payload, so that only the flags, the
    // command and the payload vary between rows.
    auto frame = [](quint16 flags, quint16 command, const char *payload) {
        return ReaderEmulator::frame(flags, 0, command, hexBytes(payload));
    };
    // With flag 0x0001 the last payload byte is a checksum. It is checked and then left out of the
    // returned payload, so four bytes come back as three.
    QTest::newRow("checksum byte accepted and dropped")
        << frame(0x0001, 0x101, "01020407") << 14038 << 0 << "01 02 04";
    QTest::newRow("checksum mismatch") << frame(0x0001, 0x101, "01020406") << 14038 << -8 << "";
    QTest::newRow("checksum flag on an empty payload") << frame(0x0001, 0x101, "") << 14038 << -8
                                                       << "";
    QTest::newRow("no checksum flag") << frame(0, 0x101, "0102") << 14038 << 0 << "01 02";
    // 0x23B is accepted and 0x23C refused, so the accepted commands end at 0x23B. 0x500 lies well
    // beyond them.
    QTest::newRow("command 0x23B accepted") << frame(0, 0x23B, "") << 14038 << 0 << "";
    QTest::newRow("command 0x23C unknown") << frame(0, 0x23C, "") << 14038 << -3 << "";
    QTest::newRow("command 0x500 unknown") << frame(0, 0x500, "") << 14038 << -3 << "";
    // A raw frame whose declared payload length exceeds the receive buffer is refused as too long,
    // whatever its checksum flag says.
    QTest::newRow("payload longer than the receive buffer: too long, no checksum matter")
        << hexBytes("00010000000001017000") << 14038 << -3 << "";
    // In the raw rows the header is 10 bytes, so 54 payload bytes fill the 64-byte buffer exactly
    // and 55 are one too many.
    QTest::newRow("payload that just fits a small buffer")
        << frame(0, 0x101, QByteArray(54, '\x11').toHex().constData()) << 64 << 0
        << SerialEmulator::hex(QByteArray(54, '\x11'));
    QTest::newRow("payload one byte over a small buffer")
        << frame(0, 0x101, QByteArray(55, '\x11').toHex().constData()) << 64 << -3 << "";
    // The header declares 6 payload bytes, but only 4 arrive.
    QTest::newRow("truncated payload") << hexBytes("0000000000000101000601020304") << 14038 << -3
                                       << "";
    QTest::newRow("half a header") << hexBytes("0000000000") << 14038 << -4 << "";
    QTest::newRow("no reply") << QByteArray() << 14038 << -4 << "";
}

void tst_ReaderFrames::receiveFrame()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, receiveSize);
    QFETCH(int, result);
    QFETCH(QString, payload);

    // Replies are scripted per command before the connection opens, so the first exchange already
    // sees them.
    if (reply.isEmpty())
        board->setDropReply(0x101, true);
    else
        board->setRawReply(0x101, reply);
    ReaderConnection connection(board->slavePath(), uint16_t(receiveSize));
    QVERIFY(connection.isOpen());

    QCOMPARE(sendFrame(connection.handle(), 0x101, 0, 0), ReaderOk);
    // Starts at 0xFFFF so the test can see that a failed receive sets length back to 0.
    uint16_t length = 0xFFFF;
    QCOMPARE(reader::receiveFrame(connection.handle(), &length), result);
    if (result == ReaderOk)
        QCOMPARE(hexOf(receivedPayload(), length), payload);
    else
        QCOMPARE(length, uint16_t(0));
}

// A status of -5 must come back as int16 -5, not as 65531 from an unsigned read.
void tst_ReaderFrames::receivedStatus_isSigned()
{
    board->setReplyStatus(0x101, -5);
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    QCOMPARE(sendFrame(connection.handle(), 0x101, 0, 0), ReaderOk);
    uint16_t length = 0;
    QCOMPARE(reader::receiveFrame(connection.handle(), &length), ReaderOk);
    QCOMPARE(receivedStatus(), int16_t(-5));
    QCOMPARE(receivedCommand(), uint16_t(0x101));
}

// Two exchanges on one connection, then one on a new connection. The first four bytes of each
// request end in the sequence number, which must run 0, 1 and then start again at 0.
void tst_ReaderFrames::sequence_startsAtZeroWithEachConnect()
{
    // Each frame is answered before the next goes out: a write purges what the line still
    // holds, unsent bytes included.
    auto exchangeFrame = [](int handle) {
        uint16_t length = 0;
        return sendFrame(handle, 0x101, 0, 0) == ReaderOk
            && reader::receiveFrame(handle, &length) == ReaderOk;
    };
    {
        ReaderConnection connection(board->slavePath());
        QVERIFY(connection.isOpen());
        QVERIFY(exchangeFrame(connection.handle()));
        QVERIFY(exchangeFrame(connection.handle()));
    }
    ReaderConnection again(board->slavePath());
    QVERIFY(again.isOpen());
    QVERIFY(exchangeFrame(again.handle()));
    // Waits until the emulator has logged all three requests before reading them back.
    QVERIFY(board->waitForFrames(3));

    QStringList sequences;
    for (const QByteArray &frame : board->frames())
        sequences << SerialEmulator::hex(frame.left(4));
    QCOMPARE(sequences, (QStringList{"80 00 00 00", "80 00 00 01", "80 00 00 00"}));
}

// While first is open, a second connection is refused even to a different emulator. The following
// setParam then goes to the first board only.
void tst_ReaderFrames::connect_whileConnected_refused()
{
    ReaderConnection first(board->slavePath());
    QVERIFY(first.isOpen());
    ReaderEmulator other;
    ReaderConnection second(other.slavePath());
    QVERIFY(!second.isOpen());
    const uint8_t protocol[4] = {2, 9, 3, 1};
    QCOMPARE(setParam(ParamGen2ProtocolCfg, protocol), ReaderOk);
    QCOMPARE(board->frames().size(), 1);
    QVERIFY(other.frames().isEmpty());
}

// With no connection, setting a reader parameter still reports ReaderOk, and the board receives no
// bytes at all. catchUp lets any bytes in transit arrive before the check.
void tst_ReaderFrames::setParam_readerParameterWithNothingConnected_sendsNothing()
{
    const uint8_t protocol[4] = {2, 9, 3, 1};
    QCOMPARE(setParam(ParamGen2ProtocolCfg, protocol), ReaderOk);
    QVERIFY(board->line().catchUp());
    QCOMPARE(SerialEmulator::hex(board->line().receivedBytes()), QString());
}

// The reply's status, 7, becomes setParam's result, and the board has stored the four bytes that
// were sent under its parameter 0x0C.
void tst_ReaderFrames::setParam_returnsReplyStatus()
{
    board->setReplyStatus(0x101, 7);
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    const uint8_t protocol[4] = {2, 9, 3, 1};
    QCOMPARE(setParam(ParamGen2ProtocolCfg, protocol), 7);
    QCOMPARE(SerialEmulator::hex(board->parameter(0x0C)), QStringLiteral("02 09 03 01"));
}

// The reply carries status 5 and a bad checksum. setParam must report the checksum failure, which
// comes first, unchanged.
void tst_ReaderFrames::setParam_failedReply_reportsFirstFailureAsItCame()
{
    // OR-ing the checksum failure with the reply's status would report neither (-8 | 5 = -3).
    board->setReplyStatus(0x101, 5);
    board->setCorruptChecksum(0x101, true);
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    const uint8_t protocol[4] = {2, 9, 3, 1};
    QCOMPARE(setParam(ParamGen2ProtocolCfg, protocol), ReaderChecksum);
}

// The values are the emulator's own TxRxCfg answer. The request ends with an item of tag 0E and
// zero length.
void tst_ReaderFrames::getParam_readsBlockFromReply()
{
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    TxRxCfg value;
    QCOMPARE(Get_TxRxCfg(value), ReaderOk);
    QCOMPARE(int(value.txOutputLevel), -2);
    QCOMPARE(int(value.rxSensitivity), 3);
    QCOMPARE(int(value.usedAntenna), 0);
    QCOMPARE(int(value.alternateAntennaInterval), 1);
    QCOMPARE(int(value.last), 3);
    QVERIFY(board->waitForFrames(1));
    QCOMPARE(SerialEmulator::hex(board->frames().first()),
             QStringLiteral("80 00 00 00 00 00 01 00 00 02 0E 00"));
}

// The reply's item gives 3 value bytes for a 6-byte block. getParam still returns ReaderOk, but it
// leaves the whole block as it was rather than filling part of it.
void tst_ReaderFrames::getParam_shortReply_leavesBlockUnchanged()
{
    board->setRawReply(0x100, ReaderEmulator::frame(0, 0, 0x100, hexBytes("0E03010203")));
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    uint8_t block[6] = {9, 9, 9, 9, 9, 9};
    QCOMPARE(getParam(ParamTxRxCfg, block), ReaderOk);
    QCOMPARE(hexOf(block, 6), QStringLiteral("09 09 09 09 09 09"));
}

// The item declares 127 bytes (0x7F), but only 6 follow, so decoding fails and the block is left
// unchanged.
void tst_ReaderFrames::getParam_itemRunningPastPayload_fails()
{
    board->setRawReply(0x100, ReaderEmulator::frame(0, 0, 0x100, hexBytes("0E7F010203040506")));
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    uint8_t block[6] = {9, 9, 9, 9, 9, 9};
    QCOMPARE(getParam(ParamTxRxCfg, block), ReaderIoError);
    QCOMPARE(hexOf(block, 6), QStringLiteral("09 09 09 09 09 09"));
}

// Identifiers that name no known parameter, whatever their class or number.
void tst_ReaderFrames::params_unknownIdentifiers_refused_data()
{
    QTest::addColumn<quint32>("id");
    QTest::newRow("host number 0") << quint32(0x1000000);
    QTest::newRow("host number 7") << quint32(0x1000007);
    QTest::newRow("reader number no row names") << quint32(0x2000099);
    QTest::newRow("another class") << quint32(0x3000001);
}

// Both set and get must refuse these identifiers before any byte goes out, so the board receives
// nothing.
void tst_ReaderFrames::params_unknownIdentifiers_refused()
{
    QFETCH(quint32, id);
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    uint8_t value[8] = {};
    QCOMPARE(setParam(id, value), ReaderInvalid);
    QCOMPARE(getParam(id, value), ReaderInvalid);
    QVERIFY(board->line().catchUp());
    QCOMPARE(SerialEmulator::hex(board->line().receivedBytes()), QString());
}

// "/dev/" plus 59 characters makes 64 characters, which is refused whole: the earlier path stays
// in place rather than being replaced by a cut one. The same path cut to 63 characters is
// accepted.
void tst_ReaderFrames::setParam_overLongPortPath_refusedNotCut()
{
    QCOMPARE(setParam(ParamPort, "/dev/ttyUSB0"), ReaderOk);
    const QByteArray longPath = "/dev/" + QByteArray(59, 'x'); // 64 characters
    QCOMPARE(setParam(ParamPort, longPath.constData()), ReaderInvalid);
    char kept[PortPathRoom] = {};
    QCOMPARE(getParam(ParamPort, kept), ReaderOk);
    QCOMPARE(QByteArray(kept), QByteArray("/dev/ttyUSB0"));
    QCOMPARE(setParam(ParamPort, longPath.left(63).constData()), ReaderOk);
}

// Runs the test under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_ReaderFrames)
#include "tst_readerframes.moc"
