// The USB 3 board adapter against the simulated board: pair packets become vendor requests,
// boards are numbered among the attached devices, and failures stop where they happen.
#include "interface_api.h"
#include "simboard.h"
#include "transmitter_usb3.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstring>

namespace {

// Builds a packet with one character per space-separated hex token, so "15 02 2A 5C" becomes four
// characters and "1AA" becomes U+01AA; a token that isn't hex turns into character 0, because
// toUInt returns 0 on failure.
QString packet(const QString &hex)
{
    QString text;
    for (const QString &byte : hex.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        text += QChar(static_cast<ushort>(byte.toUInt(nullptr, 16)));
    return text;
}

// Inverse of packet for readable comparisons: each character's code in upper-case hex, padded to
// two digits and joined by blanks, so an empty text gives "" and U+01AA gives "1AA".
QString hex(const QString &text)
{
    QStringList bytes;
    for (const QChar c : text)
        bytes << QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(QLatin1Char(' '));
}

// "40 B3 0000 002A 1 5C": bmRequestType, bRequest, wValue, wIndex, wLength, data bytes.
QStringList describe(const QVector<usb::sim::ControlRecord> &records)
{
    // Length is printed in decimal, while the other fields are hex. Data is appended only for
    // host-to-device records that carry bytes, so read requests show five fields. The whole line
    // is upper-cased to match the lower-case output of toHex.
    QStringList lines;
    for (const auto &r : records) {
        QString line = QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(r.request.requestType, 2, 16, QLatin1Char('0'))
                           .arg(r.request.request, 2, 16, QLatin1Char('0'))
                           .arg(r.request.value, 4, 16, QLatin1Char('0'))
                           .arg(r.request.index, 4, 16, QLatin1Char('0'))
                           .arg(r.length);
        if (!r.request.isDeviceToHost() && !r.data.isEmpty())
            line += QLatin1Char(' ') + QString::fromLatin1(r.data.toHex(' '));
        lines << line.toUpper();
    }
    return lines;
}

} // namespace

// Each test drives a Transmitter_USB3 against a usb::sim::Backend that init installs as the
// process-wide USB backend, so device numbers, opens and requests are all seen through sim.
class tst_Transmitter_USB3 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exchange_eachPairIsOneVendorRequest_data();
    void exchange_eachPairIsOneVendorRequest();
    void exchange_logsRequestAndReply();
    void exchange_failedRequest_stopsAndReportsFailure_data();
    void exchange_failedRequest_stopsAndReportsFailure();
    void exchange_boardUnpluggedWhileOpen_fails();

    void listDevices_numbersBoardsOnly();
    void open_secondBoard_opensThirdDeviceWithLastAlternateSetting();
    void open_detachesBoundKernelDriver();
    void open_failures_openNoBoard_data();
    void open_failures_openNoBoard();
    void close_releasesBoard_andNextOpenEnumeratesAgain();
    void laterConnect_takesSharedBoard_earlierAdapterNoLongerReachesIt();

    void parseDeviceName_data();
    void parseDeviceName();
    void isBoardPath_data();
    void isBoardPath();

    void transferBytes_resultsAtValuePositions();
    void transferBytes_bufferTooSmall_sendsNothing();
    void readWriteRegisters_reachRegisterFile_andStopAtFailure();

    void transactions_writeAndReadThroughRegisterLayer();
    void transactions_replyFormChosenByAdapterType_notByName();

private:
    // Fresh simulated backend for each test, so boards, registers and request records never carry
    // over between tests.
    std::shared_ptr<usb::sim::Backend> sim;
    // Backend that was installed before init; cleanup puts it back.
    std::shared_ptr<usb::Backend> previous;
};

void tst_Transmitter_USB3::init()
{
    sim = std::make_shared<usb::sim::Backend>();
    // setBackend hands back the backend it replaces, and cleanup restores it.
    previous = usb::setBackend(sim);
}

void tst_Transmitter_USB3::cleanup()
{
    // Restores the earlier backend before sim is dropped, so later code never reaches the
    // simulated one.
    usb::setBackend(previous);
    sim.reset();
}

void tst_Transmitter_USB3::exchange_eachPairIsOneVendorRequest_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("vendorRequests");
    QTest::addColumn<QString>("reply");

    // The leading 15 02 produces no request. The pair 2A 5C has its high bit clear, so it goes out
    // as a write: type 40, request B3, register 2A as wIndex, 5C as the one data byte. The reply
    // echoes the written value.
    QTest::newRow("write") << "15 02 2A 5C" << QStringList{"40 B3 0000 002A 1 5C"} << "5C";
    // AA has its high bit set, so it reads register AA & 7F = 2A. The pair's second byte FF
    // travels as wValue 00FF, and the reply is the register's content 37.
    QTest::newRow("read") << "15 02 AA FF" << QStringList{"C0 B5 00FF 002A 1"} << "37";
    // Pairs are handled in order and each contributes one reply byte: the read of register 1 gives
    // 11 and the write of 33 echoes 33.
    QTest::newRow("two pairs")
        << "15 04 81 FF 02 33" << QStringList{"C0 B5 00FF 0001 1", "40 B3 0000 0002 1 33"}
        << "11 33";
    QTest::newRow("odd length ignores the last byte")
        << "15 03 81 FF 05" << QStringList{"C0 B5 00FF 0001 1"} << "11";
    // A packet with no pair still succeeds, with no request and an empty reply.
    QTest::newRow("two bytes hold no pair") << "15 02" << QStringList{} << "";
    QTest::newRow("one byte") << "15" << QStringList{} << "";
    // Only the low byte of each character counts: 1AA and 1FF act as AA and FF, which gives the
    // same read as the "read" row.
    QTest::newRow("character above 255 sends its low byte")
        << "15 02 1AA 1FF" << QStringList{"C0 B5 00FF 002A 1"} << "37";
}

void tst_Transmitter_USB3::exchange_eachPairIsOneVendorRequest()
{
    QFETCH(QString, request);
    QFETCH(QStringList, vendorRequests);
    QFETCH(QString, reply);

    sim->addBoard();
    sim->chip(0)->setReg(0x2A, 0x37);
    sim->chip(0)->setReg(0x01, 0x11);
    Transmitter_USB3 adapter({"USB3: 0"});
    QVERIFY(adapter.open());
    // Drops the requests made during open, so only the exchange's own requests are compared.
    sim->clearRequests();

    // Starts with text that no row expects, which shows that exchange replaces rx even when the
    // reply is empty.
    QString rx = QStringLiteral("untouched");
    QVERIFY(adapter.exchange(packet(request), rx, 10, 1, "QZ7324v2"));
    QCOMPARE(describe(sim->requests()), vendorRequests);
    QCOMPARE(hex(rx), reply);
    // Only the write row changes a register, so only that row checks the register file as well.
    if (request == "15 02 2A 5C")
        QCOMPARE(sim->chip(0)->reg(0x2A), quint8(0x5C));
}

void tst_Transmitter_USB3::exchange_logsRequestAndReply()
{
    sim->addBoard();
    sim->chip(0)->setReg(3, 0xA0);
    Transmitter_USB3 adapter({"USB3: 0"});
    QVERIFY(adapter.open());
    // One signal comes for the request and one for the reply. The third argument is 0 for the
    // request and 1 for the reply, and the fourth is false in both.
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QVERIFY(log.isValid());
    QString rx;
    QVERIFY(adapter.exchange(packet("15 02 83 FF"), rx, 10, 1, "QZ7324v2"));
    QCOMPARE(log.count(), 2);
    QCOMPARE(hex(log[0][0].toString()), QStringLiteral("15 02 83 FF"));
    QCOMPARE(log[0][1].toString(), QStringLiteral("QZ7324v2"));
    QCOMPARE(log[0][2].toInt(), 0);
    QCOMPARE(log[0][3].toBool(), false);
    QCOMPARE(hex(log[1][0].toString()), QStringLiteral("A0"));
    QCOMPARE(log[1][2].toInt(), 1);
    QCOMPARE(log[1][3].toBool(), false);
}

void tst_Transmitter_USB3::exchange_failedRequest_stopsAndReportsFailure_data()
{
    QTest::addColumn<bool>("zeroLengthReply");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");
    // The failed read yields its filler, never the register value nor an unset byte.
    QTest::newRow("refused read") << false << "15 04 AA FF 2B 01" << "FF";
    // A read answered with zero bytes fails in the same way as a refused one.
    QTest::newRow("zero-length read") << true << "15 04 AA FF 2B 01" << "FF";
    QTest::newRow("refused write") << false << "15 04 2B 01 AA FF" << "01";
}

void tst_Transmitter_USB3::exchange_failedRequest_stopsAndReportsFailure()
{
    QFETCH(bool, zeroLengthReply);
    QFETCH(QString, request);
    QFETCH(QString, reply);

    sim->addBoard();
    sim->chip(0)->setReg(0x2A, 0x37);
    Transmitter_USB3 adapter({"USB3: 0"});
    QVERIFY(adapter.open());
    sim->clearRequests();
    // Both injections target the first request recorded after clearRequests.
    if (zeroLengthReply)
        sim->truncateReply(1, 0);
    else
        sim->failRequest(1);
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QVERIFY(log.isValid());

    QString rx;
    QVERIFY(!adapter.exchange(packet(request), rx, 10, 2, "QZ7324v2"));
    // Exactly one request went out: the failure stops the packet before its second pair.
    QCOMPARE(sim->requests().size(), 1);
    QCOMPARE(hex(rx), reply);
    // Register 2B is written only by the pair that never runs or that was refused, so it keeps its
    // initial 0.
    QCOMPARE(sim->chip(0)->reg(0x2B), quint8(0));
    // The partial reply is still logged.
    QCOMPARE(log.count(), 2);
    QCOMPARE(hex(log[1][0].toString()), reply);
}

void tst_Transmitter_USB3::exchange_boardUnpluggedWhileOpen_fails()
{
    sim->addBoard();
    Transmitter_USB3 adapter({"USB3: 0"});
    QVERIFY(adapter.open());
    sim->unplug(0);
    QString rx;
    QVERIFY(!adapter.exchange(packet("15 02 81 FF"), rx, 10, 1, "QZ7324v2"));
    // After the unplug the exchange still reaches the backend, and the recorded result says the
    // device is gone.
    QCOMPARE(sim->requests().last().result.status, usb::Status::NoDevice);
    // Close still succeeds on a vanished device. The next open fails because enumeration no longer
    // finds a board.
    QVERIFY(adapter.close());
    QVERIFY(!adapter.open());
}

void tst_Transmitter_USB3::listDevices_numbersBoardsOnly()
{
    // With nothing attached the list is empty rather than failing.
    QCOMPARE(Transmitter_USB3::listDevices(), QStringList());
    sim->addBoard();
    sim->addOtherDevice(0x0483, 0x5740);
    sim->addBoard();
    sim->addOtherDevice(0x1209, 0x00F3); // a board in its boot loader is no working board
    // Numbers count boards only: the board at device position 2 is "USB3: 1", and both other
    // devices are skipped.
    QCOMPARE(Transmitter_USB3::listDevices(), (QStringList{"USB3: 0", "USB3: 1"}));
    // Listing opens nothing.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(sim->openCount(i), 0);
}

void tst_Transmitter_USB3::open_secondBoard_opensThirdDeviceWithLastAlternateSetting()
{
    sim->addBoard();
    sim->addOtherDevice(0x0483, 0x5740);
    sim->addBoard();
    // Device position 2 holds the second board, because the non-board device takes position 1.
    sim->chip(2)->setReg(7, 0x77);
    Transmitter_USB3 adapter({"USB3: 1"});
    QCOMPARE(adapter.getDeviceIndex(), 1);
    QVERIFY(adapter.open());
    QVERIFY(adapter.isConnected());
    QVERIFY(sim->isOpen(2));
    QVERIFY(!sim->isOpen(0));
    QCOMPARE(sim->openCount(1), 0);
    // Open steps through every alternate setting in order and stays on the last one, here 3.
    QCOMPARE(sim->alternateSettingHistory(2), (QVector<int>{0, 1, 2, 3}));
    QCOMPARE(sim->currentAlternateSetting(2), 3);

    QString rx;
    QVERIFY(adapter.exchange(packet("15 02 87 FF"), rx, 10, 1, "QZ7324v2"));
    QCOMPARE(hex(rx), QStringLiteral("77"));
    // The exchange goes to device 2, and its register 7 supplies the 77.
    QVERIFY(sim->requests().last().device == 2);
}

void tst_Transmitter_USB3::open_detachesBoundKernelDriver()
{
    usb::sim::DeviceSpec spec;
    spec.vendorId = 0x1209;
    spec.productId = 0xF010;
    // Two alternate settings, so open should end on setting 1, the last one.
    spec.alternateSettings = 2;
    spec.kernelDriverBound = true;
    spec.chip = std::make_shared<usb::sim::Chip>();
    sim->addDevice(spec);
    Transmitter_USB3 adapter({"USB3: 0"});
    QVERIFY(adapter.open());
    QVERIFY(sim->isClaimed(0));
    QVERIFY(!sim->kernelDriverBound(0));
    QCOMPARE(sim->currentAlternateSetting(0), 1);
    QVERIFY(adapter.close());
    QVERIFY(!sim->isOpen(0));
    // Close hands the interface back to the kernel driver that open detached.
    QVERIFY(sim->kernelDriverBound(0));
}

void tst_Transmitter_USB3::open_failures_openNoBoard_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("boards");
    QTest::addColumn<bool>("refuseOpen");
    // Each row puts a non-board device at position 0, so board numbers and device positions differ
    // by one.
    QTest::newRow("no board attached") << "USB3: 0" << 0 << false;
    // Two boards give the numbers 0 and 1, so 2 has no board.
    QTest::newRow("fewer boards than the number") << "USB3: 2" << 2 << false;
    QTest::newRow("number is not a number") << "USB3: x" << 2 << false;
    QTest::newRow("no number at all") << "USB3:" << 2 << false;
    QTest::newRow("negative number") << "USB3: -1" << 2 << false;
    // Device 1 is the only board here, and its open is refused with an access error.
    QTest::newRow("board refuses the open") << "USB3: 0" << 1 << true;
}

void tst_Transmitter_USB3::open_failures_openNoBoard()
{
    QFETCH(QString, device);
    QFETCH(int, boards);
    QFETCH(bool, refuseOpen);
    sim->addOtherDevice(0x0483, 0x5740);
    for (int i = 0; i < boards; ++i)
        sim->addBoard();
    if (refuseOpen)
        sim->failOpen(1, usb::Status::Access);
    Transmitter_USB3 adapter({device});
    QVERIFY(!adapter.open());
    QVERIFY(!adapter.isConnected());
    // The loop runs to boards inclusive because the extra device makes boards + 1 devices in all.
    for (int i = 0; i <= boards; ++i)
        QVERIFY(!sim->isOpen(i));
    QString rx;
    // After a failed open, exchange fails too.
    QVERIFY(!adapter.exchange(packet("15 02 81 FF"), rx, 10, 1, "QZ7324v2"));
}

void tst_Transmitter_USB3::close_releasesBoard_andNextOpenEnumeratesAgain()
{
    sim->addBoard();
    sim->addBoard();
    sim->chip(1)->setReg(1, 0x42);
    Transmitter_USB3 adapter({"USB3: 0"});
    QVERIFY(adapter.open());
    QVERIFY(adapter.close());
    QVERIFY(!sim->isOpen(0));
    // Closing twice and then disconnecting all succeed on an adapter that is already closed.
    QVERIFY(adapter.close());
    QVERIFY(adapter.disconnectDevice());

    sim->unplug(0);
    // Open enumerates again: with board 0 unplugged, the remaining board at device 1 is now "USB3:
    // 0", which its register value 42 confirms.
    QVERIFY(adapter.open());
    QVERIFY(sim->isOpen(1));
    QString rx;
    QVERIFY(adapter.exchange(packet("15 02 81 FF"), rx, 10, 1, "QZ7324v2"));
    QCOMPARE(hex(rx), QStringLiteral("42"));
}

void tst_Transmitter_USB3::laterConnect_takesSharedBoard_earlierAdapterNoLongerReachesIt()
{
    sim->addBoard();
    sim->addBoard();
    sim->chip(1)->setReg(1, 0x21);
    auto first = std::make_unique<Transmitter_USB3>(QStringList{"USB3: 0"});
    QVERIFY(first->open());
    Transmitter_USB3 second({"USB3: 1"});
    QVERIFY(second.open());
    // Opening the second adapter closed the first adapter's board.
    QVERIFY(!sim->isOpen(0));
    sim->clearRequests();

    // The first adapter still counts itself open, but the open device is the second board.
    QString rx;
    // The first adapter fails without sending any request.
    QVERIFY(!first->exchange(packet("15 02 81 FF"), rx, 10, 1, "QZ7324v2"));
    QCOMPARE(sim->requests().size(), 0);
    // Releasing it leaves the second adapter's board alone.
    first.reset();
    // Destroying the first adapter doesn't close the device that the second one opened.
    QVERIFY(sim->isOpen(1));
    QVERIFY(second.exchange(packet("15 02 81 FF"), rx, 10, 1, "QZ7324v2"));
    QCOMPARE(hex(rx), QStringLiteral("21"));
}

void tst_Transmitter_USB3::parseDeviceName_data()
{
    QTest::addColumn<QStringList>("desc");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<int>("index");
    QTest::newRow("first board") << QStringList{"USB3: 0"} << true << 0;
    QTest::newRow("twelfth board") << QStringList{"USB3: 11"} << true << 11;
    // Only the text after the last blank is parsed, so "a 3" yields 3.
    QTest::newRow("number after the last blank") << QStringList{"USB3: a 3"} << true << 3;
    QTest::newRow("not a number") << QStringList{"USB3: one"} << false << 0;
    // Decimal only: "0x1" fails.
    QTest::newRow("hex is not decimal") << QStringList{"USB3: 0x1"} << false << 0;
    QTest::newRow("two elements") << QStringList{"USB3: 1", "x"} << false << 0;
    // Failing rows expect 0, the same index the constructor parsed from "USB3: 0".
    QTest::newRow("empty list") << QStringList{} << false << 0;
}

void tst_Transmitter_USB3::parseDeviceName()
{
    QFETCH(QStringList, desc);
    QFETCH(bool, parsed);
    QFETCH(int, index);
    Transmitter_USB3 adapter({"USB3: 0"});
    QCOMPARE(adapter.parseDeviceName(desc), parsed);
    QCOMPARE(adapter.getDeviceIndex(), index);
}

void tst_Transmitter_USB3::isBoardPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("board");
    // The vendor and product identity is matched without regard to case, anywhere in the path.
    QTest::newRow("libusb path") << "usb#vid_1209&pid_f010#002-1.4" << true;
    QTest::newRow("upper case") << "\\\\?\\USB#VID_1209&PID_F010#5" << true;
    // Same vendor but the boot-loader product 00F3, so not a board.
    QTest::newRow("boot loader") << "usb#vid_1209&pid_00f3#002-1" << false;
    QTest::newRow("other vendor") << "usb#vid_1208&pid_f010#002-1" << false;
    // Text after a NUL is not searched.
    QTest::newRow("identity after a NUL") << QString("usb#") + QChar(0) + "vid_1209&pid_f010"
                                          << false;
    // The identity starts at character 120 and ends past character 128, beyond the searched part.
    QTest::newRow("identity past 128 characters")
        << QString(120, QLatin1Char('x')) + "vid_1209&pid_f010" << false;
    // U+0130 has low byte 0x30, which is '0', so the path reads as pid_f010.
    QTest::newRow("wide characters count by their low byte")
        << QString("vid_1209&pid_f01") + QChar(0x0130) << true;
}

void tst_Transmitter_USB3::isBoardPath()
{
    QFETCH(QString, path);
    QFETCH(bool, board);
    QCOMPARE(Transmitter_USB3::isBoardPath(path), board);
}

void tst_Transmitter_USB3::transferBytes_resultsAtValuePositions()
{
    sim->addBoard();
    sim->chip(0)->setReg(4, 0x44);
    Transmitter_USB3 adapter({"USB3: 0"});
    QVERIFY(adapter.open());
    // Six bytes: the header 15 04, a read of register 4 with FF, and a write of 55 to register 5.
    const char tx[] = {0x15, 0x04, char(0x84), char(0xFF), 0x05, 0x55};
    char rx[8];
    std::memset(rx, 0, sizeof rx);
    // rxLen gives the buffer capacity on entry and the length of the reply on return.
    int rxLen = 6;
    QVERIFY(adapter.transferBytes(tx, 6, rx, &rxLen));
    QCOMPARE(rxLen, 6);
    // Each result lands at the position of its pair's second byte: the read result at 3 and the
    // write echo at 5.
    QCOMPARE(quint8(rx[3]), quint8(0x44));
    QCOMPARE(quint8(rx[5]), quint8(0x55));
    // Nothing is written past the six packet positions.
    QCOMPARE(quint8(rx[6]), quint8(0));
    QCOMPARE(sim->chip(0)->reg(5), quint8(0x55));
}

void tst_Transmitter_USB3::transferBytes_bufferTooSmall_sendsNothing()
{
    sim->addBoard();
    Transmitter_USB3 adapter({"USB3: 0"});
    QVERIFY(adapter.open());
    sim->clearRequests();
    const char tx[] = {0x15, 0x04, char(0x84), char(0xFF), 0x05, 0x55};
    char rx[8] = {};
    // A capacity below the packet length is refused before any request goes out.
    int rxLen = 5;
    QVERIFY(!adapter.transferBytes(tx, 6, rx, &rxLen));
    QCOMPARE(sim->requests().size(), 0);
    QCOMPARE(sim->chip(0)->reg(5), quint8(0));
    // A null length pointer fails as well.
    QVERIFY(!adapter.transferBytes(tx, 6, rx, nullptr));
}

void tst_Transmitter_USB3::readWriteRegisters_reachRegisterFile_andStopAtFailure()
{
    sim->addBoard();
    Transmitter_USB3 adapter({"USB3: 0"});
    QVERIFY(adapter.open());
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QVERIFY(log.isValid());
    // Buffers are indexed by register number: out[2] goes to register 2, and so on.
    unsigned char out[8] = {0, 0, 0xA2, 0xA3, 0xA4, 0, 0, 0};
    QVERIFY(adapter.writeRegisters(2, 5, out));
    QCOMPARE(sim->chip(0)->reg(3), quint8(0xA3));
    QCOMPARE(sim->chip(0)->reg(5), quint8(0));
    unsigned char in[8] = {};
    QVERIFY(adapter.readRegisters(2, 5, in));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(in), 8).toHex(' '),
             QByteArray("00 00 a2 a3 a4 00 00 00"));
    // Register reads and writes emit no log signals, unlike exchange.
    QCOMPARE(log.count(), 0);

    sim->clearRequests();
    // The second request after clearRequests fails. The first read still lands in again[2], and
    // register 3 is never filled in.
    sim->failRequest(2);
    unsigned char again[8] = {};
    QVERIFY(!adapter.readRegisters(2, 5, again));
    QCOMPARE(sim->requests().size(), 2);
    // These reads carry wValue 0000, where exchange passes the pair's second byte.
    QCOMPARE(describe(sim->requests()).first(), QStringLiteral("C0 B5 0000 0002 1"));
    QCOMPARE(again[2], (unsigned char)0xA2);
    QCOMPARE(again[3], (unsigned char)0);
}

void tst_Transmitter_USB3::transactions_writeAndReadThroughRegisterLayer()
{
    sim->addBoard();
    Transmitter_USB3 adapter({"USB3: 0"});
    QVERIFY(adapter.open());
    Interface_API_Device registers;
    // The register layer sends its traffic through this adapter.
    registers.adapter = &adapter;
    QString name = QStringLiteral("QZ7324v2");

    unsigned char wr[128] = {};
    wr[0x2A] = 0x5C;
    unsigned char *wrPointer = wr;
    sim->clearRequests();
    // As the requests show, 0 as the first argument writes and 1 reads. The buffer is indexed by
    // register address, so the value sits at wr[0x2A].
    QVERIFY(registers.transaction(0, 'A', 0x2A, &wrPointer, 1, name));
    QCOMPARE(describe(sim->requests()), QStringList{"40 B3 0000 002A 1 5C"});
    QCOMPARE(sim->chip(0)->reg(0x2A), quint8(0x5C));

    unsigned char rd[128] = {};
    unsigned char *rdPointer = rd;
    QVERIFY(registers.transaction(1, 'A', 0x2A, &rdPointer, 1, name));
    QCOMPARE(rd[0x2A], (unsigned char)0x5C);

    // A whole-map read goes out in pair-packet chunks.
    for (int r = 0; r < 12; ++r)
        sim->chip(0)->setReg(r, quint8(0xB0 + r));
    sim->clearRequests();
    QVERIFY(registers.transaction(1, 'A', 0, &rdPointer, 12, name));
    // Twelve registers take twelve requests, one per register.
    QCOMPARE(sim->requests().size(), 12);
    for (int r = 0; r < 12; ++r)
        QCOMPARE(rd[r], (unsigned char)(0xB0 + r));
}

void tst_Transmitter_USB3::transactions_replyFormChosenByAdapterType_notByName()
{
    sim->addBoard();
    sim->chip(0)->setReg(9, 0x99);
    // A device string without "USB3" still gets the board adapter's reply handling.
    Transmitter_USB3 adapter({"board 0"});
    // The reply handling is chosen by the adapter's type, whatever the device string says.
    QVERIFY(adapter.repliesValuesOnly());
    QVERIFY(adapter.open());
    Interface_API_Device registers;
    registers.adapter = &adapter;
    QString name = QStringLiteral("QZ7324v2");
    unsigned char rd[16] = {};
    unsigned char *rdPointer = rd;
    QVERIFY(registers.transaction(1, 'A', 9, &rdPointer, 1, name));
    QCOMPARE(rd[9], (unsigned char)0x99);
}

// Runs the tests without a GUI. The moc include is needed because the Q_OBJECT class is declared
// in this source file.
QTEST_GUILESS_MAIN(tst_Transmitter_USB3)
#include "tst_transmitter_usb3.moc"
