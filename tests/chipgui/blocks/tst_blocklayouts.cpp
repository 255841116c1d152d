// Where the widgets of the block forms stand: field order, group boxes and their nesting, the
// named layouts, the sizes and spacings the forms fix, and the four channel windows as one
// design with exactly the listed differences.
#include "blocktesting.h"

#include <QFrame>
#include <QSpacerItem>
#include <QtTest>

#include <set>

using namespace blocktesting;

namespace {

// "QZ_LNA1_FC_QZ7324v2_580_2" -> "LNA1_FC"
QString fieldOf(const QString &objectName)
{
    // Drops the first three characters and keeps the text before the first "_QZ7324v2_", so the
    // position and width suffixes go too. A name without that separator keeps everything after its
    // third character, and a name shorter than three characters gives an empty field.
    return objectName.mid(3).section(QStringLiteral("_QZ7324v2_"), 0, 0);
}

// Maps each object name through fieldOf and keeps the input order, so callers can compare the
// joined result against an ordered field list.
QStringList fieldsOf(const QStringList &objectNames)
{
    QStringList fields;
    for (const QString &name : objectNames)
        fields << fieldOf(name);
    return fields;
}

// Direct items of a layout: widget names, or layout names for nested layouts, "spacer" else.
QStringList itemNames(const QLayout *layout)
{
    QStringList names;
    // Only direct items are listed; nested layouts are named, not expanded. A nested layout with
    // no object name yields an empty string. Any item that is neither a widget nor a layout, not
    // just a QSpacerItem, is reported as "spacer".
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget())
            names << item->widget()->objectName();
        else if (item->layout())
            names << item->layout()->objectName();
        else
            names << QStringLiteral("spacer");
    }
    return names;
}

// The channel windows in layout order, as a user meets them: group titles, label texts, and
// for each register-bound widget its class, its field with the channel digit made "n", and
// its items or text.
QStringList channelDesign(QWidget *window)
{
    // Anchored at the start and matching one digit 1 to 4 after RF, LNA, MIX or IFA. "LNA1_FC" and
    // "LNA3_FC" both become "LNAn_FC", while "MIX_VCM_MD" or "LPF4_Test_EN" stay as they are. It
    // is static, so the pattern is compiled once for every window.
    static const QRegularExpression channelDigit("^(RF|LNA|MIX|IFA)[1-4]_");
    QList<QWidget *> widgets;
    collectInLayoutOrder(window->layout(), widgets);
    QStringList design;
    // Widgets come in the order collectInLayoutOrder returns them, so the resulting list is order
    // sensitive and two windows compare equal only if their widgets line up one for one.
    for (const QWidget *w : qAsConst(widgets)) {
        const QString cls = QString::fromLatin1(w->metaObject()->className());
        // The order of the checks matters. Group boxes are caught first, and register-bound
        // widgets ("QZ_" names) come before the QLabel branch, so a register-bound label would be
        // listed with its field rather than its text.
        if (auto *box = qobject_cast<const QGroupBox *>(w)) {
            design << "group " + box->title();
        } else if (w->objectName().startsWith("QZ_")) {
            QString field = fieldOf(w->objectName());
            // With the channel digit replaced, the same entry in channels 1 to 4 yields identical
            // text, and only real design differences remain.
            field.replace(channelDigit, "\\1n_");
            QString entry = cls + " " + field;
            // Combo items are joined with '|' inside brackets, for example "QComboBox LNAn_CCt_reg
            // [+ 0|...]". Item text therefore takes part in the comparison, and the channel tests
            // can find a prefix ending in "|" or a suffix "|-4.2 dB]".
            if (auto *combo = qobject_cast<const QComboBox *>(w))
                entry += " [" + itemsOf(combo).join('|') + "]";
            if (auto *check = qobject_cast<const QCheckBox *>(w))
                entry += " \"" + check->text() + "\"";
            design << entry;
        } else if (auto *label = qobject_cast<const QLabel *>(w)) {
            design << "label " + label->text();
        } else {
            // Any other widget contributes only its class name, so its text and object name do not
            // affect the design.
            design << cls;
        }
    }
    return design;
}

// Returns the index of the first entry that starts with the prefix, or -1 if none does. A
// duplicated prefix always resolves to its earliest entry.
int indexOfEntry(const QStringList &design, const QString &start)
{
    for (int i = 0; i < design.size(); ++i)
        if (design[i].startsWith(start))
            return i;
    return -1;
}

} // namespace

// Each slot builds its windows afresh through makeWindow and owns them through std::unique_ptr, so
// no state carries over between slots. Each *_data slot supplies rows to the slot of the same name
// through QFETCH.
class tst_blocklayouts : public QObject
{
    Q_OBJECT
private slots:
    void everyNamedWidget_sitsInTheLayoutTree();
    void shownWindow_cutsNoCaptionOrItemShort();
    void fields_standInFormOrder_data();
    void fields_standInFormOrder();
    void groupBoxes_nestAndCarryTheirTitles_data();
    void groupBoxes_nestAndCarryTheirTitles();
    void namedLayouts_holdTheseItems_data();
    void namedLayouts_holdTheseItems();
    void channelWindows_areOneDesignWithTheListedDifferences_data();
    void channelWindows_areOneDesignWithTheListedDifferences();
    void channelWindows_mapEachRegisterOfChannelOneInOrder();
    void smallForms_stretchSpacerLineAndTabs();
    void synthesizerForm_spacingMarginsStretchAndCaptionWidths();
};

void tst_blocklayouts::everyNamedWidget_sitsInTheLayoutTree()
{
    // A match is any child whose object name starts with one of the listed prefixes. Each match
    // must appear among the widgets reached through the layout tree; otherwise the failure message
    // names the class and the widget.
    for (const QString &cls : blockClasses()) {
        std::unique_ptr<QWidget> window = makeWindow(cls);
        QList<QWidget *> placed;
        collectInLayoutOrder(window->layout(), placed);
        for (QWidget *w :
             window->findChildren<QWidget *>(QRegularExpression("^(QZ_|LabelG|Extension_|label|groupBox)")))
            QVERIFY2(placed.contains(w), qPrintable(cls + " " + w->objectName()));
        // Guards against a vacuous pass: with an empty placed list, a window with no matching
        // children would otherwise succeed.
        QVERIFY(!placed.isEmpty());
    }
}

void tst_blocklayouts::shownWindow_cutsNoCaptionOrItemShort()
{
    // Whatever the font: a window opens at least at its form's size, grown where its texts
    // need more, and every caption, check box and combo box gets the width its text asks for
    // (combo boxes included, which a form built by uic would otherwise let shrink).
    for (const QString &cls : blockClasses()) {
        std::unique_ptr<QWidget> window = makeWindow(cls);
        // The size is read before show(), so the comparison below checks that showing and laying
        // out never shrinks the window below the form's size.
        const QSize formSize = window->size();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->width() >= formSize.width() && window->height() >= formSize.height());
        QList<QWidget *> placed;
        collectInLayoutOrder(window->layout(), placed);
        for (const QWidget *w : qAsConst(placed)) {
            // Widgets hidden relative to the window, such as those on a tab page that is not
            // current, have no meaningful geometry and are skipped.
            if (!w->isVisibleTo(window.get()))
                continue;
            if (qobject_cast<const QLabel *>(w) || qobject_cast<const QCheckBox *>(w) ||
                qobject_cast<const QComboBox *>(w)) {
                // A caption whose width the form fixes keeps that width.
                const int wanted = qMin(w->sizeHint().width(), w->maximumWidth());
                QVERIFY2(w->width() >= wanted, qPrintable(cls + " " + w->objectName()));
                // The height is checked against the minimum size hint rather than the size hint,
                // so a widget may be shorter than it prefers as long as it is not squeezed below
                // its minimum.
                QVERIFY2(w->height() >= w->minimumSizeHint().height(),
                         qPrintable(cls + " " + w->objectName()));
            }
        }
    }
}

void tst_blocklayouts::fields_standInFormOrder_data()
{
    // Each row names a window class, a container (a group box name, or the class name itself for
    // the whole window) and the expected fields as a space-separated list in form order.
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("fields");

    auto row = [](const QString &cls, const QString &container, const QString &fields) {
        QTest::newRow(qPrintable(cls + " " + container)) << cls << container << fields;
    };
    // The container equals the class here, so this row also checks the total number of field
    // widgets in the window.
    row("grAOK", "grAOK",
        "SVFI_AOK_EN SAS_AOK_EN CFAS_AOK_EN LD_AOK_EN Vco_CV_AOK_EN RF_AGC_AOK_EN StdBy_AOK_EN");
    row("grSPL", "groupBox_2", "SPL_CS SPL_GC SPL_CC_REP SPL_CC_CORE");
    row("GrEnable", "groupBox_2",
        "RS_EN IRC_EN_st IRC_EN_reg CDIV_EN CFB_EN CFB_LDO_EN ROB_EN ROB_LDO_EN "
        "CLK_LVDS_EN SPL_CORE_EN SVLI_EN CLK_RO_EN CLK_ADC_EN_reg CLK_ADC_EN_st");
    row("GrEnable", "groupBox_5",
        "LNA3_EN LNA3_LDO_EN SPL_EN3 IFA3_EN IFA3_LVDS_EN IFA3_CMext_EN IFA3_LDO_EN IFA3_BUF_LDO_EN MIX3_EN "
        "MIX3_LDO_EN EN_MUXout_3 RF3_agc_EN");
    row("GrEnable", "groupBox_10",
        "RDIV_B_EN NDIV_B_EN VCO_HF_B_EN VCO_LF_B_EN PLL_LDO_B_EN EN_QF_FMult_B EN_QF_PhRo_AB EN_QF_core_B "
        "PFD_CP_B_EN");
    row("grLostW", "groupBox_11",
        "MIX_ECO_mask MIX_LDO_ECO_mask LNA_ECO_mask LNA_LDO_ECO_mask IFA_ECO_mask IFA_LDO_ECO_mask "
        "IFA_LVDS_ECO_mask IFA_BUF_LDO_ECO_mask PLL_LVDS_ECO_mask PLL_LDO_ECO_mask QF_ECO_mask SPL_ECO_mask");
    row("grLostW", "groupBox_5",
        "LNA_CS_ECO LNA_Gcomp_ECO_L LNA_CC_ECO_L LNA_CCt_ECO_L LNA_Gcomp_ECO_S LNA_CC_ECO_S LNA_CCt_ECO_S");
    row("grLostW", "groupBox", "MIX_CS_ECO MIX_GC_ECO MIX_CC_ECO MIX_LOB_CC_ECO MIX_POLYBUF_CC_ECO");
    row("GrServA", "GrServA",
        "RF1_agc_TP RF1_agc_PLR RF1_agc_Fc LNA1_CS_reg LNA1_Gcomp_reg LNA1_FC LNA1_FCt LNA1_CC_reg "
        "LNA1_CCt_reg "
        "MIX1_CS_reg MIX1_GC_reg MIX1_CC_reg MIX1_POLYBUF_CC_reg MIX1_LOB_CC_reg IFA1_MD IFA1_CC IFA1_agcTP "
        "IFA1_BUF_GC IFA1_BUF_CC IFA1_agcAdj_PLR IFA1_AGC_RT IFA1_ADC_CC IFA1_ADC_Offset IFA1_DCOC_TP "
        "IFA1_ADC_DT");
    row("GrServB", "groupBox_13", "MIX2_CS_reg MIX2_CC_reg MIX2_GC_reg MIX2_POLYBUF_CC_reg MIX2_LOB_CC_reg");
    row("GrServD", "groupBox_15", "MIX4_CS_reg MIX4_CC_reg MIX4_GC_reg MIX4_POLYBUF_CC_reg MIX4_LOB_CC_reg");
    row("GrServiceLPF", "GrServiceLPF",
        "LPF4_Test_EN LPF_Osc_EN_reg LPF_OSC_Test_EN LPF4_Test_MD LPF_OSC_CC LPF_ACS_Pause cntPulses "
        "LPF_freq "
        "LPF_DivR LPF_OscDef LpfOscCode_st LPF_delta LPF_code LPF_MD_1 LPF_MD_2 LPF_MD_3 LPF_MD_4 "
        "IFA_AGC_DOWN "
        "IFA_AGC_UP");
    row("GrTest", "GrTest",
        "PILOT_EN PILOT_PC TS_DIO_MD SVLI_TP IFA_TestDigOut CLK_IT SV_LVL MIX_VCM_MD ROB_LDO_V ROB_CE ROB_CC "
        "Open_Reserve Common_Reserve MIX4_RSRV_CC MIX4_Reserve MIX3_RSRV_CC MIX3_Reserve MIX2_RSRV_CC "
        "MIX2_Reserve "
        "MIX1_Reserve MIX1_RSRV_CC");
    row("GrThynA", "groupBox_23",
        "VCO_CC_A VCOB_CC_A SAS_ICI_A SAS_Mode_A VCOBand_A VCO_SB_A SAS_BT_A_reg SAS_UB_A SAS_LB_A SAS_PLR_A "
        "SAS_MT_A "
        "R1_A_reg C1_A_reg C2_A_reg PLL_A_RC_BAND PLL_A_Ready VCO_Tcomp_DAC_IN_A CP_CC_A PFD_DLY_A "
        "VCO_Tcomp_A_MD "
        "MOD_QF_core_A QF_I1_CC QF_Q1_CC QF_I2_CC QF_Q2_CC");
    row("GrThynA", "groupBox_4",
        "VCO_CC_B VCOB_CC_B SAS_ICI_B SAS_Mode_B VCOBand_B VCO_SB_B SAS_BT_B_reg SAS_UB_B SAS_LB_B SAS_PLR_B "
        "SAS_MT_B "
        "R1_B_reg C1_B_reg C2_B_reg PLL_B_RC_BAND PLL_B_Ready VCO_Tcomp_DAC_IN_B CP_CC_B PFD_DLY_B "
        "VCO_Tcomp_B_MD "
        "MOD_QF_core_B QF_I3_CC QF_Q3_CC QF_I4_CC QF_Q4_CC");
    row("GrThynA", "groupBox_5",
        "QF_Buf_CC R1_st C1_st C2_st FMult_BC_MD FMult_BC_reg FMult_BC_shift FMult_BC PLL_RC_STATUS_SRC "
        "PLL_RC_MD "
        "PLL_RCBAND_MD PLL_DAC PLL_DAC_A_EN PLL_DAC_B_EN CFB_MD LOTest_EN LOTest_IT PLL_Ready_Ignore");
}

void tst_blocklayouts::fields_standInFormOrder()
{
    QFETCH(QString, cls);
    QFETCH(QString, container);
    QFETCH(QString, fields);

    std::unique_ptr<QWidget> window = makeWindow(cls);
    // Only a QGroupBox is searched for, so a container naming any other widget gives a null root
    // and fails with the container name.
    QWidget *root = container == cls ? window.get() : window->findChild<QGroupBox *>(container);
    QVERIFY2(root, qPrintable(container));
    QCOMPARE(fieldsOf(fieldNamesInOrder(root)).join(' '), fields);
    // The count check applies only to whole-window rows. With n fields there are n-1 spaces, so 7
    // names give 6 spaces plus one. Every field widget must therefore appear in the ordered list,
    // not just the listed ones in sequence.
    if (root == window.get())
        QCOMPARE(fieldWidgets(window.get()).size(), fields.count(' ') + 1);
}

void tst_blocklayouts::groupBoxes_nestAndCarryTheirTitles_data()
{
    QTest::addColumn<QString>("cls");
    // The title may be empty, as in "groupBox_3||GrEnable". The parent is the object name of the
    // box's parent widget.
    QTest::addColumn<QStringList>("boxes"); // "name|title|parent", every group box of the window

    auto row = [](const QString &cls, const QStringList &boxes) {
        QTest::newRow(qPrintable(cls)) << cls << boxes;
    };
    row("GrEnable", {"groupBox_2|Common|GrEnable", "groupBox|GroupBox|groupBox_2", "groupBox_3||GrEnable",
                     "groupBox_4|Ch1|groupBox_3", "groupBox_7|Ch2|groupBox_3", "groupBox_5|Ch3|groupBox_3",
                     "groupBox_6|Ch4|groupBox_3", "groupBox_8|A|groupBox_3", "groupBox_10|B|groupBox_3"});
    row("grLostW", {"groupBox_11|ECO mask|grLostW", "groupBox_5|LNA|grLostW", "groupBox|MIX|grLostW"});
    // One row per channel, listing the names of its RF AGC, LNA and Mixer boxes. The IFA box is
    // named groupBox_3 in every channel, so it is not in the table.
    const QList<QStringList> channelBoxes = {{"groupBox_9", "groupBox_19", "groupBox_12"},
                                             {"groupBox_10", "groupBox_20", "groupBox_13"},
                                             {"groupBox_8", "groupBox_21", "groupBox_14"},
                                             {"groupBox_11", "groupBox_22", "groupBox_15"}};
    for (int ch = 0; ch < 4; ++ch) {
        // This relies on blockClasses listing the four channel windows at indices 3 to 6 in
        // channel order. The register test below indexes the same list as 2 + ch for ch 2 to 4.
        const QString cls = blockClasses()[3 + ch];
        row(cls, {channelBoxes[ch][0] + "|RF AGC|" + cls, channelBoxes[ch][1] + "|LNA|" + cls,
                  channelBoxes[ch][2] + "|Mixer|" + cls, "groupBox_3|IFA|" + cls});
    }
    row("GrServiceLPF",
        {"groupBox_23|LPF|GrServiceLPF", "groupBox|Status|GrServiceLPF", "groupBox_2||GrServiceLPF"});
    row("grSPL", {"groupBox_2|Splitter|grSPL"});
    // Group boxes on the tab widget's pages have a page widget ("tab" or "tab_2") as their parent,
    // not the window.
    row("GrTest", {"StartQZ7324v2||tab", "groupBox_35|ROB|tab", "groupBox_2||tab_2"});
    // Titles are compared exactly, so the trailing space in "Channel #1 " is part of the expected
    // title.
    row("GrThynA", {"groupBox_23||GrThynA",
                    "groupBox_5||GrThynA",
                    "groupBox_4||GrThynA",
                    "groupBox_2|VCO|groupBox_23",
                    "groupBox_30|SAS|groupBox_23",
                    "groupBox_31|Loop filter|groupBox_23",
                    "groupBox_44||groupBox_23",
                    "groupBox|Quadrature former|groupBox_23",
                    "groupBox_25|Channel #1 |groupBox",
                    "groupBox_26|Channel #2|groupBox",
                    "groupBox_3|VCO|groupBox_4",
                    "groupBox_29|SAS|groupBox_4",
                    "groupBox_32|Loop filter|groupBox_4",
                    "groupBox_34||groupBox_4",
                    "groupBox_7|Quadrature former|groupBox_4",
                    "groupBox_27|Channel #3|groupBox_7",
                    "groupBox_28|Channel #4|groupBox_7",
                    "groupBox_6||groupBox_5",
                    "groupBox_37|Frequency multiplier|groupBox_5",
                    "groupBox_9||groupBox_5"});
}

void tst_blocklayouts::groupBoxes_nestAndCarryTheirTitles()
{
    QFETCH(QString, cls);
    QFETCH(QStringList, boxes);

    std::unique_ptr<QWidget> window = makeWindow(cls);
    // Counting every group box in the window makes any box missing from the row's list fail, not
    // just wrong or missing listed ones.
    QCOMPARE(window->findChildren<QGroupBox *>().size(), boxes.size());
    for (const QString &entry : boxes) {
        const QStringList f = entry.split('|');
        auto *box = window->findChild<QGroupBox *>(f[0]);
        QVERIFY2(box, qPrintable(f[0]));
        QCOMPARE(box->title(), f[1]);
        // A checkable box would add its own check box to the form, and a flat box would drop the
        // frame, so both are excluded.
        QVERIFY(!box->isCheckable() && !box->isFlat());
        // parentWidget is the enclosing widget, not a layout. For nested boxes it is the outer
        // group box or tab page, because layouts never parent widgets.
        QCOMPARE(box->parentWidget()->objectName(), f[2]);
        // A grid or form layout fails here. Only horizontal or vertical box layouts are accepted,
        // because the layout tests read items by index and stretch.
        QVERIFY2(qobject_cast<QBoxLayout *>(box->layout()), qPrintable(f[0]));
    }
}

void tst_blocklayouts::namedLayouts_holdTheseItems_data()
{
    // Each row lists the direct items of one named layout, as itemNames reports them, joined by
    // spaces.
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("items");

    auto row = [](const QString &cls, const QString &layout, const QString &items) {
        QTest::newRow(qPrintable(cls + " " + layout)) << cls << layout << items;
    };
    row("grSPL", "verticalLayout", "groupBox_2");
    row("grSPL", "verticalLayout_4",
        "QZ_SPL_CS_QZ7324v2_961_1 horizontalLayout_2 horizontalLayout_131 horizontalLayout_130");
    row("grSPL", "horizontalLayout_131", "SPL_CC_REPLabelG QZ_SPL_CC_REP_QZ7324v2_972_2");
    row("grSPL", "horizontalLayout_2", "label_4 QZ_SPL_GC_QZ7324v2_962_1");
    row("GrServiceLPF", "verticalLayout",
        "horizontalLayout horizontalLayout_2 horizontalLayout_114 horizontalLayout_113 horizontalLayout_117 "
        "horizontalLayout_3 groupBox_2");
    row("GrServiceLPF", "horizontalLayout_117",
        "LabelG_cntPulses_QZ7324v2 Extension_cntPulses_QZ7324v2 QZ_cntPulses_QZ7324v2_871_9");
    row("GrServiceLPF", "horizontalLayout_3", "groupBox_23 groupBox");
    row("GrServiceLPF", "verticalLayout_2", "horizontalLayout_115 horizontalLayout_118 horizontalLayout_116");
    row("GrServiceLPF", "horizontalLayout_118",
        "LabelG_LPF_delta_QZ7324v2 Extension_LPF_delta_QZ7324v2 QZ_LPF_delta_QZ7324v2_880_8");
    row("GrServiceLPF", "verticalLayout_4",
        "horizontalLayout_6 horizontalLayout_7 horizontalLayout_8 horizontalLayout_9 horizontalLayout_4 "
        "horizontalLayout_5");
    row("GrServiceLPF", "horizontalLayout_4", "label_2 QZ_IFA_AGC_DOWN_QZ7324v2_902_1");
    row("GrServiceLPF", "horizontalLayout_9", "label_7 QZ_LPF_MD_4_QZ7324v2_852_1");
    row("GrTest", "verticalLayout_5", "tabWidget");
    row("GrTest", "verticalLayout_2", "StartQZ7324v2 groupBox_35");
    row("GrTest", "verticalLayout",
        "horizontalLayout horizontalLayout_5 horizontalLayout_18 horizontalLayout_14 horizontalLayout_132 "
        "horizontalLayout_4 horizontalLayout_2 horizontalLayout_68");
    row("GrTest", "horizontalLayout", "QZ_PILOT_EN_QZ7324v2_970_1");
    row("GrTest", "horizontalLayout_18", "TS_DIO_MD_labelG QZ_TS_DIO_MD_QZ7324v2_911_1");
    row("GrTest", "verticalLayout_36", "horizontalLayout_47 horizontalLayout_112 horizontalLayout_113");
    row("GrTest", "verticalLayout_7", "groupBox_2");
    row("GrTest", "horizontalLayout_25", "MIX1_RSRV_CCLabelG QZ_MIX1_RSRV_CC_QZ7324v2_602_2");
    row("grAOK", "verticalLayout",
        "QZ_SVFI_AOK_EN_QZ7324v2_49_1 QZ_SAS_AOK_EN_QZ7324v2_50_1 QZ_CFAS_AOK_EN_QZ7324v2_51_1 "
        "QZ_LD_AOK_EN_QZ7324v2_52_1 QZ_Vco_CV_AOK_EN_QZ7324v2_53_1 QZ_RF_AGC_AOK_EN_QZ7324v2_54_1 "
        "QZ_StdBy_AOK_EN_QZ7324v2_55_1");
}

void tst_blocklayouts::namedLayouts_holdTheseItems()
{
    QFETCH(QString, cls);
    QFETCH(QString, layout);
    QFETCH(QString, items);

    std::unique_ptr<QWidget> window = makeWindow(cls);
    // Requiring exactly one hit ensures the name is unique among the window's box layouts, so the
    // row cannot pass against a different layout with the same name.
    const QList<QBoxLayout *> hits = window->findChildren<QBoxLayout *>(layout);
    QCOMPARE(hits.size(), 1);
    QCOMPARE(itemNames(hits.first()).join(' '), items);
    // The expected direction follows the name: names starting with "vertical" must run top to
    // bottom, and every other name left to right.
    QCOMPARE(hits.first()->direction(),
             layout.startsWith("vertical") ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void tst_blocklayouts::channelWindows_areOneDesignWithTheListedDifferences_data()
{
    QTest::addColumn<QString>("cls");
    // Each row says whether the mixer gain and current rows appear in swapped order, and gives the
    // texts that replace the first item of the LNA adjustment combo and the last item of the mixer
    // gain combo.
    QTest::addColumn<bool>("mixerRowsSwapped");
    QTest::addColumn<QString>("adjustmentItem0");
    QTest::addColumn<QString>("gainItem3");

    QTest::newRow("channel 2") << "GrServB" << true << "+0"
                               << "-4.2 dB";
    QTest::newRow("channel 3") << "GrServC" << true << "+ 0"
                               << "-4.2 dB";
    QTest::newRow("channel 4") << "GrServD" << true << "+ 0"
                               << "-4.2dB";
}

void tst_blocklayouts::channelWindows_areOneDesignWithTheListedDifferences()
{
    QFETCH(QString, cls);
    QFETCH(bool, mixerRowsSwapped);
    QFETCH(QString, adjustmentItem0);
    QFETCH(QString, gainItem3);

    // The temporary window lives until the end of the full expression, so channelDesign reads a
    // live window before it is destroyed.
    QStringList expected = channelDesign(makeWindow("GrServA").get());
    // The total is 4 + 3 + 22 + 22 = 51 entries, and any extra or missing widget in channel 1
    // fails here before the comparison.
    QCOMPARE(expected.size(), 4 + 3 + 22 + 22); // group boxes, check boxes, combo boxes, their labels
    const int gain = indexOfEntry(expected, "QComboBox MIXn_GC_reg");
    const int current = indexOfEntry(expected, "QComboBox MIXn_CC_reg");
    // The expected layout is: gain label at gain - 1, gain combo, current label, then current
    // combo at gain + 2.
    QCOMPARE(current, gain + 2); // label, combo; label, combo
    if (mixerRowsSwapped) {
        // Starting from [gainLabel, gainCombo, curLabel, curCombo] at gain - 1, the first move
        // gives [gainCombo, curLabel, curCombo, gainLabel]. The second move gives [curLabel,
        // curCombo, gainLabel, gainCombo], so the current row precedes the gain row.
        expected.move(gain - 1, current);
        expected.move(gain - 1, current);
    }
    // The prefix requires channel 1's first item to be exactly "+ 0". For rows whose
    // adjustmentItem0 is "+ 0", the replacement leaves the entry unchanged.
    const int adjustment = indexOfEntry(expected, "QComboBox LNAn_CCt_reg [+ 0|");
    QVERIFY(adjustment >= 0);
    expected[adjustment].replace("[+ 0|", "[" + adjustmentItem0 + "|");
    // The search is repeated because the swap above may have moved the gain combo to a different
    // index.
    const int gainRow = indexOfEntry(expected, "QComboBox MIXn_GC_reg");
    QVERIFY(expected[gainRow].endsWith("|-4.2 dB]"));
    expected[gainRow].replace("|-4.2 dB]", "|" + gainItem3 + "]");

    // The whole list is compared, so any difference beyond the swap and the two item texts makes
    // the test fail.
    QCOMPARE(channelDesign(makeWindow(cls).get()), expected);
}

void tst_blocklayouts::channelWindows_mapEachRegisterOfChannelOneInOrder()
{
    // Channel 1's fields lie in eight registers; channel n's lie at the same bits of the n-th
    // block of eight registers from 81 on, register for register in ascending order.
    static const QRegularExpression channelDigit("^(RF|LNA|MIX|IFA)[1-4]_");
    // The field is taken by value, so replace works on a copy and the caller's string stays
    // unchanged.
    auto key = [](QString field) { return field.replace(channelDigit, "\\1n_"); };
    // For an object name like "QZ_LNA1_FC_QZ7324v2_580_2", the position is 580 and the width is 2.
    // Position / 8 = 72 is the register, and position % 8 = 4 is the bit within it.
    auto position = [](const QWidget *w) { return w->objectName().section('_', -2, -2).toInt(); };
    auto width = [](const QWidget *w) { return w->objectName().section('_', -1).toInt(); };

    std::unique_ptr<QWidget> first = makeWindow("GrServA");
    QMap<QString, const QWidget *> channelOne;
    std::set<int> registersOne;
    for (const QWidget *w : fieldWidgets(first.get())) {
        // The map is keyed by the channel-neutral field, so a channel n field looks up its channel
        // 1 counterpart directly. Two channel 1 widgets with the same key would collapse into one
        // and show up in the size check below.
        channelOne[key(fieldOf(w->objectName()))] = w;
        registersOne.insert(position(w) / 8);
    }
    QCOMPARE(channelOne.size(), 25);
    QCOMPARE(registersOne, std::set<int>({70, 72, 75, 76, 77, 78, 79, 80}));
    // std::set iterates in ascending order, so ordered is sorted and a register's rank is its
    // index there: 70 has rank 0 and 80 has rank 7.
    const std::vector<int> ordered(registersOne.begin(), registersOne.end());

    for (int ch = 2; ch <= 4; ++ch) {
        std::unique_ptr<QWidget> window = makeWindow(blockClasses()[2 + ch]);
        const QList<QWidget *> fields = fieldWidgets(window.get());
        QCOMPARE(fields.size(), 25);
        for (const QWidget *w : fields) {
            const QString field = fieldOf(w->objectName());
            // Every field in channel ch's window must carry ch as its channel digit, so a field
            // copied from another channel fails with its name.
            QVERIFY2(field.contains(QRegularExpression(QStringLiteral("^(RF|LNA|MIX|IFA)%1_").arg(ch))),
                     qPrintable(field));
            // value returns a null pointer for a missing key, so a field with no channel 1
            // counterpart fails here instead of being dereferenced.
            const QWidget *one = channelOne.value(key(field));
            QVERIFY2(one, qPrintable(field));
            const int rank =
                int(std::find(ordered.begin(), ordered.end(), position(one) / 8) - ordered.begin());
            // For example, with ch = 3 and a channel 1 field at 580 (register 72, rank 1, bit 4),
            // the expected position is 8 * (81 + 8 + 1) + 4 = 724.
            QCOMPARE(position(w), 8 * (81 + 8 * (ch - 2) + rank) + position(one) % 8);
            QCOMPARE(width(w), width(one));
        }
    }
}

void tst_blocklayouts::smallForms_stretchSpacerLineAndTabs()
{
    std::unique_ptr<QWidget> lpf = makeWindow("GrServiceLPF");
    auto *lpfMain = qobject_cast<QBoxLayout *>(lpf->layout());
    // The main layout has seven items, and only the last one (index 6, which the layout data lists
    // as groupBox_2) takes extra height.
    QCOMPARE(lpfMain->count(), 7);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(lpfMain->stretch(i), i == 6 ? 1 : 0);

    std::unique_ptr<QWidget> enable = makeWindow("GrEnable");
    QLayout *common = enable->findChild<QGroupBox *>("groupBox_2")->layout();
    QCOMPARE(common->count(), 10);
    // spacerItem returns null when item 8 is not a spacer, so the QVERIFY below catches a widget
    // or layout at that place.
    QSpacerItem *spacer = common->itemAt(8)->spacerItem();
    QVERIFY(spacer);
    // A Minimum horizontal policy with an Expanding vertical one means the spacer takes spare
    // height in the Common box, not width.
    QCOMPARE(spacer->sizeHint(), QSize(20, 40));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(qobject_cast<QHBoxLayout *>(enable->layout())->count(), 2);

    std::unique_ptr<QWidget> eco = makeWindow("grLostW");
    auto *line = eco->findChild<QFrame *>("line");
    QVERIFY(line);
    QCOMPARE(line->frameShape(), QFrame::VLine);
    QCOMPARE(line->frameShadow(), QFrame::Sunken);
    // The line must be the middle of three items in its box layout, so it stands between two
    // columns.
    QBoxLayout *columns = boxOf(eco.get(), line);
    QCOMPARE(columns->count(), 3);
    QCOMPARE(columns->itemAt(1)->widget(), line);

    std::unique_ptr<QWidget> test = makeWindow("GrTest");
    auto *tabs = test->findChild<QTabWidget *>("tabWidget");
    QCOMPARE(tabs->count(), 2);
    // The first page must be current when the window is built, which also decides which page's
    // widgets are visible when the window is shown.
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("tab"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("Settings"));
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("tab_2"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Reserve"));
}

void tst_blocklayouts::synthesizerForm_spacingMarginsStretchAndCaptionWidths()
{
    std::unique_ptr<QWidget> window = makeWindow("GrThynA");
    auto *columns = qobject_cast<QHBoxLayout *>(window->layout());
    QVERIFY(columns);
    // The three columns in left-to-right order are the A synthesizer box, the common box, then the
    // B synthesizer box.
    QCOMPARE(itemNames(columns), QStringList({"groupBox_23", "groupBox_5", "groupBox_4"}));

    // What a group box's layout has when the form leaves it to the (style-sheet) style.
    QWidget styled;
    // The probe group box gets a vertical layout with no margins or spacing of its own, under a
    // widget with the same style sheet. Its values are therefore what a group box layout gets when
    // the form leaves them unset. The probe is owned by styled and destroyed with it.
    styled.setStyleSheet(window->styleSheet());
    auto *probe = new QGroupBox(&styled);
    auto *defaults = new QVBoxLayout(probe);
    const QStringList channelBoxes = {"groupBox_25", "groupBox_26", "groupBox_27", "groupBox_28"};
    for (QGroupBox *b : window->findChildren<QGroupBox *>()) {
        const QString name = b->objectName();
        const QMargins margins = b->layout()->contentsMargins();
        // Only groupBox_5 must keep the style's margins and spacing, so the form may set neither
        // for it.
        if (name == "groupBox_5") {
            QCOMPARE(margins, defaults->contentsMargins());
            QCOMPARE(b->layout()->spacing(), defaults->spacing());
        } else if (name == "groupBox_23" || name == "groupBox_4") {
            // The two synthesizer boxes are checked for margins and stretch, but not for spacing.
            QCOMPARE(margins, QMargins(4, 4, 4, 4));
            auto *sub = qobject_cast<QHBoxLayout *>(b->layout());
            QVERIFY(sub);
            QCOMPARE(sub->count(), 2);
            QCOMPARE(sub->stretch(0), 1);
            QCOMPARE(sub->stretch(1), 1);
            auto *left = qobject_cast<QVBoxLayout *>(sub->itemAt(0)->layout());
            auto *right = qobject_cast<QVBoxLayout *>(sub->itemAt(1)->layout());
            QVERIFY(left && right);
            // The left column shares spare height 4:9 between its first two items. The right
            // column shares it 4:7 and its third item takes none.
            QCOMPARE(QList<int>({left->stretch(0), left->stretch(1)}), QList<int>({4, 9}));
            QCOMPARE(QList<int>({right->stretch(0), right->stretch(1), right->stretch(2)}),
                     QList<int>({4, 7, 0}));
        } else {
            // Every other group box keeps 12 pixels of top margin and 4 on the other sides. Its
            // spacing is the style's in the four channel boxes and 4 pixels elsewhere.
            QCOMPARE(margins, QMargins(4, 12, 4, 4));
            QVERIFY(qobject_cast<QVBoxLayout *>(b->layout()));
            QCOMPARE(b->layout()->spacing(), channelBoxes.contains(name) ? defaults->spacing() : 4);
        }
    }

    for (const char *name : {"R1_A_regLabelG", "C1_A_regLabelG", "C2_A_regLabelG", "R1_B_regLabelG",
                             "C1_B_regLabelG", "C2_B_regLabelG"}) {
        auto *caption = window->findChild<QLabel *>(name);
        QVERIFY2(caption, name);
        // Setting the minimum equal to the maximum fixes each caption at 40 pixels wide whatever
        // its text.
        QCOMPARE(caption->minimumWidth(), 40);
        QCOMPARE(caption->maximumWidth(), 40);
    }
    const QLabel *subbandA = window->findChild<QLabel *>("VCO_SB_ALabelG");
    const QLabel *subbandB = window->findChild<QLabel *>("VCO_SB_BLabelG");
    // captionOf must pair the A subband widget with the VCO_SB_ALabelG caption, which ties the
    // caption to its widget by text.
    QCOMPARE(captionOf(window.get(), window->findChild<QWidget *>("QZ_VCO_SB_A_QZ7324v2_888_3")),
             subbandA->text());
    QCOMPARE(subbandA->minimumWidth(), 100);
    QCOMPARE(subbandA->maximumWidth(), 100);
    QCOMPARE(subbandB->minimumWidth(), 100);
    // The B caption is only bounded below, so unlike the A caption it may grow wider than 100.
    QCOMPARE(subbandB->maximumWidth(), QWIDGETSIZE_MAX);

    int index = -1;
    // The index output is not read afterwards; only the box layout that boxOf returns is checked.
    QBoxLayout *c2a =
        boxOf(window.get(), window->findChild<QWidget *>("Extension_C2_A_reg_QZ7324v2"), &index);
    // In the C2 A row, spare width goes 2:1 to the second and third items. The same row for B has
    // no stretch at all.
    QCOMPARE(QList<int>({c2a->stretch(0), c2a->stretch(1), c2a->stretch(2)}), QList<int>({0, 2, 1}));
    QBoxLayout *c2b =
        boxOf(window.get(), window->findChild<QWidget *>("Extension_C2_B_reg_QZ7324v2"), &index);
    QCOMPARE(QList<int>({c2b->stretch(0), c2b->stretch(1), c2b->stretch(2)}), QList<int>({0, 0, 0}));

    // Qt::AlignLeading has the same value as Qt::AlignLeft, and AlignTrailing the same as
    // AlignRight, so these compare as plain left or right with vertical centring.
    const Qt::Alignment leftCentre = Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter;
    QCOMPARE(window->findChild<QLabel *>("SAS_ICI_ALabelG")->alignment(), leftCentre);
    QCOMPARE(window->findChild<QLabel *>("SAS_ICI_BLabelG")->alignment(), leftCentre);
    for (const char *name : {"QF_I1_CCLabelG", "QF_Q2_CCLabelG", "QF_I3_CCLabelG", "QF_Q4_CCLabelG"})
        QCOMPARE(window->findChild<QLabel *>(name)->alignment(), Qt::AlignCenter);
    QCOMPARE(window->findChild<QLabel *>("LOTest_ITLabelG")->alignment(),
             Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    // The LO test row: check box, caption, source.
    QCOMPARE(itemNames(boxOf(window.get(), window->findChild<QWidget *>("QZ_LOTest_IT_QZ7324v2_986_1"))),
             QStringList({"QZ_LOTest_EN_QZ7324v2_987_1", "LOTest_ITLabelG", "QZ_LOTest_IT_QZ7324v2_986_1"}));
}

// QTEST_MAIN creates the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_blocklayouts)
#include "tst_blocklayouts.moc"
