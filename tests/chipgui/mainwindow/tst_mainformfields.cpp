// A register map is a hardware format: every register-bound name of the main form must
// parse into a field that lies inside its map, and fields must not claim each other's bits,
// except the one pair that is known to share bits.
#include "fieldbits.h"
#include "part.h"
#include "regmapclass.h"
#include "ui_mainclass.h"

#include <QtTest>

#include <map>
#include <memory>
#include <set>

using UIntList = std::vector<unsigned int>;
// Registers the vector type with Qt's meta-type system, so a QTest data column can hold it and
// QFETCH can hand it back as bits and widths.
Q_DECLARE_METATYPE(UIntList)

namespace {

// Each test builds its own Form, so it gets a fresh main window from the generated form and widget
// state does not carry from one test into the next.
struct Form
{
    QMainWindow window;
    Ui_MainClass ui;
    Form() { ui.setupUi(&window); }

    // findChildren searches all descendants, not only direct children, and keeps those whose
    // object name starts with QZ_, the prefix that binds a widget to a register field.
    QList<QWidget *> fields() const { return window.findChildren<QWidget *>(QRegularExpression("^QZ_")); }
};

} // namespace

class tst_mainformfields : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fieldNames_parseIntoFieldsInsideTheirMap();
    void fieldNames_giveTheseRecords_data();
    void fieldNames_giveTheseRecords();
    void fields_shareBitsOnlyInTheKnownPair();
    void fields_fitTheirMapsWhenWritten();
    void channels_repeatChannelOneEvery56Bits();
    void labelsAndReadouts_nameFieldsOfTheForm();
    void windowButtons_nameTheElevenBlockWindows();

private:
    // Built once in initTestCase and shared by every test function; fields_fitTheirMapsWhenWritten
    // writes into these maps, so any test that needs zeroed contents has to run before it.
    std::map<QString, std::unique_ptr<RegMapClass>> maps;
};

void tst_mainformfields::initTestCase()
{
    // The checks below pin the bit count at eight per unit of the last argument (128 gives 1024, 8
    // gives 64), and every bit a field name yields is checked against these totals.
    maps["QZ7324v2"] = std::make_unique<RegMapClass>("QZ7324v2", 0, 8, 128);
    maps["NumSelQZ7324"] = std::make_unique<RegMapClass>("NumSelQZ7324", 1, 16, 8);
    QCOMPARE(maps["QZ7324v2"]->bitCount(), 1024);
    QCOMPARE(maps["NumSelQZ7324"]->bitCount(), 64);
}

void tst_mainformfields::fieldNames_parseIntoFieldsInsideTheirMap()
{
    Form f;
    const QList<QWidget *> widgets = f.fields();
    // Every register-bound widget on the form is counted, so adding or removing one on the form
    // means changing this number.
    QCOMPARE(widgets.size(), 137);
    // Keyed by map and field name together: the same field name may appear in two maps, but not
    // twice in one.
    std::set<std::pair<QString, QString>> seen;
    for (const QWidget *w : widgets) {
        const QString name = w->objectName();
        // The parsed record is owned here; a null result fails the test with the widget's name in
        // the message.
        std::unique_ptr<part> field(parseObjectName(name));
        QVERIFY2(field, qPrintable(name));
        QVERIFY2(maps.count(field->regMap), qPrintable(name));
        QVERIFY2(!field->name.isEmpty(), qPrintable(name));
        // A name gives one start bit and one width per piece, joined by p: 72p80_2p5 gives bits
        // {72, 80} and widths {2, 5}, so all three counts must be 2.
        QVERIFY2(field->pieceCount() == field->widths.size() && field->widths.size() == field->bits.size(),
                 qPrintable(name));
        // The record's total width must equal the sum of its piece widths, each of them non-zero:
        // for 72p80_2p5 that is 2 + 5 = 7.
        int width = 0;
        for (std::size_t i = 0; i < field->pieceCount(); ++i) {
            QVERIFY2(field->widths[i] > 0, qPrintable(name));
            width += static_cast<int>(field->widths[i]);
        }
        QCOMPARE(field->width, width);
        // bitsOf expands every piece into single bit indexes; each must lie in [0, bitCount) of
        // the map the name points at, for example below 64 for NumSelQZ7324.
        for (int bit : bitsOf(*field))
            QVERIFY2(bit >= 0 && bit < maps[field->regMap]->bitCount(), qPrintable(name));
        // insert reports false in second when the pair is already present, which catches two
        // widgets bound to the same field.
        QVERIFY2(seen.insert({field->regMap, field->name}).second, qPrintable(name));
        // The inverted flag must come from a trailing _I and from nothing else, as in
        // QZ_FREF_FAULT_QZ7324v2_58_1_I.
        QCOMPARE(field->inverted, name.endsWith(QLatin1String("_I")));
    }
}

// Each row pairs a widget name with the record it must parse into. TS_code and LD_LI_B_reg check
// that underscores inside a field name stay in the name, and the status-word row checks that
// pieces keep their written order even when the first one starts higher (56 before 48).
void tst_mainformfields::fieldNames_giveTheseRecords_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("regMap");
    QTest::addColumn<UIntList>("bits");
    QTest::addColumn<UIntList>("widths");
    QTest::addColumn<bool>("inverted");

    QTest::newRow("chip id") << "QZ_ID_QZ7324v2_0_13" << "ID" << "QZ7324v2" << UIntList{0} << UIntList{13} << false;
    QTest::newRow("temperature code") << "QZ_TS_code_QZ7324v2_62_10" << "TS_code" << "QZ7324v2" << UIntList{62}
                                      << UIntList{10} << false;
    QTest::newRow("clock type") << "QZ_CLK_OT_QZ7324v2_96p99_1p1" << "CLK_OT" << "QZ7324v2" << UIntList{96, 99}
                                << UIntList{1, 1} << false;
    QTest::newRow("IF gain state") << "QZ_IFA_GainSt_QZ7324v2_72p80_2p5" << "IFA_GainSt" << "QZ7324v2"
                                   << UIntList{72, 80} << UIntList{2, 5} << false;
    QTest::newRow("status word, channel 4") << "QZ_IFA4_GainSt_NumSelQZ7324_56p48_3p2" << "IFA4_GainSt"
                                            << "NumSelQZ7324" << UIntList{56, 48} << UIntList{3, 2} << false;
    QTest::newRow("reference fault") << "QZ_FREF_FAULT_QZ7324v2_58_1_I" << "FREF_FAULT" << "QZ7324v2"
                                     << UIntList{58} << UIntList{1} << true;
    QTest::newRow("lock B") << "QZ_LD_LI_B_reg_QZ7324v2_391_1" << "LD_LI_B_reg" << "QZ7324v2" << UIntList{391}
                            << UIntList{1} << false;
    QTest::newRow("N divider B") << "QZ_NDIV_R_B_QZ7324v2_368_9" << "NDIV_R_B" << "QZ7324v2" << UIntList{368}
                                 << UIntList{9} << false;
}

void tst_mainformfields::fieldNames_giveTheseRecords()
{
    QFETCH(QString, objectName);
    QFETCH(QString, name);
    QFETCH(QString, regMap);
    QFETCH(UIntList, bits);
    QFETCH(UIntList, widths);
    QFETCH(bool, inverted);

    Form f;
    // The row must also name a widget that exists on the form, so renaming the widget fails here
    // rather than leaving a row that tests an unused name.
    QVERIFY(f.window.findChild<QWidget *>(objectName));
    std::unique_ptr<part> field(parseObjectName(objectName));
    QVERIFY(field);
    QCOMPARE(field->name, name);
    QCOMPARE(field->regMap, regMap);
    QCOMPARE(field->bits, bits);
    QCOMPARE(field->widths, widths);
    QCOMPARE(field->inverted, inverted);
}

void tst_mainformfields::fields_shareBitsOnlyInTheKnownPair()
{
    Form f;
    // owner keeps the first field name that claimed each (map, bit); emplace returns fresh as
    // false for a bit that already has an owner, and that bit is logged as a clash.
    std::map<std::pair<QString, int>, QString> owner;
    QStringList clashes;
    // IFA_GainSt spans 72–73 and 80–84; the comparison below allows 83 and 84 as the only shared
    // bits, which IFA_ManGCSt also claims.
    for (const QWidget *w : f.fields()) {
        std::unique_ptr<part> field(parseObjectName(w->objectName()));
        QVERIFY(field);
        for (int bit : bitsOf(*field)) {
            auto [it, fresh] = owner.emplace(std::make_pair(field->regMap, bit), field->name);
            // A clash is logged once for each later claimant, so a bit claimed by three fields
            // would give two entries.
            if (!fresh) {
                QStringList pair = {it->second, field->name};
                // Sorting the two names keeps the message independent of the order in which
                // findChildren returns the widgets.
                pair.sort();
                clashes << QStringLiteral("%1/%2 %3 bit %4").arg(pair[0], pair[1], field->regMap).arg(bit);
            }
        }
    }
    // Register 10 of QZ7324v2: bits 4 and 3 belong to both gain-state fields.
    QCOMPARE(clashes, QStringList({"IFA_GainSt/IFA_ManGCSt QZ7324v2 bit 83", "IFA_GainSt/IFA_ManGCSt QZ7324v2 bit 84"}));
}

void tst_mainformfields::fields_fitTheirMapsWhenWritten()
{
    // Writing all ones into every field of a zeroed map sets exactly the bits the names claim.
    Form f;
    for (auto &entry : maps) {
        RegMapClass &map = *entry.second;
        std::set<int> claimed;
        for (const QWidget *w : f.fields()) {
            std::unique_ptr<part> field(parseObjectName(w->objectName()));
            // Only fields that name this map are written into it. The other map's fields are
            // skipped here and handled when the outer loop reaches their map.
            if (field->regMap != map.name)
                continue;
            for (std::size_t i = 0; i < field->pieceCount(); ++i) {
                const int width = static_cast<int>(field->widths[i]);
                // (1u << width) - 1 is all ones of that width, so width 5 gives 0x1F. Writing each
                // piece and reading it back checks that setField and getField agree on position
                // and width.
                map.setField(static_cast<int>(field->bits[i]), width, (1u << width) - 1);
                QCOMPARE(map.getField(static_cast<int>(field->bits[i]), width), (1u << width) - 1);
            }
            for (int bit : bitsOf(*field))
                claimed.insert(bit);
        }
        // The final scan reads wr directly, so it holds the map's mutex through the locker while
        // it does.
        RegMapClass::Locker lock(&map.mutex);
        // A bit that is set but unclaimed means a write spilled past its field; a claimed bit that
        // is left clear means a piece was written to the wrong place.
        for (int bit = 0; bit < map.bitCount(); ++bit)
            QVERIFY2(RegMapClass::getBit(map.wr, bit) == (claimed.count(bit) ? 1 : 0),
                     qPrintable(QStringLiteral("%1 bit %2").arg(map.name).arg(bit)));
    }
}

void tst_mainformfields::channels_repeatChannelOneEvery56Bits()
{
    Form f;
    // The four group boxes are the channel columns in order 1 to 4; channel n's twins must sit in
    // columns[n - 1].
    const QList<QGroupBox *> columns = {f.ui.groupBox_10, f.ui.groupBox_11, f.ui.groupBox_12, f.ui.groupBox_8};
    QList<QWidget *> channelOne = columns[0]->findChildren<QWidget *>(QRegularExpression("^QZ_"));
    // The channel-1 enable sits outside the first column, so it is added by hand, making 18
    // widgets in all.
    channelOne << f.ui.QZ_Ch1_EN_QZ7324v2_111_1;
    QCOMPARE(channelOne.size(), 18);
    // The channel digit follows the field's stem: Ch1, Mix1, code1, IFA1, RF1.
    const QRegularExpression digit("^(Ch|Mix|LPF_code|IFA|RF|SPL_Ch)1");
    for (const QWidget *w : qAsConst(channelOne)) {
        std::unique_ptr<part> field(parseObjectName(w->objectName()));
        QVERIFY(field);
        QVERIFY2(field->name.contains(digit), qPrintable(field->name));
        for (int ch = 2; ch <= 4; ++ch) {
            QString name = field->name;
            const QRegularExpressionMatch m = digit.match(name);
            // capturedEnd(1) is the index just past the stem, where the 1 sits; replacing that one
            // character turns, for example, IFA1_GainSt into IFA3_GainSt.
            name.replace(m.capturedEnd(1), 1, QString::number(ch));
            const QString expected = QStringLiteral("QZ_%1_QZ7324v2_%2_%3")
                                         .arg(name)
                                         .arg(field->bit + 56 * (ch - 1))
                                         .arg(field->width);
            QWidget *twin = f.window.findChild<QWidget *>(expected);
            QVERIFY2(twin, qPrintable(expected));
            // A twin must be the same widget class as its channel-1 field.
            QCOMPARE(QString::fromLatin1(twin->metaObject()->className()),
                     QString::fromLatin1(w->metaObject()->className()));
            // The enable twins sit outside their columns, like channel 1's, so a twin must either
            // be that channel's enable or lie inside that channel's column.
            QVERIFY(twin == f.window.findChild<QWidget *>(QStringLiteral("QZ_Ch%1_EN_QZ7324v2_%2_1")
                                                               .arg(ch)
                                                               .arg(111 + 56 * (ch - 1)))
                    || columns[ch - 1]->isAncestorOf(twin));
        }
    }
}

void tst_mainformfields::labelsAndReadouts_nameFieldsOfTheForm()
{
    Form f;
    // Every (map, field name) the form binds; labels and readouts are checked against this set.
    std::set<std::pair<QString, QString>> fields;
    for (const QWidget *w : f.fields()) {
        std::unique_ptr<part> field(parseObjectName(w->objectName()));
        fields.insert({field->regMap, field->name});
    }
    int checked = 0;
    for (const char *prefix : {"LabelG_", "Extension_"}) {
        for (const QWidget *w : f.window.findChildren<QWidget *>(QRegularExpression(QStringLiteral("^") + prefix))) {
            // The prefix is stripped and the rest is split at its last underscore:
            // LabelG_TS_code_QZ7324v2 gives map QZ7324v2 and field TS_code, so underscores inside
            // a field name survive.
            QString key = w->objectName().mid(int(qstrlen(prefix)));
            const int cut = key.lastIndexOf(QLatin1Char('_'));
            const QString map = key.mid(cut + 1);
            key.truncate(cut);
            QVERIFY2(fields.count({map, key}), qPrintable(w->objectName()));
            ++checked;
        }
    }
    // Only the total of 51 labels and 35 readouts is compared, so any label or readout added or
    // removed on the form has to be reflected here.
    QCOMPARE(checked, 51 + 35);
}

void tst_mainformfields::windowButtons_nameTheElevenBlockWindows()
{
    Form f;
    QStringList windows;
    for (const QWidget *w : f.window.findChildren<QPushButton *>(QRegularExpression("^Button_")))
        windows << w->objectName().mid(7);
    // QStringList::sort is case-sensitive by default, so the lower-case gr names sort after all
    // the Gr ones.
    windows.sort();
    QCOMPARE(windows, QStringList({"GrEnable", "GrServA", "GrServB", "GrServC", "GrServD", "GrServiceLPF", "GrTest",
                                   "GrThynA", "grAOK", "grLostW", "grSPL"}));
}

QTEST_MAIN(tst_mainformfields)
#include "tst_mainformfields.moc"
