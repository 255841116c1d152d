// The board device through the simulated board: result texts, identity and speed checks,
// the endpoint list, the vendor requests byte for byte, the sizing rules and the rate.
#include "cy3device.h"
#include "messagelog.h"
#include "simulatedboard.h"

#include <QSignalSpy>
#include <QtTest>

using usb::sim::Backend;
using usb::sim::DeviceSpec;

// Registers DeviceSpec with Qt's meta-type system, so that QVector<DeviceSpec> can serve as a
// data-driven column and be read back with QFETCH.
Q_DECLARE_METATYPE(DeviceSpec)

namespace {

// Builds one endpoint record for a simulated descriptor list with the fields copied as given. The
// endpoint test passes the standard USB transfer types in attributes: 0 control, 1 isochronous, 2
// bulk and 3 interrupt.
usb::EndpointInfo endpoint(quint8 address, quint8 attributes, int maxPacketSize, int burst)
{
    usb::EndpointInfo ep;
    ep.address = address;
    ep.attributes = attributes;
    ep.maxPacketSize = maxPacketSize;
    ep.maxBurst = burst;
    return ep;
}

// Renders each endpoint record the device reports as "attributes direction packetSize burst
// interface address", with the address in two-digit hex, e.g. "2 in 1024 15 0 81". The
// out-parameters start at -1, so a field the device leaves unset shows up as -1.
QStringList describeEndpoints(const cy3device &device)
{
    QStringList text;
    for (int i = 0; i < device.endpointCount(); ++i) {
        int attr = -1, packet = -1, burst = -1, infce = -1, addr = -1;
        bool in = false;
        device.getEndpoint(i, attr, in, packet, burst, infce, addr);
        text << QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(attr)
                    .arg(in ? "in" : "out")
                    .arg(packet)
                    .arg(burst)
                    .arg(infce)
                    .arg(addr, 2, 16, QLatin1Char('0'));
    }
    return text;
}

} // namespace

class tst_cy3device : public QObject
{
    Q_OBJECT

private slots:
    void errorText_data();
    void errorText();
    void open_identityAndSpeedChecks_data();
    void open_identityAndSpeedChecks();
    void open_afterNoBoard_triesAgainWithNewObject();
    void endpoints_everyAlternateSetting_data();
    void endpoints_everyAlternateSetting();
    void requests_byteExact_data();
    void requests_byteExact();
    void requests_failures();
    void readSPI_replyWithoutData_gives0xFF();
    void close_neverOpened_writesOnlyItsCompletion();
    void packetsForTransfer_sizingRules_data();
    void packetsForTransfer_sizingRules();
    void rateMeter_reportsAfterMoreThanThePeriod_data();
    void rateMeter_reportsAfterMoreThanThePeriod();
};

// Known codes map to their own texts. A code without one, whether positive (1) or a gap in the
// negative range (-36, -37), gives "UNKNOWN ERROR".
void tst_cy3device::errorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "OK";
    QTest::newRow("-5") << -5 << "DRV NOT IMPLEMENTED";
    QTest::newRow("-10") << -10 << "USB INIT FAIL";
    QTest::newRow("-11") << -11 << "NO DEVICE FOUND";
    QTest::newRow("-12") << -12 << "BAD DEVICE";
    QTest::newRow("-20") << -20 << "FIRMWARE FILE IO ERROR";
    QTest::newRow("-21") << -21 << "FIRMWARE FILE CORRUPTED";
    QTest::newRow("-25") << -25 << "ADDFIRMWARE FILE IO ERROR";
    QTest::newRow("-32") << -32 << "REG WRITE FAIL";
    QTest::newRow("-33") << -33 << "FW TOO MANY ERRORS";
    QTest::newRow("-35") << -35 << "CTRL TX FAIL";
    QTest::newRow("-37 has no text of its own") << -37 << "UNKNOWN ERROR";
    QTest::newRow("1") << 1 << "UNKNOWN ERROR";
    QTest::newRow("-36") << -36 << "UNKNOWN ERROR";
}

void tst_cy3device::errorText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    // The int column is cast back to the enum, so codes outside the named values reach
    // cy3device_err_str unchanged.
    QCOMPARE(QString::fromLatin1(cy3device_err_str(static_cast<cy3device_err_t>(code))), text);
}

// Each row gives the devices on the bus, the open's result code and the one "Device:" scan line
// expected in the log. It also gives the DebugMessage texts, how many StopTransfer signals follow,
// and whether the board's handle is still open when OpenDevice returns.
void tst_cy3device::open_identityAndSpeedChecks_data()
{
    QTest::addColumn<QVector<DeviceSpec>>("devices");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("scanLine");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("stopRequests");
    QTest::addColumn<bool>("staysOpen");

    DeviceSpec other;
    other.vendorId = 0x2976;
    other.productId = 0x0003;
    // Same vendor as the board but product 0x0001; it is neither accepted as the board nor tracked
    // as boardPosition below.
    DeviceSpec foreignProduct;
    foreignProduct.vendorId = 0x1209;
    foreignProduct.productId = 0x0001;
    DeviceSpec boot = Backend::boardSpec();
    // A board reporting product 0x00F3 is scanned as "BOOT". The open fails with -12, yet its
    // handle stays open until CloseDevice.
    boot.productId = 0x00F3;
    const DeviceSpec board = Backend::boardSpec();
    DeviceSpec highSpeed = board;
    highSpeed.speed = usb::Speed::High;
    highSpeed.usbVersion = 0x0210;
    DeviceSpec fullSpeed = board;
    fullSpeed.speed = usb::Speed::Full;
    // The default board spec on SuperSpeed is expected to announce eight endpoints, each with
    // 1024-byte packets and burst 15.
    QStringList endpointLines;
    for (int i = 0; i < 8; ++i)
        endpointLines << QStringLiteral("Endpoint %1, MaxPacketSize 1024, MaxBurst 15").arg(i);

    // With nothing matching, the scan line shows zero ids and ends in a space where the kind would
    // be.
    QTest::newRow("no board attached") << QVector<DeviceSpec>{} << -12
                                       << "Device: 0x0000 0x0000 " << QStringList() << 0 << false;
    QTest::newRow("only other devices")
        << QVector<DeviceSpec>{other, foreignProduct} << -12 << "Device: 0x0000 0x0000 "
        << QStringList() << 0 << false;
    QTest::newRow("boot loader") << QVector<DeviceSpec>{boot} << -12
                                 << "Device: 0x1209 0x00F3 BOOT" << QStringList() << 0 << true;
    QTest::newRow("streaming board, SuperSpeed")
        << QVector<DeviceSpec>{other, board} << 0 << "Device: 0x1209 0xF010 STREAM"
        << (QStringList("SuperSpeed USB") + endpointLines) << 0 << true;
    // A board on a slower port is found and opened, but the open fails with -10 and asks once for
    // StopTransfer. The handle stays open until CloseDevice.
    QTest::newRow("high-speed port")
        << QVector<DeviceSpec>{highSpeed} << -10 << "Device: 0x1209 0xF010 STREAM"
        << QStringList({"HighSpeed USB", "USB port must be SuperSpeed."}) << 1 << true;
    QTest::newRow("full-speed port")
        << QVector<DeviceSpec>{fullSpeed} << -10 << "Device: 0x1209 0xF010 STREAM"
        << QStringList({"FullSpeed USB", "USB port must be SuperSpeed."}) << 1 << true;
}

void tst_cy3device::open_identityAndSpeedChecks()
{
    QFETCH(QVector<DeviceSpec>, devices);
    QFETCH(int, code);
    QFETCH(QString, scanLine);
    QFETCH(QStringList, messages);
    QFETCH(int, stopRequests);
    QFETCH(bool, staysOpen);
    SimulatedBus bus;
    int boardPosition = -1;
    for (const auto &spec : devices) {
        const int position = bus.sim->addDevice(spec);
        // Records the position of any device with vendor 0x1209 other than product 0x0001, i.e.
        // the boot loader and the streaming board, so that their handle state can be checked. If
        // there are several matches, the last one wins.
        if (spec.vendorId == 0x1209 && spec.productId != 0x0001)
            boardPosition = position;
    }
    cy3device device("SlaveFifoSync.img", nullptr);
    QSignalSpy debug(&device, &cy3device::DebugMessage);
    QSignalSpy stop(&device, &cy3device::StopTransfer);
    MessageLog log;
    QCOMPARE(int(device.OpenDevice()), code);
    QCOMPARE(log.linesStartingWith("Device:"), QStringList(scanLine));
    QCOMPARE(signalTexts(debug), messages);
    QCOMPARE(stop.count(), stopRequests);
    // Rows without a board have no position to check.
    if (boardPosition >= 0)
        QCOMPARE(bus.sim->isOpen(boardPosition), staysOpen);
    // Only a successful open logs the endpoint table. Record 1 is the bulk OUT endpoint at address
    // 1.
    if (code == 0)
        QCOMPARE(log.linesStartingWith("cy3device::OpenDevice() EndPoint[1]"),
                 QStringList("cy3device::OpenDevice() EndPoint[1], Attr=2, In=0, "
                             "MaxPktSize=1024, MaxBurst=15, Infce=0, Addr=1"));

    // Closing releases the handle in every row, including the failed opens that left it open.
    device.CloseDevice();
    if (boardPosition >= 0)
        QVERIFY(!bus.sim->isOpen(boardPosition));
}

// A failed open for lack of a board leaves the object reusable: once a board appears, the same
// object opens it. A repeated open keeps the single handle rather than opening again.
void tst_cy3device::open_afterNoBoard_triesAgainWithNewObject()
{
    SimulatedBus bus;
    cy3device device("SlaveFifoSync.img", nullptr);
    QCOMPARE(device.OpenDevice(), CY3DEVICE_BAD_DEVICE);
    const int board = bus.sim->addBoard();
    QCOMPARE(device.OpenDevice(), CY3DEVICE_OK);
    QCOMPARE(bus.sim->openCount(board), 1);
    // An open object is reused by a second open.
    QCOMPARE(device.OpenDevice(), CY3DEVICE_OK);
    QCOMPARE(bus.sim->openCount(board), 1);
    device.CloseDevice();
    QVERIFY(!bus.sim->isOpen(board));
}

// Each record's interface column is the index of the alternate setting its endpoint came from (0,
// 0, 1, 2, 2). Bursts are listed only for a 0x0300 device; with 0x0310 every burst reads 0.
void tst_cy3device::endpoints_everyAlternateSetting_data()
{
    QTest::addColumn<quint16>("usbVersion");
    QTest::addColumn<QStringList>("records");
    QTest::newRow("USB 3.0: bursts listed")
        << quint16(0x0300)
        << QStringList({"2 in 1024 15 0 81", "2 out 1024 3 0 01", "1 in 1024 2 1 82",
                        "3 in 64 0 2 83", "2 in 512 0 2 84"});
    QTest::newRow("USB 3.1 device: no bursts")
        << quint16(0x0310)
        << QStringList({"2 in 1024 0 0 81", "2 out 1024 0 0 01", "1 in 1024 0 1 82",
                        "3 in 64 0 2 83", "2 in 512 0 2 84"});
}

void tst_cy3device::endpoints_everyAlternateSetting()
{
    QFETCH(quint16, usbVersion);
    QFETCH(QStringList, records);
    SimulatedBus bus;
    DeviceSpec spec = Backend::boardSpec();
    spec.usbVersion = usbVersion;
    // Three alternate settings, with one endpoint list each, so the six entries yield five
    // records.
    spec.alternateSettings = 3;
    // The control-type entry (attributes 0) is never listed.
    spec.endpoints = {{endpoint(0x81, 2, 1024, 15), endpoint(0x01, 2, 1024, 3)},
                      {endpoint(0x82, 1, 1024, 2), endpoint(0x00, 0, 64, 0)},
                      {endpoint(0x83, 3, 64, 0), endpoint(0x84, 2, 512, 0)}};
    const int board = bus.sim->addDevice(spec);
    cy3device device("SlaveFifoSync.img", nullptr);
    QCOMPARE(device.OpenDevice(), CY3DEVICE_OK);
    QCOMPARE(describeEndpoints(device), records);
    // Every setting selected in turn; the last stays selected.
    QCOMPARE(bus.sim->alternateSettingHistory(board), QVector<int>({0, 1, 2}));
    QCOMPARE(bus.sim->currentAlternateSetting(board), 2);

    // A record out of range leaves the out-parameters alone.
    int attr = -7, packet = -7, burst = -7, infce = -7, addr = -7;
    bool in = true;
    // records.size() is one past the last valid index.
    device.getEndpoint(records.size(), attr, in, packet, burst, infce, addr);
    QCOMPARE(attr, -7);
    QVERIFY(in);
    device.CloseDevice();
}

void tst_cy3device::requests_byteExact_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("setup");   // bmRequestType bRequest wValue wIndex wLength
    QTest::addColumn<QString>("data");    // data stage sent, or "" for device to host
    QTest::addColumn<QString>("debugLine");
    // WriteSPI's 16-byte data stage carries the data byte first, then the address, then fourteen
    // zeros.
    const QString sixteen = "3c 05" + QString(" 00").repeated(14);
    QTest::newRow("WriteSPI(0x05, 0x3C)") << "write 05 3c" << "40 b3 0000 0001 16" << sixteen
                                          << "cy3device::WriteSPI ok, Address 5, Data 0x3C";
    // A read puts the address into wIndex with bit 7 set (0x05 becomes 0x0085), so reading 0x85
    // sends the same request. 0x5A is what register 5 is preset to below.
    QTest::newRow("ReadSPI(0x05)") << "read 05" << "c0 b5 0000 0085 16" << ""
                                   << "cy3device::ReadSPI ok, Address 5, Data 0x5A";
    QTest::newRow("ReadSPI(0x85) sends the same request")
        << "read 85" << "c0 b5 0000 0085 16" << ""
        << "cy3device::ReadSPI ok, Address 133, Data 0x5A";
    // Stream start, stream stop and reset are device-to-host requests 0x30, 0x31 and 0x32. Each
    // has zero value and index and a 4-byte reply.
    QTest::newRow("stream start") << "start" << "c0 30 0000 0000 4" << ""
                                  << "cy3device::startStop 1 ok";
    QTest::newRow("stream stop") << "stop" << "c0 31 0000 0000 4" << ""
                                 << "cy3device::startStop 0 ok";
    QTest::newRow("reset") << "reset" << "c0 32 0000 0000 4" << "" << "cy3device::reset ok";
}

void tst_cy3device::requests_byteExact()
{
    QFETCH(QString, call);
    QFETCH(QString, setup);
    QFETCH(QString, data);
    QFETCH(QString, debugLine);
    SimulatedBus bus;
    const int board = bus.sim->addBoard();
    bus.sim->chip(board)->setReg(5, 0x5A);
    cy3device device("SlaveFifoSync.img", nullptr);
    QCOMPARE(device.OpenDevice(), CY3DEVICE_OK);
    // Drops the requests OpenDevice made, so only the one from the call under test is counted.
    bus.sim->clearRequests();
    MessageLog log;

    // The call column is parsed as a verb followed by hex bytes. Any verb other than write, read
    // or reset is a startStop, true only for "start".
    const QStringList words = call.split(' ');
    unsigned char value = 0;
    cy3device_err_t result = CY3DEVICE_BAD_DEVICE;
    if (words[0] == "write")
        result = device.WriteSPI(uchar(words[1].toInt(nullptr, 16)),
                                 uchar(words[2].toInt(nullptr, 16)));
    else if (words[0] == "read")
        result = device.ReadSPI(uchar(words[1].toInt(nullptr, 16)), &value);
    else if (words[0] == "reset")
        result = device.reset();
    else
        result = device.startStop(words[0] == "start");
    QCOMPARE(result, CY3DEVICE_OK);
    if (words[0] == "read")
        QCOMPARE(value, uchar(0x5A));

    const auto requests = bus.sim->requests();
    QCOMPARE(requests.size(), 1);
    const auto &r = requests[0];
    // Rebuilds the setup packet in the column's layout: type and request as two hex digits, value
    // and index as four, length in decimal.
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(r.request.requestType, 2, 16, QLatin1Char('0'))
                 .arg(r.request.request, 2, 16, QLatin1Char('0'))
                 .arg(r.request.value, 4, 16, QLatin1Char('0'))
                 .arg(r.request.index, 4, 16, QLatin1Char('0'))
                 .arg(r.length),
             setup);
    // Only host-to-device rows carry a data stage to compare.
    if (!data.isEmpty())
        QCOMPARE(QString::fromLatin1(r.data.toHex(' ')), data);
    // A successful request writes exactly one log line.
    QCOMPARE(log.lines(), QStringList(debugLine));
    device.CloseDevice();
}

// Before an open, every call returns BAD_DEVICE and logs "device error" without reaching the bus.
// After an open, a failing transfer gives CTRL_TX_FAIL whatever its status.
void tst_cy3device::requests_failures()
{
    SimulatedBus bus;
    bus.sim->addBoard();
    cy3device device("SlaveFifoSync.img", nullptr);
    QSignalSpy debug(&device, &cy3device::DebugMessage);
    QSignalSpy stop(&device, &cy3device::StopTransfer);
    unsigned char value = 0x77;
    {
        MessageLog log;
        QCOMPARE(device.WriteSPI(1, 2), CY3DEVICE_BAD_DEVICE);
        QCOMPARE(device.ReadSPI(1, &value), CY3DEVICE_BAD_DEVICE);
        QCOMPARE(device.startStop(true), CY3DEVICE_BAD_DEVICE);
        QCOMPARE(device.reset(), CY3DEVICE_BAD_DEVICE);
        QCOMPARE(log.lines(),
                 QStringList({"cy3device::WriteSPI device error", "cy3device::ReadSPI device error",
                              "cy3device::startStop device error",
                              "cy3device::reset device error"}));
    }
    QVERIFY(bus.sim->requests().isEmpty());

    QCOMPARE(device.OpenDevice(), CY3DEVICE_OK);
    debug.clear();
    bus.sim->clearRequests();
    // The four requests after the clear are made to fail: default status, a timeout, a lost
    // device, then the default again, one for each call below.
    bus.sim->failRequest(1);
    bus.sim->failRequest(2, usb::Status::Timeout);
    bus.sim->failRequest(3, usb::Status::NoDevice);
    bus.sim->failRequest(4);
    MessageLog log;
    QCOMPARE(device.WriteSPI(1, 2), CY3DEVICE_CTRL_TX_FAIL);
    QCOMPARE(device.ReadSPI(1, &value), CY3DEVICE_CTRL_TX_FAIL);
    QCOMPARE(device.startStop(false), CY3DEVICE_CTRL_TX_FAIL);
    QCOMPARE(device.reset(), CY3DEVICE_CTRL_TX_FAIL);
    // The failed read leaves its output byte untouched.
    QCOMPARE(value, uchar(0x77));
    QCOMPARE(log.lines(), QStringList({"cy3device::WriteSPI fail", "cy3device::ReadSPI fail",
                                       "cy3device::startStop fail", "cy3device::reset fail"}));
    // Each failing call put exactly one request on the bus; none was retried.
    QCOMPARE(bus.sim->requests().size(), 4);
    // Neither kind of failure is signalled.
    QCOMPARE(debug.count(), 0);
    QCOMPARE(stop.count(), 0);
    device.CloseDevice();
}

void tst_cy3device::readSPI_replyWithoutData_gives0xFF()
{
    SimulatedBus bus;
    const int board = bus.sim->addBoard();
    bus.sim->chip(board)->setReg(3, 0x12);
    cy3device device("SlaveFifoSync.img", nullptr);
    QCOMPARE(device.OpenDevice(), CY3DEVICE_OK);
    // Cuts the first reply after this to no data. The read still reports OK and yields 0xFF; the
    // next, untouched reply brings register 3's real 0x12.
    bus.sim->truncateReply(1, 0);
    unsigned char value = 0;
    QCOMPARE(device.ReadSPI(3, &value), CY3DEVICE_OK);
    QCOMPARE(value, uchar(0xFF));
    QCOMPARE(device.ReadSPI(3, &value), CY3DEVICE_OK);
    QCOMPARE(value, uchar(0x12));
    device.CloseDevice();
}

// Closing an object that was never opened only logs its completion. It sends no request and emits
// no DebugMessage.
void tst_cy3device::close_neverOpened_writesOnlyItsCompletion()
{
    SimulatedBus bus;
    cy3device device("SlaveFifoSync.img", nullptr);
    QSignalSpy debug(&device, &cy3device::DebugMessage);
    MessageLog log;
    device.CloseDevice();
    QCOMPARE(log.lines(), QStringList("cy3device::CloseDevice completed"));
    QVERIFY(bus.sim->requests().isEmpty());
    QCOMPARE(debug.count(), 0);
}

// Worked sizes: 49152 × 128 = 6291456 bytes exceeds 4 MiB (4194304). 4194304 / 49152 rounds down
// to 85, and the expected 80 is the largest multiple of 8 not above it. 32768 × 128 is exactly
// 4194304, so 128 stays. 600000 exceeds 524288, an eighth of 4 MiB, giving one packet. Isochronous
// rows: high speed rises to 128, SuperSpeed 13 drops to 8, full speed stays at 3.
void tst_cy3device::packetsForTransfer_sizingRules_data()
{
    QTest::addColumn<int>("maxPacketSize");
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("attributes");
    QTest::addColumn<bool>("superSpeed");
    QTest::addColumn<bool>("highSpeed");
    QTest::addColumn<int>("result");
    QTest::newRow("bulk 1024: 128 packets kept") << 1024 << 128 << 2 << true << false << 128;
    QTest::newRow("49152 x 128 over 4 MiB: 85, then 80") << 49152 << 128 << 2 << true << false
                                                         << 80;
    QTest::newRow("exactly 4 MiB kept") << 32768 << 128 << 2 << true << false << 128;
    QTest::newRow("isochronous, high speed: at least 128") << 1024 << 8 << 1 << false << true
                                                           << 128;
    QTest::newRow("isochronous, SuperSpeed: 8 kept") << 1024 << 8 << 1 << true << false << 8;
    QTest::newRow("isochronous, SuperSpeed: multiple of 8") << 1024 << 13 << 1 << true << false
                                                            << 8;
    QTest::newRow("isochronous, full speed: untouched") << 1023 << 3 << 1 << false << false << 3;
    QTest::newRow("bulk on high speed: no minimum") << 512 << 8 << 2 << false << true << 8;
    QTest::newRow("packet over an eighth of 4 MiB: one packet") << 600000 << 128 << 2 << true
                                                                << false << 1;
}

void tst_cy3device::packetsForTransfer_sizingRules()
{
    QFETCH(int, maxPacketSize);
    QFETCH(int, packets);
    QFETCH(int, attributes);
    QFETCH(bool, superSpeed);
    QFETCH(bool, highSpeed);
    QFETCH(int, result);
    QCOMPARE(cy3device::packetsForTransfer(maxPacketSize, packets, attributes, superSpeed,
                                           highSpeed),
             result);
}

// Each row feeds transfers, with their byte counts and times, to a meter with a 2000 ms period
// restarted at 0. A report, in bytes per second, comes only once more than 2000 ms have passed
// since the period began.
void tst_cy3device::rateMeter_reportsAfterMoreThanThePeriod_data()
{
    QTest::addColumn<QVector<qint64>>("bytes");   // per transfer
    QTest::addColumn<QVector<qint64>>("times");   // ms at each transfer
    QTest::addColumn<QVector<int>>("reports");    // -1: none
    // At 2000 ms exactly the period is not exceeded, so neither transfer reports.
    QTest::newRow("exactly 2000 ms: nothing")
        << QVector<qint64>{1000, 1000} << QVector<qint64>{1000, 2000} << QVector<int>{-1, -1};
    // 2 × 131072000 = 262144000 bytes (250 MiB) over 2500 ms gives 104857600 bytes/s. The transfer
    // at 1000 ms is still inside the period.
    QTest::newRow("250 MiB in 2500 ms: 100 MiB/s")
        << QVector<qint64>{131072000, 131072000} << QVector<qint64>{1000, 2500}
        << QVector<int>{-1, 104857600};
    // 3000 bytes at 2001 ms gives 3000 / 2.001 = 1499. The period restarts at 2001, so 4000 ms is
    // only 1999 ms in. At 4002 ms, 1000 + 2003 = 3003 bytes over 2001 ms gives 1500.
    QTest::newRow("a new period starts after each report")
        << QVector<qint64>{3000, 1000, 2003} << QVector<qint64>{2001, 4000, 4002}
        << QVector<int>{1499, -1, 1500};
    // 6 GiB (6442450944 bytes) over 2.001 s is about 3.2e9 bytes/s, above INT_MAX, so the report
    // is INT_MAX.
    QTest::newRow("above 2 GB/s: capped")
        << QVector<qint64>{qint64(6) << 30} << QVector<qint64>{2001} << QVector<int>{INT_MAX};
}

void tst_cy3device::rateMeter_reportsAfterMoreThanThePeriod()
{
    QFETCH(QVector<qint64>, bytes);
    QFETCH(QVector<qint64>, times);
    QFETCH(QVector<int>, reports);
    RateMeter meter(2000);
    meter.restart(0);
    QVector<int> seen;
    for (int i = 0; i < bytes.size(); ++i)
        seen << meter.add(bytes[i], times[i]);
    QCOMPARE(seen, reports);
}

QTEST_GUILESS_MAIN(tst_cy3device)
#include "tst_cy3device.moc"
