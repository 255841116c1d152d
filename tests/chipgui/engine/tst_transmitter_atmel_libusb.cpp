// The Atmel USB adapter through the real libusb code, against the adapter emulated under
// umockdev: the emulated device carries each bulk OUT packet to the same firmware the
// simulation uses and answers it on its bulk IN endpoint.
#include "bytetext.h"
#include "chipworker.h"
#include "emulatedusb.h"
#include "libusbbackend.h"
#include "messagelog.h"
#include "serialemulator.h"
#include "serialportcatalog.h"
#include "simboard.h"
#include "transmitter_atmel.h"

#include <QDir>
#include <QtTest>

#include <deque>
#include <memory>

using fakes::EmulatedUsbDescription;
using fakes::EmulatedUsbDevice;

namespace {

// Every test makes its adapter under an address of its own: a libusb context may still
// know one that an earlier test removed.
int nextAddress = 20;

// The emulated adapter, answering through `firmware`.
class EmulatedAtmelAdapter
{
public:
    EmulatedAtmelAdapter(int bus, int address)
        : firmware(std::make_shared<usb::sim::PacketFirmware>()),
          replies(std::make_shared<Replies>())
    {
        EmulatedUsbDescription d = fakes::atmelAdapterDescription(bus, address);
        d.kernelDriver = QStringLiteral("usbtest");
        device = std::make_unique<EmulatedUsbDevice>(d);
        auto answers = firmware;
        auto queue = replies;
        // Both run on umockdev's thread with the device locked; the queue is theirs alone.
        device->setOutSink([answers, queue](quint8 endpoint, const QByteArray &data) {
            if (endpoint != 0x02)
                return;
            const QByteArray reply = answers->answer(data);
            if (!reply.isEmpty())
                queue->push_back(reply);
        });
        device->setInSource([queue](quint8 endpoint, int maxLength) {
            if (endpoint != 0x81 || queue->empty())
                return QByteArray();
            const QByteArray reply = queue->front().left(maxLength);
            queue->pop_front();
            return reply;
        });
    }

    using Replies = std::deque<QByteArray>;
    std::shared_ptr<usb::sim::PacketFirmware> firmware;
    std::shared_ptr<Replies> replies;
    std::unique_ptr<EmulatedUsbDevice> device;
};

} // namespace

class tst_Transmitter_atmel_libusb : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void worker_writeAndReadBack_throughLibusb();
    void listAndOpen_byBusAndAddress_unplugFailsAtOnce();
    void repeatedSearchAndOpen_keepsNoDescriptorOpen();

private:
    // Installs a libusb backend that sees the emulated devices made so far.
    void useLibusb();

    std::shared_ptr<usb::Backend> previous;
    bool installed = false;
};

void tst_Transmitter_atmel_libusb::initTestCase()
{
    if (!EmulatedUsbDevice::preloaded())
        QSKIP("needs umockdev-wrapper (run through CTest)");
}

void tst_Transmitter_atmel_libusb::useLibusb()
{
    auto backend = std::make_shared<usb::LibusbBackend>();
    QCOMPARE(backend->initStatus(), usb::Status::Ok);
    previous = usb::setBackend(backend);
    installed = true;
}

void tst_Transmitter_atmel_libusb::cleanup()
{
    if (installed)
        usb::setBackend(previous);
    installed = false;
}

void tst_Transmitter_atmel_libusb::worker_writeAndReadBack_throughLibusb()
{
    const int address = nextAddress++;
    EmulatedAtmelAdapter adapter(1, address);
    QVERIFY2(adapter.device->isValid(), qPrintable(adapter.device->errorString()));
    auto registers = adapter.firmware->chip();
    registers->setPagedEntries(ChipWorker::pagedEntries());
    useLibusb();

    ChipWorker chip;
    const QString entry = QStringLiteral("Atmel: ") + hexByte(1) + hexByte(address);
    QCOMPARE(Transmitter_atmel::listDevices(), QStringList{entry});
    QVERIFY(chip.worker.setAdapter(entry));
    QSignalSpy errors(&chip.worker, &clerk::error_mess);
    QSignalSpy refreshed(&chip.worker, &clerk::finished_ICGUI);

    chip.fillForm(0x3C);
    chip.worker.GUIIC();

    QCOMPARE(signalTexts(errors), QStringList());
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(chip.differenceAfterWrite(*registers), QString());
    QCOMPARE(chip.numSelReadBack(), ChipWorker::pagedEntriesHex());
    // 13 write chunks, then 13 read chunks, then the indirect map's 1 + 4 x 2 packets.
    QCOMPARE(adapter.firmware->packets().size(), 13 + 13 + 9);
    // Each command claimed the interface and gave it, and the kernel driver, back.
    QCOMPARE(adapter.device->kernelDriverDetaches(), 2);
    QVERIFY(!adapter.device->isClaimed());
    QVERIFY(adapter.device->kernelDriverBound());
    QCOMPARE(adapter.device->transfersInFlight(), 0);
}

void tst_Transmitter_atmel_libusb::listAndOpen_byBusAndAddress_unplugFailsAtOnce()
{
    const int first = nextAddress++;
    const int second = nextAddress++;
    EmulatedAtmelAdapter one(3, first);
    EmulatedAtmelAdapter two(4, second);
    QVERIFY(one.device->isValid() && two.device->isValid());
    two.firmware->chip()->setReg(0x2A, 0x99);
    useLibusb();

    const QString name = hexByte(4) + hexByte(second);
    QCOMPARE(Transmitter_atmel::listDevices().size(), 2);
    QVERIFY(Transmitter_atmel::listDevices().contains(QStringLiteral("Atmel: ") + name));

    Transmitter_atmel adapter({QStringLiteral("Atmel: ") + name});
    QVERIFY(adapter.open());
    QVERIFY(two.device->isClaimed());
    QVERIFY(!one.device->isClaimed());
    QString rx;
    QVERIFY(adapter.exchange(Transmitter::fromBytes(QByteArray::fromHex("1502AAFF")), rx, 10, 1,
                             QStringLiteral("QZ7324v2")));
    QCOMPARE(SerialEmulator::hex(Transmitter::toBytes(rx)), QStringLiteral("00 02 AA 99"));

    // Unplugged: the next exchange fails with the device, and no transfer is left waiting
    // for its time-out.
    const int submitted = two.device->submittedTransfers();
    two.device->unplug();
    QVERIFY(!adapter.exchange(Transmitter::fromBytes(QByteArray::fromHex("1502AAFF")), rx, 10, 1,
                              QStringLiteral("QZ7324v2")));
    QCOMPARE(rx, QString());
    QCOMPARE(two.device->submittedTransfers(), submitted);
    QCOMPARE(two.device->transfersInFlight(), 0);
    QVERIFY(adapter.close());
    QVERIFY(!adapter.isConnected());
}

void tst_Transmitter_atmel_libusb::repeatedSearchAndOpen_keepsNoDescriptorOpen()
{
    constexpr int Rounds = 500;
    const int first = nextAddress++;
    const int second = nextAddress++;
    EmulatedAtmelAdapter one(5, first);
    EmulatedAtmelAdapter two(5, second);
    QVERIFY(one.device->isValid() && two.device->isValid());
    useLibusb();
    // No serial port of the test machine takes part.
    StaticSerialPortCatalog noPorts;
    SerialPortCatalog::install(&noPorts);
    QLoggingCategory::setFilterRules(QStringLiteral("qz.adapter.atmel.debug=false"));
    const QString name = QStringLiteral("Atmel: ") + hexByte(5) + hexByte(first);
    auto descriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };

    uint before = 0;
    for (int round = 0; round < Rounds; ++round) {
        QCOMPARE(Transmitter::listAllDevices().size(), 2);
        Transmitter_atmel adapter({name});
        QVERIFY(adapter.open());
        QString rx;
        QVERIFY(adapter.exchange(Transmitter::fromBytes(QByteArray::fromHex("1502AAFF")), rx, 10,
                                 1, QStringLiteral("QZ7324v2")));
        QVERIFY(adapter.close());
        // Two adapters and neither named: the open fails before it takes anything.
        Transmitter_atmel stranger({QStringLiteral("Atmel: 0599")});
        QVERIFY(!stranger.open());
        if (round == 10)
            before = descriptors();
    }
    // umockdev and libusb open and close a descriptor or two of their own at any time; one
    // left behind by a round would show as hundreds.
    QVERIFY2(descriptors() <= before + 3, qPrintable(QStringLiteral("%1 descriptors open, %2 before")
                                                     .arg(descriptors()).arg(before)));
    QVERIFY(!one.device->isClaimed());
    QCOMPARE(one.device->transfersInFlight(), 0);
    QLoggingCategory::setFilterRules(QString());
    SerialPortCatalog::install(nullptr);
}

QTEST_GUILESS_MAIN(tst_Transmitter_atmel_libusb)
#include "tst_transmitter_atmel_libusb.moc"
