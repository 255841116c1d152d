// The two readers of configuration files side by side (the load into the forms and the play
// to the chip), and the play through the emulated STM adapter on a pseudo-terminal: order,
// pauses, progress, files refused before anything is sent, and a long pause cut short when
// the program closes.
#include "bytetext.h"
#include "configfixture.h"
#include "serialemulator.h"
#include "serialportcatalog.h"
#include "signalargs.h"
#include "transmitter.h"

#include <QThread>

#include <chrono>

namespace {

// Records the pauses of a play instead of making them, with the number of packets the chip
// had received by then.
class PauseRecordingClerk : public clerk
{
public:
    struct Pause
    {
        int ms;
        int packetsBefore;
    };
    QList<Pause> pauses;
    SerialEmulator *chip = nullptr;

protected:
    bool workerPause(int ms) override
    {
        pauses.append({ms, chip->receivedPackets().size()});
        return true;
    }
};

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Bytes of a buffer that differ from `blank`: "5=0A" (index in decimal, value in hex),
// prefixed with "N" for the 16-bit map.
QStringList changedBytes(const RegMapClass *map, const unsigned char *buffer, unsigned char blank)
{
    QStringList changes;
    const QString prefix = map->width == 16 ? QStringLiteral("N") : QString();
    for (int i = 0; i < map->size; ++i)
        if (buffer[i] != blank)
            changes << prefix + QString::number(i) + QLatin1Char('=') + hexByte(buffer[i]);
    return changes;
}

constexpr unsigned char kBlank = 0xEE;

} // namespace

class tst_ConfigPlay : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readersCompared_data();
    void readersCompared();
    void play_handMadeFile_waitsBeforeAndBetweenWrites();
    void play_fourLines_reportsQuarters();
    void play_missingFile_reportsAndStillReadsBack();
    void play_interruptedInALongPause_stopsThere();

private:
    // The worker of `f` set to play `text` to the emulated adapter.
    template <typename Worker>
    void prepare(ConfigFixture<Worker> &f, const QByteArray &text)
    {
        f.worker.path = f.writeFile(QStringLiteral("played.hex"), text);
        QVERIFY(f.worker.setAdapter(QStringLiteral("STM: ttyEMU0")));
        chip->keepUpWith(&f.worker);
    }

    std::unique_ptr<SerialEmulator> chip;
    StaticSerialPortCatalog catalog;
};

void tst_ConfigPlay::init()
{
    chip = std::make_unique<SerialEmulator>();
    QVERIFY(chip->isValid());
    catalog.ports = {{QStringLiteral("ttyEMU0"), chip->slavePath(), 0x0483}};
    SerialPortCatalog::install(&catalog);
}

void tst_ConfigPlay::cleanup()
{
    SerialPortCatalog::install(nullptr);
    chip.reset();
}

// One table for both readers: the file, what loading it into the forms leaves in the form
// buffers (and the message), what playing it sends to the chip, in order with its pauses
// (and the message). The played 16-bit map reaches the chip without traffic: its bytes are
// shown as they were left in cfg, after the traffic of the 8-bit map.
void tst_ConfigPlay::readersCompared_data()
{
    QTest::addColumn<int>("fileInversion");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("forms");
    QTest::addColumn<QString>("chip");

    const QString badMap = QStringLiteral("! RegMap name is incurrect or not exist");
    auto row = [](const char *name, const QByteArray &text, const QString &forms, const QString &chip,
                  int fileInversion = 0) { QTest::newRow(name) << fileInversion << text << forms << chip; };

    row("as the writer writes it", "//QZ7324.22 CE 1.9.1 C Wed Dec 13 22:14:05 2023\n;QZ7324.2\nReg0\t12\nReg1\tFF\nReg2\t00\n",
        "0=12 1=FF 2=00", "0=12 1=FF 2=00");
    row("comments cut or not", ";QZ7324.2\nReg5\t0A # five\nReg7\tFF\t //En: enabled\r\t\t\t\t //Mode: x\n# Reg9 11\n//Reg9 11\n",
        "5=0A 7=FF", "5=0A 7=FF");
    row("comment after the map name", ";QZ7324.2 // main map\nReg5\t0A\n", "5=0A", badMap);
    row("blank after the semicolon", "; QZ7324.2\nReg5\t0A\n", "5=0A", badMap);
    row("further semicolons", ";;QZ7324.2;\nReg5\t0A\n", "5=0A", badMap);
    row("no map of that name", ";QZ7324.9\nReg5\t0A\n", "! Unexpected regMapName:QZ7324v9", badMap);
    row("no map of that name, without register lines", ";QZ7324.9\n;QZ7324.2\nReg5\t0A\n", "5=0A", badMap);
    row("register line before any map line", "Reg5\t0A\n;QZ7324.2\n", "! Unexpected regMapName:", badMap);
    row("map line with a pause", ";QZ7324.2\nReg5\t0A\n;pause 10\n", "5=0A", badMap);
    row("three pieces", ";QZ7324.2\nReg5 0A 0B\n", "! Error: .hex unexpected value at line2", "5=0A");
    row("dollar and ampersand", ";QZ7324.2\nReg5 $0A\nReg7 &FF\n", "5=0A 7=FF",
        "! Error: .hex unexpected value at line2");
    row("0x and ampersand", ";QZ7324.2\nReg5 0x0A\nReg7\t&FF\n", "5=0A 7=FF", "5=0A 7=FF");
    row("index not a decimal number", ";QZ7324.2\nReg0A 0A\n", "! Error: .hex unexpected value at line2",
        "! Error: .hex unexpected value at line2");
    row("value not hexadecimal", ";QZ7324.2\nReg5 0G\n", "! Error: .hex unexpected value at line2",
        "! Error: .hex unexpected value at line2");
    row("lower-case reg is no register line", ";QZ7324.2\nreg5 0A\n", "", "");
    row("1FF into 8 bits", ";QZ7324.2\nReg3 1FF\n", "3=FF", "3=1F");
    row("one digit", ";QZ7324.2\nReg3 A\n", "3=0A", "3=0A");
    row("index 127 of 128", ";QZ7324.2\nReg127 01\n", "127=01", "127=01");
    row("index 128 of 128", ";QZ7324.2\nReg127 01\nReg128 02\n", "! Unexpected register number:128",
        "127=01 ! Unexpected register number:128");
    row("same register twice", ";QZ7324.2\nReg5 01\nReg5 02\n", "5=02", "5=01 5=02");
    row("file order", ";QZ7324.2\nReg7 FF\nReg5 0A\n", "5=0A 7=FF", "7=FF 5=0A");
    row("pause lines", ";QZ7324.2\npause 100\nReg5 0x0A\nPause 50\nReg7 &FF\n", "5=0A 7=FF",
        "pause 100 5=0A pause 50 7=FF");
    row("two pauses after one line", ";QZ7324.2\nReg5 0A\npause 10\nPAUSE 20\nReg7 FF\n", "5=0A 7=FF",
        "5=0A pause 10 pause 20 7=FF");
    row("any line that is a number with pause", ";QZ7324.2\nReg5 0A\n100pause\npause x\npause -3\n", "5=0A",
        "5=0A pause 100");
    row("pause before the first map line", "pause 30\n;QZ7324.2\nReg5 0A\n", "5=0A", "5=0A");
    row("16-bit map", ";NumSelQZ7324\nReg3 1234\n", "N6=34 N7=12", "N6=12 N7=34");
    row("16-bit map with FileInversion", ";NumSelQZ7324\nReg3 1234\n", "N6=12 N7=34", "N6=12 N7=34", 1);
    row("16-bit map, two digits", ";NumSelQZ7324\nReg3 12\n", "N6=12 N7=00",
        "! Error: .hex unexpected value at line2");
    row("maps in map order", ";NumSelQZ7324\nReg0 0102\n;QZ7324.2\nReg5 0A\n", "5=0A N0=02 N1=01",
        "5=0A N0=01 N1=02");
    row("a map in two sections", ";QZ7324.2\nReg5 01\n;NumSelQZ7324\nReg0 0102\n;QZ7324.2\nReg6 02\n",
        "5=01 6=02 N0=02 N1=01", "5=01 6=02 N0=01 N1=02");
    row("carriage return and line feed", ";QZ7324.2\r\nReg5\t0A\r\n", "5=0A", "5=0A");
}

void tst_ConfigPlay::readersCompared()
{
    QFETCH(int, fileInversion);
    QFETCH(QByteArray, text);
    QFETCH(QString, forms);
    QFETCH(QString, chip);

    ConfigFixture<PauseRecordingClerk> f;
    f.set("FileInversion", fileInversion);
    prepare(f, text);
    f.worker.chip = this->chip.get();
    QSignalSpy errors(&f.worker, &clerk::error_mess);

    // Into the forms: cfg and wr alike.
    f.fillBuffers(kBlank);
    f.worker.FILEGUI();
    QStringList loaded;
    for (RegMapClass *map : {f.main(), f.numSel()}) {
        QCOMPARE(ConfigFixture<>::bytes(map->cfg, map->size), ConfigFixture<>::bytes(map->wr, map->size));
        loaded += changedBytes(map, map->wr, kBlank);
    }
    for (const QString &error : signalTexts(errors))
        loaded << QStringLiteral("! ") + error;
    QCOMPARE(loaded.join(QLatin1Char(' ')), forms);

    // To the chip, with the pauses between the writes.
    f.fillBuffers(kBlank);
    errors.clear();
    f.worker.FILEIC();
    const QList<QByteArray> packets = this->chip->receivedPackets();
    QStringList played;
    int sent = 0;
    auto takeWrites = [&](int upTo) {
        for (; sent < upTo; ++sent) {
            const QByteArray &packet = packets.at(sent);
            QCOMPARE(packet.size(), 4);
            played << QString::number(quint8(packet.at(2))) + QLatin1Char('=') + hexByte(quint8(packet.at(3)));
        }
    };
    for (const auto &pause : qAsConst(f.worker.pauses)) {
        takeWrites(pause.packetsBefore);
        played << QStringLiteral("pause %1").arg(pause.ms);
    }
    takeWrites(packets.size());
    played += changedBytes(f.numSel(), f.numSel()->cfg, kBlank);
    for (const QString &error : signalTexts(errors))
        played << QStringLiteral("! ") + error;
    QCOMPARE(played.join(QLatin1Char(' ')), chip);
    // The play changes cfg only: the forms keep their values.
    QCOMPARE(changedBytes(f.main(), f.main()->wr, kBlank), QStringList());
}

void tst_ConfigPlay::play_handMadeFile_waitsBeforeAndBetweenWrites()
{
    ConfigFixture<> f;
    prepare(f, ";QZ7324.2\npause 100\nReg5 0x0A\nPause 50\nReg7 &FF\n");
    QSignalSpy errors(&f.worker, &clerk::error_mess);
    QSignalSpy info(&f.worker, &clerk::info_mess);

    const qint64 started = steadyMs();
    f.worker.FILEIC();

    QCOMPARE(signalTexts(errors), QStringList());
    QCOMPARE(SerialEmulator::hexList(chip->receivedPackets()), (QStringList{"15 02 05 0A", "15 02 07 FF"}));
    const QList<qint64> times = chip->packetTimesMs();
    // Lower bounds only, each 20 ms short of the pause the file asks for.
    QVERIFY2(times.at(0) - started >= 80, qPrintable(QString::number(times.at(0) - started)));
    QVERIFY2(times.at(1) - times.at(0) >= 30, qPrintable(QString::number(times.at(1) - times.at(0))));
    QCOMPARE(int(chip->registerValue(5)), 0x0A);
    QCOMPARE(int(chip->registerValue(7)), 0xFF);
    QCOMPARE(int(f.main()->cfg[5]), 0x0A);
    QCOMPARE(signalTexts(info), QStringList{"Recording is complete."});
    QVERIFY(!f.worker.adapter()->isConnected());
}

void tst_ConfigPlay::play_fourLines_reportsQuarters()
{
    ConfigFixture<> f;
    prepare(f, ";QZ7324.2\nReg1 11\nReg2 22\n;NumSelQZ7324\nReg1 3344\n;QZ7324.2\nReg3 55\n");
    QSignalSpy progress(&f.worker, &clerk::percent_up);
    QSignalSpy show(&f.worker, &clerk::percent_show);

    f.worker.FILEIC();

    QCOMPARE(intArgs(progress), (QList<int>{1, 25, 50, 75, 100, 100}));
    QCOMPARE(boolArgs(show), (QList<bool>{true, false, false}));
    QCOMPARE(SerialEmulator::hexList(chip->receivedPackets()), (QStringList{"15 02 01 11", "15 02 02 22", "15 02 03 55"}));
    QCOMPARE(ConfigFixture<>::bytes(f.numSel()->cfg + 2, 2).toHex(), QByteArray("3344"));
}

void tst_ConfigPlay::play_missingFile_reportsAndStillReadsBack()
{
    ConfigFixture<> f;
    f.set("InteractiveRefresh", 2);
    f.worker.path = f.file(QStringLiteral("missing.hex"));
    chip->setRegister(4, 0x44);
    QVERIFY(f.worker.setAdapter(QStringLiteral("STM: ttyEMU0")));
    chip->keepUpWith(&f.worker);
    QSignalSpy errors(&f.worker, &clerk::error_mess);
    QSignalSpy readBack(&f.worker, &clerk::finished_ICGUI);

    f.worker.FILEIC();

    QCOMPARE(signalTexts(errors), QStringList{"Error: .hex file is not available"});
    QCOMPARE(readBack.count(), 1);
    QCOMPARE(int(f.main()->rd[4]), 0x44);
    // Nothing was written but the indirect map's page register, which the read-back selects.
    for (const QByteArray &packet : chip->receivedPackets())
        for (int i = 2; i + 1 < packet.size(); i += 2)
            if (!(quint8(packet.at(i)) & 0x80))
                QCOMPARE(int(packet.at(i)), 5);
}

void tst_ConfigPlay::play_interruptedInALongPause_stopsThere()
{
    ConfigFixture<> f;
    const QString path = f.writeFile(QStringLiteral("long.hex"), ";QZ7324.2\nReg5 0A\npause 600000\nReg7 FF\n");

    // A worker in its own thread, as the program runs it, driven by queued calls only.
    auto *worker = new clerk;
    worker->context = &f.context;
    worker->maps = f.worker.maps;
    worker->mapKinds = f.worker.mapKinds;
    QStringList errors;
    QObject receiver;
    connect(worker, &clerk::error_mess, &receiver, [&errors](const QString &text) { errors << text; });
    chip->keepUpWith(worker);
    QThread thread;
    worker->moveToThread(&thread);
    thread.start();
    QVERIFY(QMetaObject::invokeMethod(worker, "setAdapter", Qt::QueuedConnection, Q_ARG(QString, "STM: ttyEMU0")));
    QVERIFY(QMetaObject::invokeMethod(worker, "setPath", Qt::QueuedConnection, Q_ARG(QString, path)));
    QVERIFY(QMetaObject::invokeMethod(worker, "FILEIC", Qt::QueuedConnection));
    QVERIFY(chip->waitForPackets(1, 10000));

    // Closing the program sets the flag: the ten-minute pause ends at its next slice.
    worker->interrupt = true;
    QTRY_COMPARE_WITH_TIMEOUT(errors, QStringList{"Error: Interrupted"}, 10000);
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    thread.quit();
    QVERIFY(thread.wait(10000));
    QCOMPARE(SerialEmulator::hexList(chip->receivedPackets()), QStringList{"15 02 05 0A"});
}

QTEST_GUILESS_MAIN(tst_ConfigPlay)
#include "tst_configplay.moc"
