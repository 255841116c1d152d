// The simulated board behind the USB layer's interface: what the adapter tests rely on.
#include "simboard.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <thread>

using usb::ControlRequest;
using usb::Status;
using usb::sim::Backend;

// Each private slot is a Qt Test case, run in declaration order; a slot with a _data twin runs
// once per row that twin adds.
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
    void board_describesEndpointsSpeedAndVersion();
    void streamRequests_answeredByBoard_stalledByOthers_data();
    void streamRequests_answeredByBoard_stalledByOthers();
    void openInRing_refusesWhatIsNotBulkIn_data();
    void openInRing_refusesWhatIsNotBulkIn();
    void ring_waitsForStart_thenDeliversCounterPatternInOrder();
    void ring_atSetRate_deliversNoFasterThanTheRate();
    void streamGate_holdsTheStreamUntilOpen_orForItsHoldAtMost();
    void ring_cancelAndMisuse();
    void ring_refusedSubmit_andStreamWithoutPattern();
    void toneStream_peaksInItsChannelOnly_andRepeatsInStepWithTheStream();
    void failStreamAfter_endsStream_data();
    void failStreamAfter_endsStream();
    void unplug_wakesWaitingRing();
    void counterPatternCheck_findsLossDuplicationAndReordering_data();
    void counterPatternCheck_findsLossDuplicationAndReordering();
};

// Registers usb::Status with the meta-type system so QTest::addColumn<Status> and QFETCH can carry
// it in data rows.
Q_DECLARE_METATYPE(usb::Status)

namespace {

// Opens the board at `index` with setting 0 selected and its stream started.
std::unique_ptr<usb::Device> openStreaming(Backend &sim, int index = 0)
{
    // Any failure on the way (open, selecting setting 0, or the start request) yields nullptr, so
    // callers that dereference the result depend on all three steps succeeding.
    auto device = sim.open(index);
    if (!device || device->selectAlternateSetting(0) != Status::Ok)
        return nullptr;
    // The start request is a vendor IN transfer, so it needs a reply buffer; the tests elsewhere
    // expect it to answer with four bytes.
    unsigned char reply[4];
    if (!device->controlTransfer(ControlRequest::vendorIn(Backend::StreamStart, 0, 0), reply,
                                 4, 100)
             .ok())
        return nullptr;
    return device;
}

} // namespace

void tst_usbsim::listing_givesIdsAndLowerCaseIdentityInPath()
{
    // The board is added first, so it is index 0 in the listing and the other device is index 1.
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
    // The identity text pads each ID to four lower-case hex digits, so 0x00F3 becomes "00f3", not
    // "f3".
    QCOMPARE(usb::identityText(0x1209, 0x00F3), QString("vid_1209&pid_00f3"));
}

void tst_usbsim::open_byIndexOfListing_andOutOfRangeFails()
{
    Backend sim;
    sim.addOtherDevice(0x1111, 0x2222);
    sim.addBoard();
    Status status = Status::Other;
    // Indexes follow the listing, which keeps the order of adding: index 1 is the board because
    // the other device was added first.
    auto device = sim.open(1, &status);
    QVERIFY(device);
    QCOMPARE(status, Status::Ok);
    QCOMPARE(device->info().productId, quint16(0xF010));
    QVERIFY(sim.isOpen(1));
    QVERIFY(!sim.isOpen(0));
    // Destroying the handle closes it, which the simulator sees through isOpen.
    device.reset();
    QVERIFY(!sim.isOpen(1));

    // With two devices, index 2 is one past the end and -1 is below it; both report NotFound
    // through the optional status pointer.
    QVERIFY(!sim.open(2, &status));
    QCOMPARE(status, Status::NotFound);
    QVERIFY(!sim.open(-1, &status));
    QCOMPARE(status, Status::NotFound);

    // An injected open failure for index 1 hands back the given status in place of a handle.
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
    // The simulator's own view gives -1 while no setting has been selected on this device.
    QCOMPARE(sim.currentAlternateSetting(0), -1);
    QVERIFY(sim.kernelDriverBound(0));
    QCOMPARE(device->selectAlternateSetting(2), Status::Ok);
    QVERIFY(sim.isClaimed(0));
    QVERIFY(!sim.kernelDriverBound(0));
    QCOMPARE(sim.currentAlternateSetting(0), 2);
    // Settings are counted from 0, so with three settings index 3 is out of range, and the refused
    // selection leaves setting 2 in place.
    QCOMPARE(device->selectAlternateSetting(3), Status::NotFound);
    QCOMPARE(sim.currentAlternateSetting(0), 2);

    // A second handle cannot claim the interface the first one holds.
    auto second = sim.open(0);
    QCOMPARE(second->selectAlternateSetting(0), Status::Busy);
    second.reset();

    // Closing the last handle releases the claim and binds the kernel driver again, undoing what
    // the selection did.
    device.reset();
    QVERIFY(!sim.isClaimed(0));
    QVERIFY(sim.kernelDriverBound(0));
}

void tst_usbsim::spiWrite_andRead_reachRegisterFile_data()
{
    QTest::addColumn<int>("writeLength");
    QTest::addColumn<QByteArray>("sentHex");
    // With a one-byte write the data byte is the value and the register 0x2A travels in wIndex.
    QTest::newRow("one data byte, register in wIndex") << 1 << QByteArray("5c");
    // With sixteen bytes, byte 0 is the value and byte 1 the register 0x2A; wIndex is set to 1 and
    // the remaining fourteen bytes are zero.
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
    // Picks wIndex per layout: 0x2A for the one-byte write, 1 for the sixteen-byte write.
    const quint16 index = writeLength == 1 ? 0x2A : 1;
    auto written = device->controlTransfer(ControlRequest::vendorOut(0xB3, 0, index),
                                           reinterpret_cast<unsigned char *>(out.data()),
                                           out.size(), 1000);
    QVERIFY(written.ok());
    QCOMPARE(written.transferred, writeLength);
    // Both layouts must store 0x5C in register 0x2A of the board's register file.
    QCOMPARE(sim.chip(0)->reg(0x2A), quint8(0x5C));

    // Bit 7 of wIndex marks a read in one layout and is ignored by the register file.
    unsigned char in[16];
    // Prefilling with 0xEE makes a byte left unwritten by the read show up in the comparison.
    std::memset(in, 0xEE, sizeof in);
    // wIndex 0xAA is 0x80 | 0x2A: with bit 7 cleared it names the register written above.
    auto read = device->controlTransfer(ControlRequest::vendorIn(0xB5, 0xFF, 0xAA), in,
                                        writeLength, 1000);
    QVERIFY(read.ok());
    QCOMPARE(read.transferred, writeLength);
    QCOMPARE(in[0], (unsigned char)0x5C);

    // The request log keeps each control transfer with its setup packet and data: the OUT data
    // sent, or for IN the reply received.
    const auto log = sim.requests();
    QCOMPARE(log.size(), 2);
    // 0x40 and 0xC0 are the standard bmRequestType values for vendor OUT and vendor IN to the
    // device.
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
    // An unknown request code stalls, as does any request sent to a device that is not the board.
    QCOMPARE(board->controlTransfer(ControlRequest::vendorOut(0x99, 0, 0), &byte, 1, 100).status,
             Status::Stall);
    // Write request sent in the read direction.
    QCOMPARE(board->controlTransfer(ControlRequest::vendorIn(0xB3, 0, 1), &byte, 1, 100).status,
             Status::Stall);
    // A one-byte write whose wIndex has bit 7 set is expected to stall as well.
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
    // Requests are counted from 1, so this makes the second control transfer on the backend fail
    // with Timeout.
    sim.failRequest(2, Status::Timeout);
    unsigned char byte = 7;
    auto request = ControlRequest::vendorOut(0xB3, 0, 1);
    QVERIFY(device->controlTransfer(request, &byte, 1, 100).ok());
    QCOMPARE(device->controlTransfer(request, &byte, 1, 100).status, Status::Timeout);
    // The injected failure hits a single request; the third transfer succeeds again.
    QVERIFY(device->controlTransfer(request, &byte, 1, 100).ok());
    QCOMPARE(sim.requests().size(), 3);
    // The failed request still enters the log, at position 1, with its injected result.
    QCOMPARE(sim.requests()[1].result.status, Status::Timeout);
}

void tst_usbsim::truncatedReply_leavesBufferUntouched()
{
    Backend sim;
    sim.addBoard();
    // Register 5 gets 0x42 so that a reply, had it not been cut, would change the 0xA7 in the
    // buffer.
    sim.chip(0)->setReg(5, 0x42);
    auto device = sim.open(0);
    // Cuts the reply of the first request to zero bytes: the transfer reports success with nothing
    // transferred.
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
    // Unplugging removes the device from the listing, so later indexes shift down by one.
    sim.unplug(0);
    QCOMPARE(sim.listDevices().size(), 1);
    unsigned char byte = 0;
    QCOMPARE(device->controlTransfer(ControlRequest::vendorIn(0xB5, 0, 1), &byte, 1, 100).status,
             Status::NoDevice);
    QCOMPARE(device->selectAlternateSetting(0), Status::NoDevice);
    // An open handle to an unplugged device reports -1 for its setting count, as it does for an
    // unplugged device in general here.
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
    // setBackend returns the backend it replaced; restoring it afterwards keeps the other tests
    // off this simulator.
    auto previous = usb::setBackend(sim);
    QCOMPARE(usb::backend().get(), sim.get());
    QCOMPARE(usb::backend()->listDevices().size(), 1);
    usb::setBackend(previous);
    QVERIFY(usb::backend().get() != sim.get());
}

void tst_usbsim::board_describesEndpointsSpeedAndVersion()
{
    Backend sim;
    sim.addBoard();
    const auto info = sim.listDevices().at(0);
    // 0x0300 is the BCD encoding of USB 3.0, in line with the SuperSpeed value checked next.
    QCOMPARE(info.usbVersion, quint16(0x0300));
    QCOMPARE(info.speed, usb::Speed::Super);
    auto device = sim.open(0);
    QCOMPARE(device->currentAlternateSetting(), 0);
    // Every one of settings 0 through 3 describes the same two endpoints.
    for (int setting = 0; setting < 4; ++setting) {
        const auto endpoints = device->endpoints(setting);
        QCOMPARE(endpoints.size(), 2);
        // 0x81 has bit 7 set, making it IN endpoint 1; 0x01 is OUT endpoint 1.
        QCOMPARE(int(endpoints[0].address), 0x81);
        QVERIFY(endpoints[0].isIn());
        QCOMPARE(endpoints[0].type(), usb::EndpointType::Bulk);
        QCOMPARE(endpoints[0].maxPacketSize, 1024);
        QCOMPARE(endpoints[0].maxBurst, 15);
        QCOMPARE(int(endpoints[1].address), 0x01);
        QVERIFY(!endpoints[1].isIn());
    }
    // Asking for a setting past the last one yields an empty endpoint list rather than an error.
    QVERIFY(device->endpoints(4).isEmpty());
    QCOMPARE(device->selectAlternateSetting(3), Status::Ok);
    QCOMPARE(device->currentAlternateSetting(), 3);
}

void tst_usbsim::streamRequests_answeredByBoard_stalledByOthers_data()
{
    QTest::addColumn<bool>("board");
    QTest::addColumn<int>("requestType");
    QTest::addColumn<int>("request");
    QTest::addColumn<Status>("status");
    QTest::addColumn<bool>("streaming");
    // Each row gives the target, bmRequestType, request code, expected status and whether the
    // stream runs afterwards.
    QTest::newRow("start") << true << 0xC0 << 0x30 << Status::Ok << true;
    QTest::newRow("stop") << true << 0xC0 << 0x31 << Status::Ok << false;
    QTest::newRow("reset") << true << 0xC0 << 0x32 << Status::Ok << false;
    // 0x40 is vendor OUT, the wrong direction for the start request, so it stalls and nothing
    // starts.
    QTest::newRow("start in the wrong direction") << true << 0x40 << 0x30 << Status::Stall
                                                  << false;
    QTest::newRow("start to a device that does not stream")
        << false << 0xC0 << 0x30 << Status::Stall << false;
}

void tst_usbsim::streamRequests_answeredByBoard_stalledByOthers()
{
    QFETCH(bool, board);
    QFETCH(int, requestType);
    QFETCH(int, request);
    QFETCH(Status, status);
    QFETCH(bool, streaming);
    Backend sim;
    // Non-board devices are added with the board's vendor ID, so the stall depends on the kind of
    // device rather than its vendor.
    board ? sim.addBoard() : sim.addOtherDevice(0x1209, 0x0001);
    auto device = sim.open(0);
    // Prefilled with 0xEE, so a successful reply must overwrite all four bytes with zero.
    unsigned char reply[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The brace list fills the setup packet as bmRequestType, bRequest, wValue, wIndex.
    const auto result = device->controlTransfer(
        {quint8(requestType), quint8(request), 0, 0}, reply, 4, 100);
    QCOMPARE(result.status, status);
    if (result.ok()) {
        QCOMPARE(result.transferred, 4);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(reply), 4).toHex(' '),
                 QByteArray("00 00 00 00"));
    }
    QCOMPARE(sim.streamStats(0).streaming, streaming);
    // Stalled requests are logged too, so each row leaves exactly one entry.
    QCOMPARE(sim.requests().size(), 1);
}

void tst_usbsim::openInRing_refusesWhatIsNotBulkIn_data()
{
    QTest::addColumn<int>("endpoint");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("depth");
    QTest::addColumn<Status>("status");
    // Rows give endpoint address, transfer length, ring depth and the status openInRing should
    // report.
    QTest::newRow("bulk IN") << 0x81 << 131072 << 4 << Status::Ok;
    QTest::newRow("bulk OUT") << 0x01 << 131072 << 4 << Status::NotSupported;
    QTest::newRow("missing") << 0x82 << 131072 << 4 << Status::NotFound;
    QTest::newRow("no depth") << 0x81 << 131072 << 0 << Status::InvalidParam;
    // (64 << 20) + 1 is 67,108,865 bytes, one byte past 64 MiB, and is refused; 131072 is
    // accepted.
    QTest::newRow("too long") << 0x81 << (64 << 20) + 1 << 4 << Status::InvalidParam;
}

void tst_usbsim::openInRing_refusesWhatIsNotBulkIn()
{
    QFETCH(int, endpoint);
    QFETCH(int, length);
    QFETCH(int, depth);
    QFETCH(Status, status);
    Backend sim;
    sim.addBoard();
    auto device = sim.open(0);
    Status result = Status::Other;
    // The status comes back through the pointer, and a null ring accompanies every refusal.
    auto ring = device->openInRing(quint8(endpoint), length, depth, &result);
    QCOMPARE(result, status);
    QCOMPARE(bool(ring), status == Status::Ok);
    // Opening a ring claims the interface, as a selection does.
    QCOMPARE(sim.isClaimed(0), status == Status::Ok);
}

void tst_usbsim::ring_waitsForStart_thenDeliversCounterPatternInOrder()
{
    constexpr int Length = 4096;
    Backend sim;
    sim.addBoard();
    auto device = sim.open(0);
    // A ring of depth 3 has slots 0 to 2, each with its own Length-byte buffer.
    auto ring = device->openInRing(0x81, Length, 3);
    QVERIFY(ring);
    for (int slot = 0; slot < 3; ++slot) {
        // Filling with 0xEF before submitting is what firstFill reports below, showing the buffer
        // state the simulator saw at submission.
        std::memset(ring->buffer(slot), 0xEF, Length);
        QCOMPARE(ring->submit(slot), Status::Ok);
    }
    // Before the start request the board sends nothing, so a wait on a submitted slot times out
    // and leaves it submitted.
    QCOMPARE(ring->wait(0, 20).status, Status::Timeout);
    QVERIFY(ring->isSubmitted(0));

    unsigned char reply[4];
    QVERIFY(device->controlTransfer(ControlRequest::vendorIn(Backend::StreamStart, 0, 0), reply,
                                    4, 100)
                .ok());
    usb::sim::CounterPatternCheck check;
    for (int i = 0; i < 30; ++i) {
        // Slots are waited on and resubmitted in turn (0, 1, 2, 0, ...), so the check sees the
        // buffers in stream order.
        const auto result = ring->wait(i % 3, 1000);
        QCOMPARE(result.status, Status::Ok);
        QCOMPARE(result.transferred, Length);
        QVERIFY2(check.feed(ring->buffer(i % 3), Length), qPrintable(check.error()));
        QCOMPARE(ring->submit(i % 3), Status::Ok);
    }
    // Data that is ready fills every transfer in flight, not only the one waited for.
    const auto stats = sim.streamStats(0);
    QVERIFY(stats.delivered >= 30);
    QCOMPARE(stats.bytes, qint64(stats.delivered) * Length);
    // 33 is the three first submissions plus one resubmission in each of the 30 rounds.
    QCOMPARE(stats.submitted, 33);
    // The ring depth caps the number of transfers in flight, so the peak is 3.
    QCOMPARE(stats.maxInFlight, 3);
    QCOMPARE(stats.misuse, 0);
    QCOMPARE(stats.firstLengths, QVector<int>({Length, Length, Length}));
    QCOMPARE(stats.firstFill, QVector<int>({0xEF, 0xEF, 0xEF}));

    // A reset stops the stream and starts the pattern over.
    ring->cancelAll();
    // Draining with a zero time-out reaps the cancelled transfers so the slots can be submitted
    // again.
    QVERIFY(ring->drain(0));
    QVERIFY(device->controlTransfer(ControlRequest::vendorIn(Backend::StreamReset, 0, 0), reply,
                                    4, 100)
                .ok());
    QCOMPARE(ring->submit(0), Status::Ok);
    QCOMPARE(ring->wait(0, 20).status, Status::Timeout);
    QVERIFY(device->controlTransfer(ControlRequest::vendorIn(Backend::StreamStart, 0, 0), reply,
                                    4, 100)
                .ok());
    QCOMPARE(ring->wait(0, 1000).status, Status::Ok);
    // A fresh check is needed because after the reset the pattern starts again from byte 0.
    usb::sim::CounterPatternCheck again;
    QVERIFY2(again.feed(ring->buffer(0), Length), qPrintable(again.error()));
}

void tst_usbsim::ring_atSetRate_deliversNoFasterThanTheRate()
{
    constexpr int Length = 65536;
    Backend sim;
    sim.addBoard();
    // 10 * 65536 * 4 is 2,621,440 bytes per second; divided by 65,536-byte transfers that is 40
    // per second.
    sim.setStreamRate(0, 10 * Length * 4);  // 40 transfers per second
    // The rate counts from the start request: a reader that comes later finds what the
    // board has sent meanwhile waiting for it, so the clock starts before the request.
    QElapsedTimer timer;
    timer.start();
    auto device = openStreaming(sim);
    auto ring = device->openInRing(0x81, Length, 2);
    QCOMPARE(ring->submit(0), Status::Ok);
    QCOMPARE(ring->submit(1), Status::Ok);
    // Two slots alternate, so eight waits collect eight transfers in stream order.
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(ring->wait(i % 2, 2000).status, Status::Ok);
        QCOMPARE(ring->submit(i % 2), Status::Ok);
    }
    // The eighth transfer at forty per second is due 200 ms after the start.
    QVERIFY2(timer.elapsed() >= 200, qPrintable(QString::number(timer.elapsed())));
}

void tst_usbsim::streamGate_holdsTheStreamUntilOpen_orForItsHoldAtMost()
{
    Backend sim;
    sim.addBoard();
    std::atomic<bool> open{false};
    // The gate is polled through the lambda; a hold of 600000 ms keeps a shut gate closed longer
    // than any wait here.
    sim.setStreamGate(0, [&open] { return open.load(); }, 600000);
    auto device = openStreaming(sim);
    auto ring = device->openInRing(0x81, 1024, 1);
    QCOMPARE(ring->submit(0), Status::Ok);
    // With the gate shut, a 50 ms wait times out and the transfer stays pending.
    QCOMPARE(ring->wait(0, 50).status, Status::Timeout);
    // Opening the gate lets the pending transfer through within the following wait.
    open = true;
    QCOMPARE(ring->wait(0, 10000).status, Status::Ok);

    // Shut for good, the gate lets each transfer go after its hold.
    open = false;
    // Installing a new gate replaces the old one; with a 100 ms hold, two transfers take at least
    // 200 ms in total.
    sim.setStreamGate(0, [&open] { return open.load(); }, 100);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(ring->submit(0), Status::Ok);
        QCOMPARE(ring->wait(0, 10000).status, Status::Ok);
    }
    QVERIFY2(timer.elapsed() >= 200, qPrintable(QString::number(timer.elapsed())));
    // Three transfers of 1024 bytes went through: one under the first gate and two under the
    // second.
    QCOMPARE(sim.streamStats(0).bytes, qint64(3 * 1024));
}

void tst_usbsim::ring_cancelAndMisuse()
{
    Backend sim;
    sim.addBoard();
    auto device = sim.open(0);
    auto ring = device->openInRing(0x81, 1024, 4);
    // Waiting on a slot that was never submitted is refused as InvalidParam and counted as misuse.
    QCOMPARE(ring->wait(0, 0).status, Status::InvalidParam);
    QCOMPARE(ring->submit(0), Status::Ok);
    // Submitting a slot already in flight gives Busy; with the bad wait above, that makes two
    // misuses.
    QCOMPARE(ring->submit(0), Status::Busy);
    QCOMPARE(ring->submit(1), Status::Ok);
    QCOMPARE(sim.streamStats(0).misuse, 2);
    ring->cancelAll();
    // After cancelAll, a wait reports Cancelled and reaps that slot, so only slot 0 still counts
    // as submitted.
    QCOMPARE(ring->wait(1, 0).status, Status::Cancelled);
    QCOMPARE(ring->submittedCount(), 1);
    QVERIFY(ring->drain(0));
    QCOMPARE(ring->submittedCount(), 0);
    const auto stats = sim.streamStats(0);
    QCOMPARE(stats.cancelled, 2);
    QCOMPARE(stats.inFlight, 0);

    // A ring destroyed with transfers in flight cancels them.
    QCOMPARE(ring->submit(2), Status::Ok);
    ring.reset();
    // Destroying the ring cancels slot 2, the third cancellation, and closes the ring.
    QCOMPARE(sim.streamStats(0).cancelled, 3);
    QCOMPARE(sim.streamStats(0).ringsOpen, 0);
}

void tst_usbsim::ring_refusedSubmit_andStreamWithoutPattern()
{
    Backend sim;
    sim.addBoard();
    // With the pattern switched off, delivered transfers leave the buffer contents as they were.
    sim.setStreamPattern(0, false);
    auto device = openStreaming(sim);
    auto ring = device->openInRing(0x81, 64, 3);
    // Refuses the second submission on the board with Io; that is submit(1) here, and the slot
    // stays unsubmitted.
    sim.refuseSubmit(0, 2, Status::Io);
    std::memset(ring->buffer(0), 0xEF, 64);
    QCOMPARE(ring->submit(0), Status::Ok);
    QCOMPARE(ring->submit(1), Status::Io);
    QVERIFY(!ring->isSubmitted(1));
    QCOMPARE(ring->submit(2), Status::Ok);
    QCOMPARE(ring->wait(0, 1000).status, Status::Ok);
    // Delivered and counted, but the buffer is as it was.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(ring->buffer(0)), 64),
             QByteArray(64, char(0xEF)));
    const auto stats = sim.streamStats(0);
    // Only the two accepted submissions count; the refused one does not.
    QCOMPARE(stats.submitted, 2);
    QVERIFY(stats.bytes >= 64);
}

void tst_usbsim::toneStream_peaksInItsChannelOnly_andRepeatsInStepWithTheStream()
{
    constexpr int Cycles = 8192;
    // toneStream(2, Cycles) puts the tone in channel 2 at Cycles cycles per transform; calling it
    // twice must give identical bytes.
    const QByteArray period = usb::sim::toneStream(2, Cycles);
    QCOMPARE(period.size(), usb::sim::kTonePeriod);
    QCOMPARE(usb::sim::toneStream(2, Cycles), period);

    // One bin of the transform of a channel's levels, read from the layout alone.
    // One bin of the transform of a channel's levels over 65536 instants from `start`, read
    // from the layout alone.
    const auto power = [&period](int channel, int bin, int start = 0) {
        // Each byte holds four channels of two bits, channel 0 in the top two bits; the two-bit
        // code picks a level from this table.
        static const int level[4] = {+1, -1, +3, -3};
        std::complex<double> sum;
        for (int i = 0; i < usb::sim::kToneTransform; ++i) {
            // For example, channel 1 shifts by 4 and masks with 3, taking bits 5 and 4 of the
            // byte.
            const int code = (uchar(period[start + i]) >> (6 - 2 * channel)) & 3;
            // This is the discrete Fourier transform term for one bin; std::norm then gives the
            // squared magnitude, the bin's power.
            sum += double(level[code]) * std::polar(1.0, -2.0 * M_PI * double(bin) * i / usb::sim::kToneTransform);
        }
        return std::norm(sum);
    };
    // The noise alone gives a bin some 65536 (the instants times the mean square level); the
    // sine of amplitude 2 about (65536 * 2 / 2)^2.
    for (int channel = 0; channel < 4; ++channel) {
        // A sine of amplitude 2 gives about (65536 * 2 / 2)^2, some 4.3e9, well above the 1e9
        // threshold.
        const double atTone = power(channel, Cycles);
        if (channel == 2)
            QVERIFY2(atTone > 1e9, qPrintable(QString::number(atTone)));
        else
            QVERIFY2(atTone < 1e6, qPrintable(QString::number(atTone)));
        // Bin Cycles / 2 + 7 lies away from the tone, so every channel must stay at noise level
        // there.
        QVERIFY(power(channel, Cycles / 2 + 7) < 1e6);
    }
    // The sine repeats with every transform, the noise does not.
    QVERIFY(power(2, Cycles, 3 * usb::sim::kToneTransform) > 1e9);
    // The second transform's bytes differ from the first, so the noise is not repeated with the
    // sine.
    QVERIFY(period.mid(usb::sim::kToneTransform, usb::sim::kToneTransform) != period.left(usb::sim::kToneTransform));

    // Transfers carry the period in step with the stream, across its end.
    constexpr int Length = usb::sim::kTonePeriod / 2 + 1000;
    Backend sim;
    sim.addBoard();
    sim.setStreamTone(0, 2, Cycles);
    auto device = openStreaming(sim);
    auto ring = device->openInRing(0x81, Length, 1);
    QByteArray received;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(ring->submit(0), Status::Ok);
        QCOMPARE(ring->wait(0, 1000).status, Status::Ok);
        received += QByteArray(reinterpret_cast<const char *>(ring->buffer(0)), Length);
    }
    // The stream continues the period from its start once it runs out, hence comparing against two
    // periods laid end to end.
    QCOMPARE(received, (period + period).left(3 * Length));

    // Back to the counter pattern, from where the stream stands.
    sim.setStreamTone(0, -1, 0);
    QCOMPARE(ring->submit(0), Status::Ok);
    QCOMPARE(ring->wait(0, 1000).status, Status::Ok);
    QByteArray expected(Length, Qt::Uninitialized);
    // The stream has already sent 3 * Length bytes, so the counter pattern resumes at that byte
    // offset rather than at 0.
    usb::sim::fillCounterPattern(reinterpret_cast<unsigned char *>(expected.data()), 3 * Length, Length);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(ring->buffer(0)), Length), expected);
}

void tst_usbsim::failStreamAfter_endsStream_data()
{
    QTest::addColumn<Status>("fault");
    QTest::addColumn<Status>("resubmit");
    QTest::addColumn<Status>("next");    // the transfer after the failed one
    QTest::addColumn<bool>("plugged");
    // Rows give the injected fault, the result of resubmitting after it, the result of the next
    // wait, and whether the device stays listed.
    QTest::newRow("stall halts the endpoint")
        << Status::Stall << Status::Ok << Status::Stall << true;
    QTest::newRow("failed transfer") << Status::Io << Status::Ok << Status::Ok << true;
    // After an unplug the resubmission fails, so the slot is not in flight and the next wait is
    // refused as InvalidParam.
    QTest::newRow("unplug mid-stream")
        << Status::NoDevice << Status::NoDevice << Status::InvalidParam << false;
}

void tst_usbsim::failStreamAfter_endsStream()
{
    QFETCH(Status, fault);
    QFETCH(Status, resubmit);
    QFETCH(Status, next);
    QFETCH(bool, plugged);
    Backend sim;
    sim.addBoard();
    auto device = openStreaming(sim);
    auto ring = device->openInRing(0x81, 1024, 1);
    // The first three transfers on the stream succeed and the fourth ends with the fault.
    sim.failStreamAfter(0, 3, fault);
    QCOMPARE(ring->submit(0), Status::Ok);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(ring->wait(0, 1000).status, Status::Ok);
        QCOMPARE(ring->submit(0), Status::Ok);
    }
    QCOMPARE(ring->wait(0, 1000).status, fault);
    QCOMPARE(ring->submit(0), resubmit);
    QCOMPARE(ring->wait(0, 1000).status, next);
    QCOMPARE(sim.listDevices().size(), plugged ? 1 : 0);
    // Bytes count only successful transfers: the three before the fault, plus one more when the
    // transfer after it succeeds.
    QCOMPARE(sim.streamStats(0).bytes, qint64(next == Status::Ok ? 4 : 3) * 1024);
}

void tst_usbsim::unplug_wakesWaitingRing()
{
    Backend sim;
    sim.addBoard();
    auto device = sim.open(0);
    auto ring = device->openInRing(0x81, 1024, 1);
    QCOMPARE(ring->submit(0), Status::Ok);
    // The thread waits until the simulator reports a transfer being waited on, so the unplug lands
    // during the blocking wait.
    std::thread unplugger([&sim] {
        while (sim.waitingTransferCount() == 0)
            std::this_thread::yield();
        sim.unplug(0);
    });
    // The unplug, not the minute's time-out, ends the wait: that one would say Timeout.
    QCOMPARE(ring->wait(0, 60000).status, Status::NoDevice);
    // Joined before the test returns, since the thread holds a reference to the local backend.
    unplugger.join();
    // After the unplug the ring refuses new submissions with NoDevice.
    QCOMPARE(ring->submit(0), Status::NoDevice);
}

void tst_usbsim::counterPatternCheck_findsLossDuplicationAndReordering_data()
{
    // The pattern stores word n at byte 8n, so byte 1000 carries word 125 (0x7d) and byte 2000
    // word 250 (0xfa).
    QTest::addColumn<QVector<int>>("pieces");  // start offsets of 1000-byte pieces, in order
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::newRow("in order") << QVector<int>{0, 1000, 2000} << true << QString();
    // The second piece lands at stream byte 1000 but starts with word 250 (0xfa) where word 125
    // (0x7d) belongs.
    QTest::newRow("lost piece") << QVector<int>{0, 2000} << false
                                << "stream byte 1000 is 0xfa, expected 0x7d (word 125 of the "
                                   "pattern)";
    // The third piece lands at stream byte 2000 but repeats word 125 (0x7d) instead of word 250
    // (0xfa).
    QTest::newRow("repeated piece") << QVector<int>{0, 1000, 1000} << false
                                    << "stream byte 2000 is 0x7d, expected 0xfa (word 250 of "
                                       "the pattern)";
    // The first piece starts with word 125 (0x7d) at stream byte 0, where word 0 is expected.
    QTest::newRow("swapped pieces") << QVector<int>{1000, 0} << false
                                    << "stream byte 0 is 0x7d, expected 0x00 (word 0 of the "
                                       "pattern)";
}

void tst_usbsim::counterPatternCheck_findsLossDuplicationAndReordering()
{
    QFETCH(QVector<int>, pieces);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    usb::sim::CounterPatternCheck check;
    // Each piece is generated from its start offset and fed in list order; the check tracks its
    // own running stream position.
    for (int start : pieces) {
        unsigned char piece[1000];
        usb::sim::fillCounterPattern(piece, start, sizeof piece);
        check.feed(piece, sizeof piece);
    }
    QCOMPARE(check.ok(), ok);
    QCOMPARE(check.error(), error);

    // Pieces cut anywhere, not only at word boundaries, still add up to the pattern.
    unsigned char whole[64];
    unsigned char parts[64];
    usb::sim::fillCounterPattern(whole, 8, 64);
    // The split at offset 21 is not a multiple of 8, so the cut falls inside word 2.
    usb::sim::fillCounterPattern(parts, 8, 13);
    usb::sim::fillCounterPattern(parts + 13, 21, 51);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(parts), 64).toHex(),
             QByteArray(reinterpret_cast<char *>(whole), 64).toHex());
    // Starting at byte 8 gives word 1 then word 2, each an eight-byte little-endian count.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(whole), 16).toHex(' '),
             QByteArray("01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00"));
}

// Runs the test object with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(tst_usbsim)
#include "tst_usbsim.moc"
