// The main form is a contract: the binding pass, the readouts and the .hex comments find its
// widgets by object name, and the start-up code reaches tool-bar actions by position. These
// tests pin the names, classes, items, flags, actions and texts down.
#include "ui_mainclass.h"

#include <QMenuBar>
#include <QtTest>

#include <memory>

namespace {

// Sixteen item texts that every channel's upper threshold combo box must list, in this order. They
// are compared as exact strings, so each decimal place and blank counts.
const QStringList upperThresholds = {"-45.2 dBm", "-43.9 dBm", "-42.8 dBm", "-41.9 dBm", "-41.1 dBm", "-40.5 dBm",
                                     "-39.8 dBm", "-39.2 dBm", "-38.8 dBm", "-38.3 dBm", "-37.9 dBm", "-37.5 dBm",
                                     "-37.1 dBm", "-36.7 dBm", "-36.4 dBm", "-36.0 dBm"};
// The matching sixteen texts for the lower threshold boxes. Some entries carry no ".0" (for
// example "-47 dBm"), and they must stay that way because the comparison is exact.
const QStringList lowerThresholds = {"-48.4 dBm", "-47 dBm", "-46 dBm", "-45.2 dBm", "-44.5 dBm", "-43.9 dBm",
                                     "-43.3 dBm", "-42.8 dBm", "-42.3 dBm", "-42 dBm", "-41.5 dBm", "-41.1 dBm",
                                     "-40.8 dBm", "-40.4 dBm", "-40.1 dBm", "-39.8 dBm"};

// Channel k's field of a channel-1 field: the channel digit follows the field's stem and the
// position moves 56 bits (seven 8-bit registers) per channel.
QString channelName(const QString &stem, const QString &rest, int channel, int position, int width)
{
    // Each chained arg() fills the lowest remaining placeholder, so %1 is the stem, %2 the
    // channel, %3 the rest, %4 the moved position and %5 the width. Example: channelName("IFA",
    // "_OT", 2, 127, 1) gives position 127 + 56 = 183 and the name "QZ_IFA2_OT_QZ7324v2_183_1",
    // the same name that objectNames_areVerbatim expects for channel 2.
    return QStringLiteral("QZ_%1%2%3_QZ7324v2_%4_%5")
        .arg(stem)
        .arg(channel)
        .arg(rest)
        .arg(position + 56 * (channel - 1))
        .arg(width);
}

// A bare main window with only the generated form applied and no program logic, so these tests see
// exactly what the form itself sets. The window is declared first, so it is already built when the
// constructor body calls setupUi on it.
struct Form
{
    QMainWindow window;
    // Holds pointers to the widgets that setupUi creates; the widgets are children of window, and
    // window deletes them.
    Ui_MainClass ui;
    // setupUi creates every widget, layout, action and tool bar as a descendant of window, and
    // sets their texts through retranslateUi.
    Form() { ui.setupUi(&window); }
};

// The names are sorted so that a comparison does not depend on the order findChildren returns. An
// unnamed widget adds an empty string rather than being skipped.
template<typename T>
QStringList namesOf(const QList<T *> &widgets)
{
    QStringList names;
    for (const T *w : widgets)
        names << w->objectName();
    names.sort();
    return names;
}

// The box layout that holds `w` directly, with w's index in it.
QBoxLayout *rowOf(const QWidget *window, QWidget *w, int *index)
{
    // Searches every box layout under the window, nested ones included. The first layout that
    // holds w as a direct item wins. Grid layouts are not box layouts, so a widget placed straight
    // into a grid cell is never found here.
    for (QBoxLayout *box : window->findChildren<QBoxLayout *>()) {
        *index = box->indexOf(w);
        // indexOf gives -1 when w is not a direct item of this box, so the search goes on to the
        // next box.
        if (*index >= 0)
            return box;
    }
    // Not found: the caller sees a null layout. *index then holds -1 from the last box tried, or
    // keeps its old value if the window has no box layouts.
    return nullptr;
}

} // namespace

// QtTest runs the private slots in the order they are declared. Each slot ending in _data fills a
// table, and the slot with the same name minus _data runs once per row of that table. Slots that
// only read the form share one Form, so they rely on no earlier slot changing it.
class tst_mainform : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void setupUi_namesOnlyAnUnnamedWindow();
    void window_hasSizePolicyStyleAndNoMenuBar();
    void namedWidgets_countByPrefixAndClass_data();
    void namedWidgets_countByPrefixAndClass();
    void comboBoxes_holdExactlyTheirItems_data();
    void comboBoxes_holdExactlyTheirItems();
    void disabledWidgets_areExactlyTheReadoutsStatusAndAdcWidgets();
    void lamps_areFixedEnabledLabelsWithTheGreyBulb();
    void checkAndSpinBoxes_keepToolkitDefaults();
    void texts_keepBlanksAndQuotes_data();
    void texts_keepBlanksAndQuotes();
    void objectNames_areVerbatim_data();
    void objectNames_areVerbatim();
    void layout_columnsStretchAndFixedSizes();
    void rows_giveEachWidgetItsSizeStretchAndSpacing_data();
    void rows_giveEachWidgetItsSizeStretchAndSpacing();
    void channelStatusGrid_placesEachCell_data();
    void channelStatusGrid_placesEachCell();
    void actions_inCreationOrderInBothLanguages_data();
    void actions_inCreationOrderInBothLanguages();
    void formTexts_haveNoEnglishEntries();
    void actions_haveIconsFontsAndFlags();
    void toolBars_listTheirActionsInOrder();

private:
    // Built once for the tests that only read the form; tests that change it build their own.
    std::unique_ptr<Form> built;
};

// initTestCase runs once, before every other slot. Tests that retranslate or trigger actions build
// a Form of their own, so the shared one keeps its source texts and its unchecked actions.
void tst_mainform::initTestCase()
{
    built = std::make_unique<Form>();
}

void tst_mainform::setupUi_namesOnlyAnUnnamedWindow()
{
    Form unnamed;
    // setupUi gave the fresh, unnamed window its form name.
    QCOMPARE(unnamed.window.objectName(), QStringLiteral("MainClass"));

    // A window that already has a name keeps it after setupUi, which shows that setupUi sets the
    // name only when none is present.
    QMainWindow named;
    named.setObjectName(QStringLiteral("other"));
    Ui_MainClass ui;
    ui.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("other"));
}

void tst_mainform::window_hasSizePolicyStyleAndNoMenuBar()
{
    Form &f = *built;
    // The size comes from the form alone; the window is never shown, so no layout pass or style
    // can change it.
    QCOMPARE(f.window.size(), QSize(594, 535));
    QCOMPARE(f.window.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(f.window.sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
    QVERIFY(f.window.isDockNestingEnabled());
    QVERIFY(f.window.windowTitle().isEmpty());
    // findChild searches recursively, so this also shows that no menu bar is nested anywhere in
    // the window.
    QVERIFY(!f.window.findChild<QMenuBar *>());
    QCOMPARE(f.window.centralWidget(), f.ui.centralWidget);
    QCOMPARE(f.ui.centralWidget->objectName(), QStringLiteral("centralWidget"));
    // statusBar() would create a status bar if none were installed, so comparing its result with
    // ui.statusBar proves the form's own bar is the one in place.
    QCOMPARE(f.window.statusBar(), f.ui.statusBar);
    QVERIFY(f.ui.statusBar->currentMessage().isEmpty());

    // The style sheet is checked piece by piece rather than as a whole, so its rules can be
    // reordered or reformatted without failing the test, as long as each piece is still present.
    const QString style = f.window.styleSheet();
    for (const char *piece : {"2px solid #111C24", "border-radius: 5px", "margin-top: 6px", "top center",
                              "rgb(197, 210, 224)", "QWidget#centralWidget", "url(:/bg2-min.png)"})
        QVERIFY2(style.contains(QLatin1String(piece)), piece);
    // This group box carries its own style sheet with an image border, separate from the window's
    // sheet.
    QVERIFY(f.ui.groupBox->styleSheet().contains(QLatin1String("border-image: url(:/Kestra.png)")));
}

// A '*' in the prefix splits it into a start and a part the name must also contain. An empty class
// name counts widgets of any class. The four per-class QZ_ rows add up to the whole: 26 + 56 + 46
// + 9 = 137, and so do the two per-map rows: 121 + 16 = 137.
void tst_mainform::namedWidgets_countByPrefixAndClass_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("count");

    QTest::newRow("register fields") << "QZ_" << "" << 137;
    QTest::newRow("field check boxes") << "QZ_" << "QCheckBox" << 26;
    QTest::newRow("field combo boxes") << "QZ_" << "QComboBox" << 56;
    QTest::newRow("field spin boxes") << "QZ_" << "QSpinBox" << 46;
    QTest::newRow("field lamps") << "QZ_" << "QLabel" << 9;
    QTest::newRow("fields of QZ7324v2") << "QZ_*_QZ7324v2_" << "" << 121;
    QTest::newRow("fields of NumSelQZ7324") << "QZ_*_NumSelQZ7324_" << "" << 16;
    QTest::newRow("field labels") << "LabelG_" << "QLabel" << 51;
    QTest::newRow("readouts") << "Extension_" << "QLineEdit" << 35;
    QTest::newRow("window buttons") << "Button_" << "QPushButton" << 11;
    // The "label" prefix would also match longer names; the test counts only "label" itself and
    // names that start with "label_".
    QTest::newRow("plain labels") << "label" << "QLabel" << 42;
    QTest::newRow("group boxes") << "groupBox" << "QGroupBox" << 15;
    QTest::newRow("lines") << "line" << "QFrame" << 2;
}

void tst_mainform::namedWidgets_countByPrefixAndClass()
{
    QFETCH(QString, prefix);
    QFETCH(QString, className);
    QFETCH(int, count);

    Form &f = *built;
    // A prefix without '*' splits into a single part, so first() and last() are the same string.
    // The contains check is then implied by startsWith.
    const QStringList parts = prefix.split(QLatin1Char('*'));
    int found = 0;
    for (const QWidget *w : f.window.findChildren<QWidget *>()) {
        const QString name = w->objectName();
        // Example: "QZ_*_NumSelQZ7324_" keeps only names that start with "QZ_" and contain
        // "_NumSelQZ7324_".
        if (!name.startsWith(parts.first()) || !name.contains(parts.last()))
            continue;
        // This applies only to the "label" row. Names such as "labelX" are skipped, while "label"
        // and "label_42" are counted.
        if (prefix == QLatin1String("label") && name != prefix && !name.startsWith(QLatin1String("label_")))
            continue;
        // The comparison uses the most-derived class name, so a subclass of QLabel would not count
        // as a QLabel here.
        if (className.isEmpty() || QLatin1String(w->metaObject()->className()) == className)
            ++found;
    }
    // The count is exact: a widget added or renamed under one of these prefixes changes it.
    QCOMPARE(found, count);
}

void tst_mainform::comboBoxes_holdExactlyTheirItems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");

    // The field name doubles as the row tag, so a failing row names its widget.
    auto row = [](const QString &name, const QStringList &items) {
        QTest::newRow(qPrintable(name)) << name << items;
    };
    row("QZ_Mode_QZ7324v2_22_2", {"standby", "PLL \"A\" only", "PLL \"A\" only", "active"});
    // The items use typographic quotes and end in a blank. They are built from UTF-8 so the
    // comparison matches the form byte for byte.
    row("QZ_LO_Source_QZ7324v2_31_1",
        {QString::fromUtf8("PLL “A” / PLL “A” "), QString::fromUtf8("PLL “A” / PLL “B” ")});
    row("QZ_SV1p8_Source_QZ7324v2_19_1", {"convert to 1.8 V", "use directly"});
    row("QZ_TS_MD_QZ7324v2_46_1", {"Single", "Continuous"});
    row("QZ_CLK_Source_QZ7324v2_97_2", {"PLL \"A\"", "PLL \"B\"", "disabled", "TCXO pass-through"});
    row("QZ_RO_CLK_R_QZ7324v2_88_2", {"1", "2", "4", "8"});
    row("QZ_CLK_OT_QZ7324v2_96p99_1p1", {"CMOS", "differential", "LVDS"});
    row("QZ_CFB_CC_QZ7324v2_100_2", {"0.23 / 0.46 V", "0.34 / 0.69 V", "0.45 / 0.92 V", "0.56 / 1.13 V"});
    row("QZ_CFB_OL_QZ7324v2_102_2", {"1.8 V", "2.4 V (1.8 V)", "2.7 V (1.8 V)", "external"});
    row("QZ_Ch_StNumSel_QZ7324v2_42_2", {"0", "1", "2", "3"});
    row("QZ_PLL_A_Band_QZ7324v2_333_2", {"L2/L3/L5", "L1", "S", "unused"});
    row("QZ_PLL_B_Band_QZ7324v2_365_2", {"L2/L3/L5", "L1", "L1 for ch#3 + L3&L5 for ch#1&4 (Galileo)",
                                         "L1 for ch#3 + L3/L5 for ch#4 (NAVIC)"});
    // Eleven boxes per channel. Example for channel 3: channelName("RF", "_AGC_UB", 3, 128, 4)
    // gives 128 + 112 = 240, so the name is "QZ_RF3_AGC_UB_QZ7324v2_240_4".
    for (int ch = 1; ch <= 4; ++ch) {
        row(channelName("Mix", "_LSB", ch, 110, 1), {"USB", "LSB"});
        row(channelName("IFA", "_OT", ch, 127, 1), {"analog", "2-bit ADC"});
        row(channelName("IFA", "_OP", ch, 125, 2),
            {"1.56 V (0.9 V)", "1.75 V (0.9 V)", "1.86 V (0.9 V)", "2.04 V (0.5*VCC)"});
        row(channelName("RF", "_AGC_MD", ch, 123, 1), {"manual", "auto"});
        row(channelName("IFA", "_AGC_MD", ch, 124, 1), {"manual", "auto"});
        // Every channel shares the same two threshold lists, so all four channels show identical
        // item texts.
        row(channelName("RF", "_AGC_UB", ch, 128, 4), upperThresholds);
        row(channelName("RF", "_AGC_LB", ch, 132, 4), lowerThresholds);
        row(channelName("IFA", "_AmpLvl", ch, 121, 1), {"200 mV", "400 mV"});
        row(channelName("IFA", "_ADC_LVDS", ch, 155, 1), {"CMOS", "LVDS"});
        row(channelName("IFA", "_ADC_Clk", ch, 156, 2),
            {"asynchronous ", "asynchronous ", "by rising edge", "by falling edge"});
        row(channelName("IFA", "_ADC_OL", ch, 158, 2), {"1.8 V", "2.4 V", "2.7 V", "external"});
    }
    // Makes the table's completeness part of the test: every combo box of the form is above.
    row("(no other combo box)", {});
}

void tst_mainform::comboBoxes_holdExactlyTheirItems()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);

    Form &f = *built;
    // The sentinel row with no items checks the total count instead of a single box.
    if (items.isEmpty()) {
        // The table above has 12 single boxes plus 4 channels × 11 boxes = 56 rows, so a total of
        // 56 means no combo box of the form is left out of it.
        QCOMPARE(f.window.findChildren<QComboBox *>().size(), 56);
        return;
    }
    // findChild searches recursively and returns the first object with this name; QVERIFY2 reports
    // the name if nothing is found.
    auto *box = f.window.findChild<QComboBox *>(name);
    QVERIFY2(box, qPrintable(name));
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    // Items are compared in order, so a swapped, added or dropped item fails the row.
    QCOMPARE(shown, items);
    // The form selects the first item of every box and leaves none editable.
    QCOMPARE(box->currentIndex(), 0);
    QVERIFY(!box->isEditable());
}

void tst_mainform::disabledWidgets_areExactlyTheReadoutsStatusAndAdcWidgets()
{
    Form &f = *built;
    // Only widgets under the central widget are scanned, so tool bars and the status bar are left
    // out.
    QList<QWidget *> disabled;
    // The inner line edits of disabled spin boxes are disabled with them; only named widgets count.
    for (QWidget *w : f.ui.centralWidget->findChildren<QWidget *>())
        if (w->testAttribute(Qt::WA_Disabled) && !w->objectName().startsWith(QLatin1String("qt_")))
            disabled << w;

    // The list starts with all 35 readouts, whose names are sorted by namesOf.
    QStringList expected = namesOf(f.window.findChildren<QWidget *>(QRegularExpression("^Extension_")));
    QCOMPARE(expected.size(), 35);
    // The four general fields that the form disables.
    expected << "QZ_ID_QZ7324v2_0_13" << "QZ_Release_QZ7324v2_13_3" << "QZ_GDS_Version_QZ7324v2_16_3"
             << "QZ_TS_code_QZ7324v2_62_10";
    // Six names per channel. For channel 2 (ch = 1) the first three are
    // "QZ_RF2_GainSt_NumSelQZ7324_20_4", "QZ_IFA2_ManGCSt_NumSelQZ7324_27_5" and
    // "QZ_IFA2_GainSt_NumSelQZ7324_24p16_3p2".
    for (int ch = 0; ch < 4; ++ch) {
        expected << QStringLiteral("QZ_RF%1_GainSt_NumSelQZ7324_%2_4").arg(ch + 1).arg(4 + 16 * ch)
                 << QStringLiteral("QZ_IFA%1_ManGCSt_NumSelQZ7324_%2_5").arg(ch + 1).arg(11 + 16 * ch)
                 << QStringLiteral("QZ_IFA%1_GainSt_NumSelQZ7324_%2p%3_3p2").arg(ch + 1).arg(8 + 16 * ch).arg(16 * ch)
                 << channelName("IFA", "_ADC_LVDS", ch + 1, 155, 1) << channelName("IFA", "_ADC_Clk", ch + 1, 156, 2)
                 << channelName("IFA", "_ADC_OL", ch + 1, 158, 2);
    }
    // namesOf sorts its result, so the expected list is sorted as well before the two are
    // compared.
    expected.sort();
    // 35 readouts + 4 general fields + 4 × 6 channel fields = 63.
    QCOMPARE(expected.size(), 63);
    QCOMPARE(namesOf(disabled), expected);
    // qAsConst keeps the loop from detaching the list. The disabled line edits, which are the
    // readouts, must start with no text.
    for (const QWidget *w : qAsConst(disabled))
        if (auto *edit = qobject_cast<const QLineEdit *>(w))
            QVERIFY(edit->text().isEmpty());
}

void tst_mainform::lamps_areFixedEnabledLabelsWithTheGreyBulb()
{
    Form &f = *built;
    const QStringList lamps = {"QZ_FREF_FAULT_QZ7324v2_58_1_I", "QZ_CFAS_OK_QZ7324v2_38_1", "QZ_AOK_QZ7324v2_59_1",
                               "QZ_VcoA_CVH_QZ7324v2_358_1_I", "QZ_VcoA_CVL_QZ7324v2_357_1_I",
                               "QZ_LD_LI_A_reg_QZ7324v2_359_1", "QZ_VcoB_CVH_QZ7324v2_390_1_I",
                               "QZ_VcoB_CVL_QZ7324v2_389_1_I", "QZ_LD_LI_B_reg_QZ7324v2_391_1"};
    // Exactly these nine labels carry the QZ_ prefix. The lambda sorts a copy because namesOf
    // returns sorted names.
    QCOMPARE(namesOf(f.window.findChildren<QLabel *>(QRegularExpression("^QZ_"))),
             [&] { QStringList s = lamps; s.sort(); return s; }());
    // The test links the resources: a missing picture is a failure, not a reason to skip.
    const QImage bulb = QPixmap(QStringLiteral(":/Bulb-disabled.png")).toImage();
    // A null image would let every lamp comparison below pass on two null images, so the picture
    // must be present first.
    QVERIFY(!bulb.isNull());
    for (const QString &name : lamps) {
        auto *lamp = f.window.findChild<QLabel *>(name);
        QVERIFY(lamp->isEnabled());
        QCOMPARE(lamp->minimumSize(), QSize(20, 20));
        QCOMPARE(lamp->maximumSize(), QSize(20, 20));
        QVERIFY(lamp->text().isEmpty());
        // QImage equality compares the pixels, so each lamp must show this exact picture and not
        // merely some picture.
        QCOMPARE(lamp->pixmap(Qt::ReturnByValue).toImage(), bulb);
    }
}

void tst_mainform::checkAndSpinBoxes_keepToolkitDefaults()
{
    Form &f = *built;
    // Every check box starts unchecked and two-state.
    for (const QCheckBox *box : f.window.findChildren<QCheckBox *>()) {
        QVERIFY2(!box->isChecked() && !box->isTristate(), qPrintable(box->objectName()));
    }
    for (const QSpinBox *box : f.window.findChildren<QSpinBox *>()) {
        // The range 0 to 99, step 1 and value 0 are the toolkit's spin box defaults, so the form
        // sets none of these on any spin box.
        QVERIFY2(box->minimum() == 0 && box->maximum() == 99 && box->value() == 0 && box->singleStep() == 1
                     && box->prefix().isEmpty() && box->suffix().isEmpty(),
                 qPrintable(box->objectName()));
    }
    // Matches the 46 QZ_ spin boxes counted in namedWidgets_countByPrefixAndClass.
    QCOMPARE(f.window.findChildren<QSpinBox *>().size(), 46);
    // No widget under the central widget has a tool tip of its own.
    for (const QWidget *w : f.ui.centralWidget->findChildren<QWidget *>())
        QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName()));
    // This check box is the only one styled here: its sheet defines both the checked and the
    // unchecked indicator.
    const QString svfi = f.window.findChild<QCheckBox *>("QZ_SVFI_QZ7324v2_61_1")->styleSheet();
    QVERIFY(svfi.contains(QLatin1String("::indicator:unchecked")) && svfi.contains(QLatin1String("::indicator:checked")));
}

void tst_mainform::texts_keepBlanksAndQuotes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("load, channel 1") << "QZ_IFA1_ResLoad_QZ7324v2_122_1" << "Output load 200Ohm Rext mounted";
    // The channel 3 text has two blanks where channel 1 has one. The comparison is exact, so each
    // must keep its own spacing.
    QTest::newRow("load, channel 3, two blanks") << "QZ_IFA3_ResLoad_QZ7324v2_234_1"
                                                 << "Output load 200Ohm  Rext mounted";
    // The two synthesizer step texts end with a blank and the clock step text at 460 does not;
    // each row holds the form to its own text.
    QTest::newRow("step A, trailing blank") << "QZ_NDIV_R_A_EXT_QZ7324v2_349_1" << "Halving the step ";
    QTest::newRow("step B, trailing blank") << "QZ_NDIV_R_B_EXT_QZ7324v2_381_1" << "Halving the step ";
    QTest::newRow("clock step, no blank") << "QZ_CDIV_R_EXT_QZ7324v2_90_1" << "Halving the step";
    QTest::newRow("temperature") << "LabelG_TS_code_QZ7324v2" << QString::fromUtf8("Temperature, °C");
    QTest::newRow("status row label") << "LabelG_IFA_GainSt_QZ7324v2" << "RF AGC state";
    QTest::newRow("channel 4") << "QZ_Ch4_EN_QZ7324v2_279_1" << "Channel #4";
    QTest::newRow("synthesizer B") << "QZ_PLL_B_EN_QZ7324v2_367_1" << "Synthesizer B";
    // The header of the channel 2 column in the status grid, the second of the heads listed in
    // channelStatusGrid_placesEachCell_data.
    QTest::newRow("grid header 2") << "label_3555" << "2";
    // The banner label has no text.
    QTest::newRow("banner label") << "label_4" << "";
    QTest::newRow("AOK button") << "Button_grAOK" << "AOK";
    QTest::newRow("ECO mask") << "Button_grLostW" << "ECO mask";
    QTest::newRow("service D") << "Button_GrServD" << "Service settings";
    QTest::newRow("synthesizers") << "Button_GrThynA" << "Synthesizers";
    QTest::newRow("group title") << "groupBox_4" << "LPF autocalibration system";
    QTest::newRow("status group") << "groupBox_17" << "Status";
    QTest::newRow("untitled group") << "groupBox_13" << "";
}

void tst_mainform::texts_keepBlanksAndQuotes()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    Form &f = *built;
    QObject *o = f.window.findChild<QObject *>(name);
    QVERIFY2(o, qPrintable(name));
    // Group boxes show their text through the title property and the other widgets through text.
    // Both are read through the property system, so one loop covers labels, buttons and check
    // boxes alike.
    const QByteArray property = qobject_cast<QGroupBox *>(o) ? "title" : "text";
    QCOMPARE(o->property(property).toString(), text);
}

void tst_mainform::objectNames_areVerbatim_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");

    // The parent column names the group box that holds each widget directly; for example, the
    // channel 4 column is groupBox_8.
    QTest::newRow("channel 1 interface") << "QZ_IFA1_OT_QZ7324v2_127_1" << "QComboBox" << "groupBox_10";
    QTest::newRow("channel 2 interface") << "QZ_IFA2_OT_QZ7324v2_183_1" << "QComboBox" << "groupBox_11";
    QTest::newRow("channel 3 interface") << "QZ_IFA3_OT_QZ7324v2_239_1" << "QComboBox" << "groupBox_12";
    QTest::newRow("channel 4 interface") << "QZ_IFA4_OT_QZ7324v2_295_1" << "QComboBox" << "groupBox_8";
    // Names with "p" pieces are taken verbatim; the binding pass finds widgets by these exact
    // names.
    QTest::newRow("clock type, two pieces") << "QZ_CLK_OT_QZ7324v2_96p99_1p1" << "QComboBox" << "groupBox_7";
    QTest::newRow("shared gain bits") << "QZ_IFA_GainSt_QZ7324v2_72p80_2p5" << "QSpinBox" << "groupBox_7";
    QTest::newRow("status word") << "QZ_IFA3_GainSt_NumSelQZ7324_40p32_3p2" << "QSpinBox" << "groupBox_2";
    QTest::newRow("inverted lamp") << "QZ_VcoB_CVL_QZ7324v2_389_1_I" << "QLabel" << "groupBox_17";
    QTest::newRow("odd label name") << "label_3555" << "QLabel" << "groupBox_2";
    QTest::newRow("channel enable") << "QZ_Ch1_EN_QZ7324v2_111_1" << "QCheckBox" << "groupBox_13";
    QTest::newRow("window button") << "Button_GrThynA" << "QPushButton" << "centralWidget";
    QTest::newRow("readout") << "Extension_IFA2_ManGCSt_NumSelQZ7324" << "QLineEdit" << "groupBox_2";
    QTest::newRow("row label of another field") << "LabelG_RF_agc_Down_QZ7324v2" << "QLabel" << "groupBox_2";
    QTest::newRow("synthesizer A line") << "line" << "QFrame" << "groupBox_15";
    QTest::newRow("banner label") << "label_4" << "QLabel" << "groupBox";
}

void tst_mainform::objectNames_areVerbatim()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);

    Form &f = *built;
    // findChildren matches the name exactly across the whole window. A count of one means the name
    // is both present and unique.
    const QList<QWidget *> hits = f.window.findChildren<QWidget *>(name);
    QCOMPARE(hits.size(), 1);
    QCOMPARE(QString::fromLatin1(hits.first()->metaObject()->className()), className);
    // The check is on the direct parent widget, so moving a field into another group box fails the
    // row.
    QCOMPARE(hits.first()->parentWidget()->objectName(), parentName);
}

void tst_mainform::layout_columnsStretchAndFixedSizes()
{
    Form &f = *built;
    // The central widget is split into a left and a right column, the two items of this horizontal
    // layout.
    auto *main = qobject_cast<QHBoxLayout *>(f.ui.centralWidget->layout());
    QVERIFY(main);
    QCOMPARE(main->spacing(), 4);
    QCOMPARE(main->contentsMargins(), QMargins(4, 4, 4, 4));
    QCOMPARE(main->count(), 2);

    auto *left = qobject_cast<QVBoxLayout *>(main->itemAt(0)->layout());
    QVERIFY(left);
    const QStringList leftGroups = {"groupBox_3", "groupBox_4", "groupBox_5", "groupBox_2", "groupBox_7"};
    // Stretch factors are matched to the groups by index: groupBox_2 gets 10, groupBox_7 gets 0.
    const QList<int> leftStretch = {8, 2, 4, 10, 0};
    QCOMPARE(left->count(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(left->itemAt(i)->widget()->objectName(), leftGroups[i]);
        QCOMPARE(left->stretch(i), leftStretch[i]);
    }

    auto *right = qobject_cast<QVBoxLayout *>(main->itemAt(1)->layout());
    QVERIFY(right);
    QCOMPARE(right->count(), 3);
    QCOMPARE(right->itemAt(0)->widget(), f.ui.groupBox_13);
    QCOMPARE(right->stretch(0), 1);
    QCOMPARE(right->itemAt(2)->widget(), f.ui.groupBox);
    // The right column's middle item is a row that holds two group boxes with a nested layout of
    // window buttons between them.
    auto *synthRow = qobject_cast<QHBoxLayout *>(right->itemAt(1)->layout());
    QVERIFY(synthRow);
    QCOMPARE(synthRow->itemAt(0)->widget(), f.ui.groupBox_15);
    QCOMPARE(synthRow->itemAt(2)->widget(), f.ui.groupBox_14);
    // Only the two group boxes share the spare width of this row; the buttons in between keep
    // their size.
    QCOMPARE(synthRow->stretch(0), 1);
    QCOMPARE(synthRow->stretch(1), 0);
    QCOMPARE(synthRow->stretch(2), 1);
    QLayout *buttons = synthRow->itemAt(1)->layout();
    QStringList buttonNames;
    for (int i = 0; i < buttons->count(); ++i)
        buttonNames << buttons->itemAt(i)->widget()->objectName();
    QCOMPARE(buttonNames, QStringList({"Button_GrTest", "Button_grSPL", "Button_GrEnable", "Button_GrThynA"}));

    // A titled group box gets a top margin of 12 instead of 4, which leaves room for its title.
    // The check assumes that every group box has a layout.
    for (QGroupBox *box : f.window.findChildren<QGroupBox *>()) {
        const bool titled = !box->title().isEmpty();
        QCOMPARE(box->layout()->contentsMargins(), titled ? QMargins(4, 12, 4, 4) : QMargins(4, 4, 4, 4));
        QCOMPARE(box->layout()->spacing(), 4);
    }
    // The four channel groups are fixed at 260 wide and hold 16 layout items each.
    for (QGroupBox *box : {f.ui.groupBox_10, f.ui.groupBox_11, f.ui.groupBox_12, f.ui.groupBox_8}) {
        QCOMPARE(box->minimumWidth(), 260);
        QCOMPARE(box->maximumWidth(), 260);
        QCOMPARE(box->layout()->count(), 16);
    }
    QCOMPARE(f.ui.LabelG_ID_QZ7324v2->minimumWidth(), 60);
    QCOMPARE(f.ui.LabelG_ID_QZ7324v2->maximumWidth(), 60);
    QCOMPARE(f.ui.LabelG_TS_code_QZ7324v2->minimumWidth(), 90);
    QCOMPARE(f.ui.LabelG_TS_code_QZ7324v2->maximumWidth(), 101);
    QCOMPARE(f.ui.label_47->maximumWidth(), 90);
    QCOMPARE(f.ui.LabelG_RF3_AGC_UB_QZ7324v2->maximumWidth(), 120);
    QCOMPARE(f.ui.LabelG_IFA2_ManGC_QZ7324v2->maximumWidth(), 40);
    // The spin box of channel 1 is fixed at 40 × 18, while the one of channel 2 (580) has no
    // height limit.
    QCOMPARE(f.ui.QZ_IFA1_ManGC_QZ7324v2_142_5->maximumSize(), QSize(40, 18));
    QCOMPARE(f.ui.QZ_IFA2_ManGC_QZ7324v2_198_5->maximumSize(), QSize(40, QWIDGETSIZE_MAX));
    QCOMPARE(f.ui.Extension_RF4_Gain_QZ7324v2->maximumHeight(), 18);
    QCOMPARE(f.ui.Extension_SVLI_QZ7324v2->maximumWidth(), 50);
    QCOMPARE(f.ui.LabelG_SVLI_QZ7324v2->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    for (const QFrame *line : {f.ui.line, f.ui.line_2}) {
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->frameShadow(), QFrame::Sunken);
    }
}

void tst_mainform::rows_giveEachWidgetItsSizeStretchAndSpacing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<int>("stretch");
    QTest::addColumn<int>("spacing");

    // QWIDGETSIZE_MAX is the toolkit's "no limit" size, so {M, M} means the widget has no maximum.
    const int M = QWIDGETSIZE_MAX;
    // Stretch and spacing are those of the box layout that holds the widget directly, as found by
    // rowOf.
    auto row = [](const QString &name, QSize minimum, QSize maximum, int stretch, int spacing) {
        QTest::newRow(qPrintable(name)) << name << minimum << maximum << stretch << spacing;
    };
    // General settings
    row("LabelG_ID_QZ7324v2", {60, 0}, {60, M}, 0, 4);
    row("QZ_ID_QZ7324v2_0_13", {0, 0}, {M, M}, 1, 4);
    row("QZ_GDS_Version_QZ7324v2_16_3", {0, 0}, {M, M}, 0, 4);
    row("QZ_SOFT_RESET_QZ7324v2_20_1", {51, 0}, {M, M}, 0, 4);
    row("QZ_Mode_QZ7324v2_22_2", {0, 0}, {M, M}, 1, 4);
    row("QZ_ECO_MD_QZ7324v2_21_1", {51, 0}, {M, M}, 0, 4);
    row("LabelG_IRC_DivR_QZ7324v2", {60, 0}, {60, M}, 0, 4);
    row("QZ_FREF_FAULT_QZ7324v2_58_1_I", {20, 20}, {20, 20}, 0, 4);
    // The widget named just "label", not the prefix used in the counts above.
    row("label", {60, 0}, {60, M}, 0, 4);
    row("label_42", {0, 0}, {M, M}, 0, 4);
    row("Extension_SVLI_QZ7324v2", {50, 0}, {50, M}, 0, 4);
    // LPF, temperature, channel status
    row("Button_GrServiceLPF", {0, 0}, {M, M}, 0, 4);
    row("LabelG_TS_code_QZ7324v2", {90, 0}, {101, M}, 1, 4);
    row("QZ_TS_code_QZ7324v2_62_10", {0, 0}, {M, M}, 0, 4);
    row("Button_grAOK", {0, 0}, {M, M}, 1, 4);
    // This readout sits in grid row 2, inside the small row that pairs it with its spin box, so
    // rowOf finds that inner row.
    row("Extension_RF2_AGC_NumSelQZ7324", {0, 0}, {51, M}, 0, 4);
    row("QZ_RF2_AGC_NumSelQZ7324_18_2", {0, 0}, {M, M}, 0, 4);
    // Clock output settings
    row("LabelG_CLK_Source_QZ7324v2", {90, 0}, {90, M}, 0, 4);
    row("LabelG_RO_CLK_R_QZ7324v2", {90, 0}, {90, M}, 0, 4);
    row("LabelG_CDIV_R_QZ7324v2", {90, 0}, {90, M}, 0, 4);
    row("label_47", {0, 0}, {90, M}, 0, 4);
    row("LabelG_CFB_CC_QZ7324v2", {90, 0}, {90, M}, 0, 4);
    row("LabelG_CFB_OL_QZ7324v2", {90, 0}, {90, M}, 0, 4);
    // Channel columns: the enable box sits on a column of spacing 2
    row("QZ_Ch3_EN_QZ7324v2_223_1", {0, 0}, {M, M}, 0, 2);
    row("groupBox_12", {260, 0}, {260, M}, 0, 2);
    row("label_16", {120, 0}, {120, M}, 0, 4);
    row("QZ_LPF_code3_reg_QZ7324v2_225_7", {55, 0}, {55, M}, 0, 4);
    row("label_22", {0, 0}, {M, M}, 0, 4);
    row("LabelG_RF3_AGC_LB_QZ7324v2", {120, 0}, {120, M}, 0, 4);
    row("LabelG_RF3_Gain_QZ7324v2", {120, 0}, {120, M}, 0, 2);
    // Readouts in the channel columns are fixed at a height of 18 but may grow in width.
    row("Extension_RF3_Gain_QZ7324v2", {0, 18}, {M, 18}, 0, 2);
    row("QZ_RF3_Gain_QZ7324v2_248_4", {55, 0}, {55, M}, 0, 2);
    row("LabelG_IFA3_ManGC_QZ7324v2", {40, 0}, {40, M}, 0, 2);
    row("Extension_IFA3_ManGC_QZ7324v2", {0, 18}, {M, 18}, 0, 2);
    row("QZ_IFA3_ManGC_QZ7324v2_254_5", {40, 0}, {40, M}, 0, 2);
    row("Extension_IFA3_Gain_QZ7324v2", {0, 18}, {M, 18}, 0, 2);
    row("QZ_IFA3_Gain_QZ7324v2_259_5", {40, 0}, {40, M}, 0, 2);
    // The channel 1 spin boxes are fixed in both directions, while the channel 3 ones above are
    // fixed only in width.
    row("QZ_IFA1_ManGC_QZ7324v2_142_5", {40, 18}, {40, 18}, 0, 2);
    row("QZ_IFA1_Gain_QZ7324v2_147_5", {40, 18}, {40, 18}, 0, 2);
    row("LabelG_IFA3_ADC_OL_QZ7324v2", {120, 0}, {120, M}, 0, 4);
    // Synthesizers: only A's band list stretches; status labels push their lamps right
    row("QZ_PLL_A_Band_QZ7324v2_333_2", {0, 0}, {M, M}, 1, 4);
    row("QZ_PLL_B_Band_QZ7324v2_365_2", {0, 0}, {M, M}, 0, 4);
    row("label_27", {0, 0}, {M, M}, 1, 4);
    row("QZ_VcoB_CVL_QZ7324v2_389_1_I", {20, 20}, {20, 20}, 0, 4);
    row("Button_GrEnable", {0, 0}, {M, M}, 0, 4);
}

void tst_mainform::rows_giveEachWidgetItsSizeStretchAndSpacing()
{
    QFETCH(QString, name);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    QFETCH(int, stretch);
    QFETCH(int, spacing);

    Form &f = *built;
    // findChild returns the first widget of that name; the names here are unique, as
    // objectNames_areVerbatim checks for some of them.
    auto *w = f.window.findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(w->minimumSize(), minimum);
    QCOMPARE(w->maximumSize(), maximum);
    int index = -1;
    // index starts at -1, so it stays -1 if no box layout holds w, and QVERIFY(box) then fails the
    // row.
    QBoxLayout *box = rowOf(&f.window, w, &index);
    QVERIFY(box);
    QCOMPARE(box->stretch(index), stretch);
    // The spacing belongs to the layout, not the widget, so every widget of one row reports the
    // same value.
    QCOMPARE(box->spacing(), spacing);
}

void tst_mainform::channelStatusGrid_placesEachCell_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    // One header per channel, in channel order, placed in row 0 of that channel's column.
    const QStringList heads = {"label_2", "label_3555", "label_5", "label_32"};
    for (int ch = 0; ch < 4; ++ch) {
        // Channel 1 is in column 3 and channel 4 in column 6. Example: ch = 2 puts
        // "QZ_RF3_AGC_NumSelQZ7324_34_2" (2 + 32 = 34) in row 2, column 5.
        const int column = 3 + ch;
        // column is declared inside the loop, so each pass's lambda captures that pass's value by
        // reference.
        auto cell = [&](const QString &name, int row) {
            QTest::newRow(qPrintable(name)) << name << row << column;
        };
        cell(heads[ch], 0);
        cell(QStringLiteral("QZ_RF%1_AGC_NumSelQZ7324_%2_2").arg(ch + 1).arg(2 + 16 * ch), 2);
        cell(QStringLiteral("Extension_RF%1_AGC_NumSelQZ7324").arg(ch + 1), 2);
        cell(QStringLiteral("QZ_RF%1_GainSt_NumSelQZ7324_%2_4").arg(ch + 1).arg(4 + 16 * ch), 5);
        cell(QStringLiteral("Extension_RF%1_GainSt_NumSelQZ7324").arg(ch + 1), 6);
        cell(QStringLiteral("QZ_IFA%1_ManGCSt_NumSelQZ7324_%2_5").arg(ch + 1).arg(11 + 16 * ch), 7);
        cell(QStringLiteral("Extension_IFA%1_GainSt_NumSelQZ7324").arg(ch + 1), 8);
        cell(QStringLiteral("QZ_IFA%1_GainSt_NumSelQZ7324_%2p%3_3p2").arg(ch + 1).arg(8 + 16 * ch).arg(16 * ch), 9);
        cell(QStringLiteral("Extension_IFA%1_ManGCSt_NumSelQZ7324").arg(ch + 1), 10);
    }
    const QStringList rowLabels = {"LabelG_IFA_GainSt_QZ7324v2", "LabelG_RF_agc_Down_QZ7324v2", "label_44",
                                   "LabelG_RF_GainSt_QZ7324v2",  "label_46",                    "label_48",
                                   "label_45"};
    // Matched to rowLabels by index. Every row label sits in column 2.
    const QList<int> labelRows = {2, 5, 6, 7, 8, 9, 10};
    for (int i = 0; i < rowLabels.size(); ++i)
        QTest::newRow(qPrintable(rowLabels[i])) << rowLabels[i] << labelRows[i] << 2;
}

void tst_mainform::channelStatusGrid_placesEachCell()
{
    QFETCH(QString, name);
    QFETCH(int, row);
    QFETCH(int, column);

    Form &f = *built;
    // Takes the first grid layout found under the status group box; the test assumes it is the
    // channel grid.
    auto *grid = f.ui.groupBox_2->findChild<QGridLayout *>();
    QVERIFY(grid);
    QCOMPARE(grid->spacing(), 4);
    auto *w = f.window.findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    // Row 2 pairs each readout with its spin box in a row of their own inside the cell.
    int index = grid->indexOf(w);
    if (index < 0) {
        // A widget inside a nested cell row is not an item of the grid itself, so the grid item
        // whose layout holds it gives the position instead.
        for (int i = 0; i < grid->count() && index < 0; ++i)
            if (QLayout *cell = grid->itemAt(i)->layout(); cell && cell->indexOf(w) >= 0)
                index = i;
    }
    QVERIFY2(index >= 0, qPrintable(name));
    int r = -1, c = -1, rowSpan = 0, columnSpan = 0;
    // Every cell must be a single row and column; a spanning cell would change rowSpan or
    // columnSpan.
    grid->getItemPosition(index, &r, &c, &rowSpan, &columnSpan);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    QCOMPARE(rowSpan, 1);
    QCOMPARE(columnSpan, 1);
    // Readouts, and the status spin boxes outside row 2, are capped at 51 wide. Row 2's spin boxes
    // sit beside their readout and are not held to this cap.
    if (name.startsWith(QLatin1String("Extension_")) || (row != 2 && name.startsWith(QLatin1String("QZ_"))))
        QCOMPARE(w->maximumWidth(), 51);
    // Column 2 holds the row labels, each at least 100 wide.
    if (column == 2)
        QCOMPARE(w->minimumWidth(), 100);
}

void tst_mainform::actions_inCreationOrderInBothLanguages_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("toolTips");
    QTest::addColumn<QStringList>("toolBarTitles");

    // The texts as written in the form, before any translation. An empty tool tip means the action
    // shows its text instead.
    QTest::newRow("source texts")
        << false
        << QStringList{QString::fromUtf8("Сброс ПО"), QString::fromUtf8("ПО -> Файл"), QString::fromUtf8("Файл -> ПО"),
                       QString::fromUtf8("Файл -> ИС"), QString::fromUtf8("ПО -> ИС"), QString::fromUtf8("ИС -> ПО"),
                       QString::fromUtf8("Настройки ПО"), QString::fromUtf8("Калькулятор"), "Help", "Light", "En",
                       "RegMap"}
        << QStringList{QString::fromUtf8("Загрузить дефолт (F5)"), QString::fromUtf8("ПО -> Файл (F6)"),
                       QString::fromUtf8("Файл -> ПО (F7)"), QString::fromUtf8("Файл -> ИС (F9)"),
                       QString::fromUtf8("ПО -> ИС (F10)"), QString::fromUtf8("ИС -> ПО (F11)"), "", "", "Help", "",
                       "Language", ""}
        << QStringList{"toolBar", "toolBar_2", "toolBar", "toolBar"};
    // The tool bar titles are the same in both rows because no translation changes them.
    QTest::newRow("English")
        << true
        << QStringList{"Default", "GUI -> File", "File ->GUI", "File -> IC", "GUI -> IC", "IC -> GUI",
                       "Service settings", "Calculator", "Help", "Light", "En", "RegMap"}
        << QStringList{"Load default.hex (F5)", "Save GUI to File (F6)", "Load file into GUI (F7)", "File -> IC (F9)",
                       "Write GUI state to IC (F10)", "Read IC state to GUI (F11)", "", "", "Help", "", "Language", ""}
        << QStringList{"toolBar", "toolBar_2", "toolBar", "toolBar"};
}

void tst_mainform::actions_inCreationOrderInBothLanguages()
{
    QFETCH(bool, english);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, toolTips);
    QFETCH(QStringList, toolBarTitles);

    // A form of its own, because retranslateUi would change the texts of the shared one.
    Form f;
    std::unique_ptr<QTranslator> translator;
    if (english) {
        translator = std::make_unique<QTranslator>();
        // The translation comes from the linked resources; a load failure fails the row rather
        // than skipping it.
        QVERIFY(translator->load(QStringLiteral(":/Translations/template_en.qm")));
        QVERIFY(QCoreApplication::installTranslator(translator.get()));
        // retranslateUi sets every text again through tr(), which now finds the installed
        // translation.
        f.ui.retranslateUi(&f.window);
    }

    const QStringList names = {"action_load_default", "action_GUIFILE", "action_FILEGUI",   "action_FILEIC",
                               "action_GUIIC",        "action_ICGUI",   "action_ExpertMode", "action_CalkExe",
                               "action_Help",         "action_Light",   "action_Language",   "action_RegMap"};
    const QStringList keys = {"F5", "F6", "F7", "F9", "F10", "F11", "", "", "F1", "", "", ""};
    // Direct children are returned in the order they were created, so position i matches names[i].
    const QList<QAction *> actions = f.window.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(actions.size(), 12);
    for (int i = 0; i < actions.size(); ++i) {
        QCOMPARE(actions[i]->objectName(), names[i]);
        QCOMPARE(actions[i]->text(), texts[i]);
        // An action without a tool tip of its own shows its text.
        QCOMPARE(actions[i]->toolTip(), toolTips[i].isEmpty() ? texts[i] : toolTips[i]);
        // An empty string gives an empty key sequence, so the actions without a key must have no
        // shortcut at all.
        QCOMPARE(actions[i]->shortcut(), QKeySequence(keys[i]));
    }
    const QList<QToolBar *> bars = {f.ui.toolBar_file, f.ui.toolBar_IC, f.ui.toolBar_optional, f.ui.toolBar_Device};
    for (int i = 0; i < bars.size(); ++i)
        QCOMPARE(bars[i]->windowTitle(), toolBarTitles[i]);
    // Field texts are English already and have no translation.
    QCOMPARE(f.ui.Button_GrServA->text(), QStringLiteral("Service settings"));
    QCOMPARE(f.ui.groupBox_3->title(), QStringLiteral("General settings"));
    // The item keeps its trailing blank after translation too.
    QCOMPARE(f.ui.QZ_IFA1_ADC_Clk_QZ7324v2_156_2->itemText(1), QStringLiteral("asynchronous "));
    // Removed so that tests built after this one see the source texts again.
    if (translator)
        QCoreApplication::removeTranslator(translator.get());
}

void tst_mainform::formTexts_haveNoEnglishEntries()
{
    // Every text of the central widget is written in English already: installing the English
    // translation must leave all of them as they are.
    auto textsOf = [](const QWidget *root) {
        // Group boxes give their title, labels and buttons their text, and combo boxes every item.
        // Other widgets add nothing.
        QStringList texts;
        for (const QWidget *w : root->findChildren<QWidget *>()) {
            if (auto *box = qobject_cast<const QGroupBox *>(w))
                texts << box->title();
            else if (auto *label = qobject_cast<const QLabel *>(w))
                texts << label->text();
            else if (auto *button = qobject_cast<const QAbstractButton *>(w))
                texts << button->text();
            else if (auto *combo = qobject_cast<const QComboBox *>(w))
                for (int i = 0; i < combo->count(); ++i)
                    texts << combo->itemText(i);
        }
        return texts;
    };
    Form f;
    const QStringList source = textsOf(f.ui.centralWidget);
    // A floor on the number of texts, so the comparison below cannot pass on a near-empty list.
    QVERIFY(source.size() > 400);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/Translations/template_en.qm")));
    // Installed only around retranslateUi and removed at once, so no other test is built under it.
    QCoreApplication::installTranslator(&translator);
    f.ui.retranslateUi(&f.window);
    QCoreApplication::removeTranslator(&translator);
    // An unchanged list means the translation holds no entry for any text of the central widget.
    QCOMPARE(textsOf(f.ui.centralWidget), source);
}

void tst_mainform::actions_haveIconsFontsAndFlags()
{
    Form f;
    const QList<QAction *> actions = f.window.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(actions.size(), 12);
    // Icon sizes in creation order. The {0, 0} entry is action_Language: an empty size means the
    // action has no icon.
    const QList<QSize> iconSizes = {{512, 512}, {512, 512}, {128, 128}, {48, 16},   {48, 16},   {48, 16},
                                    {512, 512}, {256, 256}, {128, 128}, {128, 128}, {0, 0},     {128, 128}};
    for (int i = 0; i < actions.size(); ++i) {
        const QAction *a = actions[i];
        if (iconSizes[i].isEmpty()) {
            QVERIFY(a->icon().isNull());
        } else {
            QCOMPARE(a->icon().availableSizes(), QList<QSize>{iconSizes[i]});
        }
        // Only the file and chip actions carry a font of their own.
        QCOMPARE((a->font().resolve() & QFont::SizeResolved) != 0, i < 6);
        if (i < 6)
            QCOMPARE(a->font().pointSize(), 10);
        // action_ICGUI is the only checkable action, and action_RegMap the only one without
        // auto-repeat (852).
        QCOMPARE(a->isCheckable(), a == f.ui.action_ICGUI);
        QCOMPARE(a->autoRepeat(), a != f.ui.action_RegMap);
    }
    QVERIFY(f.ui.action_ExpertMode->isIconVisibleInMenu());

    // Triggering a checkable action toggles it, so two triggers bring it back to unchecked.
    f.ui.action_ICGUI->trigger();
    QVERIFY(f.ui.action_ICGUI->isChecked());
    f.ui.action_ICGUI->trigger();
    QVERIFY(!f.ui.action_ICGUI->isChecked());

    for (const char *image : {":/bg2-min.png", ":/Kestra.png"})
        QVERIFY2(!QImage(QString::fromLatin1(image)).isNull(), image);
    // The exact pixel sizes of the two pictures that the window and group box style sheets use.
    QCOMPARE(QImage(":/bg2-min.png").size(), QSize(1127, 547));
    QCOMPARE(QImage(":/Kestra.png").size(), QSize(914, 52));
}

void tst_mainform::toolBars_listTheirActionsInOrder()
{
    Form &f = *built;
    auto namesIn = [](const QToolBar *bar) {
        QStringList names;
        for (const QAction *a : bar->actions())
            names << a->objectName();
        return names;
    };
    // The order of the actions on each bar is checked as well as their membership.
    QCOMPARE(namesIn(f.ui.toolBar_file), QStringList({"action_load_default", "action_GUIFILE", "action_FILEGUI"}));
    QCOMPARE(namesIn(f.ui.toolBar_IC), QStringList({"action_FILEIC", "action_GUIIC", "action_ICGUI"}));
    QCOMPARE(namesIn(f.ui.toolBar_optional),
             QStringList({"action_RegMap", "action_CalkExe", "action_Help", "action_Light", "action_Language",
                          "action_ExpertMode"}));
    // The form leaves the device bar empty.
    QVERIFY(f.ui.toolBar_Device->actions().isEmpty());

    // Created in this order, the status bar after the third tool bar.
    QStringList order;
    // children() keeps creation order, which puts the status bar between the third and the fourth
    // tool bar.
    for (const QObject *o : f.window.children())
        if (qobject_cast<const QToolBar *>(o) || qobject_cast<const QStatusBar *>(o))
            order << o->objectName();
    QCOMPARE(order, QStringList({"toolBar_file", "toolBar_IC", "toolBar_optional", "statusBar", "toolBar_Device"}));

    for (const QToolBar *bar : {f.ui.toolBar_file, f.ui.toolBar_IC, f.ui.toolBar_optional, f.ui.toolBar_Device}) {
        // toolBarArea takes a non-const pointer, hence the const_cast; it only reads the area.
        QCOMPARE(f.window.toolBarArea(const_cast<QToolBar *>(bar)), Qt::TopToolBarArea);
        QVERIFY(!bar->isMovable());
        // Every bar is fixed in place, but only the device bar cannot float.
        QCOMPARE(bar->isFloatable(), bar != f.ui.toolBar_Device);
    }
    for (const QToolBar *bar : {f.ui.toolBar_file, f.ui.toolBar_IC}) {
        // The file and chip bars draw icons at 48 × 20 and are at most 25 high.
        QCOMPARE(bar->iconSize(), QSize(48, 20));
        QCOMPARE(bar->maximumHeight(), 25);
    }
    QCOMPARE(f.ui.toolBar_optional->maximumHeight(), 25);
    // The device bar alone has no height limit.
    QCOMPARE(f.ui.toolBar_Device->maximumHeight(), QWIDGETSIZE_MAX);
}

// Generates a main() that creates the application object and runs this class's slots in
// declaration order.
QTEST_MAIN(tst_mainform)
#include "tst_mainform.moc"
