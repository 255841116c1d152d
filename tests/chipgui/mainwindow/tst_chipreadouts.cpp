// The chip-specific rules through the running program: a field's widget shows a value, the
// real field-edit handler runs, and the readouts, item texts, styles and enabled states of
// its companions follow. Every case runs under the C locale and again under German.
#include "mapshow.h"
#include "part.h"
#include "programfixture.h"
#include "regmapclass.h"
#include "ui_mainclass.h"
#include "widgetvalue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QSpinBox>

#include <functional>
#include <memory>

// Field values shown, in order, before the edited field shows its own.
using Settings = QVector<QPair<QString, int>>;
Q_DECLARE_METATYPE(Settings)

namespace {

const QString mainMap = QStringLiteral("QZ7324v2");
const QString numSel = QStringLiteral("NumSelQZ7324");

const QString svfiStyle = QStringLiteral(
    " QCheckBox::indicator:unchecked {  background-color: #EE5555;border: 1px solid black; }"
    " QCheckBox::indicator:checked { image: url(:/bird.png);  background-color: #55DD55;border: 1px solid black; }");
// The clock-output levels, spelled out with their en dash and multiplication sign.
const QString dash = QString(QChar(0x2013));
const QString times = QString(QChar(0x00D7));
const QStringList clockLevels{"1.8 V " + dash + " 0.55" + times + "VCLK", "2.4 V " + dash + " 0.55" + times + "VCLK",
                              "2.7 V " + dash + " 0.55" + times + "VCLK",
                              "ext. VCC " + dash + " 0.55" + times + "VCLK"};
const QStringList logicLevels{"1.8 V", "2.4 V", "2.7 V", "Ext.(VCC)"};
const QStringList unchanged{"?", "?", "?", "?"};

// The record of a field name, wherever it is bound (the real forms name each field once).
part *recordOf(MainClass &w, const QString &field)
{
    for (const QString &map : {mainMap, numSel})
        if (part *record = w.fieldMaps.value(map).value(field))
            return record;
    return nullptr;
}

QLineEdit *readoutOf(MainClass &w, const QString &field)
{
    for (const QString &map : {mainMap, numSel})
        if (QLineEdit *readout = w.extensions.value(map).value(field))
            return readout;
    return nullptr;
}

int shownValue(MainClass &w, const part *record)
{
    return w.mapWindow->maps.value(record->regMap)->readWidget(record->name);
}

// What a check looks at: "readout F", "readoutStyle F", "style F", "items F" or
// "enabled F G ..." (one "on" or "off" per widget).
struct Look
{
    QString kind;
    QStringList names;
};

Look lookOf(const QString &text)
{
    QStringList words = text.split(QLatin1Char(' '));
    return {words.takeFirst(), words};
}

QStringList observe(MainClass &w, const Look &look)
{
    QStringList seen;
    for (const QString &name : look.names) {
        const part *record = recordOf(w, name);
        QWidget *widget = record ? record->widget : nullptr;
        QLineEdit *readout = readoutOf(w, name);
        if (look.kind == "readout" && readout)
            seen << readout->text();
        else if (look.kind == "readoutStyle" && readout)
            seen << readout->styleSheet();
        else if (look.kind == "style" && widget)
            seen << widget->styleSheet();
        else if (look.kind == "enabled" && widget)
            seen << (widget->isEnabled() ? "on" : "off");
        else if (auto *combo = qobject_cast<QComboBox *>(widget); look.kind == "items" && combo)
            for (int i = 0; i < combo->count(); ++i)
                seen << combo->itemText(i);
        else
            seen << "(nothing to look at: " + look.kind + " " + name + ")";
    }
    return seen;
}

// Puts what a check looks at into a state that the edit must change to pass: readouts and
// items read "?", styles are empty, enabled states are the opposite of the expected ones.
void resetLook(MainClass &w, const Look &look, const QStringList &expected)
{
    for (int k = 0; k < look.names.size(); ++k) {
        const QString &name = look.names.at(k);
        const part *record = recordOf(w, name);
        QWidget *widget = record ? record->widget : nullptr;
        QLineEdit *readout = readoutOf(w, name);
        if (look.kind == "readout" && readout)
            readout->setText("?");
        else if (look.kind == "readoutStyle" && readout)
            readout->setStyleSheet(QString());
        else if (look.kind == "style" && widget)
            widget->setStyleSheet(QString());
        else if (look.kind == "enabled" && widget)
            widget->setEnabled(expected.value(k) != "on");
        else if (auto *combo = qobject_cast<QComboBox *>(widget); look.kind == "items" && combo)
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemText(i, "?");
    }
}

// One case of an edit: the field and the value it comes to show, the values shown before,
// what to look at and what that must read.
struct EditCase
{
    QString field;
    int value;
    Settings before;
    Look look;
    QStringList expected;

    static void addColumns()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<Settings>("before");
        QTest::addColumn<QString>("look");
        QTest::addColumn<QStringList>("expected");
    }
    static EditCase fetch()
    {
        QFETCH(QString, field);
        QFETCH(int, value);
        QFETCH(Settings, before);
        QFETCH(QString, look);
        QFETCH(QStringList, expected);
        return {field, value, before, lookOf(look), expected};
    }
};

void row(const char *name, const QString &field, int value, const Settings &before, const QString &look,
         const QStringList &expected)
{
    QTest::newRow(name) << field << value << before << look << expected;
}

} // namespace

class tst_ChipReadouts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanupTestCase();

    void edit_updatesItsReadoutsAndCompanions_data();
    void edit_updatesItsReadoutsAndCompanions();
    void svfiStyle_findsItsTickInTheResources();
    void clockOutputType_relabelsThenOpensItsOwnSettings();
    void supplyLevelInTheBlockWindows_relabelsTheMainFormsOutputLevels();
    void codeBeyondItsTable_showsAnEmptyText_data();
    void codeBeyondItsTable_showsAnEmptyText();

private:
    // Makes the field show `value` through its widget; when it already does, it first shows
    // another, so that the handler always runs for `value`.
    void edit(const QString &field, int value, const std::function<void()> &justBefore = {});
    void edit(const part *record, int value, const std::function<void()> &justBefore = {});
    // Binds, once, a form of fields wider than the tables their rules read.
    void bindWideTwins();

    std::unique_ptr<Program> program;
    QLocale startLocale;
    // Bound into the running program by a test; goes after the program.
    std::unique_ptr<QWidget> wideForm;
    QMap<QString, QString> wideTwins; // field name -> map
};

void tst_ChipReadouts::initTestCase_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << "C";
    QTest::newRow("German") << "de_DE";
}

void tst_ChipReadouts::initTestCase()
{
    startLocale = QLocale();
    program = std::make_unique<Program>();
    QVERIFY(program->settle());
    program->sink.messages.clear();
}

void tst_ChipReadouts::init()
{
    QFETCH_GLOBAL(QString, locale);
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(QLocale().decimalPoint(), locale == "C" ? QChar('.') : QChar(','));
}

void tst_ChipReadouts::cleanupTestCase()
{
    QVERIFY(program->sink.messages.isEmpty());
    program.reset();
    wideForm.reset();
    QLocale::setDefault(startLocale);
}

void tst_ChipReadouts::edit(const QString &field, int value, const std::function<void()> &justBefore)
{
    const part *record = recordOf(**program, field);
    QVERIFY2(record, qPrintable(field));
    edit(record, value, justBefore);
}

void tst_ChipReadouts::edit(const part *record, int value, const std::function<void()> &justBefore)
{
    MainClass &w = **program;
    if (shownValue(w, record) == value)
        showValue(record->widget, value == 0 ? 1 : 0);
    if (justBefore)
        justBefore();
    showValue(record->widget, value);
    QCOMPARE(shownValue(w, record), value);
}

void tst_ChipReadouts::edit_updatesItsReadoutsAndCompanions_data()
{
    EditCase::addColumns();

    // The supply-fault box's style, from its own edit and from the AOK window's enable.
    row("SVFI styles its box", "SVFI", 1, {}, "style SVFI", {svfiStyle});
    row("SVFI_AOK_EN styles the main form's box", "SVFI_AOK_EN", 0, {}, "style SVFI", {svfiStyle});

    // RF AGC state.
    row("RF2_AGC 0", "RF2_AGC", 0, {}, "readout RF2_AGC", {"!"});
    row("RF2_AGC 1", "RF2_AGC", 1, {}, "readout RF2_AGC", {"+"});
    row("RF2_AGC 2", "RF2_AGC", 2, {}, "readout RF2_AGC", {"-"});
    row("RF2_AGC 3", "RF2_AGC", 3, {}, "readout RF2_AGC", {"!"});
    row("RF4_AGC 1", "RF4_AGC", 1, {}, "readout RF4_AGC", {"+"});

    // RF gain status, two decimals.
    row("RF1_GainSt 3", "RF1_GainSt", 3, {}, "readout RF1_GainSt", {"5.20"});
    row("RF4_GainSt 0", "RF4_GainSt", 0, {}, "readout RF4_GainSt", {"2.35"});
    row("RF3_GainSt 15", "RF3_GainSt", 15, {}, "readout RF3_GainSt", {"16.60"});

    // IF coarse gain status by groups of codes.
    row("IFA3_ManGCSt 29", "IFA3_ManGCSt", 29, {}, "readout IFA3_ManGCSt", {"64.20"});
    row("IFA3_ManGCSt 28", "IFA3_ManGCSt", 28, {}, "readout IFA3_ManGCSt", {"58.17"});
    row("IFA3_ManGCSt 1", "IFA3_ManGCSt", 1, {}, "readout IFA3_ManGCSt", {"9.65"});
    row("IFA1_ManGCSt 2", "IFA1_ManGCSt", 2, {}, "readout IFA1_ManGCSt", {"12.73"});
    row("IFA4_ManGCSt 31", "IFA4_ManGCSt", 31, {}, "readout IFA4_ManGCSt", {"67.96"});

    // IF fine gain status: code 29 shows the top step.
    row("IFA1_GainSt 28", "IFA1_GainSt", 28, {}, "readout IFA1_GainSt", {"2.50"});
    row("IFA1_GainSt 29", "IFA1_GainSt", 29, {}, "readout IFA1_GainSt", {"2.75"});
    row("IFA2_GainSt 0", "IFA2_GainSt", 0, {}, "readout IFA2_GainSt", {"-1.04"});
    row("IFA4_GainSt 10", "IFA4_GainSt", 10, {}, "readout IFA4_GainSt", {"0.23"});

    // Loop-filter capacitance.
    row("C2_B_reg 31", "C2_B_reg", 31, {}, "readout C2_B_reg", {"330.0 pF"});
    row("C2_A_reg 0", "C2_A_reg", 0, {}, "readout C2_A_reg", {"5.0 pF"});
    row("C2_A_reg 17", "C2_A_reg", 17, {}, "readout C2_A_reg", {"105.2 pF"});

    // TCXO frequency, in red above code 96.
    row("IRC_DivR 0", "IRC_DivR", 0, {}, "readout IRC_DivR", {"10.00 MHz"});
    row("IRC_DivR 1", "IRC_DivR", 1, {}, "readout IRC_DivR", {"24.84 MHz"});
    row("IRC_DivR 2", "IRC_DivR", 2, {}, "readout IRC_DivR", {"4.688-5.312 MHz"});
    row("IRC_DivR 8", "IRC_DivR", 8, {}, "readout IRC_DivR", {"4.688-5.312 MHz"});
    row("IRC_DivR 9", "IRC_DivR", 9, {}, "readout IRC_DivR", {"5.313-5.937 MHz"});
    row("IRC_DivR 96", "IRC_DivR", 96, {}, "readout IRC_DivR", {"59.688-60.312 MHz"});
    row("IRC_DivR 96 black", "IRC_DivR", 96, {}, "readoutStyle IRC_DivR", {"color: black;"});
    row("IRC_DivR 97", "IRC_DivR", 97, {}, "readout IRC_DivR", {"60.313-60.937 MHz"});
    row("IRC_DivR 97 red", "IRC_DivR", 97, {}, "readoutStyle IRC_DivR", {"color: red;"});
    row("IRC_DivR 127", "IRC_DivR", 127, {}, "readout IRC_DivR", {"79.063-79.687 MHz"});

    // Supply level: its readout and the IF output-level items.
    row("SVLI 1", "SVLI", 1, {}, "readout SVLI", {"< 2.85V"});
    row("SVLI 0", "SVLI", 0, {}, "readout SVLI", {"> 2.85V"});
    const QStringList lowOp{"1.2 V", "1.2 V", "1.2 V", "0.5*VCC"};
    const QStringList op{"1.8 V", "2.0 V", "2.1 V", "2.2 V"};
    row("SVLI 1 swaps IFA1_OP", "SVLI", 1, {}, "items IFA1_OP", lowOp);
    row("SVLI 1 swaps IFA4_OP", "SVLI", 1, {}, "items IFA4_OP", lowOp);
    row("SVLI 0 swaps IFA2_OP back", "SVLI", 0, {}, "items IFA2_OP", op);
    row("SVLI 1 evens CFB_OL", "SVLI", 1, {{"CLK_OT", 0}}, "items CFB_OL",
        {"1.8 V", "1.8 V", "1.8 V", "Ext.(VCC)"});
    row("SVLI 1 evens IFA1_ADC_OL", "SVLI", 1, {{"IFA1_OT", 1}, {"IFA1_ADC_LVDS", 0}}, "items IFA1_ADC_OL",
        {"1.8 V", "1.8 V", "1.8 V", "Ext.(VCC)"});

    // Temperature: out of range, the diode line, the resistor's two lines by die version.
    row("TS_code 188", "TS_code", 188, {}, "readout TS_code", {"not valid range"});
    row("TS_code 573", "TS_code", 573, {}, "readout TS_code", {"not valid range"});
    row("TS_code 189 diode", "TS_code", 189, {{"TS_DIO_MD", 0}}, "readout TS_code", {"124.95 °C"});
    row("TS_code 572 diode", "TS_code", 572, {{"TS_DIO_MD", 0}}, "readout TS_code", {"-40.66 °C"});
    row("TS_code 400 diode", "TS_code", 400, {{"TS_DIO_MD", 0}, {"GDS_Version", 3}}, "readout TS_code",
        {"33.71 °C"});
    row("TS_code 400 resistor v3", "TS_code", 400, {{"TS_DIO_MD", 1}, {"GDS_Version", 3}}, "readout TS_code",
        {"26.97 °C"});
    row("TS_code 400 resistor v7", "TS_code", 400, {{"TS_DIO_MD", 1}, {"GDS_Version", 7}}, "readout TS_code",
        {"26.97 °C"});
    row("TS_code 400 resistor v2", "TS_code", 400, {{"TS_DIO_MD", 1}, {"GDS_Version", 2}}, "readout TS_code",
        {"-74.91 °C"});
    row("TS_code 400 resistor v0", "TS_code", 400, {{"TS_DIO_MD", 1}, {"GDS_Version", 0}}, "readout TS_code",
        {"-74.91 °C"});

    // Reference output divider, open for the TCXO pass-through only.
    row("CLK_Source 3", "CLK_Source", 3, {}, "enabled RO_CLK_R", {"on"});
    row("CLK_Source 2", "CLK_Source", 2, {}, "enabled RO_CLK_R", {"off"});
    row("CLK_Source 0", "CLK_Source", 0, {}, "enabled RO_CLK_R", {"off"});

    // Clock output: current items, level items, and which of the two is open.
    row("CLK_OT 1 swing", "CLK_OT", 1, {}, "items CFB_CC", {"0.23Vp-p", "0.34Vp-p", "0.45Vp-p", "0.56Vp-p"});
    row("CLK_OT 2 economy amplitude", "CLK_OT", 2, {{"ECO_MD", 1}}, "items CFB_CC",
        {"200mVp-p", "300mVp-p", "400mVp-p", "500mVp-p"});
    row("CLK_OT 2 normal amplitude", "CLK_OT", 2, {{"ECO_MD", 0}}, "items CFB_CC",
        {"350mVp-p", "525mVp-p", "700mVp-p", "875mVp-p"});
    row("CLK_OT 0 keeps CFB_CC", "CLK_OT", 0, {}, "items CFB_CC", unchanged);
    row("CLK_OT 0 opens", "CLK_OT", 0, {}, "enabled CFB_CC CFB_OL", {"off", "on"});
    row("CLK_OT 1 opens", "CLK_OT", 1, {}, "enabled CFB_CC CFB_OL", {"on", "on"});
    row("CLK_OT 2 opens", "CLK_OT", 2, {}, "enabled CFB_CC CFB_OL", {"on", "off"});
    row("CLK_OT 0 levels", "CLK_OT", 0, {{"SVLI", 0}}, "items CFB_OL", logicLevels);
    row("CLK_OT 2 levels", "CLK_OT", 2, {{"SVLI", 0}}, "items CFB_OL", clockLevels);
    row("CLK_OT 1 low supply levels", "CLK_OT", 1, {{"SVLI", 1}}, "items CFB_OL",
        {clockLevels[0], clockLevels[0], clockLevels[0], clockLevels[3]});
    row("ECO_MD keeps CMOS items", "ECO_MD", 1, {{"CLK_OT", 0}}, "items CFB_CC", unchanged);
    row("ECO_MD opens both", "ECO_MD", 1, {{"CLK_OT", 2}}, "enabled CFB_CC CFB_OL", {"on", "on"});
    row("PLL_LVDS_ECO_mask swing", "PLL_LVDS_ECO_mask", 1, {{"CLK_OT", 1}}, "items CFB_CC",
        {"0.23Vp-p", "0.34Vp-p", "0.45Vp-p", "0.56Vp-p"});
    row("PLL_LVDS_ECO_mask opens both", "PLL_LVDS_ECO_mask", 0, {{"CLK_OT", 0}}, "enabled CFB_CC CFB_OL",
        {"on", "on"});
    row("SVLI_TP levels", "SVLI_TP", 1, {{"CLK_OT", 2}, {"SVLI", 0}}, "items CFB_OL", clockLevels);

    // Synthesizer A's bands.
    row("LO_Source 1", "LO_Source", 1, {}, "items PLL_A_Band",
        {"L2/L3/L5", "L1", "L2/L3/L5 for ch#2 (Galileo)", "S for ch#1 + L2 for ch#2 (NAVIC)"});
    row("LO_Source 0", "LO_Source", 0, {}, "items PLL_A_Band", {"L2/L3/L5", "L1", "S", "unused"});

    // LPF cut-off of the channels; the calibration's own code has no rule.
    row("LPF_code2_reg 3", "LPF_code2_reg", 3, {}, "readout LPF_code2_reg", {"unused MHz"});
    row("LPF_code2_reg 16", "LPF_code2_reg", 16, {}, "readout LPF_code2_reg", {"13 MHz"});
    row("LPF_code4_reg 7", "LPF_code4_reg", 7, {}, "readout LPF_code4_reg", {"11.1 MHz"});
    row("LPF_code1_reg 127", "LPF_code1_reg", 127, {}, "readout LPF_code1_reg", {"33 MHz"});
    row("LPF_code keeps its readout", "LPF_code", 40, {}, "readout LPF_code", {"?"});

    // LPF calibration offset.
    row("LPF_delta 0", "LPF_delta", 0, {}, "readout LPF_delta", {"0"});
    row("LPF_delta 127", "LPF_delta", 127, {}, "readout LPF_delta", {"127"});
    row("LPF_delta 128", "LPF_delta", 128, {}, "readout LPF_delta", {"-1"});
    row("LPF_delta 200", "LPF_delta", 200, {}, "readout LPF_delta", {"-73"});
    row("LPF_delta 255", "LPF_delta", 255, {}, "readout LPF_delta", {"-128"});

    // ADC output items of the channels with a digital output.
    row("IFA2_OT 0 keeps ADC items", "IFA2_OT", 0, {}, "items IFA2_ADC_OL", unchanged);
    row("IFA1_OT 1 CMOS levels", "IFA1_OT", 1, {{"IFA1_ADC_LVDS", 0}, {"SVLI", 0}}, "items IFA1_ADC_OL",
        logicLevels);
    row("IFA3_OT 1 LVDS normal", "IFA3_OT", 1, {{"IFA3_ADC_LVDS", 1}, {"ECO_MD", 0}, {"SVLI", 0}},
        "items IFA3_ADC_OL", {"1.8 mA", "2.6 mA", "3.5 mA", "4.4 mA"});
    row("IFA3_ADC_LVDS 1 economy", "IFA3_ADC_LVDS", 1, {{"IFA3_OT", 1}, {"ECO_MD", 1}, {"SVLI", 0}},
        "items IFA3_ADC_OL", {"1.0 mA", "1.5 mA", "2.0 mA", "2.5 mA"});
    row("ECO_MD LVDS low supply", "ECO_MD", 1, {{"IFA4_OT", 1}, {"IFA4_ADC_LVDS", 1}, {"SVLI", 1}},
        "items IFA4_ADC_OL", {"1.0 mA", "1.0 mA", "1.0 mA", "2.5 mA"});
    row("IFA1 edit leaves analog IFA2", "IFA1_OT", 1, {{"IFA2_OT", 0}}, "items IFA2_ADC_OL", unchanged);

    // RF gain: manual, or the AGC's bounds.
    row("RF2_AGC_MD 0", "RF2_AGC_MD", 0, {}, "enabled RF2_Gain RF2_AGC_UB RF2_AGC_LB", {"on", "off", "off"});
    row("RF2_AGC_MD 1", "RF2_AGC_MD", 1, {}, "enabled RF2_Gain RF2_AGC_UB RF2_AGC_LB", {"off", "on", "on"});
    row("RF1_Gain 1", "RF1_Gain", 1, {}, "readout RF1_Gain", {"3.3 dB"});
    row("RF1_Gain 7", "RF1_Gain", 7, {}, "readout RF1_Gain", {"9 dB"});
    row("RF1_Gain 0", "RF1_Gain", 0, {}, "readout RF1_Gain", {"2.35 dB"});
    row("RF3_Gain 4", "RF3_Gain", 4, {}, "readout RF3_Gain", {"6.15 dB"});
    row("RF4_Gain 15", "RF4_Gain", 15, {}, "readout RF4_Gain", {"16.6 dB"});

    // IF output: analog settings or the ADC's.
    row("IFA1_OT 0 opens analog", "IFA1_OT", 0, {},
        "enabled IFA1_OP IFA1_AmpLvl IFA1_ADC_LVDS IFA1_ADC_Clk IFA1_ADC_OL", {"on", "on", "off", "off", "off"});
    row("IFA3_OT 1 opens ADC", "IFA3_OT", 1, {},
        "enabled IFA3_OP IFA3_AmpLvl IFA3_ADC_LVDS IFA3_ADC_Clk IFA3_ADC_OL", {"off", "off", "on", "on", "on"});

    // IF gain in dB or percent, open to the user unless the AGC drives an analog output.
    row("IFA4_AGC_MD 1 analog", "IFA4_AGC_MD", 1, {{"IFA4_OT", 0}, {"IFA4_Gain", 10}}, "readout IFA4_Gain",
        {"0.23 dB"});
    row("IFA4_AGC_MD 1 analog closes", "IFA4_AGC_MD", 1, {{"IFA4_OT", 0}, {"IFA4_Gain", 10}},
        "enabled IFA4_Gain", {"off"});
    row("IFA4_OT 1 under AGC", "IFA4_OT", 1, {{"IFA4_AGC_MD", 1}, {"IFA4_Gain", 10}}, "readout IFA4_Gain",
        {"30.3%"});
    row("IFA4_OT 1 under AGC opens", "IFA4_OT", 1, {{"IFA4_AGC_MD", 1}, {"IFA4_Gain", 10}}, "enabled IFA4_Gain",
        {"on"});
    row("IFA4_AGC_MD 0", "IFA4_AGC_MD", 0, {{"IFA4_OT", 1}, {"IFA4_Gain", 10}}, "readout IFA4_Gain", {"0.23 dB"});
    row("IFA4_AGC_MD 0 opens", "IFA4_AGC_MD", 0, {{"IFA4_OT", 0}}, "enabled IFA4_Gain", {"on"});
    row("IFA2_Gain 29", "IFA2_Gain", 29, {{"IFA2_AGC_MD", 0}}, "readout IFA2_Gain", {"2.50 dB"});
    row("IFA2_Gain 31 percent", "IFA2_Gain", 31, {{"IFA2_AGC_MD", 1}, {"IFA2_OT", 1}}, "readout IFA2_Gain",
        {"76.0%"});

    // IF manual gain.
    row("IFA1_ManGC 29", "IFA1_ManGC", 29, {{"IFA1_AGC_MD", 0}}, "readout IFA1_ManGC", {"64.20 dB"});
    row("IFA1_ManGC 0 opens", "IFA1_ManGC", 0, {{"IFA1_AGC_MD", 0}}, "enabled IFA1_ManGC", {"on"});
    row("IFA1_AGC_MD 1 closes ManGC", "IFA1_AGC_MD", 1, {}, "enabled IFA1_ManGC", {"off"});
    row("IFA3_AGC_MD 1 shows ManGC", "IFA3_AGC_MD", 1, {{"IFA3_ManGC", 12}}, "readout IFA3_ManGC", {"31.73 dB"});
}

void tst_ChipReadouts::edit_updatesItsReadoutsAndCompanions()
{
    const EditCase c = EditCase::fetch();
    MainClass &w = **program;

    for (const auto &setting : c.before) {
        const part *record = recordOf(w, setting.first);
        QVERIFY2(record, qPrintable(setting.first));
        showValue(record->widget, setting.second);
        QCOMPARE(shownValue(w, record), setting.second);
    }
    edit(c.field, c.value, [&] { resetLook(w, c.look, c.expected); });

    QCOMPARE(observe(w, c.look), c.expected);
    QCOMPARE(program->sink.messages, QStringList());
}

void tst_ChipReadouts::svfiStyle_findsItsTickInTheResources()
{
    // The style's picture of a checked box is one of the program's own.
    const QImage tick(QStringLiteral(":/bird.png"));
    QVERIFY(!tick.isNull());
    QVERIFY(tick.hasAlphaChannel());
}

void tst_ChipReadouts::clockOutputType_relabelsThenOpensItsOwnSettings()
{
    MainClass &w = **program;
    auto *current = w.ui->QZ_CFB_CC_QZ7324v2_100_2;
    auto *level = w.ui->QZ_CFB_OL_QZ7324v2_102_2;
    edit("SVLI", 0);

    // Differential: the current items become swings and both lists are open.
    edit("CLK_OT", 1);
    QCOMPARE(observe(w, lookOf("items CFB_CC")), (QStringList{"0.23Vp-p", "0.34Vp-p", "0.45Vp-p", "0.56Vp-p"}));
    QVERIFY(current->isEnabled() && level->isEnabled());

    // CMOS: the current list keeps its items and closes after the level list was relabelled.
    edit("CLK_OT", 0);
    QCOMPARE(observe(w, lookOf("items CFB_CC")), (QStringList{"0.23Vp-p", "0.34Vp-p", "0.45Vp-p", "0.56Vp-p"}));
    QCOMPARE(observe(w, lookOf("items CFB_OL")), logicLevels);
    QVERIFY(!current->isEnabled());
    QVERIFY(level->isEnabled());

    // The economy mode relabels and opens both again, whatever the output type.
    edit("ECO_MD", 1);
    QVERIFY(current->isEnabled() && level->isEnabled());

    // LVDS: amplitudes in economy mode, the level list relabelled for a clock, then closed.
    edit("CLK_OT", 2);
    QCOMPARE(observe(w, lookOf("items CFB_CC")), (QStringList{"200mVp-p", "300mVp-p", "400mVp-p", "500mVp-p"}));
    QCOMPARE(observe(w, lookOf("items CFB_OL")), clockLevels);
    QVERIFY(current->isEnabled());
    QVERIFY(!level->isEnabled());
    // Neither list changed its choice: only texts and states follow a rule.
    QCOMPARE(w.mapWindow->maps.value(mainMap)->readWidget("CFB_CC"), current->currentIndex());
}

void tst_ChipReadouts::supplyLevelInTheBlockWindows_relabelsTheMainFormsOutputLevels()
{
    MainClass &w = **program;
    edit("SVLI", 0);
    edit("CLK_OT", 2); // closes the level list
    edit("IFA2_OT", 1);
    edit("IFA2_ADC_LVDS", 0);
    for (const char *look : {"items CFB_OL", "items IFA2_ADC_OL"})
        resetLook(w, lookOf(look), {});
    QVERIFY(!w.ui->QZ_CFB_OL_QZ7324v2_102_2->isEnabled());

    auto *enable = w.windows.value("GrEnable")->findChild<QCheckBox *>("QZ_SVLI_EN_QZ7324v2_416_1");
    QVERIFY(enable);
    enable->click();
    QCOMPARE(observe(w, lookOf("items CFB_OL")), clockLevels);
    QVERIFY(w.ui->QZ_CFB_OL_QZ7324v2_102_2->isEnabled());
    QCOMPARE(observe(w, lookOf("items IFA2_ADC_OL")), logicLevels);

    // With the low supply shown, the test-point choice in the common settings evens them.
    edit("SVLI", 1);
    for (const char *look : {"items CFB_OL", "items IFA2_ADC_OL"})
        resetLook(w, lookOf(look), {});
    auto *testPoint = w.windows.value("GrTest")->findChild<QComboBox *>("QZ_SVLI_TP_QZ7324v2_417_1");
    QVERIFY(testPoint);
    testPoint->setCurrentIndex(1 - testPoint->currentIndex());
    QCOMPARE(observe(w, lookOf("items CFB_OL")), (QStringList{clockLevels[0], clockLevels[0], clockLevels[0], clockLevels[3]}));
    QCOMPARE(observe(w, lookOf("items IFA2_ADC_OL")), (QStringList{"1.8 V", "1.8 V", "1.8 V", "Ext.(VCC)"}));
    edit("SVLI", 0);
}

void tst_ChipReadouts::codeBeyondItsTable_showsAnEmptyText_data()
{
    EditCase::addColumns();

    row("capacitance", "Wide_C2_A_reg", 40, {}, "readout Wide_C2_A_reg", {""});
    row("LPF cut-off", "Wide_LPF_code5_reg", 200, {}, "readout Wide_LPF_code5_reg", {" MHz"});
    row("IF coarse gain status", "IFA1_ManGCSt", 40, {}, "readout IFA1_ManGCSt", {"-1.04"});
    row("IF fine gain status", "IFA1_GainSt", 40, {}, "readout IFA1_GainSt", {"-1.04"});
    row("IF gain in dB", "IFA1_Gain", 40, {{"IFA1_AGC_MD", 0}}, "readout IFA1_Gain", {" dB"});
    row("IF gain in percent", "IFA1_Gain", 40, {{"IFA1_AGC_MD", 1}, {"IFA1_OT", 1}}, "readout IFA1_Gain", {""});
    row("IF manual gain", "IFA1_ManGC", 40, {{"IFA1_AGC_MD", 0}}, "readout IFA1_ManGC", {" dB"});
    row("ADC current", "ECO_MD", 3, {{"IFA1_OT", 1}, {"IFA1_ADC_LVDS", 1}, {"SVLI", 0}}, "items IFA1_ADC_OL",
        {"", "", "", ""});
}

void tst_ChipReadouts::codeBeyondItsTable_showsAnEmptyText()
{
    const EditCase c = EditCase::fetch();
    MainClass &w = **program;
    bindWideTwins();
    const QString map = wideTwins.value(c.field);
    auto find = [&](const QString &name) -> const part * { return w.fieldMaps.value(map).value(name); };

    for (const auto &setting : c.before) {
        QVERIFY(find(setting.first));
        showValue(find(setting.first)->widget, setting.second);
    }
    const part *record = find(c.field);
    QVERIFY(record);
    const QString name = c.look.names.value(0);
    QLineEdit *readout = w.extensions.value(map).value(name);
    auto *combo = qobject_cast<QComboBox *>(find(name) ? find(name)->widget : nullptr);
    QVERIFY(c.look.kind == "readout" ? readout != nullptr : combo != nullptr);
    edit(record, c.value, [&] {
        if (readout)
            readout->setText("?");
        for (int i = 0; combo && i < combo->count(); ++i)
            combo->setItemText(i, "?");
    });

    QStringList seen;
    if (c.look.kind == "readout")
        seen << readout->text();
    for (int i = 0; combo && i < combo->count(); ++i)
        seen << combo->itemText(i);
    QCOMPARE(seen, c.expected);
    QCOMPARE(program->sink.messages, QStringList());
}

void tst_ChipReadouts::bindWideTwins()
{
    if (!wideTwins.isEmpty())
        return;
    // The forms' fields are narrow enough for their tables. These twins of the rules' fields
    // are 8 bits wide, each in the map whose forms do not have it, and placed beyond the
    // map's end so that no register bit changes.
    wideTwins = {{"Wide_C2_A_reg", mainMap}, {"Wide_LPF_code5_reg", mainMap}, {"IFA1_ManGCSt", mainMap},
                 {"IFA1_GainSt", mainMap},   {"IFA1_Gain", numSel},           {"IFA1_ManGC", numSel},
                 {"IFA1_AGC_MD", numSel},    {"IFA1_OT", numSel},             {"IFA1_ADC_LVDS", numSel},
                 {"ECO_MD", numSel},         {"SVLI", numSel},                {"IFA1_ADC_OL", numSel}};
    MainClass &w = **program;
    wideForm = std::make_unique<QWidget>();
    QWidget *form = wideForm.get();
    auto *layout = new QHBoxLayout(form);
    int position = 2000;
    for (auto it = wideTwins.cbegin(); it != wideTwins.cend(); ++it, position += 8) {
        QWidget *widget = nullptr;
        if (it.key() == "IFA1_ADC_OL") {
            auto *items = new QComboBox(form);
            items->addItems(unchanged);
            widget = items;
        } else {
            widget = new QSpinBox(form);
            auto *readout = new QLineEdit(form);
            readout->setObjectName(QStringLiteral("Extension_%1_%2").arg(it.key(), it.value()));
            layout->addWidget(readout);
        }
        widget->setObjectName(QStringLiteral("QZ_%1_%2_%3_8").arg(it.key(), it.value()).arg(position));
        layout->addWidget(widget);
    }
    w.bind_widgets(form->children());
    QCOMPARE(program->sink.messages, QStringList());
    // The maps were made before this form: they get its fields as they got the forms'.
    for (auto it = wideTwins.cbegin(); it != wideTwins.cend(); ++it)
        w.mapWindow->maps.value(it.value())->fields.insert(it.key(), w.fieldMaps.value(it.value()).value(it.key()));
}

QTEST_MAIN(tst_ChipReadouts)
#include "tst_chipreadouts.moc"
