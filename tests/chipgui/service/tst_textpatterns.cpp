// The transfer log's rendering of adapter records and the service window's reading of file
// requests: the exact lines, agreement of the linear patterns with the run forms they stand
// for, and megabyte lines built against backtracking.
#include "adversarial.h"
#include "textpatterns.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

using namespace textpatterns;

namespace {

// Checks the free functions of textpatterns. logLine renders a command according to its map and
// record type. looksLikeTextReply and isFilePath are each compared with the regular expression
// they must equal. normalisedRequest and endsWithHex are pinned with fixed cases. Table rows fix
// exact outputs, the agreement tests run over random mutations or every short string of a small
// alphabet, and the long rows built with adversarial::repeated go through all the patterns at
// once. Only free functions are called, so the test runs without an application object.
QString bytes(std::initializer_list<unsigned> values)
{
    QString text;
    for (unsigned v : values)
        text += QChar(v);
    return text;
}

// Every string of up to `maxLength` characters drawn from `alphabet`.
QStringList allStrings(const QString &alphabet, int maxLength)
{
    // Starts from the empty string so that length 0 is included. Each level appends every alphabet
    // character to every string of the previous level.
    QStringList all{QString()};
    QStringList level{QString()};
    for (int length = 1; length <= maxLength; ++length) {
        QStringList next;
        for (const QString &prefix : qAsConst(level))
            for (const QChar ch : alphabet)
                next << prefix + ch;
        all += next;
        level = next;
    }
    return all;
}

} // namespace

class tst_textpatterns : public QObject
{
    Q_OBJECT
private slots:
    void logLine_rendersEachRecordKind_data();
    void logLine_rendersEachRecordKind();
    void textReply_agreesWithTheRunFormOfItsPattern();
    void normalisedRequest_slashesQuotesAndBlanks_data();
    void normalisedRequest_slashesQuotesAndBlanks();
    void filePath_acceptsOnlyAFolderAndANameWithExtension_data();
    void filePath_acceptsOnlyAFolderAndANameWithExtension();
    void filePath_agreesWithTheRunFormOfItsPattern();
    void endsWithHex_onlyAtTheVeryEnd_data();
    void endsWithHex_onlyAtTheVeryEnd();
    void megabyteLines_areAnsweredByEveryPattern_data();
    void megabyteLines_areAnsweredByEveryPattern();
};

void tst_textpatterns::logLine_rendersEachRecordKind_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("map");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("line");

    const QString packet = bytes({0x0A, 0x41, 0x00});
    // Type 0 is a sent record and names its map in brackets; type 1 is received and names none.
    // Both print the bytes as upper-case two-digit hex separated by blanks.
    QTest::newRow("sent bytes name their map") << packet << "QZ7324v2" << 0 << "[d] <<< [QZ7324v2] 0A 41 00";
    QTest::newRow("received bytes name no map") << packet << "QZ7324v2" << 1 << "[d] >>> 0A 41 00";
    QTest::newRow("terminal traffic") << bytes({0x01, 0xFF}) << "Terminal" << 0 << "[d] <<< [Terminal] 01 FF";
    // Types 300 and 404 print the command as text under [Error], with each line feed shown as a
    // backslash followed by n. Type 2 keeps hex but still gets the [Error] prefix.
    QTest::newRow("error text stays text") << QStringLiteral("Превышено время ожидания\n") << "QZ7324v2"
                                           << 404 << "[Error] >>> Превышено время ожидания\\n";
    QTest::newRow("error text of OK is still an error") << "OK\n"
                                                        << "" << 404 << "[Error] >>> OK\\n";
    QTest::newRow("other type below 300 is hex with the error prefix")
        << packet << "QZ7324v2" << 2 << "[Error] >>> 0A 41 00";
    QTest::newRow("type 300 is text") << "a\nb"
                                      << "" << 300 << "[Error] >>> a\\nb";
    // A received command counts as text when a reply form appears anywhere in it, so "xxOK\nyy"
    // stays text. "OK" without its line feed, and lower-case "ok\n", fall back to bytes.
    QTest::newRow("OK and line feed kept as text") << "OK\n"
                                                   << "" << 1 << "[d] >>> OK\\n";
    QTest::newRow("OK inside a reply") << "xxOK\nyy"
                                       << "" << 1 << "[d] >>> xxOK\\nyy";
    QTest::newRow("name, value and OK") << "Gain:7F\nOK\n"
                                        << "" << 1 << "[d] >>> Gain:7F\\nOK\\n";
    QTest::newRow("status line") << "V1. FW 2024:07\n"
                                 << "" << 1 << "[d] >>> V1. FW 2024:07\\n";
    // The tab stays a real tab character; only line feeds are escaped.
    QTest::newRow("status line with a tab") << "\n7x\tab cdef:gh\n"
                                            << "" << 1 << "[d] >>> \\n7x\tab cdef:gh\\n";
    QTest::newRow("OK without line feed is bytes") << "OK"
                                                   << "" << 1 << "[d] >>> 4F 4B";
    QTest::newRow("lower-case ok is bytes") << "ok\n"
                                            << "" << 1 << "[d] >>> 6F 6B 0A";
    // "a:O\nOK" is not text, because a name needs two word characters after its colon and before
    // the line feed.
    QTest::newRow("name with one character after the colon is bytes")
        << "a:O\nOK"
        << "" << 1 << "[d] >>> 61 3A 4F 0A 4F 4B";
    QTest::newRow("empty received command keeps its blank") << ""
                                                            << "" << 1 << "[d] >>> ";
    QTest::newRow("empty sent command") << ""
                                        << "NumSelQZ7324" << 0 << "[d] <<< [NumSelQZ7324] ";
    // Characters above 0xFF print only their low byte: 0x0141 gives 41 and 0x20AC gives AC.
    QTest::newRow("character beyond 0xFF by its low byte")
        << bytes({0x0141, 0x20AC}) << "" << 1 << "[d] >>> 41 AC";
    QTest::newRow("markup in a text reply is not interpreted") << "<b>x:OK\nOK\n"
                                                               << "" << 1 << "[d] >>> <b>x:OK\\nOK\\n";
}

void tst_textpatterns::logLine_rendersEachRecordKind()
{
    QFETCH(QString, command);
    QFETCH(QString, map);
    QFETCH(int, type);
    QFETCH(QString, line);
    QCOMPARE(logLine(command, map, type), line);
}

void tst_textpatterns::textReply_agreesWithTheRunFormOfItsPattern()
{
    // The run form is searched without anchors, so it matches anywhere in the text. Its
    // alternatives are a status line, a name with a two-character value followed by OK, and a bare
    // OK line.
    const QRegularExpression runForm(QStringLiteral(R"(\D\d\D\s\w{2}\s\w{4}:\w{2}\n|\w+:\w{2}\nOK\n|OK\n)"));
    QVERIFY(runForm.isValid());
    // Near misses of each alternative, mutated one character at a time, plus random text.
    const QStringList seeds = {"V1. FW 2024:07\n", "ab_c:Z9\nOK\n", "xOK\n", "é1é\tαβ ab12:cd\n"};
    const QString alphabet = QStringLiteral("a1_:\nOK .\t\u00E9");
    // A fixed seed makes every run draw the same 40000 texts, so a failure can be reproduced.
    QRandomGenerator random(7324);
    int matches = 0;
    for (int round = 0; round < 40000; ++round) {
        QString text;
        // Odd rounds replace one character of a seed at a random position; even rounds draw 0 to
        // 15 characters from the alphabet.
        if (round % 2) {
            text = seeds.at(random.bounded(seeds.size()));
            text[random.bounded(text.size())] = alphabet.at(random.bounded(alphabet.size()));
        } else {
            const int length = random.bounded(16);
            for (int i = 0; i < length; ++i)
                text += alphabet.at(random.bounded(alphabet.size()));
        }
        const bool expected = runForm.match(text).hasMatch();
        matches += expected;
        // The failure message shows the text as UTF-8 hex, so line feeds, tabs and é stay
        // readable.
        QVERIFY2(looksLikeTextReply(text) == expected, qPrintable(text.toUtf8().toHex(' ')));
    }
    QVERIFY(matches > 1000); // the cases reach both answers
}

void tst_textpatterns::normalisedRequest_slashesQuotesAndBlanks_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("quoted path with backslashes") << R"("C:\work\conf.hex")"
                                                  << "C:/work/conf.hex";
    QTest::newRow("blanks at both ends") << "  dir/macro.tmf \t"
                                         << "dir/macro.tmf";
    // Every double quote is dropped, wherever it stands.
    QTest::newRow("quotes inside") << R"(di"r/a".txt)"
                                   << "dir/a.txt";
    QTest::newRow("inner blanks stay") << " a b/c d.tmf "
                                       << "a b/c d.tmf";
}

void tst_textpatterns::normalisedRequest_slashesQuotesAndBlanks()
{
    QFETCH(QString, request);
    QFETCH(QString, normalised);
    QCOMPARE(normalisedRequest(request), normalised);
}

void tst_textpatterns::filePath_acceptsOnlyAFolderAndANameWithExtension_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("isPath");
    QTest::newRow("folder and file") << "dir/file.tmf" << true;
    QTest::newRow("drive and folders") << "C:/work/sub/conf.hex" << true;
    QTest::newRow("absolute") << "/home/user/m.txt" << true;
    QTest::newRow("blanks around") << "  dir/file.tmf  " << true;
    // The dot must come after the last slash; in "a.b/file" the name after the slash has no dot.
    QTest::newRow("dot in a folder name only") << "a.b/file" << false;
    QTest::newRow("bare file name") << "conf.hex" << false;
    QTest::newRow("row of hex bytes") << "0x01 0x02 0x03" << false;
    // The name needs at least one character on each side of its dot.
    QTest::newRow("name starting with its dot") << "dir/.hex" << false;
    QTest::newRow("name ending with its dot") << "dir/file." << false;
    QTest::newRow("blank inside") << "my dir/file.tmf" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot after a later slash") << "/x/y.z" << true;
}

void tst_textpatterns::filePath_acceptsOnlyAFolderAndANameWithExtension()
{
    QFETCH(QString, request);
    QFETCH(bool, isPath);
    QCOMPARE(isFilePath(request), isPath);
}

void tst_textpatterns::filePath_agreesWithTheRunFormOfItsPattern()
{
    // [\S\s] matches any character, so the look-behind and look-ahead tie the pattern to the whole
    // text. The text is optional blanks, one or more non-blank runs each ending in a slash, a name
    // with an inner dot, then optional blanks.
    const QRegularExpression runForm(QStringLiteral(R"((?<![\S\s])\s*(\S+/)+\S+\.\S+\s*(?![\S\s]))"));
    QVERIFY(runForm.isValid());
    int matches = 0;
    // Four characters at lengths 0 to 8 give 1 + 4 + 16 + ... + 65536 = 87381 strings, every
    // arrangement of letter, slash, dot and blank up to that length.
    const QStringList all = allStrings(QStringLiteral("a/. "), 8);
    for (const QString &text : all) {
        const bool expected = runForm.match(text).hasMatch();
        matches += expected;
        QVERIFY2(isFilePath(text) == expected, qPrintable('"' + text + '"'));
    }
    // More than 100 accepted strings show that the enumeration also reaches the true side.
    QVERIFY(matches > 100);
}

void tst_textpatterns::endsWithHex_onlyAtTheVeryEnd_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("hex");
    QTest::newRow("plain") << "dir/conf.hex" << true;
    // Trailing blanks and tabs after the ending are allowed. The check is case-sensitive, so
    // ".HEX" fails.
    QTest::newRow("blanks after") << "dir/conf.hex \t" << true;
    QTest::newRow("upper case") << "dir/conf.HEX" << false;
    QTest::newRow("more after") << "dir/conf.hex.tmf" << false;
    QTest::newRow("letter after blank") << "dir/conf.hex x" << false;
}

void tst_textpatterns::endsWithHex_onlyAtTheVeryEnd()
{
    QFETCH(QString, path);
    QFETCH(bool, hex);
    QCOMPARE(endsWithHex(path), hex);
}

// The CTest time limit is the guard: a pattern that went back and forth over these lines
// would take hours. bench_servicelog measures the time per byte.
void tst_textpatterns::megabyteLines_areAnsweredByEveryPattern_data()
{
    using adversarial::repeated;
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("textReply");
    QTest::addColumn<bool>("filePath");
    QTest::addColumn<bool>("hexEnding");

    QTest::newRow("word characters without a colon") << repeated("a") << false << false << false;
    QTest::newRow("word run, colon, no reply") << repeated("a") + ":ab\nOX\n" << false << false << false;
    // The same long word run turns true once the OK line is complete, so the answer depends on the
    // text after the run.
    QTest::newRow("word run, colon, reply") << repeated("a") + ":ab\nOK\n" << true << false << false;
    QTest::newRow("status line near misses") << repeated("a1a aa aaaa:a") << false << false << false;
    QTest::newRow("OK without line feeds") << repeated("OK") << false << false << false;
    QTest::newRow("folders without a dot") << repeated("a/") << false << false << false;
    QTest::newRow("folders then a name") << repeated("a/") + "b.c" << false << true << false;
    QTest::newRow("slashes only") << repeated("/") << false << false << false;
    // Dots alone can form a name with an extension, since a dot can stand between two other dots.
    QTest::newRow("dots after one folder") << "a/" + repeated(".") << false << true << false;
    QTest::newRow("hex endings and blanks") << repeated(".hex ") + "x" << false << false << false;
    QTest::newRow("hex endings") << repeated(".hex") << false << false << true;
    // Trailing blanks are dropped by normalisedRequest before isFilePath sees the line, and
    // endsWithHex allows them, so both answers are true.
    QTest::newRow("blanks after the ending") << "d/f.hex" + repeated(" ") << false << true << true;
}

void tst_textpatterns::megabyteLines_areAnsweredByEveryPattern()
{
    QFETCH(QString, line);
    QFETCH(bool, textReply);
    QFETCH(bool, filePath);
    QFETCH(bool, hexEnding);
    QCOMPARE(looksLikeTextReply(line), textReply);
    // The path check runs on the normalised line, not the raw one.
    QCOMPARE(isFilePath(normalisedRequest(line)), filePath);
    QCOMPARE(endsWithHex(line), hexEnding);
    const QString rendered = logLine(line, "QZ7324v2", 1);
    QVERIFY(rendered.startsWith("[d] >>> "));
    // The "[d] >>> " prefix alone makes the rendered line longer than its input, whether the body
    // is text or hex.
    QVERIFY(rendered.size() > line.size());
}

QTEST_APPLESS_MAIN(tst_textpatterns)
#include "tst_textpatterns.moc"
