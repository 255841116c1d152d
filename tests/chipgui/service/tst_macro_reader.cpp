// The macro-file reader: the file cases of both formats, the play sequence built from index
// lists, the bound on indexes, megabyte lines built against backtracking, and the files that
// are no macro files (a pipe, a device, a dump without line breaks) refused before reading.
#include "adversarial.h"
#include "macro_reader.h"
#include "specialfiles.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A play sequence as "command@pause" per slot ("@pause" only when not 0; "" for a hole).
QStringList slotsOf(const QVector<macro_item> &sequence)
{
    // A hole in the sequence has an empty command and no pause, so it shows as "".
    QStringList slotTexts;
    for (const macro_item &item : sequence)
        slotTexts << (item.pause ? item.command + '@' + QString::number(item.pause) : item.command);
    return slotTexts;
}

// The path is returned even when the file could not be written; content is written as raw bytes.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

QStringList namesOf(const QVector<macro_item> &items)
{
    QStringList names;
    for (const macro_item &item : items)
        names << item.name;
    return names;
}

QVector<macro_item> readText(const QByteArray &content, int type)
{
    QBuffer buffer;
    buffer.setData(content);
    // The Text flag turns "\r\n" into "\n" before the reader sees the lines.
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    macro_reader reader;
    // Type 1 reads the ".tmf" format; any other value reads the ".txt" format.
    if (type == 1)
        reader.parseTmf(buffer);
    else
        reader.parseTxt(buffer);
    // The parsed items before commands() places them into a play sequence.
    return reader.itemList();
}


// The message of what `readFile` throws, or "<nothing thrown>".
QString refusalOf(macro_reader &reader, const QString &path)
{
    try {
        // fileType picks the format from the path; catching the common base returns the message of
        // any refusal.
        reader.readFile(path, macro_reader::fileType(path));
    } catch (const Exception_template &thrown) {
        return thrown.getMessage();
    }
    return QStringLiteral("<nothing thrown>");
}

// The index list as the run form of its pattern finds it, split at "\s*,\s*".
QVector<qint32> referenceIndexes(const QString &nameLine)
{
    // One or more runs of digits, each followed by optional blanks, commas and blanks, inside
    // brackets, then a blank, the end of the line or a bar; "[ 3]" never matches because a digit
    // must follow the bracket.
    static const QRegularExpression list(QStringLiteral(R"(\[(\d+\s*,*\s*)+\]((?!\S)|\|))"),
                                         QRegularExpression::CaseInsensitiveOption);
    QVector<qint32> indexes;
    const QRegularExpressionMatch match = list.match(nameLine);
    if (!match.hasMatch())
        return indexes;
    // Only the first match counts.
    QString text = match.captured(0);
    text.remove(QRegularExpression(QStringLiteral(R"([\[\]\|])")));
    // Splitting at commas with their blanks, pieces that are not a 32-bit number are dropped:
    // "[1,,2]" gives the pieces "1", "" and "2", so {1, 2}; "[1 2]" matches, but its one piece "1
    // 2" is no number, so the list is empty.
    for (const QString &piece : text.trimmed().split(QRegularExpression(QStringLiteral(R"(\s*,\s*)")))) {
        bool ok = false;
        const qint32 value = piece.toInt(&ok, 10);
        if (ok)
            indexes << value;
    }
    return indexes;
}

} // namespace

class tst_macro_reader : public QObject
{
    Q_OBJECT
private slots:
    void fileType_byExtensionAtTheEnd_data();
    void fileType_byExtensionAtTheEnd();
    void readFile_buildsThePlaySequence_data();
    void readFile_buildsThePlaySequence();
    void readFile_keepsNamesAsWritten();
    void readFile_missingFile_throwsWithThePath();
    void readFile_otherType_opensButReadsNothing();
    void readFile_directory_throws();
    void readFile_notARegularFile_isRefusedAtOnce_data();
    void readFile_notARegularFile_isRefusedAtOnce();
    void readFile_fileFarLargerThanAMacroFile_isRefused_data();
    void readFile_fileFarLargerThanAMacroFile_isRefused();
    void readFile_lineLongerThanTheBound_isRefused_data();
    void readFile_lineLongerThanTheBound_isRefused();
    void readFile_byteOrderMark_decodesUnicode();
    void commands_leavesItemsUnchanged();
    void commands_indexAtTheBound_isPlaced();
    void commands_indexBeyondTheBound_refusesTheFile_data();
    void commands_indexBeyondTheBound_refusesTheFile();
    void commands_negativeIndex_refusesTheFile();
    void indexLists_agreeWithTheRunFormOfTheirPattern();
    void megabyteLines_areReadInOnePass_data();
    void megabyteLines_areReadInOnePass();
    void manyUnplacedItems_fillTheSequenceInOnePass();
};

void tst_macro_reader::fileType_byExtensionAtTheEnd_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("type");
    // Type 1 is ".tmf", 2 is ".txt" and 0 is anything else; blanks and tabs after the extension
    // are ignored, but case and any later suffix are not.
    QTest::newRow("tmf") << "dir/macro.tmf" << 1;
    QTest::newRow("tmf and a blank") << "dir/macro.tmf " << 1;
    QTest::newRow("txt") << "macro.txt" << 2;
    QTest::newRow("txt and a tab") << "macro.txt\t" << 2;
    QTest::newRow("upper case") << "NOTES.TMF" << 0;
    QTest::newRow("more after") << "macro.tmf.bak" << 0;
    QTest::newRow("longer extension") << "macro.tmfx" << 0;
    QTest::newRow("no dot") << "tmf" << 0;
    QTest::newRow("hex") << "conf.hex" << 0;
}

void tst_macro_reader::fileType_byExtensionAtTheEnd()
{
    QFETCH(QString, path);
    QFETCH(int, type);
    QCOMPARE(macro_reader::fileType(path), type);
}

void tst_macro_reader::readFile_buildsThePlaySequence_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("sequence");

    QTest::newRow("empty file") << "m.tmf" << QByteArray() << QStringList();
    QTest::newRow("comments and blank lines only")
        << "m.tmf" << QByteArray("# a\n\n// b\n   \n") << QStringList();
    // Init is placed at 1 and 3, leaving holes at 0 and 2; the unplaced items fill holes from 1
    // upward, so Reset with pause 100 takes 2, Read goes after the end at 4, and slot 0 stays
    // empty.
    QTest::newRow("worked example") << "m.tmf"
                                    << QByteArray(
                                           "Reset | pause(100)\n02 01\n\nInit | [1, 3]\n05 10\nRead\n09\n")
                                    << QStringList{"", "05 10", "02 01@100", "05 10", "09"};
    // Lines pair up as name and command; a name with no command after it is dropped.
    QTest::newRow("odd line count drops the last name")
        << "m.tmf" << QByteArray("A\n01\nB\n") << QStringList{"01"};
    // Only "02" is played: the comment line takes the place of A's command, so "01" is read as the
    // next name and "02" as its command.
    QTest::newRow("comment between name and command")
        << "m.tmf" << QByteArray("A\n# note\n01\n02\n") << QStringList{"02"};
    QTest::newRow("index without bar")
        << "m.tmf" << QByteArray("Init [2]\n01\n") << QStringList{"", "", "01"};
    QTest::newRow("pause(0)") << "m.tmf" << QByteArray("A | pause(0)\n01\n") << QStringList{"01"};
    // A pause that does not fit 32 bits counts as no pause.
    QTest::newRow("pause beyond 32 bits")
        << "m.tmf" << QByteArray("A | pause(99999999999)\n01\n") << QStringList{"01"};
    // "pause" is matched without regard to case and may be followed directly by a bar.
    QTest::newRow("capital pause before bar")
        << "m.tmf" << QByteArray("Pause(7)|\n01\n") << QStringList{"01@7"};
    QTest::newRow("pause in capitals")
        << "m.tmf" << QByteArray("A | PAUSE(20)\n01\n") << QStringList{"01@20"};
    QTest::newRow("pause followed by a semicolon")
        << "m.tmf" << QByteArray("A | pause(20);\n01\n") << QStringList{"01"};
    // A gets no index and B takes 1, so A goes after the end at 2.
    QTest::newRow("numbers without comma are no index")
        << "m.tmf" << QByteArray("A | [1 2]\n01\nB | [1]\n02\n") << QStringList{"", "02", "01"};
    QTest::newRow("list followed by a letter is no list")
        << "m.tmf" << QByteArray("A | [1,2]x\n01\n") << QStringList{"01"};
    // A trailing comma leaves an empty piece, which is dropped; index 3 remains.
    QTest::newRow("trailing comma") << "m.tmf" << QByteArray("A | [3,]\n01\n")
                                    << QStringList{"", "", "", "01"};
    QTest::newRow("blank before the first number is no list")
        << "m.tmf" << QByteArray("A | [ 3]\n01\n") << QStringList{"01"};
    QTest::newRow("blank before the bracket")
        << "m.tmf" << QByteArray("A | [3 ]\n01\n") << QStringList{"", "", "", "01"};
    QTest::newRow("empty piece dropped")
        << "m.tmf" << QByteArray("A | [1,,2]\n01\n") << QStringList{"", "01", "01"};
    // 2147483648 is one more than the largest qint32, so only 1 is kept.
    QTest::newRow("index beyond 32 bits dropped")
        << "m.tmf" << QByteArray("A | [2147483648, 1]\n01\n") << QStringList{"", "01"};
    // Both items ask for 2; B, read later, holds it.
    QTest::newRow("later item wins a position")
        << "m.tmf" << QByteArray("A | [2]\n01\nB | [2]\n02\n") << QStringList{"", "", "02"};
    // Index 0 places A at the front, so the unplaced B takes slot 1.
    QTest::newRow("pause and index together")
        << "m.tmf" << QByteArray("A | pause(5) [0]\n01\nB\n02\n") << QStringList{"01@5", "02"};
    // P takes 3, U and V fill the holes at 1 and 2, W goes after the end at 4; slot 0 stays empty.
    QTest::newRow("unplaced items fill holes from 1 upward")
        << "m.tmf" << QByteArray("P | [3]\n03\nU\n01\nV\n02\nW\n04\n")
        << QStringList{"", "01", "02", "03", "04"};
    // The comment and the blank before it are cut off, while the bar inside the command is kept.
    QTest::newRow("comment cut from a command")
        << "m.tmf" << QByteArray("A\n05 10 | x # note\n") << QStringList{"05 10 | x"};
    QTest::newRow("double slash comment")
        << "m.tmf" << QByteArray("A // name note\n01 // cmd note\n") << QStringList{"01"};
    QTest::newRow("carriage returns")
        << "m.tmf" << QByteArray("A | pause(3)\r\n01\r\n\r\nB\r\n02") << QStringList{"01@3", "02"};
    // Each non-blank line is a command on its own, without names, pauses or indexes.
    QTest::newRow("txt keeps non-blank lines, trimmed")
        << "m.txt" << QByteArray("\n  01 02  \n\n\t03\n   \n04\n\n") << QStringList{"01 02", "03", "04"};
    QTest::newRow("txt ignores tmf syntax")
        << "m.txt" << QByteArray("A | pause(9) [2]\n# x\n") << QStringList{"A | pause(9) [2]", "# x"};
    QTest::newRow("txt last line without line end")
        << "m.txt" << QByteArray("01\n02") << QStringList{"01", "02"};
}

void tst_macro_reader::readFile_buildsThePlaySequence()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, sequence);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFile(dir, fileName, content);

    macro_reader reader;
    // readFile gives true for both known formats.
    QVERIFY(reader.readFile(path, macro_reader::fileType(path)));
    const QVector<macro_item> played = reader.commands();
    QCOMPARE(slotsOf(played), sequence);
}

void tst_macro_reader::readFile_keepsNamesAsWritten()
{
    const QVector<macro_item> items =
        readText("Reset | pause(100)\n02 01\nInit | [1, 3]\n05 10\nRead\n09\nInit [2]\n01\n", 1);
    // A name keeps the blank before its bar; without a bar the index text stays part of the name.
    QCOMPARE(namesOf(items), (QStringList{"Reset ", "Init ", "Read", "Init [2]"}));
    QCOMPARE(items.at(0).pause, 100);
    QCOMPARE(items.at(1).indexes, (QVector<qint32>{1, 3}));
    QVERIFY(items.at(2).indexes.isEmpty());
    QCOMPARE(items.at(3).indexes, QVector<qint32>{2});
}

void tst_macro_reader::readFile_missingFile_throwsWithThePath()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("absent.tmf");
    macro_reader reader;
    try {
        reader.readFile(path, 1);
        QFAIL("no exception");
    } catch (const Exception_file_not_available &thrown) {
        // The message ends with the path that could not be opened.
        QCOMPARE(thrown.getMessage(), QStringLiteral("Файл не доступен - ") + path);
    }
    // The failed read leaves the reader without items.
    QVERIFY(reader.isEmpty());
}

void tst_macro_reader::readFile_otherType_opensButReadsNothing()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "m.dat", "A\n01\n");
    macro_reader reader;
    // An unknown type gives false and reads nothing, yet a missing file of that type still throws,
    // so the file is opened before the type is looked at.
    QVERIFY(!reader.readFile(path, macro_reader::fileType(path)));
    QVERIFY(reader.isEmpty());
    QVERIFY(reader.commands().isEmpty());
    QVERIFY_EXCEPTION_THROWN(reader.readFile(dir.filePath("absent.dat"), 0), Exception_file_not_available);
}

void tst_macro_reader::readFile_directory_throws()
{
    QTemporaryDir dir;
    // A directory named like a macro file is refused as not available.
    QVERIFY(QDir(dir.path()).mkdir("folder.tmf"));
    macro_reader reader;
    QVERIFY_EXCEPTION_THROWN(reader.readFile(dir.filePath("folder.tmf"), 1), Exception_file_not_available);
}

void tst_macro_reader::readFile_notARegularFile_isRefusedAtOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("what"); // "pipe", or the device that a link points at
    QTest::addColumn<QString>("reason");
    const QString pipe = QStringLiteral("not a regular file but a named pipe");
    const QString device = QStringLiteral("not a regular file but a character device");
    QTest::newRow("tmf pipe that nobody writes") << "p.tmf" << "pipe" << pipe;
    QTest::newRow("txt pipe that nobody writes") << "p.txt" << "pipe" << pipe;
    QTest::newRow("pipe of another type") << "p.dat" << "pipe" << pipe;
    QTest::newRow("link to endless zero bytes") << "x.tmf" << "/dev/zero" << device;
    QTest::newRow("link to endless random bytes") << "r.txt" << "/dev/urandom" << device;
}

// A pipe would hold the caller until a writer comes (the test's watchdog ends it); zero bytes
// without end would grow one line until the memory is gone.
void tst_macro_reader::readFile_notARegularFile_isRefusedAtOnce()
{
    QFETCH(QString, name);
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    // A row naming a device is skipped on machines without it.
    if (what.startsWith('/') && !isCharacterDevice(what))
        QSKIP("this machine has no such device");
    QVERIFY(makeSpecial(what, path));

    macro_reader reader;
    // Both the path and the reason appear in the message.
    QCOMPARE(refusalOf(reader, path), QStringLiteral("Файл %1 не прочитан: %2").arg(path, reason));
    QVERIFY(reader.isEmpty());
}

void tst_macro_reader::readFile_fileFarLargerThanAMacroFile_isRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("what"); // "dump", or the file that a link points at
    QTest::addColumn<QString>("reason");
    // The expected reasons are built from the reader's own byte bound.
    const QString dump = dumpTooLarge(macro_reader::maxFileBytes);
    const QString unreported = moreThanTaken(macro_reader::maxFileBytes);
    QTest::newRow("tmf") << "zeros.tmf" << "dump" << dump;
    QTest::newRow("txt") << "zeros.txt" << "dump" << dump;
    QTest::newRow("tmf that holds more than it reports") << "pages.tmf" << unreportedGiant << unreported;
    QTest::newRow("txt that holds more than it reports") << "pages.txt" << unreportedGiant << unreported;
}

void tst_macro_reader::readFile_fileFarLargerThanAMacroFile_isRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    // A "dump" row makes a sparse file of dumpSize bytes; the others use a special file.
    QVERIFY(what == "dump" ? makeSparse(path, dumpSize) : makeSpecial(what, path));

    macro_reader reader;
    QCOMPARE(refusalOf(reader, path), QStringLiteral("Файл %1 не прочитан: %2").arg(path, reason));
    QVERIFY(reader.isEmpty());
}

void tst_macro_reader::readFile_lineLongerThanTheBound_isRefused_data()
{
    QTest::addColumn<QString>("extension");
    QTest::newRow("tmf") << ".tmf";
    QTest::newRow("txt") << ".txt";
}

void tst_macro_reader::readFile_lineLongerThanTheBound_isRefused()
{
    QFETCH(QString, extension);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A line of exactly maxLineLength characters, all '1'.
    const QByteArray longest(macro_reader::maxLineLength, '1');

    // A line of the bound's length is still read whole, its line end as any other.
    const QString fits = writeFile(dir, "fits" + extension, "A\r\n" + longest + "\r\nB\n02\n");
    macro_reader reader;
    QVERIFY(reader.readFile(fits, macro_reader::fileType(fits)));
    const QStringList read = slotsOf(reader.itemList());
    const QStringList expected =
        extension == ".tmf" ? QStringList{longest, "02"} : QStringList{"A", longest, "B", "02"};
    QCOMPARE(read, expected);

    // One character more, on the second line: the file is refused, and what the reader held
    // before it stays as it was.
    const QString path = writeFile(dir, "long" + extension, "A\n" + longest + "1\nB\n02\n");
    QCOMPARE(refusalOf(reader, path), QStringLiteral("Файл %1 не прочитан: строка 2 длиннее %2 символов")
                                          .arg(path)
                                          .arg(macro_reader::maxLineLength));
    // The refused read neither clears nor partly replaces the items from the earlier file.
    QCOMPARE(slotsOf(reader.itemList()), read);
}

void tst_macro_reader::readFile_byteOrderMark_decodesUnicode()
{
    const QVector<macro_item> items =
        readText("\xEF\xBB\xBF\xD0\xA1\xD0\xB1\xD1\x80\xD0\xBE\xD1\x81 | pause(5)\n01\n", 1);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0).name, QStringLiteral("Сброс "));
    QCOMPARE(items.at(0).pause, 5);
}

void tst_macro_reader::commands_leavesItemsUnchanged()
{
    macro_reader reader;
    macro_item placed;
    placed.command = "01";
    placed.indexes = {2};
    macro_item unplaced;
    unplaced.command = "02";
    reader.addItem(placed);
    reader.addItem(unplaced);
    // Item 01 is placed at 2 and 02 fills the hole at 1; a second call gives the same sequence,
    // and the item list still holds both items, so commands() builds a new sequence each time.
    QCOMPARE(slotsOf(reader.commands()), (QStringList{"", "02", "01"}));
    QCOMPARE(slotsOf(reader.commands()), (QStringList{"", "02", "01"}));
    QCOMPARE(reader.itemList().size(), 2);
}

void tst_macro_reader::commands_indexAtTheBound_isPlaced()
{
    macro_reader reader;
    macro_item item;
    item.command = "01";
    // The largest allowed index still makes the sequence maxIndex + 1 slots long.
    item.indexes = {macro_reader::maxIndex};
    reader.addItem(item);
    const QVector<macro_item> sequence = reader.commands();
    QCOMPARE(sequence.size(), macro_reader::maxIndex + 1);
    QCOMPARE(sequence.last().command, QStringLiteral("01"));
}

void tst_macro_reader::commands_indexBeyondTheBound_refusesTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain name") << "Typo";
    // The file's own text is shown as it is, never taken for a place of the message.
    QTest::newRow("name with a place marker") << "Big %1";
    QTest::newRow("name with every marker") << "%3%2%1";
}

void tst_macro_reader::commands_indexBeyondTheBound_refusesTheFile()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, "m.tmf", "Ok | [1]\n01\n" + name.toUtf8() + " | [2000000000]\n02\n");
    macro_reader reader;
    QVERIFY(reader.readFile(path, 1));
    try {
        reader.commands();
        QFAIL("no exception");
    } catch (const Exception_template &thrown) {
        const QString expected = QString::fromUtf8(
            "Недопустимый индекс 2000000000 в макросе \"NAME \": допустимы индексы от 0 до 10000");
        // NAME is replaced as plain text, so "%1" and the like stay literal in the expected
        // message, matching a reader that does not fill its own message places with the file's
        // text.
        QCOMPARE(thrown.getMessage(), QString(expected).replace(QLatin1String("NAME"), name));
    }
}

void tst_macro_reader::commands_negativeIndex_refusesTheFile()
{
    macro_reader reader;
    macro_item item;
    item.command = "01";
    item.indexes = {-1};
    reader.addItem(item);
    // A negative index is refused in the same way as one above the bound.
    QVERIFY_EXCEPTION_THROWN(reader.commands(), Exception_macro_index);
}

void tst_macro_reader::indexLists_agreeWithTheRunFormOfTheirPattern()
{
    const QString alphabet = QStringLiteral("[]1, |x\t");
    const QString listChars = QStringLiteral("12, \t");
    const QStringList endings = {"", " ", "|", "x", " y", "]"};
    // The fixed seed makes every run draw the same lines, so a failure can be repeated.
    QRandomGenerator random(24);
    int lists = 0;
    for (int round = 0; round < 30000; ++round) {
        // Every other line is shaped as a list, so that both answers are met often.
        QString line = QStringLiteral("N ");
        const QString &chars = round % 2 ? alphabet : listChars;
        // 1 to 9 random characters per line.
        const int length = 1 + random.bounded(9);
        if (round % 2 == 0)
            line += '[';
        for (int i = 0; i < length; ++i)
            line += chars.at(random.bounded(chars.size()));
        // Lists end with a blank, a bar, a letter, a blank and a letter, a second bracket, or
        // nothing, so both answers of the lookahead after the bracket are met.
        if (round % 2 == 0)
            line += ']' + endings.at(random.bounded(endings.size()));
        // Each name line gets the command "01", so exactly one item is read.
        const QVector<macro_item> items = readText(line.toUtf8() + "\n01\n", 1);
        QCOMPARE(items.size(), 1);
        // The reference sees the line without its outer blanks.
        const QVector<qint32> expected = referenceIndexes(line.trimmed());
        lists += !expected.isEmpty();
        QVERIFY2(items.at(0).indexes == expected, qPrintable('"' + line + '"'));
    }
    // More than 1000 lines must hold a list, so the comparison covers non-empty lists and not just
    // lines that are no list.
    QVERIFY(lists > 1000);
}

// The CTest time limit is the guard: read with backtracking, these lines would take hours.
void tst_macro_reader::megabyteLines_areReadInOnePass_data()
{
    using adversarial::repeated;
    QTest::addColumn<QString>("nameLine");
    QTest::addColumn<int>("pause");
    QTest::addColumn<int>("indexCount");

    QTest::newRow("digits without a closing bracket") << "[" + repeated("1") << 0 << 0;
    QTest::newRow("digits and blanks without a bracket") << "[" + repeated("1 ") << 0 << 0;
    QTest::newRow("many open lists") << repeated("[11111111111111111111") << 0 << 0;
    // Runs of commas count as one separator, giving the indexes 1 and 2.
    QTest::newRow("list of commas") << "[1" + repeated(",") + "2] " << 0 << 2;
    // Blanks with no comma between the numbers give no index, as "[1 2]" does.
    QTest::newRow("long separator of blanks") << "[1" + repeated(" ") + "2]" << 0 << 0;
    // repeated adds 3-character units until the length reaches 1 << 20 = 1048576, which takes
    // 349526 of them; with the final "1" that is 349527 indexes, which is 1048576 / 3 = 349525
    // plus 2.
    QTest::newRow("long list") << "[" + repeated("1, ") + "1]" << 0 << (adversarial::lineLength / 3 + 2);
    QTest::newRow("pause without a parenthesis") << "pause(" + repeated("1") << 0 << 0;
    // Only the last, closed "pause(2)" counts.
    QTest::newRow("many pauses") << repeated("pause(1") + "pause(2)" << 2 << 0;
    // No two slashes stand next to each other, so only "# x" starts a comment.
    QTest::newRow("comment markers") << "A" + repeated("/ ") + "# x" << 0 << 0;
}

void tst_macro_reader::megabyteLines_areReadInOnePass()
{
    QFETCH(QString, nameLine);
    QFETCH(int, pause);
    QFETCH(int, indexCount);
    const QVector<macro_item> items = readText(nameLine.toUtf8() + "\n01\n", 1);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0).pause, pause);
    QCOMPARE(items.at(0).indexes.size(), indexCount);
    QCOMPARE(items.at(0).command, QStringLiteral("01"));
}

void tst_macro_reader::manyUnplacedItems_fillTheSequenceInOnePass()
{
    // Half a million one-byte commands and a hole near the front: each item must not search
    // the whole sequence again.
    QByteArray content = "0\n \n";
    // 1 << 20 bytes of "1\n" is 524288 one-byte lines.
    content += adversarial::repeated("1\n").toLatin1();
    macro_reader reader;
    // The buffer works on `content` itself, which is declared first and so outlives it.
    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly | QIODevice::Text));
    reader.parseTxt(buffer);
    const QVector<macro_item> sequence = reader.commands();
    // The 524288 lines of "1" and the single "0" fill 524289 slots.
    QCOMPARE(sequence.size(), adversarial::lineLength / 2 + 1);
    QCOMPARE(sequence.at(0).command, QStringLiteral("0"));
    QCOMPARE(sequence.at(1).command, QStringLiteral("1")); // the blank line's hole, filled
}

QTEST_GUILESS_MAIN(tst_macro_reader)
#include "tst_macro_reader.moc"
