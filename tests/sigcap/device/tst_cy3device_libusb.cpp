// The board device over the real libusb code, against the board emulated under umockdev:
// its SuperSpeed endpoints with their companions, the vendor requests on the wire, a short
// stream of queued bulk transfers, the cancel on stop and the unplug mid-stream.
#include "cy3device.h"
#include "emulatedusb.h"
#include "libusbbackend.h"
#include "messagelog.h"
#include "simboard.h"

#include <QSignalSpy>
#include <QtTest>

#include <mutex>

using fakes::ControlReply;
using fakes::EmulatedEndpoint;
using fakes::EmulatedUsbDescription;
using fakes::EmulatedUsbDevice;
using fakes::SetupPacket;

namespace {

// Bytes per bulk transfer as the stream test counts them: delivered totals must be whole multiples
// of this.
constexpr int Transfer = 131072;

// The board's firmware as far as the device uses it: the chip's registers over SPI and the
// sample stream, the counter pattern from the last reset on. Answers on umockdev's thread.
class BoardFirmware
{
public:
    // A vendor write (0x40, 0xB3) with at least two data bytes stores out[0] into register out[1],
    // masked to 7 bits. Other host-to-device requests and unknown reads come back with the flag
    // set and no data. Known reads answer with setup.length zero bytes, changed as each case
    // needs.
    ControlReply answer(const SetupPacket &setup, const QByteArray &out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (setup.requestType == 0x40 && setup.request == 0xB3 && out.size() >= 2) {
            registers[quint8(out[1]) & 0x7F] = quint8(out[0]);
            return {};
        }
        if (setup.requestType != 0xC0)
            return {true, {}};
        QByteArray reply(setup.length, '\0');
        switch (setup.request) {
        // wIndex is masked to 7 bits, so the device's 0x0085 for register 5 reads register 5. The
        // value goes in the first byte only when a reply byte was asked for.
        case 0xB5:
            if (!reply.isEmpty())
                reply[0] = char(registers[setup.index & 0x7F]);
            return {false, reply};
        case 0x30: streaming = true; return {false, reply};
        case 0x31: streaming = false; return {false, reply};
        // Reset stops the stream and rewinds the pattern, so the next start begins again at
        // counter position 0.
        case 0x32:
            streaming = false;
            position = 0;
            return {false, reply};
        default: return {true, {}};
        }
    }

    // Serves IN transfers only on 0x81 while streaming. Each call fills maxLength bytes continuing
    // the counter pattern from position, then advances it. Any other read gets empty data.
    QByteArray read(quint8 endpoint, int maxLength)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (endpoint != 0x81 || !streaming)
            return {};
        QByteArray data(maxLength, '\0');
        usb::sim::fillCounterPattern(reinterpret_cast<unsigned char *>(data.data()), position,
                                     maxLength);
        position += maxLength;
        return data;
    }

    // Total bytes produced since the last reset, including any a cancelled transfer never
    // delivered.
    qint64 sent() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return position;
    }

private:
    mutable std::mutex mutex;
    // 128 entries cover every 7-bit register index.
    quint8 registers[128] = {};
    bool streaming = false;
    qint64 position = 0;
};

// Each description takes the next number, so boards made one after another in this process get
// distinct device numbers.
int nextDeviceNumber = 20;

// One alternate setting with bulk IN 0x81 and bulk OUT 0x01, each with 1024-byte packets and burst
// 15. The speed string is passed on as given ("5000", "10000", "480").
EmulatedUsbDescription boardDescription(const QString &speed)
{
    EmulatedUsbDescription d;
    d.speed = speed;
    d.deviceNumber = nextDeviceNumber++;
    d.alternateSettings = {
        {EmulatedEndpoint::bulk(0x81, 1024, 15), EmulatedEndpoint::bulk(0x01, 1024, 15)}};
    return d;
}

// The emulated board with its firmware, and the libusb backend installed to reach it.
struct EmulatedBoard
{
    explicit EmulatedBoard(const QString &speed = QStringLiteral("5000"))
        : usbDevice(boardDescription(speed)), firmware(std::make_shared<BoardFirmware>())
    {
        // Each handler captures its own copy of the shared pointer, so the firmware lives as long
        // as either handler does.
        auto fw = firmware;
        usbDevice.setControlHandler(
            [fw](const SetupPacket &setup, const QByteArray &out) { return fw->answer(setup, out); });
        usbDevice.setInSource(
            [fw](quint8 endpoint, int maxLength) { return fw->read(endpoint, maxLength); });
        // The libusb backend is installed once the emulated device has its handlers. The backend
        // it replaces is restored by the destructor.
        previous = usb::setBackend(std::make_shared<usb::LibusbBackend>());
    }
    ~EmulatedBoard() { usb::setBackend(previous); }

    // Lists the bRequest of every control request seen so far, in order, as space-separated hex,
    // e.g. "32 30" after one start.
    QByteArray requestCodes() const
    {
        QByteArray codes;
        for (const auto &record : usbDevice.controls())
            codes.append(char(record.setup.request));
        return codes.toHex(' ');
    }

    EmulatedUsbDevice usbDevice;
    std::shared_ptr<BoardFirmware> firmware;
    std::shared_ptr<usb::Backend> previous;
};

struct Consumer
{
    usb::sim::CounterPatternCheck check;
    qint64 bytes = 0;
};

} // namespace

class tst_cy3device_libusb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void open_checksSpeed_superSpeedPlusAccepted_data();
    void open_checksSpeed_superSpeedPlusAccepted();
    void registerRequests_onTheWire();
    void stream_queuedTransfers_stopCancels_unplugEnds();
};

void tst_cy3device_libusb::initTestCase()
{
    if (!EmulatedUsbDevice::preloaded())
        QSKIP("needs umockdev-wrapper (run through CTest)");
}

void tst_cy3device_libusb::open_checksSpeed_superSpeedPlusAccepted_data()
{
    QTest::addColumn<QString>("speed");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("messages");
    const QStringList endpoints = {"Endpoint 0, MaxPacketSize 1024, MaxBurst 15",
                                   "Endpoint 1, MaxPacketSize 1024, MaxBurst 15"};
    // A SuperSpeed+ link at 10000 is accepted and announced just like SuperSpeed.
    QTest::newRow("SuperSpeed") << "5000" << 0 << QStringList("SuperSpeed USB") + endpoints;
    QTest::newRow("SuperSpeed+") << "10000" << 0 << QStringList("SuperSpeed USB") + endpoints;
    QTest::newRow("high speed") << "480" << -10
                                << QStringList({"HighSpeed USB", "USB port must be SuperSpeed."});
}

void tst_cy3device_libusb::open_checksSpeed_superSpeedPlusAccepted()
{
    QFETCH(QString, speed);
    QFETCH(int, code);
    QFETCH(QStringList, messages);
    EmulatedBoard board(speed);
    cy3device device("SlaveFifoSync.img", nullptr);
    QSignalSpy debug(&device, &cy3device::DebugMessage);
    QCOMPARE(int(device.OpenDevice()), code);
    QCOMPARE(signalTexts(debug), messages);
    // Even after a speed failure, the interface stays claimed at setting 0 until CloseDevice.
    QVERIFY(board.usbDevice.isClaimed());
    QCOMPARE(board.usbDevice.alternateSetting(), 0);
    device.CloseDevice();
    QVERIFY(!board.usbDevice.isClaimed());
}

void tst_cy3device_libusb::registerRequests_onTheWire()
{
    EmulatedBoard board;
    cy3device device("SlaveFifoSync.img", nullptr);
    QCOMPARE(device.OpenDevice(), CY3DEVICE_OK);
    QCOMPARE(device.WriteSPI(0x05, 0x3C), CY3DEVICE_OK);
    unsigned char value = 0;
    // The write's data "3c 05" stored 0x3C in register 5. The read's wIndex 0x0085, masked, names
    // register 5 again, so 0x3C comes back.
    QCOMPARE(device.ReadSPI(0x05, &value), CY3DEVICE_OK);
    QCOMPARE(value, uchar(0x3C));
    QCOMPARE(device.reset(), CY3DEVICE_OK);

    const auto log = board.usbDevice.controls();
    QCOMPARE(log.size(), 3);
    auto setupText = [](const SetupPacket &s) {
        return QStringLiteral("%1 %2 %3 %4 %5")
            .arg(s.requestType, 2, 16, QLatin1Char('0'))
            .arg(s.request, 2, 16, QLatin1Char('0'))
            .arg(s.value, 4, 16, QLatin1Char('0'))
            .arg(s.index, 4, 16, QLatin1Char('0'))
            .arg(s.length);
    };
    QCOMPARE(setupText(log[0].setup), QStringLiteral("40 b3 0000 0001 16"));
    QCOMPARE(log[0].data.toHex(' '), QByteArray("3c 05" + QByteArray(" 00").repeated(14)));
    QCOMPARE(setupText(log[1].setup), QStringLiteral("c0 b5 0000 0085 16"));
    QCOMPARE(setupText(log[2].setup), QStringLiteral("c0 32 0000 0000 4"));
    device.CloseDevice();
}

void tst_cy3device_libusb::stream_queuedTransfers_stopCancels_unplugEnds()
{
    EmulatedBoard board;
    cy3device device("SlaveFifoSync.img", nullptr);
    Consumer consumer;
    // Each block is checked against the pattern, counted, subtracted from the device's pending
    // bytes and then deleted here. Pending therefore returns to 0 once every delivered block is
    // handled.
    connect(&device, &cy3device::RawData, this, [&](QVector<unsigned char> *block) {
        consumer.check.feed(block->constData(), block->size());
        consumer.bytes += block->size();
        device.addPendingBytes(-block->size());
        delete block;
    });
    QSignalSpy debug(&device, &cy3device::DebugMessage);
    QSignalSpy stop(&device, &cy3device::StopTransfer);
    QCOMPARE(device.OpenDevice(), CY3DEVICE_OK);
    debug.clear();

    // A direct connection runs the start in this thread. It sends reset (0x32) and then start
    // (0x30).
    QVERIFY(QMetaObject::invokeMethod(&device, "StartStreamQueue", Qt::DirectConnection));
    QCOMPARE(board.requestCodes(), QByteArray("32 30"));
    QVERIFY(device.isTransferRunning());
    // Sixteen transfers delivered while others are still queued on the device.
    QTRY_VERIFY_WITH_TIMEOUT(consumer.bytes >= 16 * Transfer, 20000);
    QVERIFY(board.usbDevice.transfersInFlight() > 0);

    QVERIFY(QMetaObject::invokeMethod(&device, "StopStreamQueue", Qt::DirectConnection));
    QCOMPARE(board.requestCodes(), QByteArray("32 30 31"));
    // Stop sends 0x31 and cancels the queued transfers. The running flag clears only once all of
    // them have come back.
    QTRY_VERIFY_WITH_TIMEOUT(!device.isTransferRunning(), 20000);
    QVERIFY(board.usbDevice.cancelledTransfers() > 0);
    QCOMPARE(board.usbDevice.transfersInFlight(), 0);
    QVERIFY2(consumer.check.ok(), qPrintable(consumer.check.error()));
    QCOMPARE(consumer.bytes % Transfer, 0);
    // The cancelled transfers may hold produced data, but no more than four transfers' worth.
    QVERIFY(board.firmware->sent() - consumer.bytes <= 4 * Transfer);
    QCOMPARE(device.pendingByteCount(), 0);
    // A stop that was asked for emits no StopTransfer.
    QCOMPARE(stop.count(), 0);

    // Started again, the stream begins from the reset; the board then goes.
    consumer = Consumer();
    QVERIFY(QMetaObject::invokeMethod(&device, "StartStreamQueue", Qt::DirectConnection));
    QTRY_VERIFY_WITH_TIMEOUT(consumer.bytes >= 8 * Transfer, 20000);
    board.usbDevice.unplug();
    // The unplug ends the stream with a single StopTransfer and a single DebugMessage, and leaves
    // no transfer in flight.
    QVERIFY(stop.wait(20000));
    QCOMPARE(signalTexts(debug), QStringList("Streaming error. Please, replug device."));
    QVERIFY(!device.isTransferRunning());
    QCOMPARE(board.usbDevice.transfersInFlight(), 0);
    QVERIFY2(consumer.check.ok(), qPrintable(consumer.check.error()));
    // The close that StopTransfer asks for: the stop request cannot reach the board.
    device.CloseDevice();
    // The second start added "32 30"; the close after the unplug adds nothing.
    QCOMPARE(board.requestCodes(), QByteArray("32 30 31 32 30"));
}

QTEST_GUILESS_MAIN(tst_cy3device_libusb)
#include "tst_cy3device_libusb.moc"
