// The register fields of the block windows, read the way the program reads them: every name
// through the map viewer's parser, every value through the map's bit update. Together with
// the main form they make the chip's 461 register-bound widgets, each its own field.
#include "blocktesting.h"
#include "bytetext.h"
#include "fieldbits.h"
#include "mapshow.h"
#include "regmapclass.h"
#include "ui_mainclass.h"
#include "widgetvalue.h"

#include <QMainWindow>
#include <QSpinBox>
#include <QtTest>

#include <climits>
#include <map>
#include <set>

using namespace blocktesting;

namespace {

// Bytes of the listed registers in list order, each through hexByte, joined by one blank, to
// compare with a row's after string.
QString hexOf(const unsigned char *buffer, const QList<int> &registers)
{
    QStringList bytes;
    for (int r : registers)
        bytes << hexByte(buffer[r]);
    return bytes.join(' ');
}

// One block window with one of its fields bound to a fresh 128-register map, the way the
// binding pass binds it (a spin box's maximum raised).
struct BoundField
{
    std::unique_ptr<QWidget> window;
    RegMapClass map{QStringLiteral("QZ7324v2"), 0, 8, 128};
    std::unique_ptr<part> field;
    QWidget *widget = nullptr;

    // The window is built and the name parsed first; the binding below runs only when both exist,
    // so callers check widget and field before use.
    BoundField(const QString &cls, const QString &name, unsigned char fill)
        : window(makeWindow(cls)), field(mapshow::ParseObjName(name))
    {
        widget = window->findChild<QWidget *>(name);
        if (!widget || !field)
            return;
        field->widget = widget;
        // Registered under the field's own name, which is how updateBits, updateWidget and
        // readWidget find it; the map holds a plain pointer to the part this struct owns.
        map.fields.insert(field->name, field.get());
        // Form spin boxes stop at 99 (tst_blockforms pins this), so the nine-bit value 0x180 used
        // below would be clamped without the raised maximum.
        if (auto *spin = qobject_cast<QSpinBox *>(widget))
            spin->setMaximum(INT_MAX);
        // Both buffers start uniform, so any byte that differs from the fill afterwards was
        // written by this field.
        for (unsigned char *buffer : {map.wr, map.rd})
            std::fill(buffer, buffer + map.size, fill);
    }

    void show(int value) { showValue(widget, value); }
};

} // namespace

class tst_blockfields : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void blockFieldNames_parseIntoFieldsInsideTheMap();
    void withTheMainForm_461WidgetsBindDistinctFields();
    void fields_shareNoBitOutsideTheMainFormsKnownPair();
    void comboBoxes_offerAnItemForEveryValueSaveTheLnaBand();
    void widgetValue_writesOnlyItsFieldsBits_data();
    void widgetValue_writesOnlyItsFieldsBits();
    void chipValue_showsInItsWidget_data();
    void chipValue_showsInItsWidget();

private:
    // Every register-bound widget of the program: (window, object name).
    QList<QPair<QString, QString>> everyField;
};

// Main form first, then each block window in blockClasses order; only the (window, name) pairs are
// kept and each window is destroyed at once.
void tst_blockfields::initTestCase()
{
    QMainWindow main;
    Ui_MainClass ui;
    ui.setupUi(&main);
    for (const QWidget *w : fieldWidgets(&main))
        everyField << qMakePair(QStringLiteral("MainClass"), w->objectName());
    QCOMPARE(everyField.size(), 137);
    for (const QString &cls : blockClasses()) {
        std::unique_ptr<QWidget> window = makeWindow(cls);
        for (const QWidget *w : fieldWidgets(window.get()))
            everyField << qMakePair(cls, w->objectName());
    }
}

void tst_blockfields::blockFieldNames_parseIntoFieldsInsideTheMap()
{
    int blockFields = 0;
    for (const auto &[cls, name] : qAsConst(everyField)) {
        if (cls == QLatin1String("MainClass"))
            continue;
        ++blockFields;
        std::unique_ptr<part> field(mapshow::ParseObjName(name));
        QVERIFY2(field, qPrintable(name));
        QCOMPARE(field->regMap, QStringLiteral("QZ7324v2"));
        // Exactly one entry in widths and in bits, with no pieces, and that run must lie inside
        // the map's 128 × 8 bits.
        QVERIFY2(!field->pieces && field->widths.size() == 1 && field->bits.size() == 1, qPrintable(name));
        QVERIFY2(field->width > 0 && field->bit >= 0 && field->bit + field->width <= 128 * 8,
                 qPrintable(name));
        QCOMPARE(field->inverted, name.endsWith(QLatin1String("_I")));
        // For QZ_RF2_agc_TP_QZ7324v2_677_2 this requires the parsed field name to be RF2_agc_TP.
        QVERIFY2(name.startsWith("QZ_" + field->name + "_QZ7324v2_"), qPrintable(name));
    }
    // 324 = 7 + 81 + 24 + 4 × 25 + 19 + 4 + 21 + 68, the per-window field totals of
    // tst_blockforms' table.
    QCOMPARE(blockFields, 324);
}

void tst_blockfields::withTheMainForm_461WidgetsBindDistinctFields()
{
    // Keyed by (map, field name); a repeat records both windows and the walk goes on, so one
    // failure lists every coincidence.
    std::map<std::pair<QString, QString>, QString> owner;
    QStringList coincidences;
    for (const auto &[cls, name] : qAsConst(everyField)) {
        std::unique_ptr<part> field(mapshow::ParseObjName(name));
        QVERIFY2(field, qPrintable(name));
        auto [it, fresh] = owner.emplace(std::make_pair(field->regMap, field->name), cls);
        if (!fresh)
            coincidences << field->name + " in " + it->second + " and " + cls;
    }
    QCOMPARE(everyField.size(), 461);
    QCOMPARE(coincidences, QStringList());
    QCOMPARE(int(owner.size()), 461);
}

void tst_blockfields::fields_shareNoBitOutsideTheMainFormsKnownPair()
{
    // Keyed by (map, bit); a second field on a bit is recorded as first/second with the bit, in
    // everyField order, so main form pairs come first.
    std::map<std::pair<QString, int>, QString> owner;
    QStringList clashes;
    for (const auto &entry : qAsConst(everyField)) {
        std::unique_ptr<part> field(mapshow::ParseObjName(entry.second));
        for (int bit : bitsOf(*field)) {
            auto [it, fresh] = owner.emplace(std::make_pair(field->regMap, bit), field->name);
            if (!fresh)
                clashes << QStringLiteral("%1/%2 bit %3").arg(it->second, field->name).arg(bit);
        }
    }
    // Register 10: the main form's two gain-state readouts read the same two bits.
    QCOMPARE(clashes, QStringList({"IFA_ManGCSt/IFA_GainSt bit 83", "IFA_ManGCSt/IFA_GainSt bit 84"}));
}

void tst_blockfields::comboBoxes_offerAnItemForEveryValueSaveTheLnaBand()
{
    QStringList short_;
    int combos = 0;
    for (const QString &cls : blockClasses()) {
        std::unique_ptr<QWidget> window = makeWindow(cls);
        for (const QComboBox *box : window->findChildren<QComboBox *>(QRegularExpression("^QZ_"))) {
            std::unique_ptr<part> field(mapshow::ParseObjName(box->objectName()));
            ++combos;
            // A combo box may not offer more items than its width has values: width 2 allows at
            // most 1 << 2 = 4.
            QVERIFY2(box->count() <= 1 << field->width, qPrintable(box->objectName()));
            if (box->count() != 1 << field->width)
                short_ << field->name;
        }
    }
    // 179, the combo column of tst_blockforms' table: grLostW 8, 22 in each channel window, LPF 7,
    // splitter 3, GrTest 18, GrThynA 55.
    QCOMPARE(combos, 8 + 4 * 22 + 7 + 3 + 18 + 55);
    // "Load circuit resonance" names three bands for its two bits.
    QCOMPARE(short_, QStringList({"LNA1_FC", "LNA2_FC", "LNA3_FC", "LNA4_FC"}));
}

void tst_blockfields::widgetValue_writesOnlyItsFieldsBits_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("fill"); // every byte of the form buffer before the edit
    QTest::addColumn<QList<int>>("registers");
    QTest::addColumn<QString>("after");

    auto row = [](const char *what, const QString &cls, const QString &name, int value, int fill,
                  const QList<int> &registers, const QString &after) {
        QTest::newRow(what) << cls << name << value << fill << registers << after;
    };
    // The name's number gives register 677 / 8 = 84 and top bit 7 - 677 % 8 = 2; width 2 makes
    // bits 2..1, so 3 writes 0x06 and the other channels' registers stay 00.
    row("channel 2 clock rate: register 84 bits 2..1", "GrServB", "QZ_RF2_agc_TP_QZ7324v2_677_2", 3, 0x00,
        {76, 84, 92, 100}, "00 06 00 00");
    row("channel 4 clock rate: register 100 bits 2..1", "GrServD", "QZ_RF4_agc_TP_QZ7324v2_805_2", 3, 0x00,
        {76, 84, 92, 100}, "00 00 00 06");
    row("channel 2 clock rate cleared among set bits", "GrServB", "QZ_RF2_agc_TP_QZ7324v2_677_2", 0, 0xFF,
        {83, 84, 85}, "FF F9 FF");
    row("channel 1 clock rate 2", "GrServA", "QZ_RF1_agc_TP_QZ7324v2_613_2", 2, 0x00, {76}, "04");
    // 744 and 746 share register 93: 744 % 8 = 0 gives bits 7..6 (2 gives 0x80), 746 % 8 = 2 gives
    // bits 5..4 (1 gives 0x10).
    row("channel 3 gain control, the lower row: bits 7..6", "GrServC", "QZ_MIX3_GC_reg_QZ7324v2_744_2", 2,
        0x00, {93}, "80");
    row("channel 3 current control, the upper row: bits 5..4", "GrServC", "QZ_MIX3_CC_reg_QZ7324v2_746_2", 1,
        0x00, {93}, "10");
    // 660 gives register 82 bits 3..2; writing 01 into 0xFF clears bit 3 only: 0xF7.
    row("channel 2 LNA load resonance among set bits", "GrServB", "QZ_LNA2_FC_QZ7324v2_660_2", 1, 0xFF, {82},
        "F7");
    row("second \"disabled\" writes its own index", "GrTest", "QZ_IFA_TestDigOut_QZ7324v2_976_2", 1, 0x00,
        {122}, "40");
    row("ECO mixer gain 2: bit 7 set, bit 6 clear", "grLostW", "QZ_MIX_GC_ECO_QZ7324v2_952_2", 2, 0xFF, {119},
        "BF");
    row("AOK supply voltage failure", "grAOK", "QZ_SVFI_AOK_EN_QZ7324v2_49_1", 1, 0x00, {6}, "40");
    row("QF phase rotator AB: register 114 bit 5", "GrEnable", "QZ_EN_QF_PhRo_AB_QZ7324v2_914_1", 1, 0x00,
        {114}, "20");
    row("QF phase rotator A: register 114 bit 4", "GrEnable", "QZ_EN_QF_PhRo_A_QZ7324v2_915_1", 1, 0x00,
        {114}, "10");
    // 871 gives register 108 with top bit 0, and the nine bits run on through all of register 109:
    // 0x101 puts its top bit in 108 and 0x01 in 109.
    row("counter state: register 108 bit 0, then 109", "GrServiceLPF", "QZ_cntPulses_QZ7324v2_871_9", 0x101,
        0x00, {107, 108, 109, 110}, "00 01 01 00");
    // 1008 gives register 126 top bit 7: the upper eight bits of 0x155 fill it as 0xAA and the
    // last bit, 1, lands in register 127 bit 7 as 0x80.
    row("pulse count: register 126, then 127 bit 7", "GrServiceLPF", "QZ_LPF_freq_QZ7324v2_1008_9", 0x155,
        0x00, {126, 127}, "AA 80");
    row("splitter core current", "grSPL", "QZ_SPL_CC_CORE_QZ7324v2_974_2", 3, 0x00, {121}, "03");
    // 481 gives register 60 bits 6..5; clearing them in 0xFF gives 0x9F, leaving bit 7, the ready
    // override's bit in the next row, untouched.
    row("synthesizer B core current beside the ready override", "GrThynA", "QZ_VCO_CC_B_QZ7324v2_481_2", 0,
        0xFF, {60}, "9F");
    row("ready override", "GrThynA", "QZ_PLL_Ready_Ignore_QZ7324v2_480_1", 1, 0x00, {60}, "80");
    row("loop filter C2 of A", "GrThynA", "QZ_C2_A_reg_QZ7324v2_464_5", 31, 0x00, {58}, "F8");
}

void tst_blockfields::widgetValue_writesOnlyItsFieldsBits()
{
    QFETCH(QString, cls);
    QFETCH(QString, name);
    QFETCH(int, value);
    QFETCH(int, fill);
    QFETCH(QList<int>, registers);
    QFETCH(QString, after);

    BoundField f(cls, name, static_cast<unsigned char>(fill));
    QVERIFY2(f.widget && f.field, qPrintable(name));
    f.show(value);
    // The field's value as updateBits reports it must equal the value just shown.
    QCOMPARE(f.map.updateBits(f.field->name), value);
    QCOMPARE(hexOf(f.map.wr, registers), after);
    // No register outside those listed changes.
    int changed = 0, expectedChanged = 0;
    // A byte written outside the listed registers raises changed above expectedChanged; a listed
    // byte equal to the fill counts on neither side, so "00 06 00 00" expects one change.
    for (int r = 0; r < f.map.size; ++r)
        changed += f.map.wr[r] != fill ? 1 : 0;
    for (const QString &byte : after.split(' '))
        expectedChanged += byte.toInt(nullptr, 16) != fill ? 1 : 0;
    QCOMPARE(changed, expectedChanged);
}

void tst_blockfields::chipValue_showsInItsWidget_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("registers");
    QTest::addColumn<QList<int>>("bytes");
    QTest::addColumn<int>("shown"); // check state 0/1, combo index (-1: no current item), spin value

    // 580 gives register 72 bits 3..2; 0x08 holds 10 there, item 2.
    QTest::newRow("LNA band 2") << "GrServA"
                                << "QZ_LNA1_FC_QZ7324v2_580_2" << QList<int>{72} << QList<int>{0x08} << 2;
    // 0x0C is value 3, but the combo has only three items (0..2), so none is current.
    QTest::newRow("LNA band 3 has no item")
        << "GrServA"
        << "QZ_LNA1_FC_QZ7324v2_580_2" << QList<int>{72} << QList<int>{0x0C} << -1;
    // 688 gives register 86 bits 7..5; 0xBF holds 101 there, 5, whatever its lower bits.
    QTest::newRow("channel 2 IFA mode 5")
        << "GrServB"
        << "QZ_IFA2_MD_QZ7324v2_688_3" << QList<int>{86} << QList<int>{0xBF} << 5;
    QTest::newRow("channel 4 ADC threshold")
        << "GrServD"
        << "QZ_IFA4_ADC_DT_QZ7324v2_828_3" << QList<int>{103} << QList<int>{0x0C} << 6;
    // Register 108 bit 0 is the top bit and register 109 the low eight: 1 and 0x80 make 0x180,
    // 384, past a form spin box's 99.
    QTest::newRow("counter state over two registers")
        << "GrServiceLPF"
        << "QZ_cntPulses_QZ7324v2_871_9" << QList<int>{108, 109} << QList<int>{0xFF, 0x80} << 0x180;
    QTest::newRow("mixer LDO ECO mask")
        << "grLostW"
        << "QZ_MIX_LDO_ECO_mask_QZ7324v2_932_1" << QList<int>{116} << QList<int>{0x08} << 1;
    QTest::newRow("channel 3 SPL enable clear")
        << "GrEnable"
        << "QZ_SPL_EN3_QZ7324v2_965_1" << QList<int>{120} << QList<int>{0xFB} << 0;
    QTest::newRow("synthesizer B subband status")
        << "GrThynA"
        << "QZ_VCO_SB_B_QZ7324v2_892_3" << QList<int>{111} << QList<int>{0x0E} << 7;
}

void tst_blockfields::chipValue_showsInItsWidget()
{
    QFETCH(QString, cls);
    QFETCH(QString, name);
    QFETCH(QList<int>, registers);
    QFETCH(QList<int>, bytes);
    QFETCH(int, shown);

    BoundField f(cls, name, 0x00);
    QVERIFY2(f.widget && f.field, qPrintable(name));
    for (int i = 0; i < registers.size(); ++i)
        f.map.rd[registers[i]] = static_cast<unsigned char>(bytes[i]);
    // Only the read buffer carries the chip's bytes; the widget is updated from it and read back
    // through the map.
    f.map.updateWidget(f.field->name, f.map.rd);
    QCOMPARE(f.map.readWidget(f.field->name), shown);
}

QTEST_MAIN(tst_blockfields)
#include "tst_blockfields.moc"
