// The block windows are a contract: the binding pass, the readouts and the .hex comments
// find their widgets by object name, and users read their captions and items. One table pins
// each window down; the rows after it pin the texts whose blanks and quotes matter.
#include "blocktesting.h"
#include "ui_grAOK.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTranslator>
#include <QtTest>

using namespace blocktesting;

namespace {

using Rule = QPair<QString, QStringList>; // selector, declarations in order

// The style sheet as its rules, each declaration kept verbatim (inner blanks included).
QList<Rule> rulesOf(const QString &style)
{
    // Splits at each closing brace; the trimmed text before a block's opening brace is the
    // selector, the rest splits at semicolons, e.g. "QGroupBox { border: 2px solid #111C24; }"
    // becomes ("QGroupBox", {"border: 2px solid #111C24;"}).
    QList<Rule> rules;
    for (const QString &block : style.split(QLatin1Char('}'), Qt::SkipEmptyParts)) {
        const int open = block.indexOf(QLatin1Char('{'));
        // A block with no opening brace, such as text after the last rule, is skipped.
        if (open < 0)
            continue;
        QStringList declarations;
        // Blank pieces, like the space after a rule's last semicolon, give no declaration;
        // trimming touches only the ends, so doubled blanks inside a value stay and must match.
        for (const QString &d : block.mid(open + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!d.trimmed().isEmpty())
                declarations << d.trimmed() + QLatin1Char(';');
        rules << Rule(block.left(open).trimmed(), declarations);
    }
    return rules;
}

// The two group box rules every styled window's sheet opens with, in this order; the doubled
// blanks in the background colour and the title border are kept verbatim by rulesOf.
const QList<Rule> commonRules = {
    {"QGroupBox",
     {"border: 2px solid #111C24;", "border-radius: 5px;", "margin-top: 6px;",
      "background-color:  rgba(255, 255, 255, 255);"}},
    {"QGroupBox::title",
     {"subcontrol-origin: margin;", "subcontrol-position: top center;", "padding: 0 3px;",
      "border: 2px solid  #111C24;", "border-radius: 5px;", "background-color: #FFFFFF;"}},
};

// Every text a user can read on the window: its title, each child's tooltip (empty ones included)
// and, by kind, a group box title, a label or button text, combo items or tab titles.
QStringList textsOf(const QWidget *window)
{
    QStringList texts = {window->windowTitle()};
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        texts << w->toolTip();
        if (auto *box = qobject_cast<const QGroupBox *>(w))
            texts << box->title();
        else if (auto *label = qobject_cast<const QLabel *>(w))
            texts << label->text();
        else if (auto *button = qobject_cast<const QAbstractButton *>(w))
            texts << button->text();
        else if (auto *combo = qobject_cast<const QComboBox *>(w))
            texts << itemsOf(combo);
        else if (auto *tabs = qobject_cast<const QTabWidget *>(w))
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
    }
    return texts;
}

// Counts field widgets whose most derived class is exactly className, so a subclass of QLabel, for
// instance, would not count as a lamp.
int countOf(const QWidget *window, const char *className)
{
    int n = 0;
    for (const QWidget *w : fieldWidgets(window))
        n += QLatin1String(w->metaObject()->className()) == QLatin1String(className) ? 1 : 0;
    return n;
}

} // namespace

class tst_blockforms : public QObject
{
    Q_OBJECT
private slots:
    void window_matchesItsRow_data();
    void window_matchesItsRow();
    void hosts_addNothingToTheirWidget();
    void setupUi_namesOnlyAnUnnamedWindow();
    void fields_showTheseCaptionsAndItems_data();
    void fields_showTheseCaptionsAndItems();
    void fields_startClearAtTheFirstItemAndZero();
    void namedWidgets_onlyTheseCarryABindingPrefix();
    void lamps_areFixedBulbsInABoxLayout();
    void readouts_arePlainEmptyLineEditsBesideTheirSpinBox();
    void formTooltips_nameTheirOwnFieldSaveKnownSlips();
    void formTexts_haveNoEnglishEntries();
};

void tst_blockforms::window_matchesItsRow_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("windowRule"); // empty: the form sets no style sheet
    QTest::addColumn<QList<int>>("counts");      // check boxes, combo boxes, spin boxes, lamps

    const QStringList white = {"background-color: #FFFFFF;"};
    auto row = [](const QString &cls, const QString &title, QSize size, const QStringList &rule,
                  const QList<int> &counts) {
        QTest::newRow(qPrintable(cls)) << cls << title << size << rule << counts;
    };
    // grAOK: the two common rules plus QWidget#grAOK with these two declarations; seven check
    // boxes and nothing else.
    row("grAOK", "AOK", {229, 204}, {"background-color: #FFFFFF;", "margin-top: 0ex;"}, {7, 0, 0, 0});
    row("GrEnable", "Block Enable", {757, 518}, {}, {81, 0, 0, 0});
    row("grLostW", "ECO", {489, 303},
        {"margin-top: 0ex;", "background-image:url(:/bg2-min.png);", "background-position: center;"},
        {16, 8, 0, 0});
    row("GrServA", "Channel #1 Service settings", {547, 490}, {}, {3, 22, 0, 0});
    row("GrServB", "Channel #2 Service settings", {547, 490}, {}, {3, 22, 0, 0});
    row("GrServC", "Channel #3 Service settings", {547, 490}, {}, {3, 22, 0, 0});
    row("GrServD", "Channel #4 Service settings", {547, 490}, {}, {3, 22, 0, 0});
    // Only GrServiceLPF and GrThynA have lamps; lamps_areFixedBulbsInABoxLayout checks those.
    row("GrServiceLPF", "LPF autocalibration system service settings", {505, 469}, {}, {3, 7, 7, 2});
    row("grSPL", "Splitter", {339, 147}, white, {1, 3, 0, 0});
    row("GrTest", "Common service settings", {388, 415}, {}, {1, 18, 2, 0});
    row("GrThynA", "Synthesizer A/B Service settings", {1548, 515}, white, {4, 55, 5, 4});
}

void tst_blockforms::window_matchesItsRow()
{
    QFETCH(QString, cls);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    QFETCH(QStringList, windowRule);
    QFETCH(QList<int>, counts);

    std::unique_ptr<QWidget> window = makeWindow(cls);
    // The class name must equal the name makeWindow was given, so the factory cannot hand back
    // another window's class.
    QCOMPARE(QString::fromLatin1(window->metaObject()->className()), cls);
    QCOMPARE(window->objectName(), cls);
    QCOMPARE(window->windowTitle(), title);
    // Size in pixels as the form sets it, e.g. 1548 × 515 for GrThynA.
    QCOMPARE(window->size(), size);
    QVERIFY(window->isWindow());
    QVERIFY(!window->isVisible());

    if (windowRule.isEmpty()) {
        QVERIFY(window->styleSheet().isEmpty());
    } else {
        // A styled window's sheet is exactly the common rules followed by one rule for
        // QWidget#<class>, e.g. QWidget#grSPL { background-color: #FFFFFF; }.
        QList<Rule> expected = commonRules;
        expected << Rule("QWidget#" + cls, windowRule);
        QCOMPARE(rulesOf(window->styleSheet()), expected);
    }
    // Style comes only from the window's own sheet: no child carries one.
    for (const QWidget *w : window->findChildren<QWidget *>())
        QVERIFY2(w->styleSheet().isEmpty(), qPrintable(w->objectName()));

    // The four kinds must account for every QZ_ widget, so a field of a fifth kind fails here.
    QCOMPARE(fieldWidgets(window.get()).size(), counts[0] + counts[1] + counts[2] + counts[3]);
    QCOMPARE(countOf(window.get(), "QCheckBox"), counts[0]);
    QCOMPARE(countOf(window.get(), "QComboBox"), counts[1]);
    QCOMPARE(countOf(window.get(), "QSpinBox"), counts[2]);
    QCOMPARE(countOf(window.get(), "QLabel"), counts[3]);

    // Every named widget is found by its name alone.
    for (const QWidget *w :
         window->findChildren<QWidget *>(QRegularExpression("^(QZ_|LabelG_|Extension_|groupBox)")))
        QCOMPARE(window->findChildren<QWidget *>(w->objectName()).size(), 1);
}

// Each window class is a bare QWidget subclass: same superclass, no added methods, signals, slots
// or properties, and no class info.
void tst_blockforms::hosts_addNothingToTheirWidget()
{
    for (const QString &cls : blockClasses()) {
        std::unique_ptr<QWidget> window = makeWindow(cls);
        const QMetaObject *meta = window->metaObject();
        QCOMPARE(meta->superClass(), &QWidget::staticMetaObject);
        QCOMPARE(meta->methodCount(), QWidget::staticMetaObject.methodCount());
        QCOMPARE(meta->propertyCount(), QWidget::staticMetaObject.propertyCount());
        QCOMPARE(meta->classInfoCount(), 0);
        // A window paints what its style sheet asks for, the ECO window's picture included.
        QVERIFY(window->testAttribute(Qt::WA_StyledBackground));
        // No widget sets its own font, so the application font applies throughout.
        QVERIFY2(!window->testAttribute(Qt::WA_SetFont), qPrintable(cls));
        for (const QWidget *w : window->findChildren<QWidget *>())
            QVERIFY2(!w->testAttribute(Qt::WA_SetFont), qPrintable(w->objectName()));
    }
}

// setupUi run on a widget that already has a name keeps that name but still sets the title.
void tst_blockforms::setupUi_namesOnlyAnUnnamedWindow()
{
    QWidget named;
    named.setObjectName(QStringLiteral("other"));
    Ui::grAOK ui;
    ui.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("other"));
    QCOMPARE(named.windowTitle(), QStringLiteral("AOK"));
}

void tst_blockforms::fields_showTheseCaptionsAndItems_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("items");

    // µ and the curly quotes around A and B are built from UTF-8, so the rows compare the exact
    // characters the forms hold.
    const QString mu = QString::fromUtf8("µ");
    const QString a = QString::fromUtf8("“A”"), b = QString::fromUtf8("“B”");
    auto row = [](const QString &cls, const QString &name, const QString &caption,
                  const QStringList &items = {}) {
        QTest::newRow(qPrintable(cls + " " + name)) << cls << name << caption << items;
    };
    // The trailing blank is part of the caption; captionOf returns the label text unchanged.
    row("grAOK", "QZ_SVFI_AOK_EN_QZ7324v2_49_1", "Supply voltage failure indicator ");
    row("grAOK", "QZ_StdBy_AOK_EN_QZ7324v2_55_1", "StdBy mode");
    row("GrEnable", "QZ_EN_QF_PhRo_AB_QZ7324v2_914_1", "EN_QF_PhRo_AB");
    row("GrEnable", "QZ_CLK_ADC_EN_st_QZ7324v2_900_1", "CLK_ADC_EN_st");
    row("grLostW", "QZ_LNA_Gcomp_ECO_L_QZ7324v2_947_1", "LNA L Gcomp ECO");
    row("grLostW", "QZ_MIX_POLYBUF_CC_ECO_QZ7324v2_958_2", "MIX_POLYBUF_CC_ECO", {"0", "1", "2", "3"});
    // The channel windows: Cyrillic first letters, inner and trailing blanks, the listed differences.
    row("GrServA", "QZ_LNA1_CS_reg_QZ7324v2_578_1",
        QString::fromUtf8("Сurrent source temperature dependent"));
    row("GrServC", "QZ_LNA3_Gcomp_reg_QZ7324v2_723_1", QString::fromUtf8("Вegenerating inductor shunting "));
    // Blank runs inside items differ from item to item and are compared exactly.
    row("GrServA", "QZ_IFA1_ADC_CC_QZ7324v2_628_2", "IFA1_ADC_CC",
        {"6 ns    / 5 " + mu + "A", "3.3 ns / 7.5 " + mu + "A", "2.5 ns /  15 " + mu + "A",
         "2 ns    / 17.5 " + mu + "A"});
    row("GrServD", "QZ_IFA4_ADC_CC_QZ7324v2_820_2", "IFA1_ADC_CC",
        {"6 ns    / 5 " + mu + "A", "3.3 ns / 7.5 " + mu + "A", "2.5 ns /  15 " + mu + "A",
         "2 ns    / 17.5 " + mu + "A"});
    // Texts may repeat: eight items for a three-bit field, two to a text in most pairs.
    row("GrServB", "QZ_IFA2_MD_QZ7324v2_688_3", "IFA mode",
        {"linear output, manual gain adjustment ", "linear output, manual gain adjustment ",
         "linear output, linear AGC ", "linear output, linear AGC ",
         "digital output, manual gain adjustment ", "digital output, manual gain adjustment ",
         "digital output, linear AGC", "digital output, digital AGC "});
    row("GrServC", "QZ_IFA3_DCOC_TP_QZ7324v2_755_1", "DC offset compensation ", {"output ", "intput "});
    row("GrServA", "QZ_IFA1_ADC_DT_QZ7324v2_636_3", "ADC detector threshold",
        {"48 mV", "55 mV ", "62 mV", "69 mV", "76 mV", "83 mV", "90 mV", "97 mV"});
    row("GrServA", "QZ_LNA1_FC_QZ7324v2_580_2", "Load circuit resonance",
        {"L2/L3/L5 band", "L1 band", "S band"});
    const QStringList adjustment = {"+ 100 " + mu + "A", "+ 200 " + mu + "A", "+ 300 " + mu + "A"};
    // The channel windows differ only in the first item's blank: "+ 0" here, "+0" in GrServB.
    row("GrServA", "QZ_LNA1_CCt_reg_QZ7324v2_608_2", "Current adjustment", QStringList{"+ 0"} + adjustment);
    row("GrServB", "QZ_LNA2_CCt_reg_QZ7324v2_672_2", "Current adjustment", QStringList{"+0"} + adjustment);
    row("GrServC", "QZ_LNA3_CCt_reg_QZ7324v2_736_2", "Current adjustment", QStringList{"+ 0"} + adjustment);
    row("GrServD", "QZ_LNA4_CCt_reg_QZ7324v2_800_2", "Current adjustment", QStringList{"+ 0"} + adjustment);
    row("GrServC", "QZ_MIX3_GC_reg_QZ7324v2_744_2", "Gain control",
        {"-1.5 dB", "-2.5 dB", "-3.4 dB", "-4.2 dB"});
    row("GrServD", "QZ_MIX4_GC_reg_QZ7324v2_808_2", "Gain control",
        {"-1.5 dB", "-2.5 dB", "-3.4 dB", "-4.2dB"});
    row("GrServB", "QZ_MIX2_LOB_CC_reg_QZ7324v2_684_2", "LO buffer ",
        {"30 " + mu + "A", "40 " + mu + "A", "50 " + mu + "A", "60 " + mu + "A"});
    // The doubled blank between "of" and "periods" is pinned.
    row("GrServiceLPF", "QZ_LPF_ACS_Pause_QZ7324v2_848_2", "The number of  periods before calibration",
        {"1023", "2047", "8191", "65535"});
    row("GrServiceLPF", "QZ_LPF4_Test_MD_QZ7324v2_991_1", "LPF test mode", {"OUTP filter ", "OUTN filter "});
    row("GrServiceLPF", "QZ_LPF_MD_3_QZ7324v2_853_1", "Channel #3 LPF mode",
        {"direct control ", "with calibration"});
    row("GrServiceLPF", "QZ_cntPulses_QZ7324v2_871_9", "LPF adjustment system counter state");
    row("GrServiceLPF", "QZ_IFA_AGC_UP_QZ7324v2_903_1", "IFA AGC adjustment system Up indicator");
    row("grSPL", "QZ_SPL_CC_REP_QZ7324v2_972_2", "Output stage current control",
        {"160 " + mu + "A", "180 " + mu + "A", "200 " + mu + "A", "220 " + mu + "A"});
    row("GrTest", "QZ_CLK_IT_QZ7324v2_598_1", "Clock frequency source", {"from PLL " + a, "from PLL " + b});
    row("GrTest", "QZ_SV_LVL_QZ7324v2_418_1", "Supply voltage level ",
        {QString::fromUtf8("VCC ≥ 2.85V"), "VCC < 2.85V"});
    row("GrTest", "QZ_IFA_TestDigOut_QZ7324v2_976_2", "IFA digital output test mode",
        {"disabled", "disabled", "low logic-level test", "high logic-level test"});
    row("GrTest", "QZ_MIX2_Reserve_QZ7324v2_556_2", "Reserved bits ", {"0", "1", "2", "3"});
    row("GrTest", "QZ_Common_Reserve_QZ7324v2_904_6", "Common_Reserve");
    row("GrThynA", "QZ_SAS_UB_B_QZ7324v2_488_4", "Upper bound",
        {"0.53V", "0.596V", "0.662V", "0.728V", "0.794V", "0.86V", "0.926V", "0.992V", "1.068V", "1.124V",
         "1.19V", "1.256V", "1.322V", "1.288V", "1.454V", "1.53V"});
    row("GrThynA", "QZ_FMult_BC_shift_QZ7324v2_422_2", "Sign value of the shift ", {"0", "1", "0", "-1"});
    row("GrThynA", "QZ_VCO_Tcomp_B_MD_QZ7324v2_413_1", "Thermal compensation ", {"form DAC_IN", "auto"});
    // Line breaks inside a caption are part of the label text, as are the blanks around them.
    row("GrThynA", "QZ_VCO_Tcomp_DAC_IN_B_QZ7324v2_414_2",
        "VCO control voltage \nfor thermal compensation varactor \n in DAC mode",
        {"0 V", "0.6 V", "1.2 V", "1.8 V"});
    // A lamp is a label itself, so its caption is the nearest label to its left, not its own empty
    // text.
    row("GrThynA", "QZ_PLL_A_Ready_QZ7324v2_898_1_I", "PLL \"A\" ready");
    row("GrThynA", "QZ_MOD_QF_core_B_QZ7324v2_923_1",
        "PLL " + b + " QF core mode:", {"ch#3 and ch#4", "ch#3 only"});
    row("GrThynA", "QZ_SAS_MT_B_QZ7324v2_498_2", "VCO SAS duration", {"20 us", "40 us", "80 us", "160 us"});
    row("GrThynA", "QZ_QF_Buf_CC_QZ7324v2_530_2", "Quadrature former \noutput bufferCC",
        {"0.8 mA", "0.96 mA", "1.12 mA", "1.28 mA"});
    row("GrThynA", "QZ_LOTest_IT_QZ7324v2_986_1", "Source:", {"PLL " + a, "PLL " + b});
    row("GrThynA", "QZ_PLL_DAC_B_EN_QZ7324v2_979_1", "PLL " + b + " DAC enable");
    row("GrThynA", "QZ_CP_CC_A_QZ7324v2_470_2", "CP current",
        {"25" + mu + "A", "50" + mu + "A", "100" + mu + "A", "200" + mu + "A"});
}

// A check box's caption is its own text, any other widget's the nearest label left of it in a
// horizontal row; only a combo box may have items.
void tst_blockforms::fields_showTheseCaptionsAndItems()
{
    QFETCH(QString, cls);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QStringList, items);

    std::unique_ptr<QWidget> window = makeWindow(cls);
    auto *w = window->findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(captionOf(window.get(), w), caption);
    if (auto *combo = qobject_cast<QComboBox *>(w))
        QCOMPARE(itemsOf(combo), items);
    else
        QVERIFY(items.isEmpty());
}

// Walks each window in layout order, tab pages included, and checks every widget's starting state.
void tst_blockforms::fields_startClearAtTheFirstItemAndZero()
{
    for (const QString &cls : blockClasses()) {
        std::unique_ptr<QWidget> window = makeWindow(cls);
        QList<QWidget *> formWidgets;
        // collectInLayoutOrder also lists every tab page, which is why pages hidden by their tab
        // widget are allowed below.
        collectInLayoutOrder(window->layout(), formWidgets);
        for (const QWidget *w : qAsConst(formWidgets)) {
            const QString name = w->objectName();
            // A tab page other than the current one is hidden by its tab widget, not by the form.
            QVERIFY2(!w->isHidden() || qobject_cast<QStackedWidget *>(w->parentWidget()), qPrintable(name));
            // Only the LPF window's two lamps come disabled out of their form.
            QVERIFY2(w->isEnabled() || name.startsWith("QZ_IFA_AGC_"), qPrintable(name));
            // Unchecked and two-state: each check box starts at 0 with only 0 and 1 to show.
            if (auto *box = qobject_cast<const QCheckBox *>(w))
                QVERIFY2(!box->isChecked() && !box->isTristate(), qPrintable(name));
            // Index 0 and not editable, so a user can only pick one of the listed items.
            if (auto *combo = qobject_cast<const QComboBox *>(w))
                QVERIFY2(combo->currentIndex() == 0 && !combo->isEditable(), qPrintable(name));
            // Every form spin box starts as 0..99 in steps of 1 with no prefix or suffix;
            // BoundField in tst_blockfields raises the maximum for wide fields.
            if (auto *spin = qobject_cast<const QSpinBox *>(w)) {
                QVERIFY2(spin->minimum() == 0 && spin->maximum() == 99 && spin->value() == 0 &&
                             spin->singleStep() == 1 && spin->prefix().isEmpty() &&
                             spin->suffix().isEmpty() && !spin->isReadOnly(),
                         qPrintable(name));
            }
            // Every register-bound widget is one of the four kinds the binding edits or lights.
            if (name.startsWith("QZ_")) {
                // Exact class name, so a subclass of one of the four kinds fails.
                const QByteArray kind = w->metaObject()->className();
                QVERIFY2(kind == "QCheckBox" || kind == "QComboBox" || kind == "QSpinBox" || kind == "QLabel",
                         qPrintable(name));
            }
        }
    }
}

// Names of every QObject, layouts included, in all windows; names that merely contain a prefix
// count too.
void tst_blockforms::namedWidgets_onlyTheseCarryABindingPrefix()
{
    QStringList captions, readouts, others;
    for (const QString &cls : blockClasses()) {
        std::unique_ptr<QWidget> window = makeWindow(cls);
        for (const QObject *o : window->findChildren<QObject *>()) {
            const QString name = o->objectName();
            if (name.contains("LabelG_"))
                captions << name;
            if (name.contains("Extension_"))
                readouts << name;
            // Any Button_ name, any Setting_ name, or QZ_ anywhere but at the start, is reported;
            // the list must stay empty.
            if (name.startsWith("Button_") || name.contains("Setting_") ||
                (name.contains("QZ_") && !name.startsWith("QZ_")))
                others << name;
        }
    }
    // Sorted so the comparison does not depend on the order findChildren returns.
    captions.sort();
    readouts.sort();
    QCOMPARE(captions, QStringList({"LabelG_LPF_code_QZ7324v2", "LabelG_LPF_delta_QZ7324v2",
                                    "LabelG_LpfOscCode_st_QZ7324v2", "LabelG_cntPulses_QZ7324v2"}));
    QCOMPARE(readouts, QStringList({"Extension_C2_A_reg_QZ7324v2", "Extension_C2_B_reg_QZ7324v2",
                                    "Extension_LPF_code_QZ7324v2", "Extension_LPF_delta_QZ7324v2",
                                    "Extension_LpfOscCode_st_QZ7324v2", "Extension_cntPulses_QZ7324v2"}));
    QCOMPARE(others, QStringList());
}

void tst_blockforms::lamps_areFixedBulbsInABoxLayout()
{
    // The disabled bulb picture from the resources; every lamp shows exactly this image.
    const QImage bulb = QPixmap(QStringLiteral(":/Bulb-disabled.png")).toImage();
    QVERIFY(!bulb.isNull());
    // The only two windows with lamps, per window_matchesItsRow's counts.
    for (const QString cls : {"GrServiceLPF", "GrThynA"}) {
        std::unique_ptr<QWidget> window = makeWindow(cls);
        for (QLabel *lamp : window->findChildren<QLabel *>(QRegularExpression("^QZ_"))) {
            const QString name = lamp->objectName();
            // Lamps come enabled in GrThynA and disabled in GrServiceLPF.
            QCOMPARE(lamp->isEnabled(), cls == QLatin1String("GrThynA"));
            QCOMPARE(lamp->minimumSize(), QSize(20, 20));
            QCOMPARE(lamp->maximumSize(), QSize(20, 20));
            QVERIFY(lamp->text().isEmpty());
            // Compared as images, so the pixel content must match, not the pixmap object.
            QCOMPARE(lamp->pixmap(Qt::ReturnByValue).toImage(), bulb);
            // The binding pass swaps a lamp in at this place of the layout.
            QVERIFY2(boxOf(window.get(), lamp), qPrintable(name));
            // Only GrThynA's lamp names end in _I, the suffix tst_blockfields ties to an inverted
            // field.
            QCOMPARE(name.endsWith("_I"), cls == QLatin1String("GrThynA"));
        }
    }
}

// Each readout is a plain editable empty line edit in the middle of a three-item row: a caption
// label, the readout, then the field's spin box.
void tst_blockforms::readouts_arePlainEmptyLineEditsBesideTheirSpinBox()
{
    // GrThynA's "lineEdit" sits in such a row too, but has no field name to check against its spin
    // box.
    const QList<QPair<QString, QString>> readouts = {
        {"GrServiceLPF", "Extension_cntPulses_QZ7324v2"},
        {"GrServiceLPF", "Extension_LpfOscCode_st_QZ7324v2"},
        {"GrServiceLPF", "Extension_LPF_delta_QZ7324v2"},
        {"GrServiceLPF", "Extension_LPF_code_QZ7324v2"},
        {"GrThynA", "Extension_C2_A_reg_QZ7324v2"},
        {"GrThynA", "Extension_C2_B_reg_QZ7324v2"},
        {"GrThynA", "lineEdit"},
    };
    for (const auto &[cls, name] : readouts) {
        std::unique_ptr<QWidget> window = makeWindow(cls);
        auto *edit = window->findChild<QLineEdit *>(name);
        QVERIFY2(edit, qPrintable(name));
        QVERIFY(edit->text().isEmpty() && !edit->isReadOnly() && edit->isEnabled() &&
                edit->toolTip().isEmpty());
        // caption, readout, spin box of the field: one row
        int index = -1;
        QBoxLayout *row = boxOf(window.get(), edit, &index);
        QVERIFY(row);
        QCOMPARE(index, 1);
        QCOMPARE(row->count(), 3);
        QVERIFY(qobject_cast<QLabel *>(row->itemAt(0)->widget()));
        auto *spin = qobject_cast<QSpinBox *>(row->itemAt(2)->widget());
        QVERIFY(spin);
        if (name.startsWith("Extension_")) {
            // E.g. Extension_C2_A_reg_QZ7324v2 gives C2_A_reg, so its spin box must be named
            // QZ_C2_A_reg_QZ7324v2_ followed by its numbers.
            const QString field = name.mid(10).chopped(9); // without "Extension_" and "_QZ7324v2"
            QVERIFY2(spin->objectName().startsWith("QZ_" + field + "_QZ7324v2_"),
                     qPrintable(spin->objectName()));
        }
    }
}

void tst_blockforms::formTooltips_nameTheirOwnFieldSaveKnownSlips()
{
    // A form tooltip reads "field: Reg<register>+<top bit> (<width>)\n". The binding pass
    // replaces them all, so a slip in one is harmless; these are the known ones.
    const QMap<QString, QString> slips = {
        {"QZ_IFA_AGC_DOWN_QZ7324v2_902_1", "AOK: Reg7+4 (1)\n"},
        {"QZ_IFA_AGC_UP_QZ7324v2_903_1", "AOK: Reg7+4 (1)\n"},
        {"QZ_ROB_CE_QZ7324v2_534_1", "ROB_LDO_V: Reg66+3 (2)\n"},
        {"QZ_ROB_CC_QZ7324v2_535_1", "ROB_LDO_V: Reg66+3 (2)\n"},
        {"QZ_SPL_GC_QZ7324v2_962_1", ""},
    };
    // Captures the field name, the position number, the width and an optional _I; the expected
    // tooltip is built from these.
    const QRegularExpression grammar("^QZ_(.+)_QZ7324v2_(\\d+)_(\\d+)(_I)?$");
    int checked = 0;
    for (const QString &cls : blockClasses()) {
        std::unique_ptr<QWidget> window = makeWindow(cls);
        for (const QWidget *w : fieldWidgets(window.get())) {
            const QString name = w->objectName();
            const QRegularExpressionMatch m = grammar.match(name);
            QVERIFY2(m.hasMatch(), qPrintable(name));
            // The position as printed in the name, before any _I.
            const int position = m.captured(2).toInt();
            // E.g. QZ_EN_QF_PhRo_AB_QZ7324v2_914_1: 914 / 8 = 114 and 7 - 914 % 8 = 5, so the
            // tooltip must read "EN_QF_PhRo_AB: Reg114+5 (1)\n".
            const QString own = QStringLiteral("%1: Reg%2+%3 (%4)\n")
                                    .arg(m.captured(1))
                                    .arg(position / 8)
                                    .arg(7 - position % 8)
                                    .arg(m.captured(3));
            // A name in slips must carry exactly its recorded slip instead; an empty slip means
            // the form gives that widget no tooltip.
            QCOMPARE(w->toolTip(), slips.value(name, own));
            ++checked;
        }
        // No widget outside the QZ_ fields carries a tooltip.
        for (const QWidget *w : window->findChildren<QWidget *>())
            QVERIFY2(w->toolTip().isEmpty() || w->objectName().startsWith("QZ_"),
                     qPrintable(w->objectName()));
    }
    // 324 tooltips, one per block field, the same total as in tst_blockfields.
    QCOMPARE(checked, 324);
}

// Builds each window with and without the English translation installed; equal texts show that the
// translation has no entry for any text on the forms.
void tst_blockforms::formTexts_haveNoEnglishEntries()
{
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/Translations/template_en.qm")));
    for (const QString &cls : blockClasses()) {
        const QStringList source = textsOf(makeWindow(cls).get());
        // More than ten texts, so a window that lost its texts cannot pass by comparing near-empty
        // lists.
        QVERIFY(source.size() > 10);
        // Installed only around the second build, so the first build is made without it.
        QCoreApplication::installTranslator(&english);
        const QStringList built = textsOf(makeWindow(cls).get());
        QCoreApplication::removeTranslator(&english);
        // Any text the translator changed shows here as a difference in that window's list.
        QCOMPARE(built, source);
    }
}

QTEST_MAIN(tst_blockforms)
#include "tst_blockforms.moc"
