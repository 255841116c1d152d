// The device search over the port-catalog seam and the USB simulation: which entries every
// kind contributes, in which order, and that searching and opening over and over keeps no
// handle and no memory.
#include "adapterkinds.h"
#include "clerk.h"
#include "readeremulator.h"
#include "serialportcatalog.h"
#include "simboard.h"
#include "transmitter_stuhfl.h"
#include "usbbackend.h"

#include <QtTest>

#include <memory>

#if defined(__SANITIZE_ADDRESS__)
// QZ_ASAN is defined either from GCC's own macro or from clang's feature test. The nested #if
// keeps compilers that lack __has_feature from ever seeing that call.
#define QZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_ASAN 1
#endif
#endif
#ifdef QZ_ASAN
// The sanitizer runtime's own count; its header comes with clang only.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// Bytes the program holds on the heap now.
qint64 heapInUse()
{
#ifdef QZ_ASAN
    // With the sanitizer, its runtime's count of live bytes is used, because its allocator
    // replaces the heap that mallinfo2 reports on.
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    // uordblks is the number of bytes that glibc's malloc has handed out and that are not yet
    // freed.
    return qint64(mallinfo2().uordblks);
#endif
}

} // namespace

// Each slot runs against an empty port catalog and a fresh USB simulation that init installs and
// cleanup removes. Nothing on the test machine is searched or opened.
class tst_DeviceList : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void kinds_inDeviceListOrder_eachOnce();
    void search_data();
    void search();
    void search_everyKindInOrder_readerTagsLast();
    void repeatedSearchAndOpen_keepsNoHandleAndNoMemory();

private:
    // The text the worker's device search sends to the device list.
    QString searchText();

    // The port list that the search sees. Tests fill ports with name, system location and USB
    // vendor.
    StaticSerialPortCatalog catalog;
    std::shared_ptr<usb::sim::Backend> sim;
    // The USB backend that was active before init. cleanup puts it back.
    std::shared_ptr<usb::Backend> previous;
};

// The ports are cleared so that no port from an earlier test is listed. setBackend returns the
// backend it replaces, which is kept for cleanup.
void tst_DeviceList::init()
{
    catalog.ports.clear();
    SerialPortCatalog::install(&catalog);
    sim = std::make_shared<usb::sim::Backend>();
    previous = usb::setBackend(sim);
}

// The earlier backend is restored before the test's own reference to the simulation is dropped,
// and the catalog is uninstalled, so no later test searches this one's state.
void tst_DeviceList::cleanup()
{
    usb::setBackend(previous);
    sim.reset();
    SerialPortCatalog::install(nullptr);
}

// The search sends its result through the set_devices signal. Worker and receiver live in the same
// thread, so the connection is direct and text is set before search_devices returns. The "not
// sent" value tells a search that sent nothing apart from one that sent an empty list.
QString tst_DeviceList::searchText()
{
    clerk worker;
    QString text = QStringLiteral("not sent");
    connect(&worker, &clerk::set_devices, this, [&text](const QString &devices) { text = devices; });
    worker.search_devices();
    return text;
}

// The prefixes must appear in this order with no repeats, because the device list groups its
// entries by kind in this order.
void tst_DeviceList::kinds_inDeviceListOrder_eachOnce()
{
    QStringList prefixes;
    for (const AdapterKind &kind : adapterKinds())
        prefixes << QLatin1String(kind.prefix);
    QCOMPARE(prefixes, (QStringList{"STM", "Atmel", "FPGA", "USB3", "STUHFL"}));
    // adapterKindOf returns the address of the matching entry in adapterKinds(). An unknown prefix
    // such as "FTDI", or a name with no prefix at all, gives nullptr.
    QCOMPARE(adapterKindOf(QStringLiteral("Atmel: 0103")), &adapterKinds()[1]);
    QCOMPARE(adapterKindOf(QStringLiteral("FPGA: ttyUSB3")), &adapterKinds()[2]);
    QCOMPARE(adapterKindOf(QStringLiteral("STUHFL: ttyUSB3(E280)")), &adapterKinds()[4]);
    QCOMPARE(adapterKindOf(QStringLiteral("FTDI: 1")), nullptr);
    QCOMPARE(adapterKindOf(QStringLiteral("ttyUSB3")), nullptr);
    // Only the line settings of the STM and FPGA kinds are fixed here.
    QCOMPARE(QLatin1String(adapterKinds()[0].lineSettings), QLatin1String("38400"));
    QCOMPARE(QLatin1String(adapterKinds()[2].lineSettings), QLatin1String("460800"));
}

// Ports are given as "name:vendor" with the vendor in hex. The list is the expected text, with
// entries joined by '$'.
void tst_DeviceList::search_data()
{
    QTest::addColumn<QStringList>("ports");     // "name:vendor", vendor 0 for none
    QTest::addColumn<QStringList>("adapters");  // Atmel adapters, "bus:address"
    QTest::addColumn<int>("boards");
    QTest::addColumn<QString>("list");

    QTest::newRow("nothing attached") << QStringList{} << QStringList{} << 0 << "";
    QTest::newRow("STM on ttyACM0 and one USB 3 board")
        << QStringList{"ttyACM0:0483"} << QStringList{} << 1 << "STM: ttyACM0$USB3: 0";
    QTest::newRow("0x0483 ports are STM adapters, never FPGA")
        << QStringList{"ttyACM0:0483", "ttyACM1:0483"} << QStringList{} << 0
        << "STM: ttyACM0$STM: ttyACM1";
    QTest::newRow("ports without a USB vendor are not listed")
        << QStringList{"ttyS0:0", "ttyS1:0", "COM1:0", "COM2:0"} << QStringList{} << 0 << "";
    QTest::newRow("any other USB serial port is an FPGA adapter, whatever its name")
        << QStringList{"ttyUSB1:10C4", "COM1:1A86"} << QStringList{} << 0
        << "FPGA: ttyUSB1$FPGA: COM1";
    // The port has no reachable reader behind it, because its location does not exist, so no
    // STUHFL entry comes from it.
    QTest::newRow("a converter port without a reader lists nothing")
        << QStringList{"ttyUSB0:0403"} << QStringList{} << 0 << "";
    // Bus and address each become two hex digits, so 1:3 becomes 0103 and 10:11 becomes 0A0B.
    QTest::newRow("Atmel adapters by bus and address, in the USB layer's order")
        << QStringList{} << QStringList{"1:3", "10:11"} << 0 << "Atmel: 0103$Atmel: 0A0B";
    // The catalog order is USB, plain serial, STM, but the output runs STM, Atmel, FPGA, USB3. Two
    // boards are numbered 0 and 1.
    QTest::newRow("kinds in device-list order, whatever the port order")
        << QStringList{"ttyUSB1:10C4", "ttyS0:0", "ttyACM0:0483"} << QStringList{"2:5"} << 2
        << "STM: ttyACM0$Atmel: 0205$FPGA: ttyUSB1$USB3: 0$USB3: 1";
}

void tst_DeviceList::search()
{
    QFETCH(QStringList, ports);
    QFETCH(QStringList, adapters);
    QFETCH(int, boards);
    QFETCH(QString, list);

    for (const QString &port : ports) {
        // The vendor is parsed as hex, so "0483" is 0x0483 and a vendor of "0" marks a port with
        // no USB vendor.
        const QStringList parts = port.split(QLatin1Char(':'));
        // A location that cannot exist: nothing of the test machine is ever opened.
        catalog.ports.append({parts[0], QStringLiteral("/nonexistent/") + parts[0],
                              quint16(parts[1].toUInt(nullptr, 16))});
    }
    // An unrelated USB device is present in every row and must never appear in any list.
    sim->addOtherDevice(0x046D, 0xC52B);
    for (int i = 0; i < boards; ++i)
        sim->addBoard();
    for (const QString &place : adapters) {
        const QStringList parts = place.split(QLatin1Char(':'));
        sim->addAtmelAdapter(quint8(parts[0].toInt()), quint8(parts[1].toInt()));
    }

    // The clerk's signal and Transmitter::listAllDevices must agree. After the search, no
    // simulated USB handle may still be open.
    QCOMPARE(searchText(), list);
    QCOMPARE(Transmitter::listAllDevices().join(QLatin1Char('$')), list);
    QCOMPARE(sim->openHandleCount(), 0);
}

// Here a reader emulator answers on the port, so a STUHFL entry appears, with the reader's tag in
// parentheses, after all other kinds.
void tst_DeviceList::search_everyKindInOrder_readerTagsLast()
{
    ReaderEmulator reader;
    QVERIFY(reader.isValid());
    reader.setTags({QByteArray::fromHex("E2801160")});
    // ttyUSB7 comes first in the catalog, yet it is listed last.
    catalog.ports = {{QStringLiteral("ttyUSB7"), reader.slavePath(),
                      Transmitter_STUHFL::ConverterVendor},
                     {QStringLiteral("ttyUSB1"), QStringLiteral("/nonexistent/ttyUSB1"), 0x10C4},
                     {QStringLiteral("ttyACM0"), QStringLiteral("/nonexistent/ttyACM0"), 0x0483}};
    sim->addBoard();
    sim->addAtmelAdapter(1, 3);
    QCOMPARE(searchText(), QStringLiteral("STM: ttyACM0$Atmel: 0103$FPGA: ttyUSB1$USB3: 0"
                                          "$STUHFL: ttyUSB7(E2801160)"));
}

// Over 3000 rounds of searching, opening, exchanging and closing, no USB handle may stay open and
// no reference to the backend may be kept. Heap use at the end must stay within 8 KiB of what it
// was at round 200, which leaves the first rounds to fill caches.
void tst_DeviceList::repeatedSearchAndOpen_keepsNoHandleAndNoMemory()
{
    constexpr int Rounds = 3000;
    constexpr int Warmup = 200;
    catalog.ports = {{QStringLiteral("ttyACM0"), QStringLiteral("/nonexistent/ttyACM0"), 0x0483},
                     {QStringLiteral("ttyUSB1"), QStringLiteral("/nonexistent/ttyUSB1"), 0x10C4}};
    sim->addBoard();
    // addAtmelAdapter returns the simulated adapter's number, which is used to reach that
    // adapter's firmware and chip. Here it preset a register on the chip of the adapter at 1:3.
    const int named = sim->addAtmelAdapter(1, 3);
    sim->addAtmelAdapter(1, 4);
    sim->firmware(named)->chip()->setReg(0x2A, 0x5C);
    // The number of shared owners of the simulation after setup. An adapter that kept its own copy
    // of the backend pointer would raise this count.
    const long backendUsers = sim.use_count();

    // The failing open's debug line, thousands of times, would only fill the test's output.
    QLoggingCategory::setFilterRules(QStringLiteral("qz.adapter.atmel.debug=false"));
    clerk worker;
    QString text;
    // One worker and one connection serve all rounds, so that only what each round does can add to
    // the heap.
    connect(&worker, &clerk::set_devices, this, [&text](const QString &devices) { text = devices; });
    qint64 heapAfterWarmup = 0;
    for (int round = 0; round < Rounds; ++round) {
        worker.search_devices();
        QCOMPARE(text, QStringLiteral("STM: ttyACM0$Atmel: 0103$Atmel: 0104$FPGA: ttyUSB1$USB3: 0"));
        // The entry the user picks, opened and closed as a command does; then a name that
        // matches neither of the two adapters, whose open fails.
        QVERIFY(worker.setAdapter(QStringLiteral("Atmel: 0103")));
        QVERIFY(worker.adapter()->open());
        QString rx;
        QVERIFY(worker.adapter()->exchange(Transmitter::fromBytes(QByteArray::fromHex("1502AAFF")),
                                           rx, 10, 1, QStringLiteral("QZ7324v2")));
        QVERIFY(worker.adapter()->close());
        // Bus 1, address 0x99 matches neither simulated adapter. Selecting it succeeds, but
        // opening it fails.
        QVERIFY(worker.setAdapter(QStringLiteral("Atmel: 0199")));
        QVERIFY(!worker.adapter()->open());
        QVERIFY(worker.setAdapter(QStringLiteral("USB3: 0")));
        QVERIFY(worker.adapter()->open());
        QVERIFY(worker.adapter()->close());

        // Checked every round, so a kept handle or backend reference is found in the round where
        // it first appears.
        QCOMPARE(sim->openHandleCount(), 0);
        QCOMPARE(sim.use_count(), backendUsers);
        // What the simulation records of the traffic is the test's, not the program's.
        sim->clearRecords();
        // The baseline is taken once, at the end of round 200, after the records have been
        // cleared.
        if (round == Warmup)
            heapAfterWarmup = heapInUse();
    }
    // The selected adapter is dropped before the final measurement.
    worker.setAdapter(QString());
    const qint64 growth = heapInUse() - heapAfterWarmup;
    // A leak of as little as 8 bytes a round would show as 22 KiB here.
    QVERIFY2(growth < 8 * 1024, qPrintable(QStringLiteral("heap grew by %1 bytes over %2 rounds")
                                                .arg(growth).arg(Rounds - Warmup)));
    // %+lld prints the growth with its sign, so a shrinking heap shows as a negative number.
    qInfo("heap after %d rounds: %+lld bytes against round %d", Rounds, growth, Warmup);
    // The filter rules apply to the whole process, so the suppression is removed before other
    // slots run.
    QLoggingCategory::setFilterRules(QString());
}

// Runs the test under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_DeviceList)
#include "tst_devicelist.moc"
