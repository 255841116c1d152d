// The simulated Atmel-based adapter behind the USB layer's interface: bulk transfers, the
// claim of its interface, and the firmware that carries command packets to its chip.
#include "simboard.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <thread>

using usb::Status;
using usb::sim::Backend;

// Lets Status serve as a QTest column type, so the transfer table can hold it and QFETCH can read
// it back.
Q_DECLARE_METATYPE(usb::Status)

namespace {

QByteArray bytes(const char *hex)
{
    // Turns text such as "15022A5C" into the four raw bytes 15 02 2A 5C.
    return QByteArray::fromHex(hex);
}

QString hex(const QByteArray &data)
{
    // Prints bytes the way the reply tables spell them, uppercase pairs split by single spaces:
    // bytes 00 02 2a 5c give "00 02 2A 5C".
    return QString::fromLatin1(data.toHex(' ')).toUpper();
}

// One packet out on 0x02 and its reply in on 0x81, as the adapter sends them.
QByteArray roundTrip(usb::Device &device, QByteArray packet, int replyRoom = 64)
{
    const auto sent = device.bulkTransfer(0x02, reinterpret_cast<unsigned char *>(packet.data()),
                                          packet.size(), 1000);
    // A short write counts as a failure just as an error status does; neither marker string can
    // ever equal a reply in the tables.
    if (!sent.ok() || sent.transferred != packet.size())
        return "out failed";
    // The reply buffer starts at replyRoom bytes and is cut to what arrived, so a 4-byte answer in
    // the default 64 comes back as exactly 4 bytes.
    QByteArray reply(replyRoom, '\0');
    const auto received = device.bulkTransfer(
        0x81, reinterpret_cast<unsigned char *>(reply.data()), reply.size(), 1000);
    if (!received.ok())
        return "in failed";
    return reply.left(received.transferred);
}

} // namespace

// Each slot builds its own Backend, so no device, claim or fault carries over from one test to the
// next.
class tst_usbsim_adapter : public QObject
{
    Q_OBJECT

private slots:
    void listing_showsAdapterAtItsBusAndAddress();
    void firmware_answersPacketsInTheFormTheTransactionsCheck_data();
    void firmware_answersPacketsInTheFormTheTransactionsCheck();
    void bulkTransfer_refusesWhatTheSettingLacks_data();
    void bulkTransfer_refusesWhatTheSettingLacks();
    void claim_detachesKernelDriver_secondHandleIsBusy();
    void bulkIn_withoutReply_timesOut_andUnplugEndsTheWait();
    void faults_failedTransfer_overflow_andReplacedFirmware();
    void backendFailures_listAndOpenNothing();
};

void tst_usbsim_adapter::listing_showsAdapterAtItsBusAndAddress()
{
    Backend sim;
    // The board takes position 0 and has no firmware; the two adapters follow at positions 1 and
    // 2.
    sim.addBoard();
    sim.addAtmelAdapter(1, 3);
    sim.addAtmelAdapter();
    const auto devices = sim.listDevices();
    QCOMPARE(devices.size(), 3);
    // The adapter lists as vendor 0x2976, product 0x0003, and its path holds both ids in lowercase
    // hex.
    QCOMPARE(devices[1].vendorId, quint16(0x2976));
    QCOMPARE(devices[1].productId, quint16(0x0003));
    QCOMPARE(int(devices[1].busNumber), 1);
    QCOMPARE(int(devices[1].deviceAddress), 3);
    QVERIFY(devices[1].path.contains("vid_2976&pid_0003"));
    // Defaults: bus 2, the position in the table plus one.
    QCOMPARE(int(devices[2].busNumber), 2);
    QCOMPARE(int(devices[2].deviceAddress), 3);
    // Two adapters with the same ids still get different paths.
    QVERIFY(devices[1].path != devices[2].path);
    // Only adapters carry firmware: the board at 0 has none, and each adapter gets its own.
    QCOMPARE(sim.firmware(0), nullptr);
    QVERIFY(sim.firmware(1) != sim.firmware(2));
}

void tst_usbsim_adapter::firmware_answersPacketsInTheFormTheTransactionsCheck_data()
{
    QTest::addColumn<QByteArrayList>("packets");
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<int>("register2A");

    // On success the reply repeats the packet with its first byte turned to 00; the second byte
    // counts the bytes after the two-byte header, 02 here for one address and value pair.
    QTest::newRow("write") << QByteArrayList{bytes("15022A5C")} << QStringList{"00 02 2A 5C"}
                           << 0x5C;
    // An address with its top bit set reads: 0xAA reads register 0x2A, and the FF placeholder
    // comes back as that register's 0x37.
    QTest::newRow("read") << QByteArrayList{bytes("1502AAFF")} << QStringList{"00 02 AA 37"}
                          << 0x37;
    // Pairs run in order inside one packet: 81 FF reads register 1 (11), 2A 0B writes, then AA FF
    // reads back the new 0B.
    QTest::newRow("pairs: read, write, read back")
        << QByteArrayList{bytes("150681FF2A0BAAFF")} << QStringList{"00 06 81 11 2A 0B AA 0B"}
        << 0x0B;
    // Entry 1 of the indirect map shows in registers 9 and 10 once register 5 selects it.
    QTest::newRow("page select, then the data registers")
        << QByteArrayList{bytes("15020513"), bytes("150489FF8AFF")}
        << QStringList{"00 02 05 13", "00 04 89 AB 8A CD"} << 0x37;
    // Length byte 05 against only two following bytes: the reply starts with 01, and register 0x2A
    // keeps the 0x37 the test set.
    QTest::newRow("length byte disagrees with the size: refused, nothing written")
        << QByteArrayList{bytes("15052A5C")} << QStringList{"01 05 2A 5C"} << 0x37;
}

void tst_usbsim_adapter::firmware_answersPacketsInTheFormTheTransactionsCheck()
{
    QFETCH(QByteArrayList, packets);
    QFETCH(QStringList, replies);
    QFETCH(int, register2A);

    Backend sim;
    sim.addAtmelAdapter();
    auto chip = sim.firmware(0)->chip();
    // Known starting values for the table's reads; the page-select row reads entry 1 of the paged
    // entries, 0xABCD, as AB then CD.
    chip->setReg(0x2A, 0x37);
    chip->setReg(0x01, 0x11);
    chip->setPagedEntries({0x0102, 0xABCD});
    auto device = sim.open(0);
    QVERIFY(device);
    QCOMPARE(device->claimInterface(), Status::Ok);
    QStringList answered;
    for (const QByteArray &packet : packets)
        answered << hex(roundTrip(*device, packet));
    QCOMPARE(answered, replies);
    QCOMPARE(int(chip->reg(0x2A)), register2A);
    // The firmware keeps every packet it received, the refused one included.
    QCOMPARE(sim.firmware(0)->packets(), packets);
}

void tst_usbsim_adapter::bulkTransfer_refusesWhatTheSettingLacks_data()
{
    QTest::addColumn<int>("endpoint");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<Status>("status");
    QTest::newRow("OUT endpoint of the other number") << 0x01 << 4 << 100 << Status::NotFound;
    QTest::newRow("IN endpoint the setting lacks") << 0x82 << 4 << 100 << Status::NotFound;
    // Endpoint 0x83 exists in the setting below but is not bulk, so it gets NotSupported rather
    // than NotFound.
    QTest::newRow("interrupt endpoint") << 0x83 << 4 << 100 << Status::NotSupported;
    QTest::newRow("no time-out") << 0x02 << 4 << 0 << Status::InvalidParam;
    QTest::newRow("negative length") << 0x02 << -1 << 100 << Status::InvalidParam;
    // A zero-length out transfer is allowed and reports Ok with nothing transferred.
    QTest::newRow("empty OUT packet goes out") << 0x02 << 0 << 100 << Status::Ok;
}

void tst_usbsim_adapter::bulkTransfer_refusesWhatTheSettingLacks()
{
    QFETCH(int, endpoint);
    QFETCH(int, length);
    QFETCH(int, timeoutMs);
    QFETCH(Status, status);
    Backend sim;
    usb::sim::DeviceSpec spec = Backend::atmelAdapterSpec();
    usb::EndpointInfo interrupt;
    interrupt.address = 0x83;
    // Attribute value 3 is the USB transfer type for an interrupt endpoint.
    interrupt.attributes = 0x03;
    interrupt.maxPacketSize = 64;
    spec.endpoints[0].append(interrupt);
    sim.addDevice(spec);
    // The interface is never claimed here, yet the empty out row still expects Ok.
    auto device = sim.open(0);
    unsigned char data[4] = {0x15, 0x02, 0x81, 0xFF};
    const auto result = device->bulkTransfer(quint8(endpoint), data, length, timeoutMs);
    QCOMPARE(result.status, status);
    // No row moves a byte, the Ok one included.
    QCOMPARE(result.transferred, 0);
}

void tst_usbsim_adapter::claim_detachesKernelDriver_secondHandleIsBusy()
{
    Backend sim;
    usb::sim::DeviceSpec spec = Backend::atmelAdapterSpec();
    spec.kernelDriverBound = true;
    sim.addDevice(spec);
    auto device = sim.open(0);
    QVERIFY(!sim.isClaimed(0));
    QCOMPARE(device->claimInterface(), Status::Ok);
    // Claiming again on the handle that already holds the interface is not an error.
    QCOMPARE(device->claimInterface(), Status::Ok);
    QVERIFY(sim.isClaimed(0));
    QVERIFY(!sim.kernelDriverBound(0));

    auto second = sim.open(0);
    // A second handle on the same device finds the interface held, so both claiming and
    // transferring report Busy.
    QCOMPARE(second->claimInterface(), Status::Busy);
    unsigned char byte = 0;
    QCOMPARE(second->bulkTransfer(0x02, &byte, 1, 100).status, Status::Busy);
    QCOMPARE(sim.openHandleCount(), 2);
    // Once both handles are closed, the claim is released and the kernel driver is bound again.
    second.reset();
    device.reset();
    QCOMPARE(sim.openHandleCount(), 0);
    QVERIFY(!sim.isClaimed(0));
    QVERIFY(sim.kernelDriverBound(0));
}

void tst_usbsim_adapter::bulkIn_withoutReply_timesOut_andUnplugEndsTheWait()
{
    Backend sim;
    sim.addAtmelAdapter();
    // The firmware now takes packets without replying, so the read that follows can only time out.
    sim.firmware(0)->setSilent(true);
    auto device = sim.open(0);
    QByteArray packet = bytes("1502AAFF");
    QCOMPARE(device->bulkTransfer(0x02, reinterpret_cast<unsigned char *>(packet.data()), 4, 100)
                 .status,
             Status::Ok);
    unsigned char reply[4];
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(device->bulkTransfer(0x81, reply, 4, 150).status, Status::Timeout);
    // 130 rather than 150 leaves slack for timer granularity while still showing that the read
    // waited.
    QVERIFY(timer.elapsed() >= 130);

    // A wait far longer than the test ends as soon as the device goes.
    std::thread unplugger([&sim] {
        // Unplugging only after the read is waiting makes the unplug end the wait rather than come
        // before it.
        while (sim.waitingTransferCount() == 0)
            std::this_thread::yield();
        sim.unplug(0);
    });
    // The wait is ten minutes, so a quick NoDevice shows that the unplug cut it short.
    QCOMPARE(device->bulkTransfer(0x81, reply, 4, 600000).status, Status::NoDevice);
    unplugger.join();
    // After the unplug, every later call on the handle reports NoDevice.
    QCOMPARE(device->bulkTransfer(0x02, reply, 4, 100).status, Status::NoDevice);
    QCOMPARE(device->claimInterface(), Status::NoDevice);
}

void tst_usbsim_adapter::faults_failedTransfer_overflow_andReplacedFirmware()
{
    Backend sim;
    sim.addAtmelAdapter();
    auto device = sim.open(0);
    // With the fault armed, the out packet still goes through, and the read that follows reports
    // Stall.
    sim.failTransfer(0, 2, Status::Stall);
    QByteArray packet = bytes("1502AAFF");
    auto *data = reinterpret_cast<unsigned char *>(packet.data());
    QCOMPARE(device->bulkTransfer(0x02, data, 4, 100).status, Status::Ok);
    unsigned char reply[8];
    QCOMPARE(device->bulkTransfer(0x81, reply, 8, 100).status, Status::Stall);
    // The stall took nothing: the reply is still there for the next read.
    QCOMPARE(device->bulkTransfer(0x81, reply, 8, 100).transferred, 4);

    // A reply longer than the host's buffer is an overflow, and is gone.
    QCOMPARE(device->bulkTransfer(0x02, data, 4, 100).status, Status::Ok);
    // A 3-byte buffer against the 4-byte reply gives Overflow.
    QCOMPARE(device->bulkTransfer(0x81, reply, 3, 100).status, Status::Overflow);
    // The discarded reply leaves nothing to read, so a short 50 ms read times out.
    QCOMPARE(device->bulkTransfer(0x81, reply, 8, 50).status, Status::Timeout);

    // The new responder decides every later answer; this one returns each packet twice, so 01 02
    // comes back as 01 02 01 02.
    sim.firmware(0)->setResponder([](const QByteArray &in) { return in + in; });
    QCOMPARE(hex(roundTrip(*device, bytes("0102"))), QString("01 02 01 02"));
}

void tst_usbsim_adapter::backendFailures_listAndOpenNothing()
{
    Backend sim;
    sim.addAtmelAdapter();
    Status status = Status::Other;
    // status starts as Other, so the Ok seen afterwards must come from listDevices.
    QCOMPARE(sim.listDevices(&status).size(), 1);
    QCOMPARE(status, Status::Ok);

    // A listing fault leaves initialisation Ok but empties the list, and open fails with the same
    // status.
    sim.failListing(Status::NoDevice);
    QCOMPARE(sim.initStatus(), Status::Ok);
    QVERIFY(sim.listDevices(&status).isEmpty());
    QCOMPARE(status, Status::NoDevice);
    QVERIFY(!sim.open(0, &status));
    QCOMPARE(status, Status::NoDevice);

    // The listing fault is cleared before an init fault is armed, so the Access seen next comes
    // from init alone.
    sim.failListing(Status::Ok);
    sim.failInit(Status::Access);
    QCOMPARE(sim.initStatus(), Status::Access);
    QVERIFY(sim.listDevices(&status).isEmpty());
    QCOMPARE(status, Status::Access);
    QVERIFY(!sim.open(0));

    // Clearing the init fault makes open work again.
    sim.failInit(Status::Ok);
    QVERIFY(sim.open(0));
}

// A core application is enough here, since no widget is made.
QTEST_GUILESS_MAIN(tst_usbsim_adapter)
#include "tst_usbsim_adapter.moc"
