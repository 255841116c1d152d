// The chip-specific knowledge of the main window: readouts, item texts, styles and enabled
// states that follow a field's value, and the hints of field tooltips.
//
// After every field edit the rules below run in their order on (field name, value, map).
// Each rule first tests the field's name; one edit may fire several rules, most fire none.
// A rule only rewrites texts, styles and enabled states: no companion widget changes its
// value, so a rule never sets off another edit.
#include "mainclass.h"

#include "chiptables.h"
#include "mapshow.h"
#include "part.h"
#include "regmapclass.h"
#include "ui_mainclass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <functional>
#include <initializer_list>

namespace {

// One run of the rules: the edited field, the value it shows, and its register map, in which
// every companion field, widget and readout is looked up. A companion that no form binds
// reads as 0 and is otherwise passed over.
struct FieldEdit
{
    const QString &name;
    int value;
    RegMapClass &map;
    const QMap<QString, QLineEdit *> &readouts;
    QCheckBox *svfiBox; // the main form's, whichever window the edit came from

    // The value a companion field's widget shows now.
    int valueOf(const QString &field) const { return map.readWidget(field); }
    QWidget *widgetOf(const QString &field) const
    {
        const part *record = map.fields.value(field);
        return record ? record->widget : nullptr;
    }
    QLineEdit *readoutOf(const QString &field) const { return readouts.value(field); }

    void show(const QString &field, const QString &text) const
    {
        if (QLineEdit *readout = readoutOf(field))
            readout->setText(text);
    }
    void showOwn(const QString &text) const { show(name, text); }
    void disableReadout(const QString &field) const
    {
        if (QLineEdit *readout = readoutOf(field))
            readout->setEnabled(false);
    }
    void enable(const QString &field, bool on) const
    {
        if (QWidget *widget = widgetOf(field))
            widget->setEnabled(on);
    }
    // Items 0 to 3 of a combo box get new texts in place; its current index stays, so no
    // edit follows.
    void setItems(const QString &field, const std::function<QString(int)> &textOfItem) const
    {
        auto *combo = qobject_cast<QComboBox *>(widgetOf(field));
        if (!combo)
            return;
        for (int i = 0; i < 4 && i < combo->count(); ++i)
            combo->setItemText(i, textOfItem(i));
    }
    // The channel's prefix ("RF2", "IFA3"): `prefix` and the digit that follows it in the
    // field's name. Empty when no digit follows; the rule then has nothing to act on.
    QString channel(const char *prefix) const
    {
        const int at = name.indexOf(QLatin1String(prefix));
        const int pos = at + int(qstrlen(prefix));
        if (at < 0 || pos >= name.size() || !name.at(pos).isDigit())
            return QString();
        return QLatin1String(prefix) + name.at(pos);
    }
};

bool has(const QString &field, const char *text)
{
    return field.contains(QLatin1String(text));
}

// The field is one of the four channels' names made from `pattern` ("RF%1_AGC").
bool isChannelField(const QString &field, const char *pattern)
{
    for (int n = 1; n <= 4; ++n)
        if (field == QString::fromLatin1(pattern).arg(n))
            return true;
    return false;
}

// Numbers always with a point, whatever the locale: QString::number ignores it.
QString twoDecimals(double x)
{
    return QString::number(x, 'f', 2);
}

// At most six significant digits, without trailing zeros or point (3.3, 9, 5.313).
QString sixDigits(double x)
{
    return QString::number(x, 'g', 6);
}

const QString svfiStyle = QStringLiteral(
    " QCheckBox::indicator:unchecked {  background-color: #EE5555;border: 1px solid black; }"
    " QCheckBox::indicator:checked { image: url(:/bird.png);  background-color: #55DD55;border: 1px solid black; }");

// --- The rules, in the order in which they run ---

// The main form's SVFI box: red when clear, green with a tick when set.
void styleSvfiBox(const FieldEdit &e)
{
    if (e.svfiBox)
        e.svfiBox->setStyleSheet(svfiStyle);
}

// RF AGC state: "+" for 1, "-" for 2, "!" for the other two codes.
void showRfAgcState(const FieldEdit &e)
{
    e.showOwn(e.value == 1 ? QStringLiteral("+") : e.value == 2 ? QStringLiteral("-") : QStringLiteral("!"));
}

void showRfGainStatus(const FieldEdit &e)
{
    e.showOwn(twoDecimals(e.value * 0.95 + 2.35));
}

void showIfCoarseGainStatus(const FieldEdit &e)
{
    e.showOwn(twoDecimals(IfCoarseGainStatus_dB.valueOf(e.value)));
}

void showIfFineGainStatus(const FieldEdit &e)
{
    e.showOwn(twoDecimals(IfFineGainStatus_dB.valueOf(e.value)));
}

void showLoopFilterCapacitance(const FieldEdit &e)
{
    e.showOwn(List_C2_pF.value(e.value));
}

// The TCXO frequencies that a reference divider code stands for; in red above code 96.
void showTcxoFrequency(const FieldEdit &e)
{
    QLineEdit *readout = e.readoutOf(e.name);
    if (!readout)
        return;
    readout->setStyleSheet(e.value > 96 ? QStringLiteral("color: red;") : QStringLiteral("color: black;"));
    QString text;
    if (e.value == 0) {
        text = QStringLiteral("10.00 MHz");
    } else if (e.value == 1) {
        text = QStringLiteral("24.84 MHz");
    } else if (e.value >= 2 && e.value <= 8) {
        text = QStringLiteral("4.688-5.312 MHz");
    } else {
        const double x = (e.value - 8) * 0.625;
        text = sixDigits(x + 4.688) + QLatin1Char('-') + sixDigits(x + 5.312) + QStringLiteral(" MHz");
    }
    readout->setText(text);
}

// The supply level: its readout, and the IF output-level items at that level.
void showSupplyLevel(const FieldEdit &e)
{
    const bool low = e.value != 0;
    e.showOwn(low ? QStringLiteral("< 2.85V") : QStringLiteral("> 2.85V"));
    const QStringList &levels = low ? List_OP_Level_SVLI : List_OP_Level;
    for (const QString &field : List_IFA_OP)
        e.setItems(field, [&](int i) { return levels.value(i); });
}

// The diode sensor has one line; the resistor's depends on the die's version.
void showTemperature(const FieldEdit &e)
{
    if (e.value < 189 || e.value > 572) {
        e.showOwn(QStringLiteral("not valid range"));
        return;
    }
    const int diode = e.valueOf(QStringLiteral("TS_DIO_MD"));
    const int version = e.valueOf(QStringLiteral("GDS_Version"));
    double t;
    if (diode == 0)
        t = 206.67 - e.value * 0.4324;
    else if (version >= 0 && version <= 2)
        t = (e.value - 769) * 0.203;
    else
        t = (e.value - 311) * 0.303;
    e.showOwn(twoDecimals(t) + QStringLiteral(" \u00B0C"));
}

// The TCXO divider ratio matters only when the clock output passes the TCXO through.
void openTcxoDivider(const FieldEdit &e)
{
    e.enable(QStringLiteral("RO_CLK_R"), e.value == 3);
}

// Clock amplitude: a swing for a differential output, an amplitude for LVDS (by economy
// mode); a CMOS output keeps the items it has.
void labelClockAmplitude(const FieldEdit &e)
{
    const int economy = e.valueOf(QStringLiteral("ECO_MD"));
    const int type = e.valueOf(QStringLiteral("CLK_OT"));
    const QString field = QStringLiteral("CFB_CC");
    if (type == 1)
        e.setItems(field, [](int i) { return List_CFB_CC_Swing.value(i); });
    else if (type != 0)
        e.setItems(field, [&](int i) { return List_CFB_CC_Amplitude.value(economy != 0 ? i : 4 + i); });
    e.enable(field, true);
}

// Clock output level; at a low supply the first three levels are all the lowest.
void labelClockOutputLevel(const FieldEdit &e)
{
    const int type = e.valueOf(QStringLiteral("CLK_OT"));
    const int lowSupply = e.valueOf(QStringLiteral("SVLI"));
    const QStringList &levels = type != 0 ? List_OL_Level_CLK : List_OL_Level;
    const QString field = QStringLiteral("CFB_OL");
    e.setItems(field, [&](int i) { return levels.value(lowSupply != 0 && i <= 2 ? 0 : i); });
    e.enable(field, true);
}

// CMOS output: level only; differential: both; LVDS: amplitude only. Runs after the two
// relabelling rules, which open both lists.
void openClockOutputSettings(const FieldEdit &e)
{
    e.enable(QStringLiteral("CFB_CC"), e.value != 0);
    e.enable(QStringLiteral("CFB_OL"), e.value == 0 || e.value == 1);
}

// Synthesizer A's band items follow the local-oscillator source.
void labelSynthesizerBands(const FieldEdit &e)
{
    const QStringList &bands = e.value != 0 ? List_Band_LO : List_Band;
    e.setItems(QStringLiteral("PLL_A_Band"), [&](int i) { return bands.value(i); });
}

// Codes 0 to 6 read "unused MHz"; a code the table lacks shows " MHz" alone.
void showLpfCutoff(const FieldEdit &e)
{
    e.showOwn(Map_LPF_MHz.value(e.value) + QStringLiteral(" MHz"));
}

// The calibration's offset. Codes above 127 read 127 - v (128 shows -1, 255 shows -128), not
// their two's-complement value: the readout keeps reading as it always has.
void showLpfDelta(const FieldEdit &e)
{
    e.showOwn(QString::number(e.value <= 127 ? e.value : 127 - e.value));
}

// The ADC output items of every channel with a digital output: a current for LVDS, a level
// for CMOS; at a low supply the first three items read as the first.
void labelAdcOutputLevels(const FieldEdit &e)
{
    const int economy = e.valueOf(QStringLiteral("ECO_MD"));
    const int lowSupply = e.valueOf(QStringLiteral("SVLI"));
    for (int n = 1; n <= 4; ++n) {
        const QString ifa = QStringLiteral("IFA%1").arg(n);
        if (e.valueOf(ifa + QStringLiteral("_OT")) == 0)
            continue;
        const bool lvds = e.valueOf(ifa + QStringLiteral("_ADC_LVDS")) != 0;
        const QStringList &levels = lvds ? List_ADC_OL_Current : List_OL_Level;
        const int base = lvds ? 4 * economy : 0;
        e.setItems(ifa + QStringLiteral("_ADC_OL"),
                   [&](int i) { return levels.value(lowSupply != 0 && i <= 2 ? base : base + i); });
    }
}

// Manual RF gain, or the AGC's bounds.
void openRfGainControls(const FieldEdit &e)
{
    const QString rf = e.channel("RF");
    if (rf.isEmpty())
        return;
    e.disableReadout(rf + QStringLiteral("_Gain"));
    e.enable(rf + QStringLiteral("_Gain"), e.value == 0);
    e.enable(rf + QStringLiteral("_AGC_UB"), e.value != 0);
    e.enable(rf + QStringLiteral("_AGC_LB"), e.value != 0);
}

void showRfGain(const FieldEdit &e)
{
    e.showOwn(sixDigits(e.value * 0.95 + 2.35) + QStringLiteral(" dB"));
}

// An analog IF output has an output level and amplitude; a digital one the ADC settings.
void openIfOutputSettings(const FieldEdit &e)
{
    const QString ifa = e.channel("IFA");
    if (ifa.isEmpty())
        return;
    const bool analog = e.value == 0;
    for (const char *suffix : {"_OP", "_AmpLvl"})
        e.enable(ifa + QLatin1String(suffix), analog);
    for (const char *suffix : {"_ADC_LVDS", "_ADC_Clk", "_ADC_OL"})
        e.enable(ifa + QLatin1String(suffix), !analog);
}

// The IF gain: under the AGC with a digital output a share in percent, else in dB; set by
// hand unless the AGC drives an analog output.
void showIfGain(const FieldEdit &e)
{
    const QString ifa = e.channel("IFA");
    if (ifa.isEmpty())
        return;
    const QString gainField = ifa + QStringLiteral("_Gain");
    const int agc = e.valueOf(ifa + QStringLiteral("_AGC_MD"));
    const int digital = e.valueOf(ifa + QStringLiteral("_OT"));
    const int gain = e.valueOf(gainField);
    e.disableReadout(gainField);
    const QString inDb = List_Gain_dB.value(gain) + QStringLiteral(" dB");
    if (agc != 0) {
        e.enable(gainField, digital != 0);
        e.show(gainField, digital != 0 ? List_Gain_percent.value(gain) : inDb);
    } else {
        e.enable(gainField, true);
        e.show(gainField, inDb);
    }
}

// The IF manual gain, set by hand only without the AGC.
void showIfManualGain(const FieldEdit &e)
{
    const QString ifa = e.channel("IFA");
    if (ifa.isEmpty())
        return;
    const QString gainField = ifa + QStringLiteral("_ManGC");
    const int agc = e.valueOf(ifa + QStringLiteral("_AGC_MD"));
    const int gain = e.valueOf(gainField);
    e.disableReadout(gainField);
    e.enable(gainField, agc == 0);
    e.show(gainField, List_ManGC_dB.value(gain) + QStringLiteral(" dB"));
}

// The rules in their order: which field names fire each one, and what it does. The name
// tests compare case-sensitively; "is" means the whole name, "has" a part of it.
struct ChipRule
{
    bool (*fires)(const QString &f);
    void (*apply)(const FieldEdit &e);
};

const ChipRule chipRules[] = {
    {[](const QString &f) { return has(f, "SVFI"); }, styleSvfiBox},
    {[](const QString &f) { return isChannelField(f, "RF%1_AGC"); }, showRfAgcState},
    {[](const QString &f) { return isChannelField(f, "RF%1_GainSt"); }, showRfGainStatus},
    {[](const QString &f) { return isChannelField(f, "IFA%1_ManGCSt"); }, showIfCoarseGainStatus},
    {[](const QString &f) { return isChannelField(f, "IFA%1_GainSt"); }, showIfFineGainStatus},
    {[](const QString &f) { return has(f, "C2_A_reg") || has(f, "C2_B_reg"); }, showLoopFilterCapacitance},
    {[](const QString &f) { return has(f, "IRC_DivR"); }, showTcxoFrequency},
    {[](const QString &f) { return f == QLatin1String("SVLI"); }, showSupplyLevel},
    {[](const QString &f) { return has(f, "TS_code"); }, showTemperature},
    {[](const QString &f) { return has(f, "CLK_Source"); }, openTcxoDivider},
    {[](const QString &f) { return has(f, "CLK_OT") || has(f, "ECO_MD") || has(f, "PLL_LVDS_ECO_mask"); },
     labelClockAmplitude},
    {[](const QString &f) {
         return has(f, "CLK_OT") || has(f, "ECO_MD") || has(f, "PLL_LVDS_ECO_mask") || has(f, "SVLI");
     },
     labelClockOutputLevel},
    {[](const QString &f) { return has(f, "CLK_OT"); }, openClockOutputSettings},
    {[](const QString &f) { return has(f, "LO_Source"); }, labelSynthesizerBands},
    {[](const QString &f) { return has(f, "LPF_code") && has(f, "_reg"); }, showLpfCutoff},
    {[](const QString &f) { return has(f, "LPF_delta"); }, showLpfDelta},
    {[](const QString &f) {
         return (has(f, "IFA") && has(f, "_OT")) || has(f, "ECO_MD") || has(f, "PLL_LVDS_ECO_mask")
             || has(f, "SVLI") || (has(f, "IFA") && has(f, "_ADC_LVDS"));
     },
     labelAdcOutputLevels},
    {[](const QString &f) { return has(f, "RF") && has(f, "_AGC_MD"); }, openRfGainControls},
    {[](const QString &f) { return has(f, "RF") && has(f, "_Gain") && !has(f, "St"); }, showRfGain},
    {[](const QString &f) { return has(f, "IFA") && has(f, "_OT"); }, openIfOutputSettings},
    {[](const QString &f) {
         return has(f, "IFA") && (has(f, "_OT") || (has(f, "_Gain") && !has(f, "St")) || has(f, "_AGC_MD"));
     },
     showIfGain},
    {[](const QString &f) {
         return has(f, "IFA") && ((has(f, "_ManGC") && !has(f, "St")) || has(f, "_AGC_MD"));
     },
     showIfManualGain},
};

} // namespace

void MainClass::applyChipRules(const QString &field, const QString &mapName, int value)
{
    RegMapClass *map = mapWindow->maps.value(mapName);
    if (!map)
        return;
    const QMap<QString, QLineEdit *> readouts = extensions.value(mapName);
    const FieldEdit edit{field, value, *map, readouts, ui->QZ_SVFI_QZ7324v2_61_1};
    for (const ChipRule &rule : chipRules)
        if (rule.fires(field))
            rule.apply(edit);
}

QString MainClass::fieldHint(const QString &field)
{
    return Map_FieldHint.value(field);
}
