/*
 * Tests the clerk worker: its reads (ICGUI), writes (GUIIC), adapter selection, terminal requests,
 * map lookup and device search. A serial emulator stands in for the port and a simulated USB
 * backend stands in for the boards. QtTest runs init before and cleanup after each test function,
 * so every function starts from a fresh emulator, a one-port catalog, two empty register maps and
 * a new worker. Most functions select the emulator's port, run one command and then check two
 * things: the worker's signals, caught with QSignalSpy, and the packets the emulator received, as
 * hex text.
 */
#include "bytetext.h"
#include "clerk.h"
#include "englishtranslation.h"
#include "interface_api.h"
#include "regmapclass.h"
#include "serialemulator.h"
#include "serialportcatalog.h"
#include "signalargs.h"
#include "simboard.h"
#include "transmitter_stm.h"
#include "usbbackend.h"

#include <QPointer>
#include <QtTest>

#include <memory>


// Private slots are the test functions QtTest finds; each name_data slot supplies the rows for the
// slot of the same name.
class tst_Clerk : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void noAdapter_readReportsDeviceNotFoundAndStillFinishes();
    void setAdapter_kindComesFromPrefix_data();
    void setAdapter_kindComesFromPrefix();
    void setAdapter_afterEmptySelection_makesNewRegisterInterface();
    void setAdapter_twice_oneInterfaceAndOneLogRelay();
    void setAdapter_replacing_releasesOldAdapterAndTerminal_data();
    void setAdapter_replacing_releasesOldAdapterAndTerminal();
    void read_styles_data();
    void read_styles();
    void read_indirectMapWithRegisterStyle_readsEntries();
    void read_walksMapsInFixedOrderWithProgress();
    void read_failure_reportsAndFinishes_data();
    void read_failure_reportsAndFinishes();
    void write_changesOnly_sendsDifferingRegistersAndReportsThem();
    void write_changesOnly_noDifference_sendsNothing();
    void write_reportLines_data();
    void write_reportLines();
    void write_thirdRegisterFails_data();
    void write_thirdRegisterFails();
    void write_replyStatus_isLeftToTheFirmware();
    void write_blockStyle_oneTransactionPerMap();
    void write_unsupportedWidth_sendsNothing();
    void finishWrite_data();
    void finishWrite();
    void commands_neverInsertIntoSettingsTable();
    void isAllowedAndIsExcluded();
    void sendRequest_data();
    void sendRequest();
    void sendRequest_relaysTerminalAnswer();
    void sendRequest_pausesOnlyWhenAsked_data();
    void sendRequest_pausesOnlyWhenAsked();
    void sendRequest_pauseHoldsTheWorker();
    void getRegMap_returnsBuffersOrNull();
    void searchDevices_data();
    void searchDevices();

private:
    // Selects the emulator's port as an STM adapter. A failed QVERIFY here returns only from this
    // helper: the calling test is marked failed, but its body carries on.
    void selectEmulator();
    // The indexes follow the push order in init: QZ7324v2 first, NumSelQZ7324 second.
    RegMapClass *main() const { return maps.at(0).get(); }
    RegMapClass *numSel() const { return maps.at(1).get(); }

    std::unique_ptr<SerialEmulator> emulator;
    // Installed by pointer in init and uninstalled in cleanup, so port lookups see only the rows a
    // test puts in it.
    StaticSerialPortCatalog catalog;
    std::shared_ptr<usb::sim::Backend> usbSim;
    // Keeps the process-wide USB backend that was in place before init, so cleanup can put it
    // back.
    std::shared_ptr<usb::Backend> previousUsb;
    std::unique_ptr<ClerkContext> context;
    std::vector<std::unique_ptr<RegMapClass>> maps;
    std::unique_ptr<clerk> worker;
    std::unique_ptr<EnglishTranslation> english;
};

void tst_Clerk::init()
{
    english = std::make_unique<EnglishTranslation>();
    QVERIFY(english->isLoaded());
    emulator = std::make_unique<SerialEmulator>();
    QVERIFY(emulator->isValid());
    // The entry's fields are a port name, a device path and a vendor number; the searchDevices
    // rows list vendor 0x0483 as an STM port.
    catalog.ports = {{QStringLiteral("ttyEMU0"), emulator->slavePath(), 0x0483}};
    SerialPortCatalog::install(&catalog);
    usbSim = std::make_shared<usb::sim::Backend>();
    // setBackend hands back the backend it replaces, which cleanup restores.
    previousUsb = usb::setBackend(usbSim);

    context = std::make_unique<ClerkContext>();
    // Defaults that tests override one key at a time: ReadStyle 1 reads whole maps, WriteStyle 0
    // writes register by register, ChangesOnlyIC 0 writes every register, and InteractiveRefresh 0
    // skips the read-back after a write.
    context->setSettings({{QStringLiteral("ReadStyle"), 1},
                          {QStringLiteral("WriteStyle"), 0},
                          {QStringLiteral("ChangesOnlyIC"), 0},
                          {QStringLiteral("InteractiveRefresh"), 0}});
    maps.clear();
    // The arguments are name, map index, register width in bits and size in bytes. NumSelQZ7324
    // thus holds four 16-bit registers in its eight bytes.
    maps.push_back(std::make_unique<RegMapClass>(QStringLiteral("QZ7324v2"), 0, 8, 128));
    maps.push_back(std::make_unique<RegMapClass>(QStringLiteral("NumSelQZ7324"), 1, 16, 8));

    worker = std::make_unique<clerk>();
    worker->context = context.get();
    for (const auto &map : maps)
        worker->maps.insert(map->name, map.get());
    worker->mapKinds = {{QStringLiteral("QZ7324v2"), 'A'}, {QStringLiteral("NumSelQZ7324"), 'D'}};
    worker->lastRegisters = {{QStringLiteral("QZ7324v2"), 48}, {QStringLiteral("NumSelQZ7324"), -1}};
    emulator->keepUpWith(worker.get());
}

void tst_Clerk::cleanup()
{
    worker.reset();
    maps.clear();
    context.reset();
    usb::setBackend(previousUsb);
    usbSim.reset();
    SerialPortCatalog::install(nullptr);
    emulator.reset();
    english.reset();
}

void tst_Clerk::selectEmulator()
{
    QVERIFY(worker->setAdapter(QStringLiteral("STM: ttyEMU0")));
    QVERIFY(worker->registerInterface());
}

// With no adapter chosen, a read must still report, hide the progress and emit finished_ICGUI
// once. catchUpAfterEvents lets pending traffic arrive, so the empty byte dump proves nothing
// reached the port.
void tst_Clerk::noAdapter_readReportsDeviceNotFoundAndStillFinishes()
{
    QSignalSpy errors(worker.get(), &clerk::error_mess);
    QSignalSpy show(worker.get(), &clerk::percent_show);
    QSignalSpy finished(worker.get(), &clerk::finished_ICGUI);
    QVERIFY(errors.isValid() && show.isValid() && finished.isValid());

    worker->ICGUI();

    QCOMPARE(signalTexts(errors), QStringList{"Error: device not found"});
    QCOMPARE(boolArgs(show), QList<bool>{false});
    QCOMPARE(finished.count(), 1);
    QVERIFY(emulator->catchUpAfterEvents());
    QCOMPARE(SerialEmulator::hex(emulator->receivedBytes()), QString());
}

// Only the prefix before ": " picks the adapter class. The rows put FPGA on a port named ttyUSB3
// and STM on a port named FPGA0 to show that the port name plays no part. FTDI, a missing prefix
// and an empty name all give no adapter.
void tst_Clerk::setAdapter_kindComesFromPrefix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("baud");

    QTest::newRow("STM") << "STM: ttyACM0" << "Transmitter_STM" << 38400;
    QTest::newRow("FPGA") << "FPGA: COM7" << "Transmitter_FPGA" << 460800;
    QTest::newRow("FPGA on a port named like a USB 3 board") << "FPGA: ttyUSB3" << "Transmitter_FPGA" << 460800;
    QTest::newRow("STM on a port whose name says FPGA") << "STM: FPGA0" << "Transmitter_STM" << 38400;
    QTest::newRow("USB3") << "USB3: 0" << "Transmitter_USB3" << 0;
    QTest::newRow("Atmel") << "Atmel: 0104" << "Transmitter_atmel" << 0;
    QTest::newRow("RFID reader") << "STUHFL: COM3(E2801160)" << "Transmitter_STUHFL" << 0;
    QTest::newRow("FTDI") << "FTDI: 1" << "" << 0;
    QTest::newRow("no prefix") << "ttyUSB3" << "" << 0;
    QTest::newRow("empty") << "" << "" << 0;
}

void tst_Clerk::setAdapter_kindComesFromPrefix()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(int, baud);

    // Each row replaces an adapter that already exists. setAdapter returns true even when the name
    // yields no adapter.
    QVERIFY(worker->setAdapter(QStringLiteral("STM: ttyEMU0")));
    QVERIFY(worker->setAdapter(name));
    if (className.isEmpty()) {
        // Without an adapter, the register and terminal interfaces are dropped as well.
        QCOMPARE(worker->adapter(), nullptr);
        QCOMPARE(worker->registerInterface(), nullptr);
        QCOMPARE(worker->terminalInterface(), nullptr);
        return;
    }
    QVERIFY(worker->adapter());
    QCOMPARE(QString::fromLatin1(worker->adapter()->metaObject()->className()), className);
    // The reader's adapter keeps no name: it parses the device string into its own fields.
    QCOMPARE(worker->adapter()->getName(), className == "Transmitter_STUHFL" ? QString() : name);
    QVERIFY(!worker->adapter()->isConnected());
    QCOMPARE(worker->registerInterface()->adapter, worker->adapter());
    QCOMPARE(worker->terminalInterface()->adapter, worker->adapter());
    // The baud rate is compared only when the adapter casts to Transmitter_STM.
    if (auto *serial = qobject_cast<Transmitter_STM *>(worker->adapter()))
        QCOMPARE(serial->getBaudRate(), baud);
}

// After an empty selection leaves no register interface, selecting again must build a new one
// bound to the new adapter. A read then proves it works: the chip's 0x44 in register 4 lands in
// rd[4] with no error.
void tst_Clerk::setAdapter_afterEmptySelection_makesNewRegisterInterface()
{
    selectEmulator();
    QVERIFY(worker->setAdapter(QString()));
    QCOMPARE(worker->registerInterface(), nullptr);
    selectEmulator();
    QCOMPARE(worker->registerInterface()->adapter, worker->adapter());

    emulator->setRegister(4, 0x44);
    QSignalSpy errors(worker.get(), &clerk::error_mess);
    worker->ICGUI();
    QCOMPARE(errors.count(), 0);
    QCOMPARE(int(main()->rd[4]), 0x44);
}

// A second setAdapter keeps the same register interface and repoints it. The adapter's WRITE_LOG
// must reach the worker exactly once; a second connection left behind would make the count 2.
void tst_Clerk::setAdapter_twice_oneInterfaceAndOneLogRelay()
{
    selectEmulator();
    Interface_API *first = worker->registerInterface();
    QVERIFY(worker->setAdapter(QStringLiteral("FPGA: ttyEMU0")));
    QCOMPARE(worker->registerInterface(), first);
    QCOMPARE(first->adapter, worker->adapter());

    QSignalSpy log(worker.get(), &clerk::WRITE_LOG);
    emit worker->adapter()->WRITE_LOG(QStringLiteral("x"), QStringLiteral("QZ7324v2"), 0, false);
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("x"));
}

void tst_Clerk::setAdapter_replacing_releasesOldAdapterAndTerminal_data()
{
    QTest::addColumn<QString>("next");
    QTest::newRow("another adapter") << "FPGA: ttyEMU0";
    QTest::newRow("the same entry again") << "STM: ttyEMU0";
    QTest::newRow("no adapter") << "";
    QTest::newRow("FTDI") << "FTDI: 1";
}

// QPointer turns null when its QObject is deleted. The checks therefore prove that the old adapter
// and terminal are destroyed for every row, even when the same entry is selected again.
void tst_Clerk::setAdapter_replacing_releasesOldAdapterAndTerminal()
{
    QFETCH(QString, next);
    selectEmulator();
    QPointer<Transmitter> oldAdapter = worker->adapter();
    QPointer<Interface_API> oldTerminal = worker->terminalInterface();
    QVERIFY(oldAdapter->open()); // an open adapter is closed before it goes

    QVERIFY(worker->setAdapter(next));

    QVERIFY(oldAdapter.isNull());
    QVERIFY(oldTerminal.isNull());
    // Only rows that make a new adapter get a terminal. Opening it on the same emulator port works
    // only if the old adapter released that port.
    if (!next.isEmpty() && !next.startsWith(QLatin1String("FTDI"))) {
        QVERIFY(worker->terminalInterface());
        QCOMPARE(worker->terminalInterface()->adapter, worker->adapter());
        // The port the old adapter held is free for the new one.
        QVERIFY(worker->adapter()->open());
        worker->adapter()->close();
    }
}

void tst_Clerk::read_styles_data()
{
    QTest::addColumn<int>("readStyle");
    QTest::addColumn<int>("packets");
    QTest::addColumn<bool>("reads");

    // QZ7324v2: 13 chunks of pairs; NumSelQZ7324: one page read, then select + data per entry.
    QTest::newRow("whole map, style 1") << 1 << 13 + 1 + 8 << true;
    QTest::newRow("whole map, style 2") << 2 << 13 + 1 + 8 << true;
    // One packet per register of QZ7324v2, plus three packets for each of the four indirect
    // entries: 128 + 12 = 140.
    QTest::newRow("register by register") << 0 << 128 + 4 * 3 << true;
    // Styles outside 0 to 2 send no packet, yet the read still runs its progress and finishes.
    QTest::newRow("style 3 reads nothing") << 3 << 0 << false;
    QTest::newRow("style -1 reads nothing") << -1 << 0 << false;
}

// The emulator's registers hold i*3+1, and rd is preset to 0x5C. Because pr ends up all 0x5C, the
// read saves the previous rd into pr before it fills rd. For rows that read nothing, rd still
// shows 0x5C.
void tst_Clerk::read_styles()
{
    QFETCH(int, readStyle);
    QFETCH(int, packets);
    QFETCH(bool, reads);

    context->setSetting(QStringLiteral("ReadStyle"), readStyle);
    QByteArray chip(128, '\0');
    for (int i = 0; i < 128; ++i)
        chip[i] = char(i * 3 + 1);
    emulator->fillRegisters(chip);
    memset(main()->rd, 0x5C, 128);
    selectEmulator();
    QSignalSpy progress(worker.get(), &clerk::percent_up);
    QSignalSpy finished(worker.get(), &clerk::finished_ICGUI);

    worker->ICGUI();

    QCOMPARE(finished.count(), 1);
    QCOMPARE(emulator->receivedPackets().size(), packets);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(main()->pr), 128), QByteArray(128, char(0x5C)));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(main()->rd), 128), reads ? chip : QByteArray(128, char(0x5C)));
    // Progress starts at 1, passes 25 and stops at 50 in every row, even when nothing is read.
    QVERIFY(intArgs(progress).contains(25));
    QCOMPARE(intArgs(progress).first(), 1);
    QCOMPARE(intArgs(progress).last(), 50);
    for (int value : intArgs(progress))
        QVERIFY(value >= 0 && value <= 100);
}

// With register-by-register reading, each of the four 16-bit indirect entries is read and stored
// as two bytes, most significant first, so 0x1234 becomes "12 34".
void tst_Clerk::read_indirectMapWithRegisterStyle_readsEntries()
{
    context->setSetting(QStringLiteral("ReadStyle"), 0);
    emulator->setPagedEntries({0x1234, 0x5678, 0x9ABC, 0xDEF0});
    selectEmulator();
    worker->ICGUI();
    QCOMPARE(SerialEmulator::hex(QByteArray(reinterpret_cast<char *>(numSel()->rd), 8)),
             QStringLiteral("12 34 56 78 9A BC DE F0"));
}

void tst_Clerk::read_walksMapsInFixedOrderWithProgress()
{
    selectEmulator();
    QSignalSpy progress(worker.get(), &clerk::percent_up);
    QSignalSpy show(worker.get(), &clerk::percent_show);
    worker->ICGUI();

    // The first 13 packets are QZ7324v2's chunks. Index 13 is therefore the first packet for
    // NumSelQZ7324, which proves the main map is read first.
    const QStringList packets = SerialEmulator::hexList(emulator->receivedPackets());
    QVERIFY(packets.first().startsWith(QLatin1String("15 14 80 FF")));
    QCOMPARE(packets.at(13), QStringLiteral("15 02 85 FF"));
    // Exactly three progress steps are emitted, and the progress is shown once and never hidden on
    // success.
    QCOMPARE(intArgs(progress), (QList<int>{1, 25, 50}));
    QCOMPARE(boolArgs(show), QList<bool>{true});
}

void tst_Clerk::read_failure_reportsAndFinishes_data()
{
    QTest::addColumn<int>("readStyle");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("interrupt");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("registersRead"); // of QZ7324v2, from register 0

    // The silent adapter gets one packet with no answer and reads nothing. The interrupt is looked
    // at between registers in style 0, so one register is stored. A whole-map read ignores it and
    // finishes all 22 packets with no error.
    QTest::newRow("silent adapter") << 1 << true << false << "Error: transaction fail" << 1 << 0;
    // The register read before the interrupt is looked at stays stored.
    QTest::newRow("interrupted after the first register") << 0 << false << true << "Error: Interrupted" << 1 << 1;
    QTest::newRow("a whole-map read does not look at it") << 1 << false << true << "" << 13 + 1 + 8 << 128;
}

// The chip holds 0x80+i, and registers that were not read keep the fresh map's zeros, so the check
// tells stored registers from unread ones. interrupt is cleared after the run so that later calls
// in the function are not cut short.
void tst_Clerk::read_failure_reportsAndFinishes()
{
    QFETCH(int, readStyle);
    QFETCH(bool, silent);
    QFETCH(bool, interrupt);
    QFETCH(QString, error);
    QFETCH(int, packets);
    QFETCH(int, registersRead);

    context->setSetting(QStringLiteral("ReadStyle"), readStyle);
    QByteArray chip(128, '\0');
    for (int i = 0; i < 128; ++i)
        chip[i] = char(0x80 + i);
    emulator->fillRegisters(chip);
    emulator->setSilent(silent);
    worker->interrupt = interrupt;
    selectEmulator();
    QSignalSpy errors(worker.get(), &clerk::error_mess);
    QSignalSpy show(worker.get(), &clerk::percent_show);
    QSignalSpy finished(worker.get(), &clerk::finished_ICGUI);

    worker->ICGUI();
    worker->interrupt = false;

    QCOMPARE(signalTexts(errors), error.isEmpty() ? QStringList{} : QStringList{error});
    // The progress is shown once, and a failure hides it again. The adapter is disconnected either
    // way.
    QCOMPARE(boolArgs(show), error.isEmpty() ? QList<bool>{true} : (QList<bool>{true, false}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(emulator->receivedPackets().size(), packets);
    for (int i = 0; i < 128; ++i)
        QCOMPARE(int(main()->rd[i]), i < registersRead ? 0x80 + i : 0);
    QVERIFY(!worker->adapter()->isConnected());
}

// Only registers 5 and 7 are set away from the fresh zeros, so changes-only sends just those two.
// Register 100 is changed on the chip alone, so rd[100] equal to 0x64 proves the read-back,
// switched on by InteractiveRefresh 2, really read the chip.
void tst_Clerk::write_changesOnly_sendsDifferingRegistersAndReportsThem()
{
    context->setSetting(QStringLiteral("ChangesOnlyIC"), 2);
    context->setSetting(QStringLiteral("InteractiveRefresh"), 2);
    main()->wr[5] = 0x0A;
    main()->wr[7] = 0xFF;
    emulator->setRegister(100, 0x64); // shows up only through the read-back
    selectEmulator();
    QSignalSpy config(worker.get(), &clerk::WRITE_CONFIG_HEX);
    QSignalSpy progress(worker.get(), &clerk::percent_up);
    QSignalSpy info(worker.get(), &clerk::info_mess);
    QSignalSpy finished(worker.get(), &clerk::finished_ICGUI);
    QVERIFY(config.isValid());

    worker->GUIIC();

    const QStringList packets = SerialEmulator::hexList(emulator->receivedPackets());
    QCOMPARE(packets.mid(0, 2), (QStringList{"15 02 05 0A", "15 02 07 FF"}));
    QVERIFY(packets.at(2).startsWith(QLatin1String("15 14 80 FF"))); // the read-back
    QCOMPARE(config.count(), 1);
    // The report holds one "RegN value" line per written register, then the map name, then false.
    QCOMPARE(config.at(0).at(0).toString(), QStringLiteral("Reg5 0A\nReg7 FF\n"));
    QCOMPARE(config.at(0).at(1).toString(), QStringLiteral("QZ7324v2"));
    QCOMPARE(config.at(0).at(2).toBool(), false);

    // The write's own progress ends at 100 before the read-back starts again from 1.
    const QList<int> values = intArgs(progress);
    // lastIndexOf(1) finds where the read-back's progress restarts; the value just before it must
    // be the write's 100.
    const int readBack = values.lastIndexOf(1);
    QVERIFY(readBack > 0);
    QCOMPARE(values.at(readBack - 1), 100);
    QCOMPARE(signalTexts(info), QStringList{"Auto reading..."});
    QCOMPARE(finished.count(), 1);
    QCOMPARE(int(main()->rd[5]), 0x0A);
    QCOMPARE(int(main()->rd[7]), 0xFF);
    QCOMPARE(int(main()->rd[100]), 0x64);
}

// When no register differs, changes-only sends no byte and reports no lines. It still announces
// completion and shows, then hides, the progress.
void tst_Clerk::write_changesOnly_noDifference_sendsNothing()
{
    context->setSetting(QStringLiteral("ChangesOnlyIC"), 2);
    selectEmulator();
    QSignalSpy config(worker.get(), &clerk::WRITE_CONFIG_HEX);
    QSignalSpy info(worker.get(), &clerk::info_mess);
    QSignalSpy show(worker.get(), &clerk::percent_show);
    worker->GUIIC();
    QVERIFY(emulator->catchUpAfterEvents());
    QCOMPARE(SerialEmulator::hex(emulator->receivedBytes()), QString());
    QCOMPARE(config.count(), 0);
    QCOMPARE(signalTexts(info), QStringList{"Recording is complete."});
    QCOMPARE(boolArgs(show), (QList<bool>{true, false}));
}

// Rows set form bytes, give the number of packets the emulator should get, and give the reports in
// order. Byte offsets in the 16-bit map name half-registers: bytes 6 and 7 form Reg3.
void tst_Clerk::write_reportLines_data()
{
    QTest::addColumn<int>("changesOnly");
    QTest::addColumn<QStringList>("changed"); // "map:byte:value", hex
    QTest::addColumn<int>("packets");
    QTest::addColumn<QStringList>("reports"); // "map|lines" per WRITE_CONFIG_HEX

    QTest::newRow("8-bit registers")
        << 1 << QStringList{"QZ7324v2:05:0A", "QZ7324v2:07:FF"} << 2
        << QStringList{"QZ7324v2|Reg5 0A\nReg7 FF\n"};
    // The 16-bit map is written without traffic; its lines carry the register's bytes most
    // significant first, as the buffer holds them.
    QTest::newRow("16-bit register, most significant byte first")
        << 1 << QStringList{"NumSelQZ7324:06:12", "NumSelQZ7324:07:34"} << 0
        << QStringList{"NumSelQZ7324|Reg3 1234\n"};
    // The changes list NumSelQZ7324 first, yet the reports come in map order. NumSelQZ7324 byte 0
    // set to AB with byte 1 still zero reports as Reg0 AB00. The single packet is for QZ7324v2,
    // since the 16-bit map sends nothing.
    QTest::newRow("both maps, in map order")
        << 1 << QStringList{"NumSelQZ7324:00:AB", "QZ7324v2:7F:01"} << 1
        << QStringList{"QZ7324v2|Reg127 01\n", "NumSelQZ7324|Reg0 AB00\n"};
    // Every register is written and nothing is reported.
    QTest::newRow("changes only off") << 0 << QStringList{"QZ7324v2:05:0A", "NumSelQZ7324:06:12"} << 128
                                      << QStringList{};
}

// Each change "map:byte:value" is parsed as hex and written into that map's form buffer before the
// write runs.
void tst_Clerk::write_reportLines()
{
    QFETCH(int, changesOnly);
    QFETCH(QStringList, changed);
    QFETCH(int, packets);
    QFETCH(QStringList, reports);

    context->setSetting(QStringLiteral("ChangesOnlyIC"), changesOnly);
    for (const QString &change : changed) {
        const QStringList parts = change.split(QLatin1Char(':'));
        RegMapClass *map = parts[0] == QLatin1String("QZ7324v2") ? main() : numSel();
        map->wr[parts[1].toInt(nullptr, 16)] = uchar(parts[2].toUInt(nullptr, 16));
    }
    selectEmulator();
    QSignalSpy config(worker.get(), &clerk::WRITE_CONFIG_HEX);
    QVERIFY(config.isValid());

    worker->GUIIC();

    QStringList seen;
    for (const auto &args : config) {
        QCOMPARE(args.at(2).toBool(), false);
        seen << args.at(1).toString() + QLatin1Char('|') + args.at(0).toString();
    }
    QCOMPARE(seen, reports);
    const QStringList sent = SerialEmulator::hexList(emulator->receivedPackets());
    QCOMPARE(sent.size(), packets);
    // With every register written, the packets must come in register order, each carrying the
    // register index and its form value.
    if (packets == 128) {
        for (int i = 0; i < 128; ++i)
            QCOMPARE(sent.at(i), QStringLiteral("15 02 %1 %2").arg(hexByte(i), hexByte(main()->wr[i])));
    }
}

void tst_Clerk::write_thirdRegisterFails_data()
{
    QTest::addColumn<int>("interactiveRefresh");
    QTest::newRow("no answer, no read-back") << 0;
    QTest::newRow("no answer, with read-back") << 2;
}

// The responder counts packets whose third byte has the 0x80 bit clear, as the write packets here
// do, and leaves the third of them unanswered. The chip therefore keeps only registers 0 and 1,
// the write reports "Write byte failed", and it never reports completion.
void tst_Clerk::write_thirdRegisterFails()
{
    QFETCH(int, interactiveRefresh);
    context->setSetting(QStringLiteral("InteractiveRefresh"), interactiveRefresh);
    for (int i = 0; i < 128; ++i)
        main()->wr[i] = uchar(0x10 + i);
    int writes = 0;
    SerialEmulator *firmware = emulator.get();
    emulator->setResponder([&writes, firmware](const QByteArray &packet) {
        if ((quint8(packet.at(2)) & 0x80) == 0 && ++writes == 3)
            return QByteArray();
        return firmware->firmwareAnswer(packet);
    });
    selectEmulator();
    QSignalSpy errors(worker.get(), &clerk::error_mess);
    QSignalSpy info(worker.get(), &clerk::info_mess);
    QSignalSpy show(worker.get(), &clerk::percent_show);
    QSignalSpy finished(worker.get(), &clerk::finished_ICGUI);

    worker->GUIIC();

    const QStringList packets = SerialEmulator::hexList(emulator->receivedPackets());
    QCOMPARE(packets.mid(0, 3), (QStringList{"15 02 00 10", "15 02 01 11", "15 02 02 12"}));
    QCOMPARE(signalTexts(errors).value(0), QStringLiteral("Error: Write byte failed"));
    QCOMPARE(int(emulator->registerValue(0)), 0x10);
    QCOMPARE(int(emulator->registerValue(1)), 0x11);
    QVERIFY(!signalTexts(info).contains(QStringLiteral("Recording is complete.")));
    QVERIFY(!worker->adapter()->isConnected());
    // With read-back on, the failed write still reads back and finishes; without it, sending stops
    // at the third packet, nothing finishes, and the progress ends hidden.
    if (interactiveRefresh) {
        QCOMPARE(signalTexts(info), QStringList{"Auto reading..."});
        QCOMPARE(finished.count(), 1);
        QVERIFY(packets.size() > 3);
    } else {
        QCOMPARE(packets.size(), 3);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(boolArgs(show).last(), false);
    }
}

// A write is failed only by a failed exchange: what the reply holds is up to the firmware.
void tst_Clerk::write_replyStatus_isLeftToTheFirmware()
{
    for (int i = 0; i < 128; ++i)
        main()->wr[i] = uchar(0x10 + i);
    int writes = 0;
    SerialEmulator *firmware = emulator.get();
    // The third write's reply gets a changed first byte. All 128 writes still go through without
    // an error, which shows that the reply's contents are not checked.
    emulator->setResponder([&writes, firmware](const QByteArray &packet) {
        QByteArray reply = firmware->firmwareAnswer(packet);
        if ((quint8(packet.at(2)) & 0x80) == 0 && ++writes == 3)
            reply[0] = char(0x01);
        return reply;
    });
    selectEmulator();
    QSignalSpy errors(worker.get(), &clerk::error_mess);
    QSignalSpy info(worker.get(), &clerk::info_mess);

    worker->GUIIC();

    QCOMPARE(errors.count(), 0);
    QCOMPARE(emulator->receivedPackets().size(), 128);
    QCOMPARE(int(emulator->registerValue(127)), 0x10 + 127);
    QCOMPARE(signalTexts(info), QStringList{"Recording is complete."});
}

// Block style sends QZ7324v2 in 13 packets and reports progress at 1, 50 and 100. The write to
// NumSelQZ7324's form byte sends nothing.
void tst_Clerk::write_blockStyle_oneTransactionPerMap()
{
    context->setSetting(QStringLiteral("WriteStyle"), 1);
    for (int i = 0; i < 128; ++i)
        main()->wr[i] = uchar(255 - i);
    numSel()->wr[0] = 0x77;
    selectEmulator();
    QSignalSpy progress(worker.get(), &clerk::percent_up);
    worker->GUIIC();
    QCOMPARE(emulator->receivedPackets().size(), 13); // the indirect map is never written
    for (int i = 0; i < 128; ++i)
        QCOMPARE(int(emulator->registerValue(i)), 255 - i);
    QCOMPARE(intArgs(progress), (QList<int>{1, 50, 100}));
}

// A 24-bit map that the worker does not hold: the per-map write still returns true but puts no
// byte on the port.
void tst_Clerk::write_unsupportedWidth_sendsNothing()
{
    RegMapClass odd(QStringLiteral("Odd"), 2, 24, 6);
    odd.wr[0] = 1;
    selectEmulator();
    QVERIFY(worker->GUIIC_separate(&odd, 1));
    QVERIFY(emulator->catchUpAfterEvents());
    QCOMPARE(SerialEmulator::hex(emulator->receivedBytes()), QString());
}

// Rows call finish_write directly. Any nonzero InteractiveRefresh starts the read-back whether or
// not the write succeeded, and only a success without read-back reports completion.
void tst_Clerk::finishWrite_data()
{
    QTest::addColumn<int>("interactiveRefresh");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QStringList>("infos");
    QTest::addColumn<int>("reads");

    QTest::newRow("written, no read-back") << 0 << true << QStringList{"Recording is complete."} << 0;
    QTest::newRow("failed, no read-back") << 0 << false << QStringList{} << 0;
    QTest::newRow("written, read-back") << 2 << true << QStringList{"Auto reading..."} << 1;
    QTest::newRow("failed, read-back") << 1 << false << QStringList{"Auto reading..."} << 1;
}

void tst_Clerk::finishWrite()
{
    QFETCH(int, interactiveRefresh);
    QFETCH(bool, succeeded);
    QFETCH(QStringList, infos);
    QFETCH(int, reads);

    context->setSetting(QStringLiteral("InteractiveRefresh"), interactiveRefresh);
    selectEmulator();
    QSignalSpy info(worker.get(), &clerk::info_mess);
    QSignalSpy show(worker.get(), &clerk::percent_show);
    QSignalSpy finished(worker.get(), &clerk::finished_ICGUI);
    worker->finish_write(succeeded);
    QCOMPARE(signalTexts(info), infos);
    // finished_ICGUI comes only from the read-back, so its count equals reads. Without a read-back
    // the progress is just hidden.
    QCOMPARE(finished.count(), reads);
    if (!reads)
        QCOMPARE(boolArgs(show), QList<bool>{false});
}

// With an empty settings table, a read, a write and a permission check must leave both the
// settings and the RAM flags empty, so looking up a missing key never adds it.
void tst_Clerk::commands_neverInsertIntoSettingsTable()
{
    context->setSettings({});
    selectEmulator();
    worker->ICGUI();
    worker->GUIIC();
    worker->isAllowed(QStringLiteral("RAM0"));
    QVERIFY(context->snapshot().settings.isEmpty());
    QVERIFY(context->snapshot().ramFlags.isEmpty());
}

// Ordinary maps are allowed by default. RAM0 and xFLASH are not, until ReadWriteRAM 2 allows RAM0.
// A per-map RAM flag of 0 then forbids RAM0 again, and a flag of 1 keeps QZ7324v2 allowed.
void tst_Clerk::isAllowedAndIsExcluded()
{
    QVERIFY(worker->isAllowed(QStringLiteral("QZ7324v2")));
    QVERIFY(!worker->isAllowed(QStringLiteral("RAM0")));
    QVERIFY(!worker->isAllowed(QStringLiteral("xFLASH")));
    context->setSetting(QStringLiteral("ReadWriteRAM"), 2);
    QVERIFY(worker->isAllowed(QStringLiteral("RAM0")));
    context->setRamFlag(QStringLiteral("RAM0"), 0);
    QVERIFY(!worker->isAllowed(QStringLiteral("RAM0")));
    context->setRamFlag(QStringLiteral("QZ7324v2"), 1);
    QVERIFY(worker->isAllowed(QStringLiteral("QZ7324v2")));

    // Exclusions are kept per map: register 3 is excluded in QZ7324v2 only.
    QVERIFY(!worker->isExcluded(3, QStringLiteral("QZ7324v2")));
    context->setExcludedRegs(QStringLiteral("QZ7324v2"), {3, 9});
    QVERIFY(worker->isExcluded(3, QStringLiteral("QZ7324v2")));
    QVERIFY(!worker->isExcluded(3, QStringLiteral("NumSelQZ7324")));

    // An excluded register is skipped by the register-by-register write.
    main()->wr[2] = 2;
    main()->wr[3] = 3;
    context->setSetting(QStringLiteral("ChangesOnlyIC"), 2);
    selectEmulator();
    worker->GUIIC();
    // Registers 2 and 3 both differ, but only register 2 is sent, because 3 is excluded.
    QCOMPARE(SerialEmulator::hexList(emulator->receivedPackets()), QStringList{"15 02 02 02"});
}

void tst_Clerk::sendRequest_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("error");
    // An empty name leaves no adapter. A port name missing from the catalog yields an adapter that
    // cannot open, reported as "Unexpected state".
    QTest::newRow("no adapter") << "" << "Error: device not found";
    QTest::newRow("adapter cannot be opened") << "STM: ttyGONE" << "Error: Unexpected state";
}

void tst_Clerk::sendRequest()
{
    QFETCH(QString, device);
    QFETCH(QString, error);
    // setAdapter's result is not checked; the rows only need SEND_REQUEST's error and the hidden
    // progress.
    worker->setAdapter(device);
    QSignalSpy errors(worker.get(), &clerk::error_mess);
    QSignalSpy show(worker.get(), &clerk::percent_show);
    worker->SEND_REQUEST(QStringLiteral("15 02 83 FF"), 0);
    QCOMPARE(signalTexts(errors), QStringList{error});
    QCOMPARE(boolArgs(show), QList<bool>{false});
}

// The request goes out byte for byte. The terminal answer carries the chip's 0x5A for register 3,
// the progress is never shown, and the log line is tagged "Terminal". The adapter is closed again
// afterwards.
void tst_Clerk::sendRequest_relaysTerminalAnswer()
{
    emulator->setRegister(3, 0x5A);
    selectEmulator();
    QSignalSpy answers(worker.get(), &clerk::TERMINAL_ANSWER);
    QSignalSpy show(worker.get(), &clerk::percent_show);
    QSignalSpy log(worker.get(), &clerk::WRITE_LOG);
    worker->SEND_REQUEST(QStringLiteral("15 02 83 FF"), 0);
    QCOMPARE(SerialEmulator::hex(emulator->receivedBytes()), QStringLiteral("15 02 83 FF"));
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.at(0).at(0).toString(), QStringLiteral("0002835A"));
    QCOMPARE(show.count(), 0);
    QCOMPARE(log.at(0).at(1).toString(), QStringLiteral("Terminal"));
    QVERIFY(!worker->adapter()->isConnected());
}

namespace {
// Records the pauses instead of making them.
class PauseRecordingClerk : public clerk
{
public:
    QList<int> pauses;
    QList<int> packetsAtPause;
    SerialEmulator *emulator = nullptr;

protected:
    // Records the length and the packet count at the moment of the pause instead of waiting.
    // Returning true lets the worker carry on as if the pause had run.
    bool workerPause(int ms) override
    {
        pauses << ms;
        packetsAtPause << emulator->receivedPackets().size();
        return true;
    }
};
} // namespace

void tst_Clerk::sendRequest_pausesOnlyWhenAsked_data()
{
    QTest::addColumn<int>("time");
    QTest::addColumn<QList<int>>("pauses");
    // Only a positive time pauses; zero and negative times add no pause.
    QTest::newRow("no pause") << 0 << QList<int>{};
    QTest::newRow("a pause after the request") << 250 << QList<int>{250};
    QTest::newRow("a negative pause is none") << -5 << QList<int>{};
}

void tst_Clerk::sendRequest_pausesOnlyWhenAsked()
{
    QFETCH(int, time);
    QFETCH(QList<int>, pauses);
    PauseRecordingClerk recording;
    recording.context = context.get();
    recording.emulator = emulator.get();
    QVERIFY(recording.setAdapter(QStringLiteral("STM: ttyEMU0")));
    QSignalSpy errors(&recording, &clerk::error_mess);

    recording.SEND_REQUEST(QStringLiteral("15 02 83 FF"), time);

    QCOMPARE(errors.count(), 0);
    QCOMPARE(recording.pauses, pauses);
    // The pause follows the request.
    for (int packets : qAsConst(recording.packetsAtPause))
        QCOMPARE(packets, 1);
    QVERIFY(!recording.adapter()->isConnected());
}

// The real pause blocks SEND_REQUEST for at least the time asked, and only the one request reaches
// the chip.
void tst_Clerk::sendRequest_pauseHoldsTheWorker()
{
    selectEmulator();
    QElapsedTimer timer;
    timer.start();
    worker->SEND_REQUEST(QStringLiteral("15 02 83 FF"), 120);
    QVERIFY(timer.elapsed() >= 120);
    QCOMPARE(emulator->receivedPackets().size(), 1);
}

void tst_Clerk::getRegMap_returnsBuffersOrNull()
{
    // true gives the map's rd buffer and false its wr buffer. An unknown name gives nullptr
    // without adding a map, so the count stays 2.
    QCOMPARE(worker->GET_REG_MAP(QStringLiteral("QZ7324v2"), true), main()->rd);
    QCOMPARE(worker->GET_REG_MAP(QStringLiteral("QZ7324v2"), false), main()->wr);
    QCOMPARE(worker->GET_REG_MAP(QStringLiteral("nothing"), true), nullptr);
    QCOMPARE(worker->maps.size(), 2);

    selectEmulator();
    // The register interface's signal returns the value of the worker's connected slot, so the
    // emit yields NumSelQZ7324's rd.
    unsigned char *viaSignal = emit worker->registerInterface()->GET_REG_MAP(QStringLiteral("NumSelQZ7324"), true);
    QCOMPARE(viaSignal, numSel()->rd);
}

void tst_Clerk::searchDevices_data()
{
    // Each port is "name:vendor", with the vendor in hex and the path made as /dev/ plus the name.
    // The expected list joins its entries with '$'.
    QTest::addColumn<QStringList>("ports"); // name:vendor
    QTest::addColumn<int>("boards");
    QTest::addColumn<QString>("list");

    QTest::newRow("nothing attached") << QStringList{} << 0 << "";
    QTest::newRow("STM and a board") << QStringList{"COM5:0483"} << 1 << "STM: COM5$USB3: 0";
    // Of the five ports, only vendor 0483 is listed (as STM) and only 10C4 (as FPGA); 0403 and 0
    // are left out. The two boards follow as USB3 entries numbered from 0.
    QTest::newRow("all serial kinds")
        << QStringList{"COM1:0", "ttyS1:0", "ttyACM0:0483", "ttyUSB0:0403", "ttyUSB3:10C4"} << 2
        << "STM: ttyACM0$FPGA: ttyUSB3$USB3: 0$USB3: 1";
}

void tst_Clerk::searchDevices()
{
    QFETCH(QStringList, ports);
    QFETCH(int, boards);
    QFETCH(QString, list);

    catalog.ports.clear();
    for (const QString &port : ports) {
        const QStringList parts = port.split(QLatin1Char(':'));
        catalog.ports.append({parts[0], QStringLiteral("/dev/") + parts[0], quint16(parts[1].toUInt(nullptr, 16))});
    }
    // Each row also adds one unrelated USB device, which must never show up in the list.
    usbSim->addOtherDevice(0x046D, 0xC52B);
    for (int i = 0; i < boards; ++i)
        usbSim->addBoard();

    QSignalSpy devices(worker.get(), &clerk::set_devices);
    worker->search_devices();
    QCOMPARE(signalTexts(devices), QStringList{list});
}

// A QCoreApplication main is enough, since no widget is made; the moc include is needed because
// the Q_OBJECT classes live in this .cpp.
QTEST_GUILESS_MAIN(tst_Clerk)
#include "tst_clerk.moc"
