/*
 * Tests the STUHFL adapter against a ReaderEmulator whose slave serial path is listed under kPort
 * in a static port catalog, so the real reader protocol runs end to end through the emulated
 * reader and its tag. init builds a fresh emulator, catalog entry and simulated USB backend before
 * each test, and cleanup takes them down again. initTestCase and cleanupTestCase set and then
 * restore the process-wide read time-out that the fault and search tests rely on. The adapter and
 * worker helpers build device names of the form "STUHFL: <port>(<tag>)". The worker tests drive a
 * clerk, either directly or from a thread of its own, through searching, writing and reading.
 */
#include "adapterlog.h"
#include "clerk.h"
#include "englishtranslation.h"
#include "messagelog.h"
#include "readerconnection.h"
#include "readeremulator.h"
#include "readertags.h"
#include "regmapclass.h"
#include "serialportcatalog.h"
#include "transmitter_stuhfl.h"
#include "usbbackend.h"
#include "simboard.h"

#include <QElapsedTimer>
#include <QThread>
#include <QScopeGuard>
#include <QtTest>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Read time-out for the whole process while these tests run; the fault tests that must wait it out
// check for at least this value less 20 ms, and the listing test checks that it is back to this
// value after a probe.
constexpr quint32 kReadTimeoutMs = 1000;
// The catalog lists the emulator's slave path under this name, and every adapter and worker name
// in this file is built from it.
const QString kPort = QStringLiteral("ttyUSB7");

// Expands hex-run text through ReaderEmulator::fromHexRuns: "01*49" gives 49 bytes of 0x01, and
// "010285C0 00*44" gives 4 + 44 = 48 bytes.
QByteArray runs(const char *text)
{
    return ReaderEmulator::fromHexRuns(QString::fromLatin1(text));
}

// Turns a Transmitter character string back into bytes and spells them as spaced hex, such as "00
// 02 85 5A", so replies and logged commands compare as text.
QString hexOf(const QString &chars)
{
    return SerialEmulator::hex(Transmitter::toBytes(chars));
}

// Keeps the command text only of records whose typeOfLog is 404; the requests and replies, logged
// with types 0 and 1 in the exchange test, are left out.
QStringList errorTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const LogRecord &record : records(spy))
        if (record.typeOfLog == 404)
            texts << record.command;
    return texts;
}

} // namespace

class tst_Transmitter_STUHFL : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void parseDeviceName_data();
    void parseDeviceName();
    void parseDeviceName_twoElements_changesNothing();
    void transferBytes_notOffered_sendsNothing();
    void open_refusals_data();
    void open_refusals();
    void open_waitsForTheReaderToStart();
    void destroyedWhileOpen_releasesTheReader();

    void exchange_commandPacket_readsChipThroughTag();
    void exchange_otherRequest_returnsWholeTagReply();
    void exchange_write_goesOutWhateverItsReplyLength_data();
    void exchange_write_goesOutWhateverItsReplyLength();
    void exchange_refusals_sendNothing_data();
    void exchange_refusals_sendNothing();
    void exchange_tagNotInField_failsWithReaderStatus();
    void exchange_faults_failClearly_thenNextWorks_data();
    void exchange_faults_failClearly_thenNextWorks();

    void listDevices_tagsInReportOrder();
    void listDevices_streamStops_listsTagsSoFar();
    void deviceSearch_converterWithoutReader_probesWithoutTheFullTimeouts();
    void deviceSearch_inventoryThatNeverEnds_stoppedEachTagOnce_thenNextCommand();

    void worker_writeThenRead_throughReaderAndTag();
    void worker_indirectMapRead_failsClearly();
    void worker_write_replyNamingMoreThanItsRoom_failsAsFailedWrite();

private:
    // The default tag is the first of the two that init gives the board, so an exchange finds it
    // in the field; the not-in-field test passes an identifier that the board lacks.
    std::unique_ptr<Transmitter_STUHFL> adapter(const QString &tag = QStringLiteral("E2801160"));
    // worker sets the adapter to kPort and the first tag; workerWithoutAdapter leaves it unset,
    // for the test that sets it later through a queued call on the worker's own thread.
    std::unique_ptr<clerk> worker(RegMapClass *map, int kind);
    std::unique_ptr<clerk> workerWithoutAdapter(RegMapClass *map, int kind);

    // Loaded again for each test and verified in init, so the error texts compared below come out
    // in English.
    std::unique_ptr<EnglishTranslation> english;
    // Made anew for each test, so its command list, frames, registers, faults and tags never carry
    // over from an earlier test.
    std::unique_ptr<ReaderEmulator> board;
    // init assigns the port list whole, so entries that a test appends or prepends are gone again
    // before the next test.
    StaticSerialPortCatalog catalog;
    // Installed as the USB backend in init; previousUsb keeps the backend it replaced, and cleanup
    // puts that one back before usbSim is freed.
    std::shared_ptr<usb::sim::Backend> usbSim;
    std::shared_ptr<usb::Backend> previousUsb;
    // Shared by every worker made here; workerWithoutAdapter sets its four settings to 0 on each
    // call, so a test that wants another value sets it after making the worker.
    ClerkContext context;
};

void tst_Transmitter_STUHFL::initTestCase()
{
    // Faults that wait out the read time-out stay short; the time-out is the process's.
    QVERIFY(ReaderConnection::setReadTimeout(kReadTimeoutMs));
}

// Puts back the library default, because the value set in initTestCase outlives this test object.
void tst_Transmitter_STUHFL::cleanupTestCase()
{
    QVERIFY(ReaderConnection::setReadTimeout(reader::DefaultReadTimeoutMs));
}

void tst_Transmitter_STUHFL::init()
{
    english = std::make_unique<EnglishTranslation>();
    QVERIFY(english->isLoaded());
    board = std::make_unique<ReaderEmulator>();
    QVERIFY(board->isValid());
    // Two tags in this order; the listing and search tests expect them reported in the same order.
    board->setTags({runs("E2801160"), runs("3000AB")});
    // The vendor is the adapter's own ConverterVendor, so a device search takes this port for a
    // reader converter.
    catalog.ports = {{kPort, board->slavePath(), Transmitter_STUHFL::ConverterVendor}};
    SerialPortCatalog::install(&catalog);
    usbSim = std::make_shared<usb::sim::Backend>();
    previousUsb = usb::setBackend(usbSim);
}

// Takes down in the reverse order of init: the inventory deadline one test shortens to 200 ms goes
// back first, and the catalog is uninstalled before the board whose slave path it lists is
// destroyed.
void tst_Transmitter_STUHFL::cleanup()
{
    reader::setInventoryDeadlineMs(reader::DefaultInventoryDeadlineMs);
    usb::setBackend(previousUsb);
    usbSim.reset();
    SerialPortCatalog::install(nullptr);
    board.reset();
    english.reset();
}

std::unique_ptr<Transmitter_STUHFL> tst_Transmitter_STUHFL::adapter(const QString &tag)
{
    return std::make_unique<Transmitter_STUHFL>(
        QStringList{QStringLiteral("STUHFL: ") + kPort + QLatin1Char('(') + tag + QLatin1Char(')')});
}

std::unique_ptr<clerk> tst_Transmitter_STUHFL::worker(RegMapClass *map, int kind)
{
    auto made = workerWithoutAdapter(map, kind);
    made->setAdapter(QStringLiteral("STUHFL: ") + kPort + QStringLiteral("(E2801160)"));
    return made;
}

std::unique_ptr<clerk> tst_Transmitter_STUHFL::workerWithoutAdapter(RegMapClass *map, int kind)
{
    // All four set to 0 so that each worker starts from the same settings whatever an earlier test
    // set.
    context.setSettings({{QStringLiteral("ReadStyle"), 0},
                         {QStringLiteral("WriteStyle"), 0},
                         {QStringLiteral("ChangesOnlyIC"), 0},
                         {QStringLiteral("InteractiveRefresh"), 0}});
    auto made = std::make_unique<clerk>();
    made->context = &context;
    // Map and kind are both keyed by the map's name; the tests use kind 'A' for the direct map and
    // 'D' for the indirect one.
    made->maps.insert(map->name, map);
    made->mapKinds.insert(map->name, kind);
    return made;
}

void tst_Transmitter_STUHFL::parseDeviceName_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("tagId");

    // 128 hex digits make 64 bytes, the longest tag identifier that parses; two more digits make
    // 65 and are refused.
    const QString digits128(128, QLatin1Char('A'));
    QTest::newRow("Linux port") << "STUHFL: ttyUSB0(E2801160)" << true << "STUHFL" << "ttyUSB0"
                                << "E2 80 11 60";
    QTest::newRow("Windows port name") << "STUHFL: COM3(E2801160)" << true << "STUHFL" << "COM3"
                                       << "E2 80 11 60";
    // "ABC" has one digit too many for a pair: only "AB" becomes a byte.
    QTest::newRow("odd digit not counted") << "STUHFL: ttyUSB0(ABC)" << true << "STUHFL"
                                           << "ttyUSB0" << "AB";
    QTest::newRow("no tag part") << "STUHFL: ttyUSB0" << true << "STUHFL" << "ttyUSB0" << "";
    QTest::newRow("blanks around the port") << "STUHFL:  ttyUSB0 (E280) " << true << "STUHFL"
                                            << "ttyUSB0" << "E2 80";
    // "XY" is no hex pair and gives 0x00, while "12" still parses: the tag becomes 00 12.
    QTest::newRow("pair that is no number") << "STUHFL: ttyUSB0(XY12)" << true << "STUHFL"
                                            << "ttyUSB0" << "00 12";
    QTest::newRow("64-byte tag") << "STUHFL: ttyUSB0(" + digits128 + ")" << true << "STUHFL"
                                 << "ttyUSB0" << SerialEmulator::hex(QByteArray(64, char(0xAA)));
    // The whole tag is dropped rather than cut down to 64 bytes, and parseDeviceName returns
    // false.
    QTest::newRow("65-byte tag refused, not cut")
        << "STUHFL: ttyUSB0(" + digits128 + "BB)" << false << "STUHFL" << "ttyUSB0" << "";
    // With no "STUHFL:" prefix, kind and port both become the whole text and there is no tag.
    QTest::newRow("bare port name") << "ttyUSB3" << true << "ttyUSB3" << "ttyUSB3" << "";
}

void tst_Transmitter_STUHFL::parseDeviceName()
{
    QFETCH(QString, device);
    QFETCH(bool, parsed);
    QFETCH(QString, kind);
    QFETCH(QString, port);
    QFETCH(QString, tagId);

    // Starts from another port and tag, so each row shows that a parse replaces them; no row gives
    // the adapter a name.
    Transmitter_STUHFL made(QStringList{QStringLiteral("STUHFL: ttyS9(01)")});
    QCOMPARE(made.parseDeviceName(QStringList{device}), parsed);
    QCOMPARE(made.getKind(), kind);
    QCOMPARE(made.getPort(), port);
    QCOMPARE(SerialEmulator::hex(made.getTagId()), tagId);
    QCOMPARE(made.getName(), QString());
}

void tst_Transmitter_STUHFL::parseDeviceName_twoElements_changesNothing()
{
    auto made = adapter();
    // A list of two names is refused, and the port and tag parsed at construction stay as they
    // were.
    QVERIFY(!made->parseDeviceName(QStringList{QStringLiteral("STUHFL: ttyS1(AA)"), QStringLiteral("x")}));
    QCOMPARE(made->getPort(), kPort);
    QCOMPARE(SerialEmulator::hex(made->getTagId()), QStringLiteral("E2 80 11 60"));
}

void tst_Transmitter_STUHFL::transferBytes_notOffered_sendsNothing()
{
    auto made = adapter();
    QVERIFY(made->open());
    char reply[8] = {};
    int length = sizeof reply;
    // The raw byte path is not offered by this adapter; that the board saw no frames shows neither
    // it nor open and close sent anything.
    QVERIFY(!made->transferBytes("\x15\x02\x85\xFF", 4, reply, &length));
    QVERIFY(made->close());
    QVERIFY(board->frames().isEmpty());
}

void tst_Transmitter_STUHFL::open_refusals_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("error");

    QTest::newRow("tag longer than 64 bytes")
        << "STUHFL: ttyUSB7(" + QString(130, QLatin1Char('A')) + ")"
        << "Tag identifier longer than 64 bytes";
    QTest::newRow("name that leaves the device folder") << "STUHFL: ../../tmp/x(E2)"
                                                        << "Invalid port name: ../../tmp/x";
    QTest::newRow("path longer than 63 characters") << "STUHFL: ttyLONG(E2)"
                                                    << "Invalid port name: ttyLONG";
    // ttyQZ-none is not in the catalog: open fails without logging an error.
    QTest::newRow("missing port: no log, like the other serial adapters")
        << "STUHFL: ttyQZ-none(E2)" << "";
}

void tst_Transmitter_STUHFL::open_refusals()
{
    QFETCH(QString, device);
    QFETCH(QString, error);
    // The catalog path for ttyLONG is "/dev/" plus 59 characters, 64 in all, one more than the
    // longest path accepted.
    catalog.ports.append({QStringLiteral("ttyLONG"), QStringLiteral("/dev/") + QString(59, 'x'), 0});

    Transmitter_STUHFL made(QStringList{device});
    QSignalSpy log(&made, &Transmitter::WRITE_LOG);
    QVERIFY(log.isValid());
    QVERIFY(!made.open());
    QVERIFY(!made.isConnected());
    QCOMPARE(errorTexts(log), error.isEmpty() ? QStringList() : QStringList{error});
    // catchUp lets the emulator take in whatever was written before the received bytes are checked
    // for none.
    QVERIFY(board->line().catchUp());
    QCOMPARE(SerialEmulator::hex(board->line().receivedBytes()), QString());
    // Nothing is left connected: the next adapter opens.
    auto next = adapter();
    // A refused open holds nothing: an adapter for the real port opens straight after.
    QVERIFY(next->open());
}

void tst_Transmitter_STUHFL::open_waitsForTheReaderToStart()
{
    auto made = adapter();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(made->open());
    // open takes at least 600 ms before it returns, yet sends the reader no frame.
    QVERIFY(timer.elapsed() >= 600);
    QVERIFY(made->close());
    QVERIFY(board->frames().isEmpty());
}

void tst_Transmitter_STUHFL::destroyedWhileOpen_releasesTheReader()
{
    // The library works on the adapter's buffers while connected: a destroyed adapter
    // must take its connection with it.
    auto first = adapter();
    QVERIFY(first->open());
    // Destroyed while still connected; the next adapter can open and exchange only if this one let
    // the reader go.
    first.reset();
    auto next = adapter();
    QVERIFY(next->open());
    QString reply;
    QVERIFY(next->exchange(Transmitter::fromBytes(runs("150285FF")), reply, 10, 1,
                           QStringLiteral("QZ7324v2")));
}

void tst_Transmitter_STUHFL::exchange_commandPacket_readsChipThroughTag()
{
    // With register 5 at 0x5A, the request 15 02 85 FF comes back as 00 02 85 5A, its last byte
    // replaced by the register value.
    board->line().setRegister(5, 0x5A);
    auto made = adapter();
    QSignalSpy log(made.get(), &Transmitter::WRITE_LOG);
    QVERIFY(log.isValid());
    QVERIFY(made->open());

    // Filled beforehand, so the comparison shows the exchange overwrote it rather than appended to
    // it.
    QString reply = QStringLiteral("earlier reply");
    QVERIFY(made->exchange(Transmitter::fromBytes(runs("150285FF")), reply, 10, 1,
                           QStringLiteral("QZ7324v2")));
    QCOMPARE(hexOf(reply), QStringLiteral("00 02 85 5A"));

    const QList<LogRecord> logged = records(log);
    // One record for the request sent, typeOfLog 0, and one for the reply, typeOfLog 1.
    QCOMPARE(logged.size(), 2);
    QCOMPARE(hexOf(logged.at(0).command), QStringLiteral("15 02 85 FF"));
    QCOMPARE(logged.at(0).typeOfLog, 0);
    QCOMPARE(hexOf(logged.at(1).command), QStringLiteral("00 02 85 5A"));
    QCOMPARE(logged.at(1).typeOfLog, 1);

    // The whole configuration, the tag's Select, then the generic command.
    const QList<quint16> expected{0x101, 0x101, 0x101, 0x101, 0x101, 0x101, 0x204,
                                  0x100, 0x103, 0x204, 0x209};
    QCOMPARE(board->commands(), expected);
    // Frames follow the command order, so frame 9 is the second 0x204; its eight bytes from offset
    // 12 end with the tag identifier E2 80 11 60.
    QCOMPARE(SerialEmulator::hex(board->frames().at(9).mid(12, 8)),
             QStringLiteral("02 04 00 01 E2 80 11 60"));
    QVERIFY(made->close());
}

void tst_Transmitter_STUHFL::exchange_otherRequest_returnsWholeTagReply()
{
    auto made = adapter();
    QVERIFY(made->open());
    QString reply;
    QVERIFY(made->exchange(Transmitter::fromBytes(runs("010285FF")), reply, 10, 1,
                           QStringLiteral("Terminal")));
    // 48 bytes, which runs("010285C0 00*44") spells out as 4 + 44.
    QCOMPARE(reply.size(), 48);
    // The tag echoes what reached it: 26 bits, the rest of the last byte as zeros.
    QCOMPARE(hexOf(reply), SerialEmulator::hex(runs("010285C0 00*44")));
}

void tst_Transmitter_STUHFL::exchange_write_goesOutWhateverItsReplyLength_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("landed");
    QTest::addColumn<int>("replyBytes");
    // The last bits sent name the tag's reply: ((address << 2) | (value >> 6)) + 1 words.
    QTest::newRow("register 0 <- 0x00: one word, shorter than the packet") << 0 << 0x00 << 0x00 << 2;
    // (0 << 2) | (0x3F >> 6) is 0, plus 1 gives one word, 2 bytes; the low six bits never leave,
    // so the register ends up at 0x00.
    QTest::newRow("register 0 <- 0x3F: its low six bits never sent") << 0 << 0x3F << 0x00 << 2;
    // (0 << 2) | (0x40 >> 6) is 1, plus 1 gives two words, 4 bytes, and 0x40 arrives whole.
    QTest::newRow("register 0 <- 0x40: two words") << 0 << 0x40 << 0x40 << 4;
    // (7 << 2) | (0xC0 >> 6) is 28 | 3 = 31, plus 1 gives 32 words, 64 bytes, the longest reply a
    // tag may give.
    QTest::newRow("register 7 <- 0xC0: the longest reply") << 7 << 0xC0 << 0xC0 << 64;
}

void tst_Transmitter_STUHFL::exchange_write_goesOutWhateverItsReplyLength()
{
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(int, landed);
    QFETCH(int, replyBytes);

    // Preset to 0xBB, so the landed value can only come from the write.
    board->line().setRegister(address, 0xBB);
    auto made = adapter();
    QSignalSpy log(made.get(), &Transmitter::WRITE_LOG);
    QVERIFY(made->open());
    const QByteArray request{"\x15\x02", 2};
    QString reply;
    QVERIFY(made->exchange(Transmitter::fromBytes(request + char(address) + char(value)), reply,
                           10, 1, QStringLiteral("QZ7324v2")));
    QCOMPARE(errorTexts(log), QStringList());
    QCOMPARE(board->commands().last(), quint16(0x209));
    // The tag receives the request with the value masked to 0xC0, its two top bits; the register
    // then holds exactly that.
    QCOMPARE(SerialEmulator::hex(board->tagRequests().last()),
             SerialEmulator::hex(request + char(address) + char(value & 0xC0)));
    QCOMPARE(board->line().registerValue(address), quint8(landed));
    // A write's reply is the tag's whole answer: nothing reads it.
    QCOMPARE(reply.size(), replyBytes);
    QVERIFY(made->close());
}

void tst_Transmitter_STUHFL::exchange_refusals_sendNothing_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("error");
    // Requests are accepted from 2 up to 48 bytes; 49 bytes of 0x01 is one too many.
    QTest::newRow("49 bytes") << runs("01*49") << "Request longer than 48 bytes";
    QTest::newRow("one byte") << runs("01") << "Request shorter than two bytes";
    QTest::newRow("reply longer than 64 bytes") << runs("150489FF8AFF")
                                                << "Expected tag reply longer than 64 bytes";
    // The tag's last bits sent (0x80, 0x00) ask for one word: the values could not come back.
    QTest::newRow("read whose reply cannot carry the packet") << runs("1508 80FF 80FF 80FF 8000")
                                                              << "Tag reply shorter than the request";
}

void tst_Transmitter_STUHFL::exchange_refusals_sendNothing()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, error);
    auto made = adapter();
    QSignalSpy log(made.get(), &Transmitter::WRITE_LOG);
    QVERIFY(made->open());
    QString reply = QStringLiteral("earlier reply");
    // Each refusal comes before anything is sent: exchange returns false, clears the old reply,
    // logs one error and leaves the serial line untouched.
    QVERIFY(!made->exchange(Transmitter::fromBytes(request), reply, 10, 1, QStringLiteral("QZ7324v2")));
    QCOMPARE(reply, QString());
    QCOMPARE(errorTexts(log), QStringList{error});
    // The error record is the last one in the log and carries typeOfLog 1.
    QCOMPARE(records(log).last().typeOfLog, 1);
    QVERIFY(board->line().catchUp());
    QCOMPARE(SerialEmulator::hex(board->line().receivedBytes()), QString());
}

void tst_Transmitter_STUHFL::exchange_tagNotInField_failsWithReaderStatus()
{
    // AABBCCDD is not among the board's tags, so the reader's own status is what the error
    // reports.
    auto made = adapter(QStringLiteral("AABBCCDD"));
    QSignalSpy log(made.get(), &Transmitter::WRITE_LOG);
    QVERIFY(made->open());
    QString reply;
    QVERIFY(!made->exchange(Transmitter::fromBytes(runs("150285FF")), reply, 10, 1,
                            QStringLiteral("QZ7324v2")));
    QCOMPARE(errorTexts(log), QStringList{QStringLiteral("Reader status: 14")});
}

void tst_Transmitter_STUHFL::exchange_faults_failClearly_thenNextWorks_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("error");
    // True for faults that only show once the read time-out has run out; a bad checksum is seen as
    // soon as the reply arrives.
    QTest::addColumn<bool>("waitsTimeout");
    QTest::newRow("no reply") << 0 << "The reader did not reply" << true;
    QTest::newRow("bad checksum") << 1 << "Reader reply checksum mismatch" << false;
    QTest::newRow("truncated frame") << 2 << "Unusable reader reply" << true;
}

void tst_Transmitter_STUHFL::exchange_faults_failClearly_thenNextWorks()
{
    QFETCH(int, fault);
    QFETCH(QString, error);
    QFETCH(bool, waitsTimeout);

    board->line().setRegister(5, 0x5A);
    auto made = adapter();
    QSignalSpy log(made.get(), &Transmitter::WRITE_LOG);
    QVERIFY(made->open());
    const QString request = Transmitter::fromBytes(runs("150285FF"));
    // Faults are armed after open and only on command 0x209, so configuration and the tag's Select
    // still pass; 0, 1 and 2 are this test's own selectors for the three rows.
    if (fault == 0)
        board->setDropReply(0x209, true);
    else if (fault == 1)
        board->setCorruptChecksum(0x209, true);
    else
        board->setTruncatedReply(0x209, 3);

    QElapsedTimer timer;
    timer.start();
    QString reply;
    QVERIFY(!made->exchange(request, reply, 10, 1, QStringLiteral("QZ7324v2")));
    if (waitsTimeout)
        QVERIFY(timer.elapsed() >= kReadTimeoutMs - 20);
    QCOMPARE(errorTexts(log), QStringList{error});
    QCOMPARE(reply, QString());

    // Every fault is cleared whichever one was armed; the same open adapter must then answer
    // normally, so a failed exchange leaves its connection usable.
    board->setDropReply(0x209, false);
    board->setCorruptChecksum(0x209, false);
    board->setTruncatedReply(0x209, 0);
    QVERIFY(made->exchange(request, reply, 10, 1, QStringLiteral("QZ7324v2")));
    QCOMPARE(hexOf(reply), QStringLiteral("00 02 85 5A"));
}

void tst_Transmitter_STUHFL::listDevices_tagsInReportOrder()
{
    // Listed first, with /dev/null as its path and vendor 0x0483; it yields no tag, and the result
    // holds only the board's two tags, in the order the board reports them.
    catalog.ports.prepend({QStringLiteral("ttyACM0"), QStringLiteral("/dev/null"), 0x0483});
    QCOMPARE(Transmitter_STUHFL::listDevices(),
             (QStringList{"STUHFL: ttyUSB7(E2801160)", "STUHFL: ttyUSB7(3000AB)"}));
    // The probe's short time-out is gone again: real commands wait the full time.
    QCOMPARE(ReaderConnection::readTimeout(), kReadTimeoutMs);
}

void tst_Transmitter_STUHFL::listDevices_streamStops_listsTagsSoFar()
{
    // The inventory stream stops after one tag report; the listing keeps that tag instead of
    // failing.
    board->setInventoryStopAfter(1);
    QCOMPARE(Transmitter_STUHFL::listDevices(), QStringList{"STUHFL: ttyUSB7(E2801160)"});
}

void tst_Transmitter_STUHFL::deviceSearch_converterWithoutReader_probesWithoutTheFullTimeouts()
{
    // A read time-out far beyond the test's watchdog: a search that waited it out even once,
    // instead of the probe's own short one, would never come back.
    constexpr quint32 hour = 3600 * 1000;
    QVERIFY(ReaderConnection::setReadTimeout(hour));
    // Restores the time-out even when a check below returns early.
    const auto restore = qScopeGuard([] { ReaderConnection::setReadTimeout(kReadTimeoutMs); });
    // The board stays silent, so the search can only end through the probe's own short time-out.
    board->setSilent(true);
    RegMapClass map(QStringLiteral("QZ7324v2"), 0, 8, 8);
    auto search = worker(&map, 'A');
    QSignalSpy devices(search.get(), &clerk::set_devices);
    QVERIFY(devices.isValid());

    search->search_devices();
    QCOMPARE(devices.count(), 1);
    // The search emits set_devices once, with empty text: no tag was found.
    QCOMPARE(devices.first().first().toString(), QString());
    QVERIFY(board->waitForFrames(1));
    // Only the first configuration command went out before the search gave up on this port; the
    // hour-long time-out is still set afterwards.
    QCOMPARE(board->commands(), QList<quint16>{0x101});
    QCOMPARE(ReaderConnection::readTimeout(), hour);
}

void tst_Transmitter_STUHFL::deviceSearch_inventoryThatNeverEnds_stoppedEachTagOnce_thenNextCommand()
{
    // A reader left inventorying: at once a report of every tag twice, then every tag again
    // and again, and never the inventory's end. The deadline is shortened so that the test
    // does not wait out the real one; the search must come back on its own.
    board->setInventoryNeverEnds(20);
    // Known register values, so the read that follows the search can be checked.
    board->line().fillRegisters(runs("11 22 33 44 55 66 77 88"));
    // The 200 ms deadline shows up in the logged line checked below.
    reader::setInventoryDeadlineMs(200);
    MessageLog messages;

    RegMapClass map(QStringLiteral("QZ7324v2"), 0, 8, 8);
    // Released from the unique_ptr because the thread's finished signal deletes it with
    // deleteLater.
    clerk *chip = workerWithoutAdapter(&map, 'A').release();
    // Guards lists, errors and readBack, which the direct-connected slots write on the worker's
    // thread while the test thread reads them.
    std::mutex seenLock;
    QStringList lists;
    QStringList errors;
    QByteArray readBack;
    connect(chip, &clerk::set_devices, chip, [&](const QString &text) {
        std::lock_guard<std::mutex> guard(seenLock);
        lists << text;
    }, Qt::DirectConnection);
    connect(chip, &clerk::error_mess, chip, [&](const QString &text) {
        std::lock_guard<std::mutex> guard(seenLock);
        errors << text;
    }, Qt::DirectConnection);
    connect(chip, &clerk::finished_ICGUI, chip, [&] {
        // map.rd is filled on the worker's thread, so it is copied under the map's own mutex as
        // well.
        RegMapClass::Locker locker(&map.mutex);
        std::lock_guard<std::mutex> guard(seenLock);
        readBack = QByteArray(reinterpret_cast<const char *>(map.rd), 8);
    }, Qt::DirectConnection);
    // Runs the given callable under seenLock and returns its result, so each check works on a
    // copy.
    auto seen = [&](auto member) {
        std::lock_guard<std::mutex> guard(seenLock);
        return member();
    };

    // The worker goes in its own thread, when that ends.
    QThread thread;
    connect(&thread, &QThread::finished, chip, &QObject::deleteLater);
    chip->moveToThread(&thread);
    thread.start();
    // Also when a check fails: a reader that stops streaming lets a worker still held by it
    // run into the read time-out.
    struct Shutdown
    {
        QThread &thread;
        ReaderEmulator &board;
        // Turns the endless inventory off before quitting and joining the thread, so a worker
        // still inside a read gets to finish.
        ~Shutdown()
        {
            board.setInventoryNeverEnds(-1);
            thread.quit();
            thread.wait();
        }
    } shutdown{thread, *board};

    // As the main window queues them: the search, then the tag it lists, then a read.
    QVERIFY(QMetaObject::invokeMethod(chip, "search_devices", Qt::QueuedConnection));
    QVERIFY(QMetaObject::invokeMethod(chip, "setAdapter", Qt::QueuedConnection,
                                      Q_ARG(QString, QStringLiteral("STUHFL: ttyUSB7(E2801160)"))));
    QVERIFY(QMetaObject::invokeMethod(chip, "ICGUI", Qt::QueuedConnection));

    QVERIFY(QTest::qWaitFor([&] { return !seen([&] { return lists; }).isEmpty(); }, 60000));
    QCOMPARE(seen([&] { return lists; }),
             QStringList{"STUHFL: ttyUSB7(E2801160)$STUHFL: ttyUSB7(3000AB)"});
    // The search sent exactly one 0x301 command, and the logged line counts the 2 tags seen before
    // the deadline ran out.
    QCOMPARE(board->commands().count(0x301), 1);
    QCOMPARE(messages.linesStartingWith(QStringLiteral("ttyUSB7: ")),
             QStringList{"ttyUSB7: the reader's inventory was still running after 200 ms and "
                         "was stopped; 2 tags seen until then"});

    QVERIFY(QTest::qWaitFor([&] { return !seen([&] { return readBack; }).isEmpty(); }, 60000));
    // The read after the endless inventory raised no error and returned the values set above.
    QCOMPARE(seen([&] { return errors; }), QStringList());
    QCOMPARE(SerialEmulator::hex(seen([&] { return readBack; })),
             QStringLiteral("11 22 33 44 55 66 77 88"));
}

void tst_Transmitter_STUHFL::worker_writeThenRead_throughReaderAndTag()
{
    RegMapClass map(QStringLiteral("QZ7324v2"), 0, 8, 8);
    auto chip = worker(&map, 'A');
    QSignalSpy errors(chip.get(), &clerk::error_mess);
    QVERIFY(errors.isValid());

    // Each written value's last six bits never reach the tag (the tag's framing sends
    // 8n - 6 bits), so the values written here keep them zero; 0x9A lands as 0x80.
    // Register 0 <- 0x00 asks for a tag reply shorter than its packet: it goes out still.
    const QByteArray written = runs("00 80 C0 C0 80 40 C0 9A");
    board->line().fillRegisters(runs("FF*8"));
    std::memcpy(map.wr, written.constData(), 8);
    chip->GUIIC();
    QCOMPARE(errors.count(), 0);
    // Registers 0 to 6 get values whose low six bits are zero, so each lands unchanged.
    for (int r = 0; r < 7; ++r)
        QCOMPARE(board->line().registerValue(r), quint8(written.at(r)));
    // 0x9A & 0xC0 gives 0x80, which is all of the written value that reaches register 7.
    QCOMPARE(board->line().registerValue(7), quint8(0x80));

    board->line().fillRegisters(runs("11 22 33 44 55 66 77 88"));
    chip->ICGUI();
    QCOMPARE(errors.count(), 0);
    QCOMPARE(SerialEmulator::hex(QByteArray(reinterpret_cast<char *>(map.rd), 8)),
             QStringLiteral("11 22 33 44 55 66 77 88"));
    // The worker leaves its adapter disconnected after each command.
    QVERIFY(!chip->adapter()->isConnected());
}

void tst_Transmitter_STUHFL::worker_indirectMapRead_failsClearly()
{
    RegMapClass map(QStringLiteral("NumSelQZ7324"), 1, 16, 8);
    auto chip = worker(&map, 'D');
    // Set after worker(), which resets ReadStyle to 0 through workerWithoutAdapter.
    context.setSettings({{QStringLiteral("ReadStyle"), 1}});
    QSignalSpy errors(chip.get(), &clerk::error_mess);
    QSignalSpy log(chip.get(), &clerk::WRITE_LOG);
    chip->ICGUI();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Error: transaction fail"));
    // The indirect read would need a tag reply longer than 64 bytes, so the adapter refuses it and
    // the worker reports a failed transaction.
    QVERIFY(errorTexts(log).contains(QStringLiteral("Expected tag reply longer than 64 bytes")));
}

void tst_Transmitter_STUHFL::worker_write_replyNamingMoreThanItsRoom_failsAsFailedWrite()
{
    // Status 0, and the reply block names 0xFFFF bits, where the reply has room for 64
    // bytes: nothing may be taken from past that room.
    QByteArray block(reader::GenericCmdBlock::Size, char(0x5A));
    block[6] = char(0xFF);
    block[7] = char(0xFF);
    // Replaces the board's answer to 0x209 with this frame, which has status 0 and the oversized
    // block.
    board->setRawReply(0x209, ReaderEmulator::frame(0, 0, 0x209, ReaderEmulator::tlv(0x09, block)));

    RegMapClass map(QStringLiteral("QZ7324v2"), 0, 8, 8);
    auto chip = worker(&map, 'A');
    QSignalSpy errors(chip.get(), &clerk::error_mess);
    QSignalSpy log(chip.get(), &clerk::WRITE_LOG);
    QVERIFY(errors.isValid());
    QVERIFY(log.isValid());
    // 0x40 keeps its set bit among the two that reach the tag, so each write asks for a two-word
    // reply.
    std::memset(map.wr, 0x40, 8);
    chip->GUIIC();

    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Error: Write byte failed"));
    QCOMPARE(errorTexts(log), QStringList{QStringLiteral("Unusable reader reply")});
    // No logged command grows past 64 bytes, whatever bit count the block names.
    for (const LogRecord &record : records(log))
        QVERIFY2(record.command.size() <= 64, qPrintable(QString::number(record.command.size())));
    QVERIFY(!chip->adapter()->isConnected());
}

QTEST_GUILESS_MAIN(tst_Transmitter_STUHFL)
#include "tst_transmitter_stuhfl.moc"
