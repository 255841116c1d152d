// Saving the form buffers to a configuration file and loading one into them: the writer's
// format, round trips, comments, the settings that shape a file, and what a failed save or
// a bad file leaves behind.
#include "bytetext.h"
#include "configfixture.h"
#include "filesizelimit.h"
#include "hexfile.h"
#include "linkscenes.h"
#include "savescenes.h"
#include "signalargs.h"
#include "specialfiles.h"
#include "unwritabledirectory.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A saved file with its first line, the header, replaced by "<header>" once it has been
// checked: "//", the product text, a blank and a date in the toolkit's text form.
QString withoutHeaderDate(const QByteArray &contents)
{
    // The pattern pins the product text and version, so only a real header line matches; the rest
    // of that line is captured and must parse as a Qt::TextDate date, or the function returns "bad
    // date: …" and any comparison with it fails.
    static const QRegularExpression header(QStringLiteral("//QZ7324\\.22 CE 1\\.9\\.1 C ([^\\n]*)\\n"));
    QString text = QString::fromLatin1(contents);
    QRegularExpressionMatch match;
    // Each pass searches again from the start; the loop ends because the "<header>\n" put in a
    // header's place can no longer match. Every header in the text is replaced, not only one on
    // the first line.
    while ((match = header.match(text)).hasMatch()) {
        // An empty or malformed date fails here, so a header with no date is never hidden behind
        // "<header>".
        if (!QDateTime::fromString(match.captured(1), Qt::TextDate).isValid())
            return QStringLiteral("bad date: ") + match.captured(1);
        text.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("<header>\n"));
    }
    return text;
}

// "Reg<r>\t<value>\n" for registers from..to of a buffer of 8-bit registers.
QString registerLines(const unsigned char *buffer, int from, int to)
{
    // Both bounds are inclusive: from 0 to 1 over a buffer starting {0x12, 0xFF} gives
    // "Reg0\t12\nReg1\tFF\n", the form a saved line takes without comments.
    QString lines;
    for (int r = from; r <= to; ++r)
        lines += QStringLiteral("Reg%1\t%2\n").arg(r).arg(hexByte(buffer[r]));
    return lines;
}

// Writes map->size bytes of the buffer, so the buffer must hold at least that many. Byte i is
// (seed + 37·i) cut to 8 bits; with seed 0 that is 0x00, 0x25, 0x4A, …; since 37 is odd, no two of
// the first 256 bytes are equal.
void fillPattern(RegMapClass *map, unsigned char *buffer, int seed)
{
    for (int i = 0; i < map->size; ++i)
        buffer[i] = static_cast<unsigned char>(seed + 37 * i);
}

// The field starts out belonging to the main map; callers change map for a field of another map.
// The tooltip carries the register list, such as "Reg0 <D6-D5> (QZ7324v2)", which the comment
// builder reads to know which registers a field covers.
FieldView view(const QString &cls, const QString &text, const QString &toolTip)
{
    FieldView field;
    field.map = QStringLiteral("QZ7324v2");
    field.className = cls;
    field.text = text;
    field.toolTip = toolTip;
    return field;
}

// Bytes of a literal, NULs included.
template <int N>
QByteArray raw(const char (&text)[N])
{
    // N - 1 drops only the literal's closing NUL and keeps embedded ones, which the char-pointer
    // constructor would stop at; the garbage rows need those NULs.
    return QByteArray(text, N - 1);
}

} // namespace

// Needed so FieldView can be a column type in addColumn and QFETCH of the data-driven comment
// test.
Q_DECLARE_METATYPE(FieldView)

class tst_ConfigFiles : public QObject
{
    Q_OBJECT
private slots:
    void save_workedExample_everyRegisterOfTheMainMap();
    void save_thenLoad_givesBackTheFormValues_data();
    void save_thenLoad_givesBackTheFormValues();
    void save_changesOnlyAndMerge_data();
    void save_changesOnlyAndMerge();
    void save_mapsAndRegistersLeftOut();
    void save_comments_workedExampleByteForByte();
    void formComment_descriptions_data();
    void formComment_descriptions();
    void regToHex_bufferOrder_data();
    void regToHex_bufferOrder();
    void save_overAnOldFile_data();
    void save_overAnOldFile();
    void save_failure_reportsAndKeepsTheOldFile_data();
    void save_failure_reportsAndKeepsTheOldFile();
    void save_placesOtherThanAPlainFileOfOnesOwn_data();
    void save_placesOtherThanAPlainFileOfOnesOwn();
    void saveMerging_failedThroughALinkToNothing_leavesTheLinkAlone();
    void saveAndMerge_throughLinks_writeTheFileTheSystemReaches_data();
    void saveAndMerge_throughLinks_writeTheFileTheSystemReaches();
    void load_reportsProgressAndTheFile();
    void load_badFile_reportsAndChangesNoBuffer_data();
    void load_badFile_reportsAndChangesNoBuffer();
    void read_whatIsNoConfigurationFile_refusedAtOnce_data();
    void read_whatIsNoConfigurationFile_refusedAtOnce();
};

// Saves the main map with the default settings and checks the whole file text, the progress
// values, the messages, and that no buffer changed.
void tst_ConfigFiles::save_workedExample_everyRegisterOfTheMainMap()
{
    // The fixture holds the main map, which is saved through register 48, and NumSelQZ7324, which
    // is not saved, as the progress divisor of two shows.
    ConfigFixture<> f;
    // The first three registers are overwritten after the pattern so that one high, one all-ones
    // and one zero byte appear in the checked text.
    fillPattern(f.main(), f.main()->wr, 0);
    f.main()->wr[0] = 0x12;
    f.main()->wr[1] = 0xFF;
    f.main()->wr[2] = 0x00;
    f.worker.path = f.file(QStringLiteral("saved.hex"));
    QSignalSpy progress(&f.worker, &clerk::percent_up);
    QSignalSpy show(&f.worker, &clerk::percent_show);
    QSignalSpy info(&f.worker, &clerk::info_mess);
    QSignalSpy errors(&f.worker, &clerk::error_mess);
    // Taken before the save: a save only reads the buffers, which is checked at the end.
    const QByteArray before = f.allBuffers();

    f.worker.GUIFILE();

    QCOMPARE(signalTexts(errors), QStringList());
    const QByteArray saved = ConfigFixture<>::readFile(f.worker.path);
    // The header is checked as raw bytes here, because withoutHeaderDate hides it.
    QVERIFY2(saved.startsWith("//QZ7324.22 CE 1.9.1 C "), saved.left(40).constData());
    QCOMPARE(withoutHeaderDate(saved), "<header>\n;QZ7324.2\n" + registerLines(f.main()->wr, 0, 48));
    QVERIFY(withoutHeaderDate(saved).contains("\nReg0\t12\nReg1\tFF\nReg2\t00\n"));
    // One map saved of two: 90 / 2 × 1 + 9.
    QCOMPARE(intArgs(progress), (QList<int>{1, 10, 54, 100}));
    // A save shows the bar and hides it itself, unlike a load, where the main window hides it.
    QCOMPARE(boolArgs(show), (QList<bool>{true, false}));
    // The messages come in this order: comments built, file written, then the path of the file
    // that was recorded.
    QCOMPARE(signalTexts(info), (QStringList{"Compile comments...", "Save config...", "File is recorded: " + f.worker.path}));
    QCOMPARE(f.allBuffers(), before);
}

// Each row gives the map width, the FileInversion setting, the bytes put at the start of wr, and
// the line register 0 must have in the file.
void tst_ConfigFiles::save_thenLoad_givesBackTheFormValues_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("fileInversion");
    QTest::addColumn<QByteArray>("register0");
    QTest::addColumn<QString>("line");

    // One byte has no order, so both FileInversion settings give the same line.
    QTest::newRow("8 bits") << 8 << 0 << QByteArray::fromHex("12") << "Reg0\t12";
    QTest::newRow("8 bits, FileInversion") << 8 << 1 << QByteArray::fromHex("12") << "Reg0\t12";
    // Without FileInversion the register's digits are the buffer's bytes in reverse: bytes 12 34
    // give "3412"; with it they follow the buffer order.
    QTest::newRow("16 bits") << 16 << 0 << QByteArray::fromHex("1234") << "Reg0\t3412";
    QTest::newRow("16 bits, FileInversion") << 16 << 1 << QByteArray::fromHex("1234") << "Reg0\t1234";
    QTest::newRow("32 bits") << 32 << 0 << QByteArray::fromHex("12345678") << "Reg0\t78563412";
    QTest::newRow("32 bits, FileInversion") << 32 << 1 << QByteArray::fromHex("12345678") << "Reg0\t12345678";
}

void tst_ConfigFiles::save_thenLoad_givesBackTheFormValues()
{
    QFETCH(int, width);
    QFETCH(int, fileInversion);
    QFETCH(QByteArray, register0);
    QFETCH(QString, line);

    ConfigFixture<> f;
    f.set("FileInversion", fileInversion);
    // A map without a last-register entry is saved whole; its "v" is written as ".".
    RegMapClass *map = width == 8 ? f.main() : f.addMap(QStringLiteral("Wv%1").arg(width), width, 32);
    // The main map is saved through register 48, i.e. 49 bytes; a wide map added here has no
    // last-register entry and is saved whole.
    const int savedBytes = width == 8 ? 49 : map->size;
    fillPattern(map, map->wr, 1);
    // Register 0 gets the row's bytes over the pattern; the rest of wr keeps the pattern.
    memcpy(map->wr, register0.constData(), size_t(register0.size()));
    // cfg gets a different pattern, so the final check proves that the load writes cfg as well as
    // wr.
    fillPattern(map, map->cfg, 2);
    const QByteArray form = ConfigFixture<>::bytes(map->wr, map->size);
    f.worker.path = f.file(QStringLiteral("roundtrip.hex"));

    f.worker.GUIFILE();
    const QString saved = withoutHeaderDate(ConfigFixture<>::readFile(f.worker.path));
    QVERIFY2(saved.contains(QLatin1Char('\n') + line + QLatin1Char('\n')), qPrintable(saved));
    if (width != 8)
        QVERIFY(saved.contains(QStringLiteral("\n;Wv%1\n").arg(width).replace('v', '.')));

    // All buffers are cleared, so whatever the load leaves can only have come from the file.
    f.fillBuffers(0);
    QSignalSpy errors(&f.worker, &clerk::error_mess);
    f.worker.FILEGUI();
    QCOMPARE(signalTexts(errors), QStringList());
    // Registers past the saved ones stay zero after the load; toHex(' ') makes a mismatch readable
    // byte by byte.
    QCOMPARE(ConfigFixture<>::bytes(map->wr, map->size).toHex(' '), (form.left(savedBytes) + QByteArray(map->size - savedBytes, '\0')).toHex(' '));
    QCOMPARE(ConfigFixture<>::bytes(map->cfg, map->size), ConfigFixture<>::bytes(map->wr, map->size));
    // Loaded with the other byte order, a wide register comes back reversed.
    if (width != 8) {
        // Same file, other byte order: a 16-bit line "3412" saved without inversion is loaded as
        // bytes 34 12, the reverse of 12 34.
        f.set("FileInversion", !fileInversion);
        f.worker.FILEGUI();
        QByteArray reversed = register0;
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(ConfigFixture<>::bytes(map->wr, register0.size()).toHex(), reversed.toHex());
    }
}

// In these rows both 1 and 2 switch a setting on: changesOnly drops registers whose wr equals cfg,
// merge appends to the old file instead of replacing it.
void tst_ConfigFiles::save_changesOnlyAndMerge_data()
{
    QTest::addColumn<int>("changesOnly");
    QTest::addColumn<int>("merge");
    QTest::addColumn<QList<int>>("changed"); // registers whose wr differs from cfg
    QTest::addColumn<QByteArray>("old");     // the file before the save; empty: none
    QTest::addColumn<QString>("expected");   // <r3>, <r40>: the values of registers 3 and 40

    const QString all = QStringLiteral("<all>");
    // Without merging, the old file's line is gone and all 49 registers of the main map are
    // written.
    QTest::newRow("replaces the old file") << 0 << 0 << QList<int>{3} << QByteArray("old line\n") << "<header>\n;QZ7324.2\n" + all;
    // With nothing changed, the header and the map's section line are still written, with no
    // register line.
    QTest::newRow("changes only, none changed") << 2 << 0 << QList<int>{} << QByteArray() << "<header>\n;QZ7324.2\n";
    QTest::newRow("changes only, two changed") << 2 << 0 << QList<int>{3, 40} << QByteArray()
                                               << "<header>\n;QZ7324.2\nReg3\t<r3>\nReg40\t<r40>\n";
    // Register 60 differs but lies past the last saved register, 48, so no line appears for it.
    QTest::newRow("changes only, past the last saved register") << 2 << 0 << QList<int>{60} << QByteArray()
                                                                << "<header>\n;QZ7324.2\n";
    // The old lines are kept byte for byte and the new save, header included, follows them.
    QTest::newRow("merged after the old lines") << 0 << 2 << QList<int>{} << QByteArray("//old\n;QZ7324.2\nReg0\t01\n")
                                                << "//old\n;QZ7324.2\nReg0\t01\n<header>\n;QZ7324.2\n" + all;
    QTest::newRow("merged into a new file") << 0 << 2 << QList<int>{} << QByteArray() << "<header>\n;QZ7324.2\n" + all;
    // Both settings together: the old text stays, and only the changed register is appended.
    QTest::newRow("merged, changes only") << 1 << 1 << QList<int>{40} << QByteArray("//old\n")
                                          << "//old\n<header>\n;QZ7324.2\nReg40\t<r40>\n";
}

void tst_ConfigFiles::save_changesOnlyAndMerge()
{
    QFETCH(int, changesOnly);
    QFETCH(int, merge);
    QFETCH(QList<int>, changed);
    QFETCH(QByteArray, old);
    QFETCH(QString, expected);

    ConfigFixture<> f;
    f.set("ChangesOnlyFile", changesOnly);
    f.set("MergeFile", merge);
    RegMapClass *map = f.main();
    fillPattern(map, map->wr, 5);
    // wr and cfg start equal, so only the registers flipped below count as changed.
    memcpy(map->cfg, map->wr, size_t(map->size));
    // XOR with 0x5A always changes the byte, since 0x5A is not zero.
    for (int r : changed)
        map->wr[r] ^= 0x5A;
    // An empty "old" row means the save goes to a path where no file exists yet.
    f.worker.path = old.isEmpty() ? f.file(QStringLiteral("new.hex")) : f.writeFile(QStringLiteral("old.hex"), old);

    f.worker.GUIFILE();

    // The placeholders are filled from wr after the flips, because the flipped values are what the
    // file must hold.
    expected.replace(QLatin1String("<all>"), registerLines(map->wr, 0, 48));
    expected.replace(QLatin1String("<r3>"), hexByte(map->wr[3])).replace(QLatin1String("<r40>"), hexByte(map->wr[40]));
    QCOMPARE(withoutHeaderDate(ConfigFixture<>::readFile(f.worker.path)), expected);
}

// Excluded registers are skipped inside a map, and a map the transfers leave out is skipped whole;
// both also shape the progress values.
void tst_ConfigFiles::save_mapsAndRegistersLeftOut()
{
    ConfigFixture<> f;
    // A 16-bit map of 6 bytes has registers 0 to 2; excluding register 1 leaves Reg0 and Reg2.
    RegMapClass *wide = f.addMap(QStringLiteral("Wide"), 16, 6);
    fillPattern(f.main(), f.main()->wr, 3);
    fillPattern(wide, wide->wr, 4);
    f.context.setExcludedRegs(QStringLiteral("QZ7324v2"), {2, 47});
    f.context.setExcludedRegs(QStringLiteral("Wide"), {1});
    f.worker.path = f.file(QStringLiteral("parts.hex"));
    QSignalSpy progress(&f.worker, &clerk::percent_up);

    f.worker.GUIFILE();

    // Each 16-bit line puts the register's second buffer byte first: Reg0 is wr[1] then wr[0],
    // Reg2 is wr[5] then wr[4].
    QString expected = QStringLiteral("<header>\n;QZ7324.2\n") + registerLines(f.main()->wr, 0, 1)
        + registerLines(f.main()->wr, 3, 46) + registerLines(f.main()->wr, 48, 48) + QStringLiteral(";Wide\nReg0\t")
        + hexByte(wide->wr[1]) + hexByte(wide->wr[0]) + QStringLiteral("\nReg2\t") + hexByte(wide->wr[5])
        + hexByte(wide->wr[4]) + QLatin1Char('\n');
    QCOMPARE(withoutHeaderDate(ConfigFixture<>::readFile(f.worker.path)), expected);
    // Three maps: 90 / 3 = 30 a saved map; NumSelQZ7324 is not saved and has no value.
    QCOMPARE(intArgs(progress), (QList<int>{1, 10, 39, 69, 100}));

    // A map the transfers leave out is not saved either.
    f.context.setRamFlag(QStringLiteral("QZ7324v2"), 0);
    progress.clear();
    f.worker.GUIFILE();
    // The section line of the main map is absent, so none of its registers was written.
    QVERIFY(!ConfigFixture<>::readFile(f.worker.path).contains(";QZ7324.2"));
    QCOMPARE(intArgs(progress), (QList<int>{1, 10, 39, 100}));
}

// Checks the commented form of a save byte for byte, including the separator between two comments
// on one register.
void tst_ConfigFiles::save_comments_workedExampleByteForByte()
{
    ConfigFixture<> f;
    // HexComment 2 turns comments on; the end of the test shows 0 turns them off.
    f.set("HexComment", 2);
    f.main()->wr[0] = 0x12;
    f.main()->wr[1] = 0x34;
    // Met in field-name order: the check box first, then the combo box; the third field
    // covers registers 1 and 2; the 16-bit map's field is described but its map not saved.
    FieldView enable = view(QStringLiteral("QCheckBox"), QStringLiteral("Enable"), QStringLiteral("Reg0 <D7> (QZ7324v2)"));
    enable.checked = true;
    FieldView mode = view(QStringLiteral("QComboBox"), QStringLiteral("Fast"), QStringLiteral("Reg0 <D6-D5> (QZ7324v2)"));
    mode.label = QStringLiteral("Mode");
    mode.hasReadout = true;
    mode.readout = QStringLiteral("12.5 dB");
    FieldView gain = view(QStringLiteral("QSpinBox"), QStringLiteral("300"), QStringLiteral("Reg1 <D2-D0>,Reg2 <D7-D3> (QZ7324v2)\n\nGain in steps"));
    gain.label = QStringLiteral("Gain");
    FieldView entry = view(QStringLiteral("QSpinBox"), QStringLiteral("7"), QStringLiteral("Reg0 <D15-D0> (NumSelQZ7324)"));
    entry.map = QStringLiteral("NumSelQZ7324");
    // The views are keyed by map, then by field name; that name decides the order in which
    // comments are met.
    f.worker.setFieldViews({{QStringLiteral("QZ7324v2"), {{QStringLiteral("A_En"), enable}, {QStringLiteral("B_Mode"), mode}, {QStringLiteral("C_Gain"), gain}}},
                            {QStringLiteral("NumSelQZ7324"), {{QStringLiteral("Entry"), entry}}}});
    f.worker.path = f.file(QStringLiteral("comments.hex"));

    f.worker.GUIFILE();

    const QByteArray saved = ConfigFixture<>::readFile(f.worker.path);
    // The first line, the header with its date, is skipped so the rest can be compared exactly.
    const QByteArray lines = saved.mid(saved.indexOf('\n') + 1);
    // Compared in hex up to Reg3 so the tab and carriage-return separators are visible: two
    // comments on Reg0 are joined by "\r\t\t\t\t", a field covering two registers comments both,
    // and a readout follows in parentheses.
    QCOMPARE(lines.left(lines.indexOf("Reg3")).toHex(' '),
             QByteArray(";QZ7324.2\n"
                        "Reg0\t12\t //Enable: enabled\r\t\t\t\t //Mode: Fast (12.5 dB)\n"
                        "Reg1\t34\t //Gain: 300\n"
                        "Reg2\t00\t //Gain: 300\n")
                 .toHex(' '));
    // Registers with no field covering them get plain lines.
    QVERIFY(lines.contains("\nReg3\t00\nReg4\t00\n"));
    // NumSelQZ7324 is not saved, so its field's comment appears nowhere.
    QVERIFY(!lines.contains("NumSel"));

    // Without HexComment the same views leave no comment.
    f.set("HexComment", 0);
    // Saved again over the same path with comments off; the plain lines must return.
    f.worker.GUIFILE();
    QVERIFY(ConfigFixture<>::readFile(f.worker.path).contains("\nReg0\t12\nReg1\t34\n"));
}

void tst_ConfigFiles::formComment_descriptions_data()
{
    // Each row gives one field and the comments it must produce for the main map.
    QTest::addColumn<FieldView>("field");
    QTest::addColumn<QString>("comments"); // "register:text" of every entry, in register order

    // Gives a field the label "Band", which a comment uses before the colon; a check box uses its
    // own text instead.
    auto labelled = [](FieldView field) {
        field.label = QStringLiteral("Band");
        return field;
    };
    const QString tip = QStringLiteral("Reg3 <D4-D2> (QZ7324v2)");
    QTest::newRow("check box, ticked") << [&] { FieldView v = view("QCheckBox", "LNA on", tip); v.checked = true; return v; }()
                                       << "3:\t //LNA on: enabled";
    QTest::newRow("check box, not ticked") << view("QCheckBox", "LNA on", tip) << "3:\t //LNA on: disabled";
    QTest::newRow("line edit") << labelled(view("QLineEdit", "17", tip)) << "3:\t //Band: 17";
    QTest::newRow("combo box") << labelled(view("QComboBox", "L1", tip)) << "3:\t //Band: L1";
    QTest::newRow("spin box") << labelled(view("QSpinBox", "5", tip)) << "3:\t //Band: 5";
    QTest::newRow("plain label") << labelled(view("QLabel", "on", tip)) << "3:\t //Band: on";
    // With no label the text before the colon is empty.
    QTest::newRow("spin box without its label") << view("QSpinBox", "5", tip) << "3:\t //: 5";
    // These two classes give an empty comment, just the marker.
    QTest::newRow("indicator lamp") << labelled(view("MyLabel", "", tip)) << "3:\t //";
    QTest::newRow("double spin box") << labelled(view("QDoubleSpinBox", "", tip)) << "3:\t //";
    QTest::newRow("with a readout") << [&] {
        FieldView v = labelled(view("QComboBox", "3", tip));
        v.hasReadout = true;
        v.readout = QStringLiteral("5.20");
        return v;
    }() << "3:\t //Band: 3 (5.20)";
    // A field spread over three registers puts the same comment on each of them.
    QTest::newRow("three registers") << view("QCheckBox", "x", "Reg0 <D0>,Reg1 <D7-D0>,Reg2 <D7-D3> (QZ7324v2)")
                                     << "0:\t //x: disabled|1:\t //x: disabled|2:\t //x: disabled";
    // A register named twice gets two comments joined the same way as two fields on one register.
    QTest::newRow("the same register twice") << view("QCheckBox", "x", "Reg5 <D7>,Reg5 <D0> (QZ7324v2)")
                                             << "5:\t //x: disabled\r\t\t\t\t //x: disabled";
    // Text after a blank line in the tooltip is not read as a register.
    QTest::newRow("a hint after the registers") << view("QCheckBox", "x", "Reg9 <D1> (QZ7324v2)\n\nAGC on or off")
                                                << "9:\t //x: disabled";
    // A tooltip naming no register adds no entry at all.
    QTest::newRow("no register in the tooltip") << view("QCheckBox", "x", "a field") << "";
}

// Calls the comment builder alone on a worker with no context and lists what it built for the main
// map as "register:comment" joined by "|".
void tst_ConfigFiles::formComment_descriptions()
{
    QFETCH(FieldView, field);
    QFETCH(QString, comments);
    clerk worker;
    QMap<QString, QMap<int, QString>> built;
    worker.GUIFILE_formComment(built, field);
    QStringList entries;
    // value() gives an empty map when nothing was built, so the empty row compares an empty
    // string.
    const QMap<int, QString> registers = built.value(QStringLiteral("QZ7324v2"));
    for (auto it = registers.cbegin(); it != registers.cend(); ++it)
        entries << QString::number(it.key()) + QLatin1Char(':') + it.value();
    QCOMPARE(entries.join(QLatin1Char('|')), comments);
}

// Each row reads one register out of an 8-byte buffer 01 … 08.
void tst_ConfigFiles::regToHex_bufferOrder_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QString>("digits");
    QTest::newRow("8 bits") << 8 << 2 << "03";
    // A 16-bit register 1 starts at byte 2, so its digits are bytes 2 and 3, in buffer order:
    // "0304".
    QTest::newRow("16 bits") << 16 << 1 << "0304";
    QTest::newRow("32 bits") << 32 << 1 << "05060708";
    // Any width of whole bytes, not only those a saved file writes.
    QTest::newRow("24 bits") << 24 << 1 << "040506";
    // A width of 12 bits counts as one whole byte, so register 3 is byte 3, 0x04.
    QTest::newRow("12 bits: one byte") << 12 << 3 << "04";
    // Less than one whole byte gives no digits.
    QTest::newRow("below 8 bits") << 4 << 1 << "";
}

void tst_ConfigFiles::regToHex_bufferOrder()
{
    QFETCH(int, width);
    QFETCH(int, reg);
    QFETCH(QString, digits);
    const unsigned char buffer[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    QCOMPARE(clerk::regToHex(buffer, width, reg), digits);
}

void tst_ConfigFiles::save_overAnOldFile_data()
{
    addSaveOverAnOldFileRows();
}

// A save over an existing file must give the same text as a save to a new path; the inode tells
// whether the file was written in place or a new file took its name.
void tst_ConfigFiles::save_overAnOldFile()
{
    QFETCH(bool, folderWritable);
    QFETCH(bool, replaced);

    ConfigFixture<> f;
    // A first save to a fresh path gives the text every later save must match.
    fillPattern(f.main(), f.main()->wr, 5);
    f.worker.path = f.file(QStringLiteral("reference.hex"));
    f.worker.GUIFILE();
    const QString expected = withoutHeaderDate(ConfigFixture<>::readFile(f.worker.path));
    QVERIFY(expected.startsWith(QStringLiteral("<header>\n;QZ7324.2\n")));

    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("configs")));
    const QString folder = f.file(QStringLiteral("configs"));
    const QString oldPath = f.writeFile(QStringLiteral("configs/old.hex"), "//an old file\n");
    // The old file is writable by all so that, when the folder is locked, it can still be written
    // in place.
    QVERIFY(QFile::setPermissions(oldPath, UnwritableDirectory::writableByAll()));
    const quint64 before = inodeOf(oldPath);
    QVERIFY(before != 0);
    f.worker.path = oldPath;
    QSignalSpy errors(&f.worker, &clerk::error_mess);
    QSignalSpy info(&f.worker, &clerk::info_mess);

    {
        // The folder is locked only for the save in this block.
        std::optional<UnwritableDirectory> locked;
        if (!folderWritable) {
            locked.emplace(f.dir.path(), folder);
            // holds() is false when this user can write into the folder anyway, and the test is
            // skipped.
            if (!locked->holds())
                QSKIP("this user may write into any directory (as root: could not act as nobody)");
        }
        f.worker.GUIFILE();
    }

    QCOMPARE(signalTexts(errors), QStringList());
    QCOMPARE(signalTexts(info).last(), "File is recorded: " + oldPath);
    QCOMPARE(withoutHeaderDate(ConfigFixture<>::readFile(oldPath)), expected);
    const quint64 after = inodeOf(oldPath);
    QVERIFY(after != 0);
    // The row says whether a new file is expected (inode changed) or the same file written in
    // place.
    QCOMPARE(after != before, replaced);
    // Only old.hex is left in the folder, hidden files included, so no temporary file remains.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"old.hex"});
}

// Each row names a cause of failure, the MergeFile value, whether the folder is locked, and the
// expected message with %1 for the path.
void tst_ConfigFiles::save_failure_reportsAndKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("merge");
    // The folder refuses new files; the old file may still be written (unless it is "unwritable").
    QTest::addColumn<bool>("folderLocked");
    QTest::addColumn<QString>("message");
    // Every message names the file (%1) and the system's reason.
    const auto notAvailable = [](const QString &reason) {
        return "Error: .hex file is not available: %1 (" + reason + ")";
    };
    // The message the system gives when a write passes the file size limit, used for every
    // lack-of-room row.
    const QString noRoom = qt_error_string(EFBIG);
    QTest::newRow("file and directory without write permission")
        << "unwritable" << 0 << true << notAvailable(qt_error_string(EACCES));
    QTest::newRow("full disk") << "full" << 0 << false << notAvailable(noRoom);
    QTest::newRow("full disk, read-only folder, writable file: written in place and put back")
        << "full" << 0 << true << notAvailable(noRoom);
    QTest::newRow("full disk, merging") << "full" << 2 << false << notAvailable(noRoom);
    QTest::newRow("no room for the old file either") << "fuller" << 0 << false << notAvailable(noRoom);
    // Written in place: only what the failed write changed is written back, which fits.
    QTest::newRow("no room for the old file either, read-only folder: the changed part put back")
        << "fuller" << 0 << true << notAvailable(noRoom);
    // The path lies in a folder that does not exist, so opening fails with ENOENT.
    QTest::newRow("directory gone") << "gone" << 0 << false << notAvailable(qt_error_string(ENOENT));
    QTest::newRow("a directory in the file's place")
        << "directory" << 0 << false << notAvailable("not a regular file but a folder");
    // Not even root may change it (chattr +i).
    QTest::newRow("merging into a file made immutable")
        << "immutable" << 2 << false << notAvailable(qt_error_string(EPERM));
}

// Whatever the failure, exactly one error names the path, no "recorded" message follows, the bar
// ends hidden, the old file is unchanged and no temporary file stays behind.
void tst_ConfigFiles::save_failure_reportsAndKeepsTheOldFile()
{
    QFETCH(QString, cause);
    QFETCH(int, merge);
    QFETCH(bool, folderLocked);
    QFETCH(QString, message);

    ConfigFixture<> f;
    f.set("MergeFile", merge);
    fillPattern(f.main(), f.main()->wr, 9);
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("configs")));
    const QString folder = f.file(QStringLiteral("configs"));
    const QByteArray old = "//a good old file\n;QZ7324.2\nReg0\t01\n";
    const QString oldPath = f.writeFile(QStringLiteral("configs/old.hex"), old);
    QVERIFY(!oldPath.isEmpty());
    f.worker.path = oldPath;
    // The two causes that change the path itself instead of the old file.
    if (cause == QLatin1String("gone"))
        f.worker.path = f.file(QStringLiteral("nowhere/new.hex"));
    if (cause == QLatin1String("directory"))
        f.worker.path = folder;
    QSignalSpy errors(&f.worker, &clerk::error_mess);
    QSignalSpy info(&f.worker, &clerk::info_mess);
    QSignalSpy show(&f.worker, &clerk::percent_show);

    {
        // A file that may be written is written in place (save_overAnOldFile).
        QVERIFY(QFile::setPermissions(oldPath, cause == QLatin1String("unwritable")
                                          ? UnwritableDirectory::readOnlyForAll()
                                          : UnwritableDirectory::writableByAll()));
        std::optional<UnwritableDirectory> locked;
        if (folderLocked) {
            locked.emplace(f.dir.path(), folder);
            if (!locked->holds())
                QSKIP("this user may write into any directory (as root: could not act as nobody)");
        }
        const bool immutable = cause == QLatin1String("immutable");
        if (immutable && !setImmutable(oldPath, true))
            QSKIP("this file system or user cannot make a file immutable (chattr +i needs root)");
        // Cleared even when the test fails, so that the temporary folder can be removed.
        const auto unmark = qScopeGuard([&] {
            if (immutable)
                setImmutable(oldPath, false);
        });
        std::optional<FileSizeLimit> limit;
        // Sets the size limit that the row's cause calls for, if any, from the size of the old
        // file.
        limitRoomForSave(limit, cause, old.size());
        // A limit that could not be applied would make the row test nothing, so it must be applied
        // when present.
        QVERIFY(!limit || limit->applied);
        f.worker.GUIFILE();
    }

    // The path is filled in from the worker, since the "gone" and "directory" rows changed it.
    QCOMPARE(signalTexts(errors), QStringList{message.arg(f.worker.path)});
    QVERIFY(!signalTexts(info).join(' ').contains("File is recorded"));
    QCOMPARE(boolArgs(show).last(), false);
    // The old file must be unchanged byte for byte unless the message itself says it may be
    // incomplete.
    if (!message.contains(QLatin1String("may be incomplete")))
        QCOMPARE(ConfigFixture<>::readFile(oldPath), old);
    // No temporary file is left beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"old.hex"});
}


void tst_ConfigFiles::save_placesOtherThanAPlainFileOfOnesOwn_data()
{
    SaveScene::addRows();
}

// A save to each kind of place SaveScene makes: either the same text as a save to a new path, or
// one refusal naming the system's reason.
void tst_ConfigFiles::save_placesOtherThanAPlainFileOfOnesOwn()
{
    QFETCH(QString, scene);
    QFETCH(bool, saved);
    QFETCH(QString, reason);

    ConfigFixture<> f;
    // The reference save gives the text any place that is saved must hold.
    fillPattern(f.main(), f.main()->wr, 7);
    f.worker.path = f.file(QStringLiteral("reference.hex"));
    f.worker.GUIFILE();
    const QString expected = withoutHeaderDate(ConfigFixture<>::readFile(f.worker.path));
    QVERIFY(expected.startsWith(QStringLiteral("<header>\n;QZ7324.2\n")));

    SaveScene place(scene, f.dir.path());
    if (!place.skipReason().isEmpty())
        QSKIP(qPrintable(place.skipReason()));
    QVERIFY(place.isMade());
    // Appending is refused where replacing is: neither puts anything in a pipe's or a device's
    // place, and neither waits for a pipe's reader.
    const bool notAFile = reason.startsWith(QLatin1String("not a regular file"));
    // Places that are no regular file are tried with merging too, to show appending is refused
    // where replacing is.
    for (const int merge : notAFile ? QList<int>{0, 2} : QList<int>{0}) {
        f.set("MergeFile", merge);
        f.worker.path = place.path;
        QSignalSpy errors(&f.worker, &clerk::error_mess);
        QSignalSpy info(&f.worker, &clerk::info_mess);
        QString why;
        // saveIn runs the save and gives a reason to skip when the place cannot be tested here.
        if (!place.saveIn([&f] { f.worker.GUIFILE(); }, &why))
            QSKIP(qPrintable(why));

        const QString refusal = "Error: .hex file is not available: " + place.path + " (" + reason + ")";
        QCOMPARE(signalTexts(errors), saved ? QStringList() : QStringList{refusal});
        QByteArray contents;
        // differences() is empty when the place ended as the row expects; it also returns the
        // bytes found there.
        QCOMPARE(place.differences(saved, &contents), QString());
        if (saved) {
            QCOMPARE(signalTexts(info).last(), "File is recorded: " + place.path);
            QCOMPARE(withoutHeaderDate(contents), expected);
        }
    }
}

// An append through a link to a missing file fails on the size limit; the link must stay as it was
// and the file the append created must be removed.
void tst_ConfigFiles::saveMerging_failedThroughALinkToNothing_leavesTheLinkAlone()
{
    ConfigFixture<> f;
    f.set("MergeFile", 2);
    fillPattern(f.main(), f.main()->wr, 3);
    const QString link = f.file(QStringLiteral("current.hex"));
    // The link's target names nothing, so an append would create that file.
    QVERIFY(QFile::link(QStringLiteral("configs-of-today.hex"), link));
    f.worker.path = link;
    QSignalSpy errors(&f.worker, &clerk::error_mess);
    {
        // Twenty bytes are too few for a save, so the append fails with EFBIG.
        FileSizeLimit limit(20);
        QVERIFY(limit.applied);
        f.worker.GUIFILE();
    }

    QCOMPARE(signalTexts(errors), QStringList{"Error: .hex file is not available: " + link + " (" + qt_error_string(EFBIG) + ")"});
    // The user's link is still there, pointing at nothing, and the file the append made is gone.
    QCOMPARE(QFileInfo(link).isSymLink(), true);
    QCOMPARE(QFile::exists(f.file(QStringLiteral("configs-of-today.hex"))), false);
    // Nothing else is left in the folder, hidden or system entries included.
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"current.hex"});
}

void tst_ConfigFiles::saveAndMerge_throughLinks_writeTheFileTheSystemReaches_data()
{
    LinkScene::addRows();
}

// A save or an append through a link changes the file that `cat` shows through that name,
// and no other: not an unrelated file that the link's text would name if ".." were folded
// away as text, nor a new file whose name is the link's bytes turned into text and back.
void tst_ConfigFiles::saveAndMerge_throughLinks_writeTheFileTheSystemReaches()
{
    QFETCH(QString, scene);
    QFETCH(bool, existing);

    // Each pass replaces, then appends, with a fresh fixture, so the passes share no files.
    for (const int merge : {0, 2}) {
        ConfigFixture<> f;
        fillPattern(f.main(), f.main()->wr, 7);
        f.worker.path = f.file(QStringLiteral("reference.hex"));
        f.worker.GUIFILE();
        const QString expected = withoutHeaderDate(ConfigFixture<>::readFile(f.worker.path));

        LinkScene place(scene, existing, f.dir.path());
        QVERIFY(place.isMade());
        f.set("MergeFile", merge);
        f.worker.path = place.path;
        QSignalSpy errors(&f.worker, &clerk::error_mess);
        QSignalSpy info(&f.worker, &clerk::info_mess);
        f.worker.GUIFILE();

        QCOMPARE(signalTexts(errors), QStringList());
        QCOMPARE(signalTexts(info).last(), "File is recorded: " + place.path);
        // Only an append to an existing target keeps the target's old text in front of the save.
        const QByteArray before = merge && existing ? LinkScene::oldText() : QByteArray();
        QCOMPARE(place.reached().left(before.size()), before);
        QCOMPARE(withoutHeaderDate(place.reached().mid(before.size())), expected);
        // differences() is empty when no other file was created or changed.
        QCOMPARE(place.differences(), QString());
    }
}

// Loads a file with two maps and checks the order of progress, messages and the finished signal,
// and the bytes that land in wr and cfg.
void tst_ConfigFiles::load_reportsProgressAndTheFile()
{
    ConfigFixture<> f;
    // The lines use a space, not a tab, between name and value, and the load accepts it.
    f.worker.path = f.writeFile(QStringLiteral("two.hex"), ";QZ7324.2\nReg5 0A\n;NumSelQZ7324\nReg1 0102\n");
    QStringList events;
    connect(&f.worker, &clerk::percent_up, [&events](int value) { events << QString::number(value); });
    connect(&f.worker, &clerk::percent_show, [&events](bool on) { events << (on ? "show" : "hide"); });
    connect(&f.worker, &clerk::info_mess, [&events](const QString &text) { events << text; });
    connect(&f.worker, &clerk::finished_FILEGUI, [&events] { events << "finished"; });

    f.worker.FILEGUI();

    // The bar is hidden by the main window when it has shown the forms.
    QCOMPARE(events, (QStringList{"show", "1", "25", "52", "80", "80", "File loaded: " + f.worker.path, "finished"}));
    // The main map's register 5 gets 0x0A in wr.
    QCOMPARE(int(f.main()->wr[5]), 0x0A);
    // The 16-bit value "0102" of register 1 lands in bytes 2 and 3 of cfg as 02 01, the reverse of
    // its digits, as the default byte order makes it.
    QCOMPARE(ConfigFixture<>::bytes(f.numSel()->cfg + 2, 2).toHex(), QByteArray("0201"));
}

void tst_ConfigFiles::load_badFile_reportsAndChangesNoBuffer_data()
{
    QTest::addColumn<QByteArray>("contents"); // "(missing)": no file; "(directory)": a directory
    QTest::addColumn<bool>("interrupt");
    QTest::addColumn<QString>("message");

    const QByteArray good = ";QZ7324.2\nReg0\t12\nReg1\t34\n";
    QTest::newRow("missing") << QByteArray("(missing)") << false << "Error: .hex file is not available";
    QTest::newRow("a directory") << QByteArray("(directory)") << false
                                 << "Error: .hex file is not available: %1 (not a regular file but a folder)";
    QTest::newRow("truncated in a register line") << good + "Reg2\t" << false << "Error: .hex unexpected value at line4";
    QTest::newRow("truncated after Reg") << good + "Reg" << false << "Error: .hex unexpected value at line4";
    // An executable's first bytes, with NULs, refused on the first line.
    QTest::newRow("binary garbage") << raw("\x7f" "ELF\x02\x01\x01\0\0\0Reg1 00\n\x03\0") << false
                                    << "Error: .hex unexpected value at line1";
    QTest::newRow("binary garbage after good lines") << good + raw("\x89PNG\r\n\x1a\n\0\0\0\rIHDR") << false
                                                     << "Error: .hex unexpected value at line5";
    // Nine hex digits, more than 32 bits hold.
    QTest::newRow("value wider than 32 bits") << good + "Reg2\t123456789\n" << false
                                              << "Error: .hex unexpected value at line4";
    QTest::newRow("index outside the map after good lines") << good + "Reg200\t01\n" << false
                                                            << "Unexpected register number:200";
    // The good lines come first, then a register the 16-bit map does not have.
    QTest::newRow("index outside the 16-bit map") << good + ";NumSelQZ7324\nReg4\t0001\n" << false
                                                  << "Unexpected register number:4";
    QTest::newRow("unknown map after good lines") << good + ";Other\nReg1\t01\n" << false << "Unexpected regMapName:Other";
    // Good lines only; the interrupt flag set before the load is what stops it.
    QTest::newRow("interrupted") << good << true << "Error: Interrupted";
}

// A file that cannot be opened, cannot be parsed, or is interrupted leaves every buffer as it was,
// even when good lines came before the fault.
void tst_ConfigFiles::load_badFile_reportsAndChangesNoBuffer()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, interrupt);
    QFETCH(QString, message);

    ConfigFixture<> f;
    // wr gets seed 0x41 and pr, rd and cfg 0x40, so a copy from one buffer to another would show
    // as a change.
    for (const auto &map : f.maps)
        for (unsigned char *buffer : {map->pr, map->rd, map->wr, map->cfg})
            fillPattern(map.get(), buffer, 0x40 + int(buffer == map->wr));
    const QByteArray before = f.allBuffers();
    if (contents == "(missing)") {
        f.worker.path = f.file(QStringLiteral("missing.hex"));
    } else if (contents == "(directory)") {
        f.worker.path = f.dir.path();
    } else {
        f.worker.path = f.writeFile(QStringLiteral("bad.hex"), contents);
    }
    // Set before the load, so the load sees it from its start.
    f.worker.interrupt = interrupt;
    QStringList events;
    connect(&f.worker, &clerk::error_mess, [&events](const QString &text) { events << text; });
    connect(&f.worker, &clerk::finished_FILEGUI, [&events] { events << "finished"; });
    QSignalSpy show(&f.worker, &clerk::percent_show);

    f.worker.FILEGUI();

    // A file that cannot be opened still lets the forms refresh, before the message.
    const bool unopened = contents.startsWith('(');
    if (message.contains(QLatin1String("%1")))
        message = message.arg(f.worker.path);
    // A file that could not be opened still sends finished before the message; a parse failure
    // sends only the message.
    QCOMPARE(events, unopened ? (QStringList{"finished", message}) : QStringList{message});
    QCOMPARE(boolArgs(show).last(), false);
    QCOMPARE(f.allBuffers(), before);
}


void tst_ConfigFiles::read_whatIsNoConfigurationFile_refusedAtOnce_data()
{
    // Each row names a special place or file and the reason expected; an empty reason means the
    // file is read and refused at its second line.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason"); // empty: the file is read and its first line refused
    const QString pipe = QStringLiteral("not a regular file but a named pipe");
    QTest::newRow("named pipe that nobody writes") << "pipe" << pipe;
    QTest::newRow("link to a named pipe") << "link to pipe" << pipe;
    // Bytes without end and without a line break.
    QTest::newRow("link to a device") << "/dev/zero" << QStringLiteral("not a regular file but a character device");
    QTest::newRow("socket") << "socket" << QStringLiteral("not a regular file but a socket");
    // A sparse file reported at 1288490188 bytes is refused by its size alone, before any reading.
    QTest::newRow("1.2 GiB without a line break")
        << "large" << QStringLiteral("too large: 1288490188 bytes, where at most 16777216 are taken");
    QTest::newRow("link to a file that holds more than it reports") << unreportedGiant << moreThanTaken(maxHexFileBytes);
    QTest::newRow("one line longer than any configuration's") << "long line" << QString();
}

// The file to the forms and the file to the chip alike: nothing waits for a pipe's writer,
// nothing reads a file far beyond any configuration, and the worker goes on.
void tst_ConfigFiles::read_whatIsNoConfigurationFile_refusedAtOnce()
{
    QFETCH(QString, what);
    QFETCH(QString, reason);

    ConfigFixture<> f;
    const QString path = f.file(QStringLiteral("config.hex"));
    // The three ways this test makes the place at config.hex: a sparse file, a file with one long
    // line, or a special file.
    if (what == QLatin1String("large")) {
        QVERIFY(makeSparse(path, dumpSize));
    } else if (what == QLatin1String("long line")) {
        QVERIFY(!f.writeFile(QStringLiteral("config.hex"), ";QZ7324.2\nReg1 " + QByteArray(maxHexLineChars, '0') + "\n").isEmpty());
    } else {
        QVERIFY(makeSpecial(what, path));
    }
    const QString message = reason.isEmpty() ? QStringLiteral("Error: .hex unexpected value at line2")
                                             : "Error: .hex file is not available: " + path + " (" + reason + ")";
    const QByteArray before = f.allBuffers();

    for (const char *command : {"FILEGUI", "FILEIC"}) {
        f.worker.path = path;
        QSignalSpy errors(&f.worker, &clerk::error_mess);
        // Invoked by name with a direct connection, so each command runs to its end on this thread
        // before the checks.
        QVERIFY(QMetaObject::invokeMethod(&f.worker, command, Qt::DirectConnection));
        QCOMPARE(signalTexts(errors), QStringList{message});
        QCOMPARE(f.allBuffers(), before);
    }
}

// Qt Test's main with a core application only, with no GUI.
QTEST_GUILESS_MAIN(tst_ConfigFiles)
#include "tst_configfiles.moc"
