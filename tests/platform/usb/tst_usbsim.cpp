// The simulated board behind the USB layer's interface: what the adapter tests rely on.
#include "simboard.h"

#include <QtTest>

#include <cstring>

using usb::ControlRequest;
using usb::Status;
using usb::sim::Backend;

class tst_usbsim : public QObject
{
    Q_OBJECT

private slots:
    void listing_givesIdsAndLowerCaseIdentityInPath();
    void open_byIndexOfListing_andOutOfRangeFails();
    void alternateSettings_claimDetachesKernelDriver_andCloseRestoresIt();
    void spiWrite_andRead_reachRegisterFile_data();
    void spiWrite_andRead_reachRegisterFile();
    void unknownRequestOrOtherDevice_stalls();
    void injectedFailure_hitsTheNthRequestOnly();
    void truncatedReply_leavesBufferUntouched();
    void unpluggedDevice_leavesListing_andOpenHandleReportsNoDevice();
    void installedBackend_replacesProcessWideOne();
};

void tst_usbsim::listing_givesIdsAndLowerCaseIdentityInPath()
{
    Backend sim;
    sim.addBoard();
    sim.addOtherDevice(0xABCD, 0x00EF);
    const auto devices = sim.listDevices();
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices[0].vendorId, quint16(0x1209));
    QCOMPARE(devices[0].productId, quint16(0xF010));
    QVERIFY(devices[0].path.contains("vid_1209&pid_f010"));
    QVERIFY(devices[1].path.contains("vid_abcd&pid_00ef"));
    QVERIFY(devices[0].path != devices[1].path);
    QCOMPARE(usb::identityText(0x1209, 0x00F3), QString("vid_1209&pid_00f3"));
}

void tst_usbsim::open_byIndexOfListing_andOutOfRangeFails()
{
    Backend sim;
    sim.addOtherDevice(0x1111, 0x2222);
    sim.addBoard();
    Status status = Status::Other;
    auto device = sim.open(1, &status);
    QVERIFY(device);
    QCOMPARE(status, Status::Ok);
    QCOMPARE(device->info().productId, quint16(0xF010));
    QVERIFY(sim.isOpen(1));
    QVERIFY(!sim.isOpen(0));
    device.reset();
    QVERIFY(!sim.isOpen(1));

    QVERIFY(!sim.open(2, &status));
    QCOMPARE(status, Status::NotFound);
    QVERIFY(!sim.open(-1, &status));
    QCOMPARE(status, Status::NotFound);

    sim.failOpen(1, Status::Access);
    QVERIFY(!sim.open(1, &status));
    QCOMPARE(status, Status::Access);
}

void tst_usbsim::alternateSettings_claimDetachesKernelDriver_andCloseRestoresIt()
{
    Backend sim;
    usb::sim::DeviceSpec spec;
    spec.vendorId = 0x1209;
    spec.productId = 0xF010;
    spec.alternateSettings = 3;
    spec.kernelDriverBound = true;
    sim.addDevice(spec);

    auto device = sim.open(0);
    QVERIFY(device);
    QCOMPARE(device->alternateSettingCount(), 3);
    QCOMPARE(sim.currentAlternateSetting(0), -1);
    QVERIFY(sim.kernelDriverBound(0));
    QCOMPARE(device->selectAlternateSetting(2), Status::Ok);
    QVERIFY(sim.isClaimed(0));
    QVERIFY(!sim.kernelDriverBound(0));
    QCOMPARE(sim.currentAlternateSetting(0), 2);
    QCOMPARE(device->selectAlternateSetting(3), Status::NotFound);
    QCOMPARE(sim.currentAlternateSetting(0), 2);

    // A second handle cannot claim the interface the first one holds.
    auto second = sim.open(0);
    QCOMPARE(second->selectAlternateSetting(0), Status::Busy);
    second.reset();

    device.reset();
    QVERIFY(!sim.isClaimed(0));
    QVERIFY(sim.kernelDriverBound(0));
}

void tst_usbsim::spiWrite_andRead_reachRegisterFile_data()
{
    QTest::addColumn<int>("writeLength");
    QTest::addColumn<QByteArray>("sentHex");
    QTest::newRow("one data byte, register in wIndex") << 1 << QByteArray("5c");
    QTest::newRow("sixteen data bytes, register in byte 1")
        << 16 << QByteArray("5c 2a 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

void tst_usbsim::spiWrite_andRead_reachRegisterFile()
{
    QFETCH(int, writeLength);
    QFETCH(QByteArray, sentHex);
    Backend sim;
    sim.addBoard();
    auto device = sim.open(0);

    QByteArray out(writeLength, '\0');
    out[0] = char(0x5C);
    if (writeLength > 1)
        out[1] = char(0x2A);
    const quint16 index = writeLength == 1 ? 0x2A : 1;
    auto written = device->controlTransfer(ControlRequest::vendorOut(0xB3, 0, index),
                                           reinterpret_cast<unsigned char *>(out.data()),
                                           out.size(), 1000);
    QVERIFY(written.ok());
    QCOMPARE(written.transferred, writeLength);
    QCOMPARE(sim.chip(0)->reg(0x2A), quint8(0x5C));

    // Bit 7 of wIndex marks a read in one layout and is ignored by the register file.
    unsigned char in[16];
    std::memset(in, 0xEE, sizeof in);
    auto read = device->controlTransfer(ControlRequest::vendorIn(0xB5, 0xFF, 0xAA), in,
                                        writeLength, 1000);
    QVERIFY(read.ok());
    QCOMPARE(read.transferred, writeLength);
    QCOMPARE(in[0], (unsigned char)0x5C);

    const auto log = sim.requests();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[0].request.requestType, quint8(0x40));
    QCOMPARE(log[0].data.toHex(' '), sentHex);
    QCOMPARE(log[1].request.requestType, quint8(0xC0));
    QCOMPARE(log[1].request.value, quint16(0xFF));
    QCOMPARE(log[1].data.at(0), char(0x5C));
}

void tst_usbsim::unknownRequestOrOtherDevice_stalls()
{
    Backend sim;
    sim.addBoard();
    sim.addOtherDevice(0x1111, 0x2222);
    auto board = sim.open(0);
    auto other = sim.open(1);
    unsigned char byte = 0x11;
    QCOMPARE(board->controlTransfer(ControlRequest::vendorOut(0x99, 0, 0), &byte, 1, 100).status,
             Status::Stall);
    // Write request sent in the read direction.
    QCOMPARE(board->controlTransfer(ControlRequest::vendorIn(0xB3, 0, 1), &byte, 1, 100).status,
             Status::Stall);
    QCOMPARE(board->controlTransfer(ControlRequest::vendorOut(0xB3, 0, 0x80), &byte, 1, 100)
                 .status,
             Status::Stall);
    QCOMPARE(other->controlTransfer(ControlRequest::vendorIn(0xB5, 0, 1), &byte, 1, 100).status,
             Status::Stall);
}

void tst_usbsim::injectedFailure_hitsTheNthRequestOnly()
{
    Backend sim;
    sim.addBoard();
    auto device = sim.open(0);
    sim.failRequest(2, Status::Timeout);
    unsigned char byte = 7;
    auto request = ControlRequest::vendorOut(0xB3, 0, 1);
    QVERIFY(device->controlTransfer(request, &byte, 1, 100).ok());
    QCOMPARE(device->controlTransfer(request, &byte, 1, 100).status, Status::Timeout);
    QVERIFY(device->controlTransfer(request, &byte, 1, 100).ok());
    QCOMPARE(sim.requests().size(), 3);
    QCOMPARE(sim.requests()[1].result.status, Status::Timeout);
}

void tst_usbsim::truncatedReply_leavesBufferUntouched()
{
    Backend sim;
    sim.addBoard();
    sim.chip(0)->setReg(5, 0x42);
    auto device = sim.open(0);
    sim.truncateReply(1, 0);
    unsigned char byte = 0xA7;
    auto result = device->controlTransfer(ControlRequest::vendorIn(0xB5, 0, 5), &byte, 1, 100);
    QVERIFY(result.ok());
    QCOMPARE(result.transferred, 0);
    QCOMPARE(byte, (unsigned char)0xA7);
}

void tst_usbsim::unpluggedDevice_leavesListing_andOpenHandleReportsNoDevice()
{
    Backend sim;
    sim.addBoard();
    sim.addBoard();
    auto device = sim.open(0);
    sim.unplug(0);
    QCOMPARE(sim.listDevices().size(), 1);
    unsigned char byte = 0;
    QCOMPARE(device->controlTransfer(ControlRequest::vendorIn(0xB5, 0, 1), &byte, 1, 100).status,
             Status::NoDevice);
    QCOMPARE(device->selectAlternateSetting(0), Status::NoDevice);
    QCOMPARE(device->alternateSettingCount(), -1);
    // Index 0 now names the board that is still there.
    auto remaining = sim.open(0);
    QVERIFY(remaining);
    QCOMPARE(remaining->info().path, sim.listDevices().at(0).path);
    QVERIFY(remaining->info().path != device->info().path);
}

void tst_usbsim::installedBackend_replacesProcessWideOne()
{
    auto sim = std::make_shared<Backend>();
    sim->addBoard();
    auto previous = usb::setBackend(sim);
    QCOMPARE(usb::backend().get(), sim.get());
    QCOMPARE(usb::backend()->listDevices().size(), 1);
    usb::setBackend(previous);
    QVERIFY(usb::backend().get() != sim.get());
}

QTEST_GUILESS_MAIN(tst_usbsim)
#include "tst_usbsim.moc"
