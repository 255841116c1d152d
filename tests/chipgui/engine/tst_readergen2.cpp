/*
 * Drives the reader's command layer against an emulated reader board on a serial line, and checks
 * the exact bytes it sends, the settings it leaves and how it decodes replies. Most slots open a
 * ReaderConnection on board->slavePath(), call a free reader function, then inspect what the board
 * recorded through frames(), commands(), parameter() and tagRequests(). Board behaviour is
 * arranged with setTags, setRawReply, setCorruptChecksum, setReplyStatus and the inventory stream
 * switches. Request checks and inventory decoding are also tested with no board at all:
 * decodeInventoryFrame is fed payloads built with ReaderEmulator::tlv, and its results go into
 * small TagRecord arrays.
 */
#include "readerconnection.h"
#include "readeremulator.h"
#include "readertags.h"

#include <QElapsedTimer>
#include <QtTest>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>

using namespace reader;

using ReaderCall = std::function<int()>;
// Registered so that wireBytes_data can hold each call as a QTest column value; the call only runs
// later in wireBytes, once the board and connection exist.
Q_DECLARE_METATYPE(ReaderCall)

namespace {

// Hex written in runs; as the row names show, a byte followed by *N stands for N copies of it, so
// 00*48 is 48 zero bytes.
QByteArray runs(const char *text)
{
    return ReaderEmulator::fromHexRuns(QString::fromLatin1(text));
}

// Builds an EPC of length bytes that is zero except for 0xE2 first and index last, so epcOf(3, 4)
// is E2 00 00 03; distinct indices give distinct tags.
QByteArray epcOf(int index, int length = 12)
{
    QByteArray epc(length, 0);
    epc[0] = char(0xE2);
    epc[length - 1] = char(index);
    return epc;
}

QByteArray bytesOf(const uint8_t *bytes, int count)
{
    return QByteArray(reinterpret_cast<const char *>(bytes), count);
}

// An inventory record with room for InventoryRoom tags.
struct Inventory
{
    InventoryData data;
    TagRecord storage[InventoryRoom];
    // tagList points into this object's own storage, so an Inventory must not be copied: the
    // copy's tagList would still point at the source's records.
    Inventory()
    {
        data.tagList = storage;
        data.tagListSizeMax = InventoryRoom;
    }
    int size() const { return data.tagListSize; }
    // Reads the EPC straight from storage, where the reader functions write through data.tagList.
    QByteArray epc(int i) const { return bytesOf(storage[i].epc, storage[i].epcLength); }
};

} // namespace

// Fixture whose base class supplies board, the emulated reader each test arranges and inspects.
class tst_ReaderGen2 : public ReaderBoardTest
{
    Q_OBJECT
public:
    tst_ReaderGen2()
        : ReaderBoardTest(500)
    {
    }

private slots:
    void wireBytes_data();
    void wireBytes();
    void configureReader_stepsInOrder();
    void configureReader_setsParameters_data();
    void configureReader_setsParameters();
    void configureReader_tunesTheAntennaTheReaderReports();
    void tuneChannel_failure_restoresReadTimeout();

    void genericRequest_replyLength_data();
    void genericRequest_replyLength();
    void genericCommand_deliversExpectedLength();
    void genericCommand_replyTheReaderSends_data();
    void genericCommand_replyTheReaderSends();
    void selectByEpc_mask_data();
    void selectByEpc_mask();

    void inventory_tagsInReportOrder();
    void inventory_moreTagsThanRoom_lastRecordTakesTheRest();
    void inventory_finalStatus_returnedAfterDecoding();
    void inventory_streamStops_noReplyWithTagsSoFar_thenNextWorks();
    void inventoryTags_failedInventory_stillTrueWithClearedRecord();
    void decodeInventoryFrame_hostileValues_data();
    void decodeInventoryFrame_hostileValues();
    void decodeInventoryFrame_repeatedTag_listedOnce_data();
    void decodeInventoryFrame_repeatedTag_listedOnce();
    void inventory_neverEnds_stoppedAtDeadlineWithTagsSoFar_data();
    void inventory_neverEnds_stoppedAtDeadlineWithTagsSoFar();
};

// Each row pairs one reader call with the first frame that call must put on the wire, compared
// byte for byte.
void tst_ReaderGen2::wireBytes_data()
{
    QTest::addColumn<ReaderCall>("call");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("parameter frame: Gen2 protocol")
        << ReaderCall([] {
               Gen2ProtocolCfg value;
               value.tari = 2;
               value.blf = 9;
               value.coding = 3;
               value.trext = 1;
               return Set_Gen2_ProtocolCfg(value);
           })
        << runs("8000 0000 0000 0101 0006 0C04 02090301");
    QTest::newRow("parameter frame: channel list of profile 1, long length form")
        << ReaderCall([] {
               ChannelList list;
               channelListProfile(1, list);
               return Set_ChannelList(list);
           })
        << runs("8000 0000 0000 0101 0282 22827F 000400"
                " A4350D00 0C0C0E0C0910 0000  FC370D00 0C0C0E0B0910 0000"
                " 543A0D00 0B0C0E0B0910 0000  AC3C0D00 0B0C0E0B0910 0000"
                " A4350D000F0F0F0F0F0F0000*49");
    QTest::newRow("channel tuning")
        << ReaderCall([] {
               TuneChannelBlock block;
               block.falsePositiveDetection = 1;
               block.antenna = 1;
               block.algo = 2;
               block.tuneAll = 1;
               return TuneChannel(block);
           })
        << runs("8000 0000 0000 0103 0008 2006 010000010201");
    QTest::newRow("inventory")
        << ReaderCall([] {
               // The tag list lives in a local Inventory that outlasts the call; only the request
               // frame is checked, not the decoded tags.
               Inventory inventory;
               InventoryOption option;
               option.rssiMode = 6;
               return Gen2_Inventory(option, inventory.data);
           })
        << runs("8000 0000 0000 0203 008D 01808A 06 00*137");
    QTest::newRow("select by EPC")
        << ReaderCall([] {
               const uint8_t epc[] = {0xE2, 0x80, 0x11, 0x60};
               return selectByEpc(epc, sizeof epc);
           })
        << runs("8000 0000 0000 0204 002C 042A 02040001 E2801160 00*28 20000000 20 00");
    QTest::newRow("generic command carrying a register read")
        << ReaderCall([] {
               const uint8_t request[] = {0x15, 0x02, 0x85, 0xFF};
               uint8_t reply[GenericCmdBlock::ReceiveRoom] = {};
               uint16_t length = 0;
               return genericCommand(Gen2CustomCommand, request, sizeof request, reply, &length);
           })
        << runs("8000 0000 0000 0209 007F 097D 00000000 91 FF 8001 1A00 01 150285FF 00*44"
                " 0000 00*64");
}

// setTags gives the inventory and generic-command rows a tag to answer. Only the first recorded
// frame is compared, so anything a call sends afterwards is ignored.
void tst_ReaderGen2::wireBytes()
{
    QFETCH(ReaderCall, call);
    QFETCH(QByteArray, frame);

    board->setTags({epcOf(1)});
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    QCOMPARE(call(), ReaderOk);
    QVERIFY(board->waitForFrames(1));
    QCOMPARE(SerialEmulator::hex(board->frames().first()), SerialEmulator::hex(frame));
}

// configureReader(0, 1, 0) must send exactly these command codes in this order; the frame index
// below relies on it, with the Select being the seventh frame, at(6).
void tst_ReaderGen2::configureReader_stepsInOrder()
{
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    QCOMPARE(configureReader(0, 1, 0), ReaderOk);
    const QList<quint16> expected{0x101, 0x101, 0x101, 0x101, 0x101, 0x101, 0x204, 0x100, 0x103};
    QCOMPARE(board->commands(), expected);
    // The Select that clears any earlier one: memory bank 1, no mask.
    QCOMPARE(SerialEmulator::hex(board->frames().at(6).mid(12)),
             SerialEmulator::hex(runs("00000001 00*32 00000000 00 00")));
}

// Each row names a parameter tag and the value the board must hold for it after configuration. The
// protocol row carries the same four bytes as wireBytes' Gen2 protocol row, which sets tari 2, blf
// 9, coding 3 and trext 1.
void tst_ReaderGen2::configureReader_setsParameters_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("transmit and receive") << 0x0E << runs("FE03000100 03");
    QTest::newRow("inventory, Q strategy 0")
        << 0x10
        << runs("010000 0104020F00 05*16 23*16 0700 140101 0000000101 0003EF13 00"
                " 0008FFF90000F9000000 88FF*20 6400*20 00FE00ED");
    QTest::newRow("protocol") << 0x0C << runs("02090301");
    QTest::newRow("listen before talk") << 0x0A << runs("0000 0000 06 01");
    QTest::newRow("hopping") << 0x09 << runs("9001 9001 00 00");
}

void tst_ReaderGen2::configureReader_setsParameters()
{
    QFETCH(int, tag);
    QFETCH(QByteArray, value);
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    QCOMPARE(configureReader(0, 1, 0), ReaderOk);
    QCOMPARE(SerialEmulator::hex(board->parameter(quint8(tag))), SerialEmulator::hex(value));
}

void tst_ReaderGen2::configureReader_tunesTheAntennaTheReaderReports()
{
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    // The transmit-and-receive set of the configuration itself names antenna 0; the reader
    // is told antenna 1 is in use after it.
    board->setRawReply(0x100, ReaderEmulator::frame(0, 0, 0x100, runs("0E06 FE0301010003")));
    QCOMPARE(configureReader(0, 1, 0), ReaderOk);
    // After its first 10 bytes, the last frame must match the tuning block of wireBytes'
    // channel-tuning row, where algo is 2 and tuneAll and falsePositiveDetection are 1.
    QCOMPARE(SerialEmulator::hex(board->frames().last().mid(10)),
             SerialEmulator::hex(runs("2006 010000010201")));
}

// The corrupt checksum makes TuneChannel's reply fail with ReaderChecksum. readTimeout() is
// static, so a time-out left changed by the failing call would carry over to every later command
// and test.
void tst_ReaderGen2::tuneChannel_failure_restoresReadTimeout()
{
    board->setCorruptChecksum(0x103, true);
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    TuneChannelBlock block;
    QCOMPARE(TuneChannel(block), ReaderChecksum);
    QCOMPARE(ReaderConnection::readTimeout(), readTimeoutMs);
}

// Gives checkGenericRequest's verdict and genericReplyBits' count for each request. As bytes, 384
// bits are 48 and 512 are exactly 64, while 528 bits are 66 bytes and count as too long. A request
// of 48 bytes passes, 49 is too long, and one byte or none is too short, except for a lone 0xC7.
void tst_ReaderGen2::genericRequest_replyLength_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("problem");

    const int none = int(RequestProblem::None);
    QTest::newRow("read of register 5: 24 words") << runs("150285FF") << 0x91 << 384 << none;
    QTest::newRow("another command code: one bit more") << runs("150285FF") << 0x90 << 385 << none;
    QTest::newRow("0xC7 alone") << runs("C7") << 0x91 << 16 << none;
    QTest::newRow("0xC7 whatever follows") << runs("C7123456") << 0x91 << 16 << none;
    QTest::newRow("48 bytes fit") << runs("00*48") << 0x91 << 16 << none;
    QTest::newRow("64-byte reply fits") << runs("07C0") << 0x91 << 512 << none;
    QTest::newRow("66-byte reply") << runs("0800") << 0x91 << 528
                                   << int(RequestProblem::ReplyTooLong);
    QTest::newRow("pair read of registers 9 and 10") << runs("150489FF8AFF") << 0x91 << 704
                                                     << int(RequestProblem::ReplyTooLong);
    QTest::newRow("49 bytes") << runs("00*49") << 0x91 << 16 << int(RequestProblem::TooLong);
    QTest::newRow("one byte") << runs("01") << 0x91 << 16 << int(RequestProblem::TooShort);
    QTest::newRow("nothing") << QByteArray() << 0x91 << 16 << int(RequestProblem::TooShort);
}

void tst_ReaderGen2::genericRequest_replyLength()
{
    QFETCH(QByteArray, request);
    QFETCH(int, command);
    QFETCH(int, bits);
    QFETCH(int, problem);
    const auto *bytes = reinterpret_cast<const uint8_t *>(request.constData());
    QCOMPARE(int(checkGenericRequest(uint8_t(command), bytes, size_t(request.size()))), problem);
    // Bit counts are also checked for requests rejected only for a too-long reply, since their
    // length itself passed.
    if (problem != int(RequestProblem::TooLong) && problem != int(RequestProblem::TooShort))
        QCOMPARE(int(genericReplyBits(uint8_t(command), bytes, size_t(request.size()))), bits);
    // No connection is opened in this test, so any problem must yield ReaderInvalid rather than an
    // I/O result.
    if (problem != int(RequestProblem::None)) {
        uint8_t reply[GenericCmdBlock::ReceiveRoom] = {};
        uint16_t length = 0;
        QCOMPARE(genericCommand(uint8_t(command), bytes, size_t(request.size()), reply, &length),
                 ReaderInvalid);
    }
}

// The emulated tag line holds 0x5A in register 5. The 48-byte length matches the 384 bits
// genericRequest_replyLength gives for this same request.
void tst_ReaderGen2::genericCommand_deliversExpectedLength()
{
    board->setTags({epcOf(1)});
    board->line().setRegister(5, 0x5A);
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    const uint8_t request[] = {0x15, 0x02, 0x85, 0xFF};
    uint8_t reply[GenericCmdBlock::ReceiveRoom];
    // The 0xEE filling shows that all 64 bytes are written: beyond the reply bytes they come back
    // zero, not 0xEE.
    std::memset(reply, 0xEE, sizeof reply);
    uint16_t length = 0;
    QCOMPARE(genericCommand(Gen2CustomCommand, request, sizeof request, reply, &length), ReaderOk);
    QCOMPARE(int(length), 48);
    QCOMPARE(SerialEmulator::hex(bytesOf(reply, 64)),
             SerialEmulator::hex(runs("0002855A 00*60")));
    // The tag took 26 bits: the filler's last six bits never left the reader.
    QCOMPARE(SerialEmulator::hex(board->tagRequests().value(0)), QStringLiteral("15 02 85 C0"));
}

// namedBits becomes the little-endian bit count at bytes 6 and 7 of the block that the board
// returns for 0x209. Here 512 bits fill the 64 bytes exactly, and 519 reach only partly into a
// 65th byte and still give 64. By contrast, 520 fill a whole 65th byte and are refused.
void tst_ReaderGen2::genericCommand_replyTheReaderSends_data()
{
    QTest::addColumn<int>("namedBits"); // negative: status 0 without the reply block
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("length");

    // The cleared block sent out must not pass for the tag's answer.
    QTest::newRow("done without its block") << -1 << int(ReaderIoError) << 7;
    // The reply block names the reply's length itself: it sizes what the caller takes
    // from the 64 bytes of rcvData.
    QTest::newRow("the whole room") << 512 << int(ReaderOk) << 64;
    QTest::newRow("odd bits past the room's last byte") << 519 << int(ReaderOk) << 64;
    QTest::newRow("one byte past the room") << 520 << int(ReaderIoError) << 7;
    QTest::newRow("0xFFFF bits") << 0xFFFF << int(ReaderIoError) << 7;
}

void tst_ReaderGen2::genericCommand_replyTheReaderSends()
{
    QFETCH(int, namedBits);
    QFETCH(int, result);
    QFETCH(int, length);

    // Every byte except the bit count is 0x5A filler, so nothing else in the block can pass for a
    // valid length.
    QByteArray block(GenericCmdBlock::Size, char(0x5A));
    block[6] = char(namedBits & 0xFF);
    block[7] = char(namedBits >> 8);
    const QByteArray payload = namedBits < 0 ? QByteArray() : ReaderEmulator::tlv(0x09, block);
    board->setRawReply(0x209, ReaderEmulator::frame(0, 0, 0x209, payload));
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    const uint8_t request[] = {0x15, 0x02, 0x85, 0xFF};
    uint8_t reply[GenericCmdBlock::ReceiveRoom] = {};
    // Seeded with 7, a value the call would not otherwise produce here, so a failing call that
    // leaves the length untouched shows up as 7.
    uint16_t replyLength = 7;
    QCOMPARE(genericCommand(Gen2CustomCommand, request, sizeof request, reply, &replyLength),
             result);
    QCOMPARE(int(replyLength), length);
}

// The mask bit count is a single byte, so it is 8 bits per EPC byte up to 31 bytes (248). It is
// then held at 255, because 32 bytes would need 256, and longer EPCs are cut to their first 32
// bytes.
void tst_ReaderGen2::selectByEpc_mask_data()
{
    QTest::addColumn<int>("epcLength");
    QTest::addColumn<int>("maskBitLength");
    QTest::addColumn<int>("maskBytes");
    QTest::newRow("12 bytes") << 12 << 96 << 12;
    QTest::newRow("31 bytes") << 31 << 248 << 31;
    QTest::newRow("32 bytes") << 32 << 255 << 32;
    QTest::newRow("40 bytes: the first 32") << 40 << 255 << 32;
    QTest::newRow("none") << 0 << 0 << 0;
}

void tst_ReaderGen2::selectByEpc_mask()
{
    QFETCH(int, epcLength);
    QFETCH(int, maskBitLength);
    QFETCH(int, maskBytes);
    QByteArray epc;
    // The EPC bytes run A0, A1, and so on, so a shifted or truncated mask cannot match by chance.
    for (int i = 0; i < epcLength; ++i)
        epc += char(0xA0 + i);
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    QCOMPARE(selectByEpc(reinterpret_cast<const uint8_t *>(epc.constData()), size_t(epc.size())),
             ReaderOk);
    // With the first 12 bytes of the frame skipped, the 42-byte Select block is left. It holds 4
    // fixed bytes, the 32-byte mask zero-padded past maskBytes, 4 more fixed bytes, the mask bit
    // count at offset 40 and one byte after it.
    const QByteArray block = board->frames().first().mid(12);
    QCOMPARE(block.size(), 42);
    QCOMPARE(SerialEmulator::hex(block.left(4)), QStringLiteral("02 04 00 01"));
    QCOMPARE(block.mid(4, 32), epc.left(maskBytes) + QByteArray(32 - maskBytes, 0));
    QCOMPARE(SerialEmulator::hex(block.mid(36, 4)), QStringLiteral("20 00 00 00"));
    QCOMPARE(int(quint8(block.at(40))), maskBitLength);
}

// Tags must come back in the order setTags gave them, including a 4-byte EPC after a 12-byte one;
// header[0] and statistics[0] are compared with what the emulator reports.
void tst_ReaderGen2::inventory_tagsInReportOrder()
{
    board->setTags({epcOf(7), epcOf(3, 4)});
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    Inventory inventory;
    QVERIFY(inventoryTags(inventory.data, inventory.storage));
    QCOMPARE(inventory.size(), 2);
    QCOMPARE(inventory.epc(0), epcOf(7));
    QCOMPARE(inventory.epc(1), epcOf(3, 4));
    QCOMPARE(int(inventory.storage[1].header[0]), 1);
    QCOMPARE(int(inventory.data.statistics[0]), 0x11);
}

// With 40 tags, records 0 to 30 hold tags 1 to 31 and the list stops at 32 records. Tags 32 to 40
// each overwrite record 31, so it ends with tag 40.
void tst_ReaderGen2::inventory_moreTagsThanRoom_lastRecordTakesTheRest()
{
    QList<QByteArray> tags;
    for (int i = 1; i <= 40; ++i)
        tags << epcOf(i);
    board->setTags(tags);
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    Inventory inventory;
    QCOMPARE(Gen2_Inventory(InventoryOption(), inventory.data), ReaderOk);
    QCOMPARE(inventory.size(), 32);
    QCOMPARE(inventory.epc(30), epcOf(31));
    QCOMPARE(inventory.epc(31), epcOf(40));
}

// The status 5 set for 0x203 is what the call returns, yet both tags of the stream are still
// decoded into the record.
void tst_ReaderGen2::inventory_finalStatus_returnedAfterDecoding()
{
    board->setTags({epcOf(1), epcOf(2)});
    board->setReplyStatus(0x203, 5);
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    Inventory inventory;
    QCOMPARE(Gen2_Inventory(InventoryOption(), inventory.data), 5);
    QCOMPARE(inventory.size(), 2);
}

// When the stream stops after one tag, the call waits out the read time-out (less 20 ms of slack)
// and returns ReaderNoReply while keeping the tag it got. The second call, on the same connection
// and record, shows the line works again.
void tst_ReaderGen2::inventory_streamStops_noReplyWithTagsSoFar_thenNextWorks()
{
    board->setTags({epcOf(1), epcOf(2)});
    board->setInventoryStopAfter(1);
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    Inventory inventory;

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(Gen2_Inventory(InventoryOption(), inventory.data), ReaderNoReply);
    QVERIFY(timer.elapsed() >= readTimeoutMs - 20);
    QCOMPARE(inventory.size(), 1);
    QCOMPARE(inventory.epc(0), epcOf(1));

    board->setInventoryStopAfter(-1);
    QCOMPARE(Gen2_Inventory(InventoryOption(), inventory.data), ReaderOk);
    QCOMPARE(inventory.size(), 2);
}

// inventoryTags returns true even when the reader sends no tag, and it clears a stale tagListSize
// of 5 to 0, so its caller must read the size rather than rely on the return value.
void tst_ReaderGen2::inventoryTags_failedInventory_stillTrueWithClearedRecord()
{
    board->setTags({epcOf(1)});
    board->setInventoryStopAfter(0);
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    Inventory inventory;
    inventory.data.tagListSize = 5; // left over from an earlier use
    QVERIFY(inventoryTags(inventory.data, inventory.storage));
    QCOMPARE(inventory.size(), 0);
}

// Payloads go straight to decodeInventoryFrame with only two records; the lengths and counts read
// back show that oversized items are cut to their room. An EPC of 100 bytes is cut to 64, a TID of
// 20 to 12, and 300 slot items to 256. An item running past the payload fails with ReaderIoError,
// and three tags into two places leave the count at 2.
void tst_ReaderGen2::decodeInventoryFrame_hostileValues_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("epcLength");
    QTest::addColumn<int>("tidLength");
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<int>("tags");

    QTest::newRow("EPC longer than its 64 bytes: cut")
        << ReaderEmulator::tlv(4, QByteArray(100, 'E')) << 0 << 64 << 0 << 0 << 0;
    QTest::newRow("TID longer than its 12 bytes: cut")
        << ReaderEmulator::tlv(5, QByteArray(20, 'T')) << 0 << 0 << 12 << 0 << 0;
    QByteArray slotItems;
    for (int i = 0; i < 300; ++i)
        slotItems += ReaderEmulator::tlv(11, QByteArray(30, 'S'));
    QTest::newRow("more slot records than the 256 places") << slotItems << 0 << 0 << 0 << 256 << 0;
    QTest::newRow("item running past the payload")
        << runs("0405E280") << int(ReaderIoError) << 0 << 0 << 0 << 0;
    QTest::newRow("tag ends past the list's room")
        << runs("0401A1FF00 0401A2FF00 0401A3FF00") << 0 << 1 << 0 << 0 << 2;
}

void tst_ReaderGen2::decodeInventoryFrame_hostileValues()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, result);
    QFETCH(int, epcLength);
    QFETCH(int, tidLength);
    QFETCH(int, slotCount);
    QFETCH(int, tags);

    InventoryData data;
    TagRecord storage[2];
    data.tagList = storage;
    data.tagListSizeMax = 2;
    QCOMPARE(decodeInventoryFrame(reinterpret_cast<const uint8_t *>(payload.constData()),
                                  size_t(payload.size()), data, false),
             result);
    QCOMPARE(int(storage[0].epcLength), epcLength);
    QCOMPARE(int(storage[0].tidLength), tidLength);
    QCOMPARE(int(data.slotInformationCount), slotCount);
    QCOMPARE(int(data.tagListSize), tags);
}

void tst_ReaderGen2::decodeInventoryFrame_repeatedTag_listedOnce_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QList<QByteArray>>("epcs");

    const QByteArray a = runs("0402E2A0 FF00");
    const QByteArray b = runs("0402E2B0 FF00");
    const QByteArray c = runs("0402E2C0 FF00");
    const QByteArray header = runs("0310 07*16");
    QTest::newRow("again in the same frame") << 3 << QList<QByteArray>{a + a + b + a}
                                             << QList<QByteArray>{runs("E2A0"), runs("E2B0")};
    QTest::newRow("again in a later frame, with a header of its own")
        << 3 << QList<QByteArray>{a, header + a, b} << QList<QByteArray>{runs("E2A0"), runs("E2B0")};
    // The repeat has overwritten the last record: that one is given up, and the next new
    // tag takes it again.
    QTest::newRow("again when the list is full") << 2 << QList<QByteArray>{a + b + a}
                                                 << QList<QByteArray>{runs("E2A0")};
    QTest::newRow("a new tag after a repeat into a full list")
        << 2 << QList<QByteArray>{a + b + a, c} << QList<QByteArray>{runs("E2A0"), runs("E2C0")};
}

// room sets tagListSizeMax and is at most the 3 records of storage. Every frame is decoded into
// the same InventoryData, so repeats are caught both within a frame and across frames.
void tst_ReaderGen2::decodeInventoryFrame_repeatedTag_listedOnce()
{
    QFETCH(int, room);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QList<QByteArray>, epcs);

    InventoryData data;
    TagRecord storage[3];
    data.tagList = storage;
    data.tagListSizeMax = uint16_t(room);
    for (const QByteArray &frame : frames)
        QCOMPARE(decodeInventoryFrame(reinterpret_cast<const uint8_t *>(frame.constData()),
                                      size_t(frame.size()), data, false),
                 ReaderOk);
    QList<QByteArray> listed;
    for (int i = 0; i < data.tagListSize; ++i)
        listed << bytesOf(storage[i].epc, storage[i].epcLength);
    QCOMPARE(listed, epcs);
    // No listed tag sent a header: a repeat leaves nothing of its own to the next tag.
    for (int i = 0; i < data.tagListSize; ++i)
        QCOMPARE(int(storage[i].header[0]), 0);
}

void tst_ReaderGen2::inventory_neverEnds_stoppedAtDeadlineWithTagsSoFar_data()
{
    QTest::addColumn<bool>("ignoresStop");
    QTest::newRow("reader heeds the stop") << false;
    QTest::newRow("reader streams on after the stop") << true;
}

// setInventoryNeverEnds(20) keeps the board streaming tags until -1 is set, and Gen2_Inventory
// gets 100 as its deadline argument. Whether the reader heeds the stop or not, the call must end
// with ReaderStoppedAtDeadline and keep both tags.
void tst_ReaderGen2::inventory_neverEnds_stoppedAtDeadlineWithTagsSoFar()
{
    QFETCH(bool, ignoresStop);
    board->setTags({epcOf(1), epcOf(2)});
    board->setInventoryNeverEnds(20);
    board->setIgnoresStop(ignoresStop);
    ReaderConnection connection(board->slavePath());
    QVERIFY(connection.isOpen());
    Inventory inventory;

    // Runs on its own thread so that a call that never returns fails the test after 60 seconds
    // instead of stalling it; the lambda holds inventory by reference, which outlives the future.
    auto call = std::async(std::launch::async, [&inventory] {
        return Gen2_Inventory(InventoryOption(), inventory.data, 100);
    });
    const bool cameBack = call.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // A call still held ends by the read time-out once the stream stops.
    board->setInventoryNeverEnds(-1);
    const int result = call.get();
    QVERIFY(cameBack);
    QCOMPARE(result, ReaderStoppedAtDeadline);
    QCOMPARE(inventory.size(), 2);
    QCOMPARE(inventory.epc(0), epcOf(1));
    QCOMPARE(inventory.epc(1), epcOf(2));
    // The only commands sent are the inventory 0x203 and then exactly one 0x301.
    QCOMPARE(board->commands().mid(0, 1), QList<quint16>{0x203});
    QCOMPARE(board->commands().mid(1), QList<quint16>{0x301});

    if (!ignoresStop) {
        // The stop's answer was taken: the line is the next command's alone.
        const uint8_t epc[] = {0xE2};
        // A one-byte EPC is enough: only a clean ReaderOk matters, which a stray stop answer still
        // on the line would spoil.
        QCOMPARE(selectByEpc(epc, sizeof epc), ReaderOk);
    }
}

QTEST_GUILESS_MAIN(tst_ReaderGen2)
#include "tst_readergen2.moc"
