// The raw terminal: how a typed request becomes bytes or a text line, and how the reply is
// shown; checked against a recording adapter, the simulated USB 3 board and an emulated
// serial adapter on a pseudo-terminal.
#include "serialemulator.h"
#include "serialportcatalog.h"
#include "simboard.h"
#include "terminal_api.h"
#include "transmitter_stm.h"
#include "transmitter_usb3.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Unlike the helper in the serial tests, prints each character's full code in upper case, so a
// character above 0xFF shows as three or more digits, as in 1A5.
QString hexOf(const QString &text)
{
    QStringList bytes;
    for (const QChar c : text)
        bytes << QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(QLatin1Char(' '));
}

// Records what the terminal hands to the adapter and answers with a canned reply.
class RecordingAdapter : public Transmitter
{
public:
    // Never touches a device; the terminal's traffic is seen only through exchange.
    RecordingAdapter() : Transmitter(QStringLiteral("Recorder")) {}

    bool connectDevice() override { return true; }
    bool disconnectDevice() override { return true; }
    // Always false, so a terminal path that used transferBytes instead of exchange would show up
    // as a failed send.
    bool transferBytes(const char *, int, char *, int *) override { return false; }
    bool parseDeviceName(const QStringList &) override { return true; }
    // Counts calls and keeps every argument of the latest one; rx is written only when succeed is
    // set, so a failing exchange leaves the caller's string as it was.
    bool exchange(const QString &tx, QString &rx, int waitRounds, int minBytes,
                  const QString &regMapName) override
    {
        ++calls;
        sent = tx;
        sentWaitRounds = waitRounds;
        sentMinBytes = minBytes;
        sentName = regMapName;
        if (succeed)
            rx = reply;
        return succeed;
    }

    int calls = 0;
    QString sent;
    int sentWaitRounds = 0;
    int sentMinBytes = 0;
    QString sentName;
    QString reply;
    // Cleared to simulate a failed exchange; reply is then never handed out.
    bool succeed = true;
};

// Installs the catalog for its lifetime and removes it on destruction, so a failing check that
// returns early still uninstalls it.
class CatalogInstalled
{
public:
    explicit CatalogInstalled(const SerialPortCatalog *catalog)
    {
        SerialPortCatalog::install(catalog);
    }
    ~CatalogInstalled() { SerialPortCatalog::install(nullptr); }
};

// Pushes `reply` to the port once the emulator has received `requestBytes` bytes.
class LateAnswer
{
public:
    // The thread starts in the member initializer; stop is declared before thread, so it is
    // already initialized when the thread first reads it. The thread polls every 1 ms until the
    // emulator has received requestBytes bytes, then sends reply once.
    LateAnswer(SerialEmulator &emulator, int requestBytes, const QByteArray &reply)
        : thread([this, &emulator, requestBytes, reply] {
              while (!stop && emulator.receivedBytes().size() < requestBytes)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              if (!stop)
                  emulator.sendUnsolicited(reply);
          })
    {
    }
    ~LateAnswer()
    {
        // Setting stop before join lets the thread leave its loop even when the request never
        // arrives, for example after a failed check.
        stop = true;
        thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

// What the worker passes for a raw request.
bool send(Terminal_API &terminal, QString &text)
{
    // Only text carries the request here; the buffer is a single zero byte.
    unsigned char byte = 0;
    unsigned char *buffer = &byte;
    return terminal.transaction(1, 1, 1, &buffer, 1, text);
}

} // namespace

class tst_Terminal_API : public QObject
{
    Q_OBJECT

private slots:
    void binaryToHex_data();
    void binaryToHex();

    void request_isSentInItsForm_data();
    void request_isSentInItsForm();
    void request_badHexToken_sendsNothingAndFails_data();
    void request_badHexToken_sendsNothingAndFails();
    void reply_shownAsHexOrAsText_data();
    void reply_shownAsHexOrAsText();
    void reply_failedExchange_showsNothing();

    void usbBoard_hexRequest_goesOutAsTwoBytes_data();
    void usbBoard_hexRequest_goesOutAsTwoBytes();
    void usbBoard_pairRequest_answerShownAsHex();

    void serialAdapter_hexRequest_goesOutAsBytes_andAnswerShownAsHex_data();
    void serialAdapter_hexRequest_goesOutAsBytes_andAnswerShownAsHex();
};

void tst_Terminal_API::binaryToHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("converted");
    QTest::addColumn<QString>("result");
    // Blanks are ignored and bits are grouped in eights, the last group padded with zeros on the
    // right, giving lower-case spaced hex: "1010 0101 1" becomes 10100101 and 10000000, that is a5
    // 80. Any other character returns false and leaves text as it was; empty text is false, blanks
    // only are true with an empty result.
    QTest::newRow("padded to whole bytes") << "1010 0101 1" << true << "a5 80";
    QTest::newRow("two bytes") << "1111000010101010" << true << "f0 aa";
    QTest::newRow("surrounding blanks") << "  00000001 " << true << "01";
    QTest::newRow("hex is no bit string") << " A5 FF " << false << "A5 FF";
    QTest::newRow("digit 2") << "1012" << false << "1012";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("blanks only are a bit string of no digits") << "   " << true << "";
}

void tst_Terminal_API::binaryToHex()
{
    QFETCH(QString, text);
    QFETCH(bool, converted);
    QFETCH(QString, result);
    Terminal_API terminal;
    // binaryToHex rewrites text in place only when it returns true.
    QCOMPARE(terminal.binaryToHex(text), converted);
    QCOMPARE(text, result);
}

void tst_Terminal_API::request_isSentInItsForm_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sentHex");
    QTest::addColumn<int>("minBytes");

    // For a hex request minBytes equals the number of tokens; a text line always asks for 3.
    // Blank, tab, dollar and dash all split tokens, and a one-digit token such as 5 goes out as
    // 05.
    QTest::newRow("blank") << "A5 FF" << "A5 FF" << 2;
    QTest::newRow("dollar") << "A5$FF" << "A5 FF" << 2;
    QTest::newRow("dash") << "A5-FF" << "A5 FF" << 2;
    QTest::newRow("several blanks and lower case") << " 15  04\t81 ff 02 33 " << "15 04 81 FF 02 33"
                                                   << 6;
    QTest::newRow("single byte tokens among the pair") << "5 A5 FF" << "05 A5 FF" << 3;
    // A token longer than two digits still goes out as one character, here with code 0x1A5.
    QTest::newRow("long token keeps its code") << "1A5 00 FF" << "1A5 00 FF" << 3;
    QTest::newRow("bit string") << "1111 0000 1010 1010" << "F0 AA" << 2;
    QTest::newRow("bit string padded to two bytes") << "111100001" << "F0 80" << 2;
    // A single pair is not a hex request: it goes out as a text line.
    QTest::newRow("single pair is text") << "A5" << "41 35 0A" << 3;
    // So is one byte of bits, which becomes the single pair "a5".
    QTest::newRow("bit string of one byte is text") << "10100101" << "61 35 0A" << 3;
    QTest::newRow("three hex digits is text") << "A5 FFF" << "41 35 20 46 46 46 0A" << 3;
    // The typed backslash and n are dropped and the leading blank trimmed, then one real newline
    // 0A is added.
    QTest::newRow("typed backslash-n removed, one newline added")
        << " R 05\\n" << "52 20 30 35 0A" << 3;
    // Blanks only give a line holding just the newline.
    QTest::newRow("blanks only are an empty line") << "   " << "0A" << 3;
}

void tst_Terminal_API::request_isSentInItsForm()
{
    QFETCH(QString, typed);
    QFETCH(QString, sentHex);
    QFETCH(int, minBytes);
    RecordingAdapter adapter;
    Terminal_API terminal;
    terminal.adapter = &adapter;
    QString text = typed;
    QVERIFY(send(terminal, text));
    QCOMPARE(adapter.calls, 1);
    QCOMPARE(hexOf(adapter.sent), sentHex);
    // Every raw request asks for 2000 wait rounds and passes "Terminal" as the register map name.
    QCOMPARE(adapter.sentWaitRounds, 2000);
    QCOMPARE(adapter.sentMinBytes, minBytes);
    QCOMPARE(adapter.sentName, QStringLiteral("Terminal"));
}

void tst_Terminal_API::request_badHexToken_sendsNothingAndFails_data()
{
    QTest::addColumn<QString>("typed");
    // The second row's token 12345 needs more than 16 bits, beyond what one QChar holds.
    QTest::newRow("not hex") << "A5 FF zz";
    QTest::newRow("beyond one character") << "A5 FF 12345";
}

void tst_Terminal_API::request_badHexToken_sendsNothingAndFails()
{
    QFETCH(QString, typed);
    RecordingAdapter adapter;
    Terminal_API terminal;
    terminal.adapter = &adapter;
    QSignalSpy answers(&terminal, &Interface_API::TERMINAL_ANSWER);
    QVERIFY(answers.isValid());
    QString text = typed;
    QVERIFY(!send(terminal, text));
    // The request is rejected before the adapter is called, and no TERMINAL_ANSWER goes out.
    QCOMPARE(adapter.calls, 0);
    QCOMPARE(answers.count(), 0);
}

void tst_Terminal_API::reply_shownAsHexOrAsText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("shown");
    // For a hex request each reply character shows as two upper-case hex digits with no separator,
    // and a character above 0xFF shows as 00 rather than its low byte, so 0x1AB 0xFE gives 00FE; a
    // text request shows the reply unchanged.
    QTest::newRow("hex request, reply in hex")
        << "A5 FF" << QString(QChar(0)) + QChar(0x1F) << "001F";
    QTest::newRow("hex request, wide character shows 00")
        << "A5 FF" << QString(QChar(0x1AB)) + QChar(0xFE) << "00FE";
    QTest::newRow("text request, reply as it came") << "ver" << "OK\n" << "OK\n";
}

void tst_Terminal_API::reply_shownAsHexOrAsText()
{
    QFETCH(QString, typed);
    QFETCH(QString, reply);
    QFETCH(QString, shown);
    RecordingAdapter adapter;
    adapter.reply = reply;
    Terminal_API terminal;
    terminal.adapter = &adapter;
    QSignalSpy answers(&terminal, &Interface_API::TERMINAL_ANSWER);
    QVERIFY(answers.isValid());
    QString text = typed;
    QVERIFY(send(terminal, text));
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers[0][0].toString(), shown);
}

void tst_Terminal_API::reply_failedExchange_showsNothing()
{
    RecordingAdapter adapter;
    adapter.reply = QStringLiteral("stale");
    adapter.succeed = false;
    Terminal_API terminal;
    terminal.adapter = &adapter;
    QSignalSpy answers(&terminal, &Interface_API::TERMINAL_ANSWER);
    QVERIFY(answers.isValid());
    QString hexText = QStringLiteral("A5 FF");
    // send still returns true when the exchange fails, and the answer is emitted empty for both
    // forms, never the adapter's stale reply.
    QVERIFY(send(terminal, hexText));
    QString lineText = QStringLiteral("ver");
    QVERIFY(send(terminal, lineText));
    QCOMPARE(answers.count(), 2);
    QCOMPARE(answers[0][0].toString(), QString());
    QCOMPARE(answers[1][0].toString(), QString());
}

void tst_Terminal_API::usbBoard_hexRequest_goesOutAsTwoBytes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("blank") << "A5 FF";
    QTest::newRow("dollar") << "A5$FF";
    QTest::newRow("dash") << "A5-FF";
}

void tst_Terminal_API::usbBoard_hexRequest_goesOutAsTwoBytes()
{
    QFETCH(QString, typed);
    auto sim = std::make_shared<usb::sim::Backend>();
    // setBackend returns the old backend, restored only after the inner scope so the adapter is
    // destroyed while the simulated board still serves it.
    auto previous = usb::setBackend(sim);
    sim->addBoard();
    {
        Transmitter_USB3 adapter({"USB3: 0"});
        QVERIFY(adapter.open());
        // Drops the requests made by open so only the terminal's traffic is counted.
        sim->clearRequests();
        Terminal_API terminal;
        terminal.adapter = &adapter;
        QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
        QVERIFY(log.isValid());
        QString text = typed;
        QVERIFY(send(terminal, text));
        // Both a request and a reply record are logged; the request record shows the two bytes A5
        // FF under the name Terminal.
        QCOMPARE(log.count(), 2);
        QCOMPARE(hexOf(log[0][0].toString()), QStringLiteral("A5 FF"));
        QCOMPARE(log[0][1].toString(), QStringLiteral("Terminal"));
        // Two bytes hold no address/value pair: the board gets no request.
        QCOMPARE(sim->requests().size(), 0);
    }
    usb::setBackend(previous);
}

void tst_Terminal_API::usbBoard_pairRequest_answerShownAsHex()
{
    auto sim = std::make_shared<usb::sim::Backend>();
    auto previous = usb::setBackend(sim);
    sim->addBoard();
    // Registers 1 and 2 hold 00 and 1F, so the answer to the request naming them shows as 001F.
    sim->chip(0)->setReg(1, 0x00);
    sim->chip(0)->setReg(2, 0x1F);
    {
        Transmitter_USB3 adapter({"USB3: 0"});
        QVERIFY(adapter.open());
        Terminal_API terminal;
        terminal.adapter = &adapter;
        QSignalSpy answers(&terminal, &Interface_API::TERMINAL_ANSWER);
        QVERIFY(answers.isValid());
        QString text = QStringLiteral("15 04 81 FF 82 FF");
        QVERIFY(send(terminal, text));
        // One board request for each of the two address/value pairs in the six-byte request.
        QCOMPARE(sim->requests().size(), 2);
        QCOMPARE(answers.count(), 1);
        QCOMPARE(answers[0][0].toString(), QStringLiteral("001F"));
    }
    usb::setBackend(previous);
}

void tst_Terminal_API::serialAdapter_hexRequest_goesOutAsBytes_andAnswerShownAsHex_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("wire");
    QTest::newRow("blank") << "A5 FF" << "A5 FF";
    QTest::newRow("dollar") << "A5$FF" << "A5 FF";
    QTest::newRow("dash") << "A5-FF" << "A5 FF";
    QTest::newRow("bit string") << "1111 0000 1010 1010" << "F0 AA";
}

void tst_Terminal_API::serialAdapter_hexRequest_goesOutAsBytes_andAnswerShownAsHex()
{
    QFETCH(QString, typed);
    QFETCH(QString, wire);
    SerialEmulator emulator;
    QVERIFY(emulator.isValid());
    StaticSerialPortCatalog catalog;
    catalog.ports = {{QStringLiteral("ttyEMU0"), emulator.slavePath(), 0x0483}};
    CatalogInstalled installed(&catalog);
    // The bytes are no command packet of the emulated firmware, so the answer is pushed by
    // hand once the request has arrived.
    LateAnswer answer(emulator, wire.count(QLatin1Char(' ')) + 1, QByteArray("\x00\x1F", 2));

    // Opened after the catalog is installed, since open looks up ttyEMU0 through it.
    Transmitter_STM adapter({"STM: ttyEMU0", "38400"});
    QVERIFY(adapter.open());
    Terminal_API terminal;
    terminal.adapter = &adapter;
    QSignalSpy answers(&terminal, &Interface_API::TERMINAL_ANSWER);
    QVERIFY(answers.isValid());
    QString text = typed;
    QVERIFY(send(terminal, text));
    // Bit strings are converted before sending, so the wire carries F0 AA, not the typed
    // characters.
    QCOMPARE(SerialEmulator::hex(emulator.receivedBytes()), wire);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers[0][0].toString(), QStringLiteral("001F"));
}

QTEST_GUILESS_MAIN(tst_Terminal_API)
#include "tst_terminal_api.moc"
