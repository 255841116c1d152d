// The libusb backend against devices emulated under umockdev: the real listing, open,
// claim with kernel-driver detach, control transfers, endpoint descriptors and rings of
// queued bulk transfers, on any machine, with or without USB devices of its own.
#include "emulatedusb.h"
#include "libusbbackend.h"
#include "simboard.h"

#include <libusb.h>

#include <QRegularExpression>
#include <QtTest>

#include <cstring>

using fakes::EmulatedEndpoint;
using fakes::EmulatedUsbDescription;
using fakes::EmulatedUsbDevice;
using usb::Status;

// These declarations let QTest data columns and QFETCH carry Speed and Status values.
Q_DECLARE_METATYPE(usb::Speed)
Q_DECLARE_METATYPE(usb::Status)

namespace {

// Every test makes its devices under numbers of their own: libusb knows a device by its bus
// and address, and a context may still hold one that an earlier test removed.
int nextDeviceNumber = 10;

// Each call takes the next device number. Setting 0 holds bulk IN 0x81 (max packet 1024, burst 15)
// and bulk OUT 0x01 (burst 3). Setting 1 reuses the same IN endpoint and adds interrupt IN 0x83:
// attributes 3, 64 bytes, interval 4. Its last field is -1, the value that elsewhere marks an
// endpoint without a companion descriptor.
EmulatedUsbDescription boardDescription()
{
    EmulatedUsbDescription d;
    d.deviceNumber = nextDeviceNumber++;
    const auto in = EmulatedEndpoint::bulk(0x81, 1024, 15);
    const EmulatedEndpoint interrupt{0x83, 0x03, 64, 4, -1};
    d.alternateSettings = {{in, EmulatedEndpoint::bulk(0x01, 1024, 3)}, {in, interrupt}};
    return d;
}

// Spaced hex makes the bytes readable when a compare fails.
QByteArray hex(const QByteArray &bytes)
{
    return bytes.toHex(' ');
}

// libusb's start, failing as it does without usbfs while `failingStarts` lasts.
int startsAsked = 0;
int failingStarts = 0;
// Each call while failingStarts is above zero counts it down and returns LIBUSB_ERROR_OTHER
// without touching the context. After that, the call passes through to libusb_init. startsAsked
// counts every call, including the failing ones.
int startFailingFirst(libusb_context **context)
{
    ++startsAsked;
    if (failingStarts > 0) {
        --failingStarts;
        return LIBUSB_ERROR_OTHER;
    }
    return libusb_init(context);
}

} // namespace

class tst_libusbbackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listing_showsEveryEmulatedDeviceWithItsIdentity();
    void open_outOfRange_failsWithNotFound();
    void failedStart_triedAgainUntilItWorks_thenKept_data();
    void failedStart_triedAgainUntilItWorks_thenKept();
    void speed_superSpeedPlusCountsAsSuperSpeed_data();
    void speed_superSpeedPlusCountsAsSuperSpeed();
    void claim_detachesKernelDriver_andCloseGivesItBack();
    void controlTransfer_vendorRequestsByteExact_data();
    void controlTransfer_vendorRequestsByteExact();
    void endpoints_ofEachSetting_withCompanionBurst();
    void openInRing_refusesWhatIsNotBulkIn_data();
    void openInRing_refusesWhatIsNotBulkIn();
    void ring_keepsTransfersQueued_andDeliversInOrder();
    void ring_cancel_endsTransfersInFlight();
    void ring_stall_andUnplug_endTransfers();
    void ring_destroyedWithTransfersInFlight_cancelsThemFirst();
    void emulatedAdapter_bulkOutAnsweredOnBulkIn();
    void bulkTransfer_throughTheLayer_claimTimeoutAndRefusals();
    void statusText_namesEveryFailure();
};

void tst_libusbbackend::initTestCase()
{
    // A skip in initTestCase skips every test in the class.
    if (!EmulatedUsbDevice::preloaded())
        QSKIP("needs umockdev-wrapper (run through CTest)");
}

void tst_libusbbackend::listing_showsEveryEmulatedDeviceWithItsIdentity()
{
    EmulatedUsbDescription boardSpec = boardDescription();
    EmulatedUsbDevice board(boardSpec);
    EmulatedUsbDescription otherSpec;
    otherSpec.vendorId = 0x2976;
    otherSpec.productId = 0x0003;
    otherSpec.usbVersion = 0x0200;
    otherSpec.speed = QStringLiteral("480");
    otherSpec.busNumber = 1;
    otherSpec.deviceNumber = nextDeviceNumber++;
    // The second device differs from the board in vendor, product, bus (1), USB version (2.00) and
    // speed (480), and it takes its own number.
    EmulatedUsbDevice other(otherSpec);
    QVERIFY2(board.isValid(), qPrintable(board.errorString()));
    QVERIFY2(other.isValid(), qPrintable(other.errorString()));

    usb::LibusbBackend backend;
    QCOMPARE(backend.initStatus(), Status::Ok);
    const auto devices = backend.listDevices();
    // Exactly two devices: the listing shows only the emulated ones, not the machine's own.
    QCOMPARE(devices.size(), 2);
    QSet<QString> paths;
    for (const auto &device : devices) {
        QVERIFY(device.path.contains(QRegularExpression("vid_[0-9a-f]{4}&pid_[0-9a-f]{4}")));
        paths.insert(device.path);
        if (device.vendorId == 0x1209) {
            QCOMPARE(device.productId, quint16(0xF010));
            QCOMPARE(int(device.busNumber), 2);
            QCOMPARE(int(device.deviceAddress), boardSpec.deviceNumber);
            QCOMPARE(device.usbVersion, quint16(0x0300));
            QCOMPARE(device.speed, usb::Speed::Super);
            // The path holds vendor and product as four lowercase hex digits, then the bus as
            // three digits and the device address. For number 10 this gives
            // "usb#vid_1209&pid_f010#002-10".
            QCOMPARE(device.path, QStringLiteral("usb#vid_1209&pid_f010#002-%1")
                                      .arg(boardSpec.deviceNumber));
        } else {
            QCOMPARE(device.vendorId, quint16(0x2976));
            QCOMPARE(device.productId, quint16(0x0003));
            QCOMPARE(int(device.busNumber), 1);
            QCOMPARE(device.usbVersion, quint16(0x0200));
            QCOMPARE(device.speed, usb::Speed::High);
            QVERIFY(device.path.startsWith("usb#vid_2976&pid_0003#001-"));
        }
    }
    // The two paths differ, so a path names one device.
    QCOMPARE(paths.size(), 2);
}

void tst_libusbbackend::open_outOfRange_failsWithNotFound()
{
    EmulatedUsbDevice board(boardDescription());
    usb::LibusbBackend backend;
    const int count = backend.listDevices().size();
    QCOMPARE(count, 1);
    Status status = Status::Ok;
    // open takes an index into the listing. Both one past the end and -1 are NotFound.
    QVERIFY(!backend.open(count, &status));
    QCOMPARE(status, Status::NotFound);
    QVERIFY(!backend.open(-1, &status));
    QCOMPARE(status, Status::NotFound);
    QVERIFY(backend.open(0, &status));
    QCOMPARE(status, Status::Ok);
}

void tst_libusbbackend::failedStart_triedAgainUntilItWorks_thenKept_data()
{
    QTest::addColumn<bool>("openFirst");
    QTest::newRow("a search after the failure") << false;
    QTest::newRow("an open after the failure") << true;
}

void tst_libusbbackend::failedStart_triedAgainUntilItWorks_thenKept()
{
    QFETCH(bool, openFirst);
    EmulatedUsbDevice board(boardDescription());
    QVERIFY2(board.isValid(), qPrintable(board.errorString()));
    // The counters are file-wide, so they are reset before the two starts that will fail.
    startsAsked = 0;
    failingStarts = 2;

    usb::LibusbBackend backend(startFailingFirst);
    Status status = Status::Ok;
    QVERIFY(backend.listDevices(&status).isEmpty());
    QCOMPARE(status, Status::Other);
    // After the first listing, the start has been asked twice and has failed both times. The
    // listing comes back empty with Status::Other.
    QCOMPARE(startsAsked, 2);

    if (openFirst) {
        QVERIFY(backend.open(0, &status));
    } else {
        QCOMPARE(backend.listDevices(&status).size(), 1);
    }
    QCOMPARE(status, Status::Ok);
    // The failure is not kept: the next listing or open asks once more, and that third start
    // works.
    QCOMPARE(startsAsked, 3);

    // One context from then on, shared by every device opened.
    QCOMPARE(backend.initStatus(), Status::Ok);
    QCOMPARE(backend.listDevices(&status).size(), 1);
    auto device = backend.open(0, &status);
    QVERIFY(device);
    QCOMPARE(device->info().productId, quint16(0xF010));
    // Once a start has worked, later listings and opens reuse it, so the count stays at 3.
    QCOMPARE(startsAsked, 3);
}

void tst_libusbbackend::speed_superSpeedPlusCountsAsSuperSpeed_data()
{
    QTest::addColumn<QString>("sysfsSpeed");
    QTest::addColumn<usb::Speed>("speed");
    QTest::newRow("full") << "12" << usb::Speed::Full;
    QTest::newRow("high") << "480" << usb::Speed::High;
    QTest::newRow("SuperSpeed") << "5000" << usb::Speed::Super;
    // The sysfs values are Mbit/s. Both SuperSpeed rates, 5000 and 10000, come out as
    // Speed::Super.
    QTest::newRow("SuperSpeed+ 10 Gbit/s") << "10000" << usb::Speed::Super;
}

void tst_libusbbackend::speed_superSpeedPlusCountsAsSuperSpeed()
{
    QFETCH(QString, sysfsSpeed);
    QFETCH(usb::Speed, speed);
    EmulatedUsbDescription d = boardDescription();
    d.speed = sysfsSpeed;
    EmulatedUsbDevice board(d);
    usb::LibusbBackend backend;
    const auto devices = backend.listDevices();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices[0].speed, speed);
    auto device = backend.open(0);
    QVERIFY(device);
    // The listing and the opened device's info agree on the speed.
    QCOMPARE(device->info().speed, speed);
}

void tst_libusbbackend::claim_detachesKernelDriver_andCloseGivesItBack()
{
    EmulatedUsbDescription d = boardDescription();
    // A bound kernel driver makes the claim below detach it first.
    d.kernelDriver = QStringLiteral("usbtest");
    EmulatedUsbDevice board(d);
    usb::LibusbBackend backend;
    auto device = backend.open(0);
    QVERIFY(device);
    QCOMPARE(device->alternateSettingCount(), 2);
    QCOMPARE(device->currentAlternateSetting(), 0);
    QVERIFY(board.kernelDriverBound());
    // Opening alone neither claims the interface nor detaches the driver.
    QVERIFY(!board.isClaimed());

    // Selecting a setting claims the interface, detaches the driver once, and sets the board's
    // setting.
    QCOMPARE(device->selectAlternateSetting(1), Status::Ok);
    QCOMPARE(board.kernelDriverDetaches(), 1);
    QVERIFY(!board.kernelDriverBound());
    QVERIFY(board.isClaimed());
    QCOMPARE(board.alternateSetting(), 1);
    QCOMPARE(device->currentAlternateSetting(), 1);

    // A setting the interface lacks is refused and the current one stays.
    QVERIFY(device->selectAlternateSetting(2) != Status::Ok);
    QCOMPARE(device->currentAlternateSetting(), 1);
    QCOMPARE(board.alternateSetting(), 1);

    // Dropping the device releases the claim and binds the driver again, with no second detach.
    device.reset();
    QVERIFY(!board.isClaimed());
    QVERIFY(board.kernelDriverBound());
    QCOMPARE(board.kernelDriverDetaches(), 1);
}

void tst_libusbbackend::controlTransfer_vendorRequestsByteExact_data()
{
    QTest::addColumn<quint8>("requestType");
    QTest::addColumn<quint8>("request");
    QTest::addColumn<quint16>("value");
    QTest::addColumn<quint16>("index");
    QTest::addColumn<QByteArray>("sent");      // host to device data stage
    QTest::addColumn<int>("length");           // wLength of a device-to-host request
    QTest::addColumn<QByteArray>("reply");     // what the device answers; "stall" stalls
    QTest::addColumn<Status>("status");
    QTest::addColumn<QByteArray>("received");

    // 0x40 has bit 7 clear, so this is host-to-device. The 16 bytes are sent and nothing comes
    // back, so length stays 0.
    QTest::newRow("write, 16 data bytes")
        << quint8(0x40) << quint8(0xB3) << quint16(0) << quint16(1)
        << QByteArray::fromHex("3c05000000000000 0000000000000000") << 0 << QByteArray()
        << Status::Ok << QByteArray();
    // 0xC0 has bit 7 set, so this is device-to-host. The 16-byte reply fills the 16-byte buffer.
    QTest::newRow("read, reply of 16 bytes")
        << quint8(0xC0) << quint8(0xB5) << quint16(0) << quint16(0x85) << QByteArray() << 16
        << QByteArray::fromHex("5a00000000000000 0000000000000000") << Status::Ok
        << QByteArray::fromHex("5a00000000000000 0000000000000000");
    // wLength is 4, but the device answers only 2 bytes, so transferred is 2.
    QTest::newRow("short reply") << quint8(0xC0) << quint8(0x30) << quint16(0) << quint16(0)
                                 << QByteArray() << 4 << QByteArray::fromHex("0102")
                                 << Status::Ok << QByteArray::fromHex("0102");
    // The device stalls, so the call ends with Status::Stall and received is left empty.
    QTest::newRow("refused") << quint8(0xC0) << quint8(0x99) << quint16(7) << quint16(9)
                             << QByteArray() << 4 << QByteArray("stall") << Status::Stall
                             << QByteArray();
}

void tst_libusbbackend::controlTransfer_vendorRequestsByteExact()
{
    QFETCH(quint8, requestType);
    QFETCH(quint8, request);
    QFETCH(quint16, value);
    QFETCH(quint16, index);
    QFETCH(QByteArray, sent);
    QFETCH(int, length);
    QFETCH(QByteArray, reply);
    QFETCH(Status, status);
    QFETCH(QByteArray, received);

    EmulatedUsbDevice board(boardDescription());
    board.setControlHandler([reply](const fakes::SetupPacket &, const QByteArray &) {
        if (reply == "stall")
            return fakes::ControlReply{true, {}};
        return fakes::ControlReply{false, reply};
    });
    usb::LibusbBackend backend;
    auto device = backend.open(0);
    QVERIFY(device);

    // Bit 7 of the request type gives the direction. An IN buffer is prefilled with 0xEE so that
    // bytes the device did not write stand apart; only the first transferred bytes are compared.
    const bool in = (requestType & 0x80) != 0;
    QByteArray buffer = in ? QByteArray(length, char(0xEE)) : sent;
    const auto result = device->controlTransfer(
        {requestType, request, value, index}, reinterpret_cast<unsigned char *>(buffer.data()),
        buffer.size(), 1000);
    QCOMPARE(result.status, status);
    if (result.ok()) {
        QCOMPARE(result.transferred, in ? received.size() : sent.size());
        if (in)
            QCOMPARE(hex(buffer.left(result.transferred)), hex(received));
    }

    // The device logs exactly one request per call. Its wLength is the buffer length for IN and
    // the data length for OUT, and OUT data arrives byte for byte.
    const auto log = board.controls();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].setup.requestType, requestType);
    QCOMPARE(log[0].setup.request, request);
    QCOMPARE(log[0].setup.value, value);
    QCOMPARE(log[0].setup.index, index);
    QCOMPARE(int(log[0].setup.length), in ? length : sent.size());
    if (!in)
        QCOMPARE(hex(log[0].data), hex(sent));
}

void tst_libusbbackend::endpoints_ofEachSetting_withCompanionBurst()
{
    EmulatedUsbDescription d = boardDescription();
    // Only setting 1's copy of bulk IN 0x81 loses its companion descriptor. Its burst reads 0
    // below, while setting 0's copy keeps 15.
    d.alternateSettings[1][0].maxBurst = -1;  // no companion descriptor
    EmulatedUsbDevice board(d);
    usb::LibusbBackend backend;
    auto device = backend.open(0);
    QVERIFY(device);

    auto describe = [](const QVector<usb::EndpointInfo> &list) {
        QStringList text;
        // The address is printed as two hex digits. Attributes 2 mean bulk and 3 mean interrupt.
        for (const auto &ep : list)
            text << QStringLiteral("%1 attr %2 max %3 burst %4 interval %5")
                        .arg(ep.address, 2, 16, QLatin1Char('0'))
                        .arg(ep.attributes)
                        .arg(ep.maxPacketSize)
                        .arg(ep.maxBurst)
                        .arg(ep.interval);
        return text;
    };
    QCOMPARE(describe(device->endpoints(0)),
             QStringList({"81 attr 2 max 1024 burst 15 interval 0",
                          "01 attr 2 max 1024 burst 3 interval 0"}));
    QCOMPARE(describe(device->endpoints(1)),
             QStringList({"81 attr 2 max 1024 burst 0 interval 0",
                          "83 attr 3 max 64 burst 0 interval 4"}));
    // The device has only settings 0 and 1, so index 2 and -1 both give empty lists.
    QVERIFY(device->endpoints(2).isEmpty());
    QVERIFY(device->endpoints(-1).isEmpty());
}

void tst_libusbbackend::openInRing_refusesWhatIsNotBulkIn_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("endpoint");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("depth");
    QTest::addColumn<Status>("status");
    // Only a bulk IN endpoint of the selected setting is accepted.
    QTest::newRow("bulk IN") << 0 << 0x81 << 16384 << 4 << Status::Ok;
    QTest::newRow("bulk OUT") << 0 << 0x01 << 16384 << 4 << Status::NotSupported;
    QTest::newRow("interrupt IN") << 1 << 0x83 << 64 << 4 << Status::NotSupported;
    // 0x01 exists only in setting 0, so it is NotFound once setting 1 is selected.
    QTest::newRow("not in the selected setting") << 1 << 0x01 << 16384 << 4 << Status::NotFound;
    // Depths 0 and 65 are refused, and so is a transfer length of 0.
    QTest::newRow("no depth") << 0 << 0x81 << 16384 << 0 << Status::InvalidParam;
    QTest::newRow("too deep") << 0 << 0x81 << 16384 << 65 << Status::InvalidParam;
    QTest::newRow("empty transfers") << 0 << 0x81 << 0 << 4 << Status::InvalidParam;
}

void tst_libusbbackend::openInRing_refusesWhatIsNotBulkIn()
{
    QFETCH(int, setting);
    QFETCH(int, endpoint);
    QFETCH(int, length);
    QFETCH(int, depth);
    QFETCH(Status, status);
    EmulatedUsbDevice board(boardDescription());
    usb::LibusbBackend backend;
    auto device = backend.open(0);
    // The setting is selected first because the endpoint is looked up in that setting's list.
    QCOMPARE(device->selectAlternateSetting(setting), Status::Ok);
    Status result = Status::Other;
    auto ring = device->openInRing(quint8(endpoint), length, depth, &result);
    QCOMPARE(result, status);
    // A ring exists exactly when the status is Ok.
    QCOMPARE(bool(ring), status == Status::Ok);
    if (ring) {
        QCOMPARE(ring->depth(), depth);
        QCOMPARE(ring->transferLength(), length);
        QCOMPARE(int(ring->endpoint()), endpoint);
    }
}

void tst_libusbbackend::ring_keepsTransfersQueued_andDeliversInOrder()
{
    constexpr int Length = 16384;
    constexpr int Depth = 4;
    constexpr int Transfers = 40;
    EmulatedUsbDevice board(boardDescription());
    qint64 produced = 0;
    // Each answer continues the counter pattern from the running total in produced, which grows by
    // maxLength. The check therefore sees one unbroken stream only if transfers are delivered in
    // the order they were queued.
    board.setInSource([&produced](quint8 endpoint, int maxLength) {
        if (endpoint != 0x81)
            return QByteArray();
        QByteArray data(maxLength, '\0');
        usb::sim::fillCounterPattern(reinterpret_cast<unsigned char *>(data.data()), produced,
                                     maxLength);
        produced += maxLength;
        return data;
    });
    usb::LibusbBackend backend;
    auto device = backend.open(0);
    QCOMPARE(device->selectAlternateSetting(0), Status::Ok);
    auto ring = device->openInRing(0x81, Length, Depth);
    QVERIFY(ring);
    for (int slot = 0; slot < Depth; ++slot)
        QCOMPARE(ring->submit(slot), Status::Ok);
    QCOMPARE(ring->submittedCount(), Depth);
    // All four slots are in flight, so submitting slot 0 again is Busy.
    QCOMPARE(ring->submit(0), Status::Busy);

    usb::sim::CounterPatternCheck check;
    for (int i = 0; i < Transfers; ++i) {
        // Slots are waited in turn, 0, 1, 2, 3, 0 and so on, and each is resubmitted at once, so
        // four transfers stay queued throughout.
        const int slot = i % Depth;
        const auto result = ring->wait(slot, 5000);
        QCOMPARE(result.status, Status::Ok);
        QCOMPARE(result.transferred, Length);
        QVERIFY(!ring->isSubmitted(slot));
        QVERIFY2(check.feed(ring->buffer(slot), result.transferred), qPrintable(check.error()));
        QCOMPARE(ring->submit(slot), Status::Ok);
    }
    // 40 transfers of 16384 bytes give 655360 bytes checked.
    QCOMPARE(check.bytesChecked(), qint64(Transfers) * Length);
    // 44 submissions in all: the first 4 plus the 40 resubmits.
    QCOMPARE(board.submittedTransfers(), Transfers + Depth);
    // The four still in flight are cancelled and drained before the ring goes.
    ring->cancelAll();
    QVERIFY(ring->drain(5000));
    QCOMPARE(ring->submittedCount(), 0);
}

void tst_libusbbackend::ring_cancel_endsTransfersInFlight()
{
    EmulatedUsbDevice board(boardDescription());
    usb::LibusbBackend backend;
    auto device = backend.open(0);
    auto ring = device->openInRing(0x81, 16384, 4);
    QVERIFY(ring);
    for (int slot = 0; slot < 4; ++slot)
        QCOMPARE(ring->submit(slot), Status::Ok);
    // Nothing to read: the wait runs out and the transfer stays in flight.
    QCOMPARE(ring->wait(0, 50).status, Status::Timeout);
    // After the time-out, slot 0 is still submitted, and the board still holds all four transfers.
    QVERIFY(ring->isSubmitted(0));
    QCOMPARE(board.transfersInFlight(), 4);

    ring->cancelAll();
    for (int slot = 0; slot < 4; ++slot)
        QCOMPARE(ring->wait(slot, 5000).status, Status::Cancelled);
    QCOMPARE(board.cancelledTransfers(), 4);
    QCOMPARE(board.transfersInFlight(), 0);
    // Slot 0 has already been waited for, so waiting on it again is InvalidParam.
    QCOMPARE(ring->wait(0, 0).status, Status::InvalidParam);
    // The ring goes on after a cancel.
    board.pushIn(0x81, QByteArray(100, 'x'));
    // Slot 2 was reaped above and can be submitted again. It gets a short read of 100 of its 16384
    // bytes.
    QCOMPARE(ring->submit(2), Status::Ok);
    const auto shortRead = ring->wait(2, 5000);
    QCOMPARE(shortRead.status, Status::Ok);
    QCOMPARE(shortRead.transferred, 100);
}

void tst_libusbbackend::ring_stall_andUnplug_endTransfers()
{
    EmulatedUsbDevice board(boardDescription());
    usb::LibusbBackend backend;
    auto device = backend.open(0);
    auto ring = device->openInRing(0x81, 16384, 3);
    QVERIFY(ring);
    // A halted endpoint ends the transfer with Stall. Clearing the halt lets the next submissions
    // through.
    board.setHalted(0x81, true);
    QCOMPARE(ring->submit(0), Status::Ok);
    QCOMPARE(ring->wait(0, 5000).status, Status::Stall);
    board.setHalted(0x81, false);

    QCOMPARE(ring->submit(0), Status::Ok);
    QCOMPARE(ring->submit(1), Status::Ok);
    board.unplug();
    // Unplugging ends both transfers in flight with NoDevice. A new submit fails the same way and
    // does not mark its slot submitted.
    QCOMPARE(ring->wait(0, 5000).status, Status::NoDevice);
    QCOMPARE(ring->wait(1, 5000).status, Status::NoDevice);
    QCOMPARE(ring->submit(2), Status::NoDevice);
    QVERIFY(!ring->isSubmitted(2));
    unsigned char byte = 0;
    QCOMPARE(device->controlTransfer({0xC0, 0xB5, 0, 0}, &byte, 1, 1000).status,
             Status::NoDevice);
}

void tst_libusbbackend::ring_destroyedWithTransfersInFlight_cancelsThemFirst()
{
    EmulatedUsbDevice board(boardDescription());
    usb::LibusbBackend backend;
    auto device = backend.open(0);
    auto ring = device->openInRing(0x81, 65536, 4);
    for (int slot = 0; slot < 4; ++slot)
        QCOMPARE(ring->submit(slot), Status::Ok);
    // The ring may outlive its device object; the handle stays open until the ring is gone.
    device.reset();
    // The claim is still held after the device object is gone.
    QVERIFY(board.isClaimed());
    ring.reset();
    // Resetting the ring cancels its four transfers and then releases the claim.
    QCOMPARE(board.cancelledTransfers(), 4);
    QCOMPARE(board.transfersInFlight(), 0);
    QVERIFY(!board.isClaimed());
}

void tst_libusbbackend::emulatedAdapter_bulkOutAnsweredOnBulkIn()
{
    // An adapter that answers each packet sent to its OUT endpoint on its IN endpoint, as
    // the Atmel-based adapter does; reached here with libusb's own synchronous calls.
    const EmulatedUsbDescription d = fakes::atmelAdapterDescription(2, nextDeviceNumber++);
    EmulatedUsbDevice adapter(d);
    // The list is shared so both handlers see it. The sink records "re:" plus each packet sent to
    // 0x02. The source hands out the oldest entry, cut to maxLength, or an empty array when none
    // is waiting.
    auto replies = std::make_shared<QByteArrayList>();
    adapter.setOutSink([replies](quint8 endpoint, const QByteArray &data) {
        if (endpoint == 0x02)
            replies->append("re:" + data);
    });
    adapter.setInSource([replies](quint8 endpoint, int maxLength) {
        if (endpoint != 0x81 || replies->isEmpty())
            return QByteArray();
        return replies->takeFirst().left(maxLength);
    });

    libusb_context *context = nullptr;
    QCOMPARE(libusb_init(&context), 0);
    libusb_device_handle *handle =
        libusb_open_device_with_vid_pid(context, d.vendorId, d.productId);
    QVERIFY(handle);
    QCOMPARE(libusb_claim_interface(handle, 0), 0);
    unsigned char packet[] = {0x15, 0x02, 0x03, 0x5A};
    int moved = 0;
    QCOMPARE(libusb_bulk_transfer(handle, 0x02, packet, sizeof packet, &moved, 1000), 0);
    QCOMPARE(moved, 4);
    unsigned char reply[512];
    QCOMPARE(libusb_bulk_transfer(handle, 0x81, reply, sizeof reply, &moved, 1000), 0);
    // 72 65 3a are the bytes of "re:", followed by the four packet bytes.
    QCOMPARE(hex(QByteArray(reinterpret_cast<char *>(reply), moved)),
             QByteArray("72 65 3a 15 02 03 5a"));
    // Nothing more to say: the next read times out.
    QCOMPARE(libusb_bulk_transfer(handle, 0x81, reply, sizeof reply, &moved, 50),
             int(LIBUSB_ERROR_TIMEOUT));
    // The timed-out read's transfer was taken back by cancelling it, and the board counted that as
    // one cancel.
    QCOMPARE(adapter.cancelledTransfers(), 1);
    libusb_release_interface(handle, 0);
    libusb_close(handle);
    libusb_exit(context);
}

void tst_libusbbackend::bulkTransfer_throughTheLayer_claimTimeoutAndRefusals()
{
    EmulatedUsbDescription d = fakes::atmelAdapterDescription(2, nextDeviceNumber++);
    d.kernelDriver = QStringLiteral("usbtest");
    // The added interrupt IN endpoint 0x83 lets the NotSupported refusal below be shown. The
    // kernel driver shows that claimInterface detaches it.
    d.alternateSettings[0].append(EmulatedEndpoint{0x83, 0x03, 64, 4, -1});
    EmulatedUsbDevice adapter(d);
    auto sent = std::make_shared<QByteArrayList>();
    adapter.setOutSink([sent](quint8 endpoint, const QByteArray &data) {
        if (endpoint == 0x02)
            sent->append(data);
    });
    usb::LibusbBackend backend;
    Status status = Status::Other;
    QCOMPARE(backend.listDevices(&status).size(), 1);
    QCOMPARE(status, Status::Ok);
    auto device = backend.open(0);
    QVERIFY(device);

    QCOMPARE(device->claimInterface(), Status::Ok);
    QVERIFY(adapter.isClaimed());
    QCOMPARE(adapter.kernelDriverDetaches(), 1);

    unsigned char packet[] = {0x15, 0x02, 0x83, 0xFF};
    const auto out = device->bulkTransfer(0x02, packet, sizeof packet, 1000);
    QCOMPARE(out.status, Status::Ok);
    QCOMPARE(out.transferred, 4);
    // The sink saw exactly the one packet, byte for byte.
    QCOMPARE(*sent, QByteArrayList{QByteArray::fromHex("150283ff")});

    // The answer is queued on 0x81 before the read asks for it.
    adapter.pushIn(0x81, QByteArray::fromHex("00028342"));
    unsigned char reply[16];
    const auto in = device->bulkTransfer(0x81, reply, sizeof reply, 1000);
    QCOMPARE(in.status, Status::Ok);
    QCOMPARE(hex(QByteArray(reinterpret_cast<char *>(reply), in.transferred)),
             QByteArray("00 02 83 42"));

    // Nothing to read: the transfer ends at its time-out and is taken back from the device.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(device->bulkTransfer(0x81, reply, sizeof reply, 100).status, Status::Timeout);
    // At least 80 ms must pass for a 100 ms time-out.
    QVERIFY(timer.elapsed() >= 80);
    QCOMPARE(adapter.cancelledTransfers(), 1);
    QCOMPARE(adapter.transfersInFlight(), 0);

    // 0x82 is answered NotFound, interrupt endpoint 0x83 NotSupported, and a time-out of 0
    // InvalidParam.
    QCOMPARE(device->bulkTransfer(0x82, reply, 4, 100).status, Status::NotFound);
    QCOMPARE(device->bulkTransfer(0x83, reply, 4, 100).status, Status::NotSupported);
    QCOMPARE(device->bulkTransfer(0x02, packet, 4, 0).status, Status::InvalidParam);

    adapter.unplug();
    // After the unplug, a bulk transfer fails with NoDevice.
    QCOMPARE(device->bulkTransfer(0x02, packet, sizeof packet, 1000).status, Status::NoDevice);
    device.reset();
}

void tst_libusbbackend::statusText_namesEveryFailure()
{
    const Status all[] = {Status::Timeout,      Status::Stall,   Status::NoDevice,
                          Status::NotFound,     Status::Access,  Status::Busy,
                          Status::Overflow,     Status::InvalidParam, Status::NotSupported,
                          Status::Io,           Status::Cancelled, Status::Other};
    QSet<QString> texts;
    for (auto status : all)
        texts.insert(usb::statusText(status));
    // Twelve statuses go in, and twelve distinct texts must come out, so no two failures share a
    // text.
    QCOMPARE(texts.size(), int(std::size(all)));
}

QTEST_GUILESS_MAIN(tst_libusbbackend)
#include "tst_libusbbackend.moc"
