// The capture window's form is a contract: the window's slots reach its widgets by object
// name, and its controls read the ranges and defaults set here. One table holds every widget.
#include "mainform.h"
#include "ui_mainwindow.h"

#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest>

#include <memory>

namespace {

using Props = QVariantMap;

// One form built the way the capture window builds it, through setUpMainForm rather than setupUi
// alone, so the checks include whatever setUpMainForm adds.
struct Form
{
    // Declared before ui, so the window exists when the constructor passes its address to
    // setUpMainForm.
    QMainWindow window;
    Ui_MainWindow ui;
    Form() { setUpMainForm(ui, &window); }
};

QStringList itemsOf(const QComboBox *box)
{
    // A combo box's entries are not a property, so the table's "items" key is checked against this
    // list of texts.
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// One entry of a layout as the table below spells it: a widget or a nested layout by its
// object name, a spacer by its size and policies, a grid cell followed by @row,column.
QString describe(QLayout *layout, int index)
{
    QLayoutItem *item = layout->itemAt(index);
    QString text;
    if (item->widget())
        text = item->widget()->objectName();
    else if (item->layout())
        text = item->layout()->objectName();
    else if (QSpacerItem *spacer = item->spacerItem()) {
        // Policies print by their enum keys, so a spacer reads like "spacer 40x20
        // Expanding/Minimum".
        const QMetaEnum policy = QMetaEnum::fromType<QSizePolicy::Policy>();
        text = QStringLiteral("spacer %1x%2 %3/%4")
                   .arg(spacer->sizeHint().width())
                   .arg(spacer->sizeHint().height())
                   .arg(QLatin1String(policy.valueToKey(spacer->sizePolicy().horizontalPolicy())))
                   .arg(QLatin1String(policy.valueToKey(spacer->sizePolicy().verticalPolicy())));
    }
    // Only grid entries get a cell; box layouts are checked by order alone.
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        int row, column, rowSpan, columnSpan;
        // The position is looked up by item index, which follows insertion order, not row and
        // column order.
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        text += QStringLiteral("@%1,%2").arg(row).arg(column);
        // A one-cell entry stays "@0,2"; only a larger span adds text such as " spans 1x2".
        if (rowSpan != 1 || columnSpan != 1)
            text += QStringLiteral(" spans %1x%2").arg(rowSpan).arg(columnSpan);
    }
    return text;
}

// A window with the slots that the capture window finds by name, recording each call.
class ProbeWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Each slot appends one short tag here instead of acting.
    QStringList calls;

private slots:
    // Each slot follows the on_<object>_<signal> pattern that Qt's connect-by-name matches to a
    // widget's signal.
    void on_buttonOpenDevice_clicked() { calls << "open"; }
    void on_buttonCloseDevice_clicked() { calls << "close"; }
    void on_buttonReadID_clicked() { calls << "read id"; }
    void on_buttonStartStream_clicked() { calls << "start"; }
    void on_buttonStopStream_clicked() { calls << "stop"; }
    void on_buttonFileDump_clicked() { calls << "dump"; }
    void on_buttonSetFileName_clicked() { calls << "file name"; }
    void on_buttonShowSpectrum_clicked() { calls << "spectrum"; }
    void on_comboBoxADC_currentIndexChanged(int index) { calls << QStringLiteral("adc %1").arg(index); }
    void on_comboBoxFormat_currentIndexChanged(int index) { calls << QStringLiteral("format %1").arg(index); }
    void on_checkChannel1_clicked() { calls << "ch1"; }
    void on_checkChannel2_clicked() { calls << "ch2"; }
    void on_checkChannel3_clicked() { calls << "ch3"; }
    void on_checkChannel4_clicked() { calls << "ch4"; }
    void on_buttonFileStream_clicked() { calls << "tcp"; }
};

// Filled only while setUpMainForm runs, then compared against an empty list.
QStringList warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Debug and info lines are dropped, while warnings and anything worse are kept, such as a slot
    // name that matches no widget.
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << text;
}

} // namespace

class tst_sigcapform : public QObject
{
    Q_OBJECT
private slots:
    // One form, built once, serves every test that only reads it; tests that show, resize or
    // connect a window build their own.
    void initTestCase() { built = std::make_unique<Form>(); }
    void window_hasFixedSizeTitleAndNoBars();
    void setupUi_namesOnlyAnUnnamedWindow();
    void setUp_hidesAdcBoxAndDropsMinMaxButtons();
    void widgets_matchTheFormTable_data();
    void widgets_matchTheFormTable();
    void layouts_holdTheirEntriesInOrder_data();
    void layouts_holdTheirEntriesInOrder();
    void channelBoxes_boldInTheGraphColoursGreyWhenDisabled_data();
    void channelBoxes_boldInTheGraphColoursGreyWhenDisabled();
    void slotsByName_eachFindsItsWidgetAndSetUpCallsNone();

private:
    std::unique_ptr<Form> built;
};

void tst_sigcapform::window_hasFixedSizeTitleAndNoBars()
{
    // A form of its own, since showing and resizing it would change what the shared one reports.
    Form f;
    QCOMPARE(f.window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(f.window.windowTitle(), QStringLiteral("sigcap demo"));
    QCOMPARE(f.window.size(), QSize(860, 450));
    QCOMPARE(f.window.minimumSize(), QSize(860, 450));
    QCOMPARE(f.window.maximumSize(), QSize(860, 450));
    QCOMPARE(f.window.sizePolicy(), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
    QVERIFY(!f.window.isAnimated());
    QCOMPARE(f.window.centralWidget(), f.ui.centralWidget);
    QCOMPARE(f.ui.centralWidget->minimumSize(), QSize(860, 450));
    QCOMPARE(f.ui.centralWidget->maximumSize(), QSize(860, 450));
    QVERIFY(!f.window.findChild<QMenuBar *>());
    QVERIFY(!f.window.findChild<QToolBar *>());
    QVERIFY(!f.window.findChild<QStatusBar *>());

    // Shown, the window keeps its size whatever it is asked.
    f.window.show();
    // Waiting for exposure makes the resize go through a real window, not only through the
    // widget's stored geometry.
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.window.resize(1000, 700);
    QCOMPARE(f.window.size(), QSize(860, 450));
    QCOMPARE(f.ui.centralWidget->size(), QSize(860, 450));
}

void tst_sigcapform::setupUi_namesOnlyAnUnnamedWindow()
{
    QMainWindow named;
    named.setObjectName(QStringLiteral("capture"));
    Ui_MainWindow ui;
    // setupUi keeps the name of a window that already has one; the "MainWindow" checked above
    // comes only from an unnamed window.
    ui.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("capture"));
}

void tst_sigcapform::setUp_hidesAdcBoxAndDropsMinMaxButtons()
{
    Form &f = *built;
    // setUpMainForm hides the ADC choice but leaves its first entry selected.
    QVERIFY(f.ui.comboBoxADC->isHidden());
    QCOMPARE(f.ui.comboBoxADC->currentIndex(), 0);
    const Qt::WindowFlags flags = f.window.windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowTitleHint);

    // Every other widget stays as the form made it.
    for (QWidget *w : f.ui.centralWidget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w != f.ui.comboBoxADC)
            QVERIFY2(!w->isHidden(), qPrintable(w->objectName()));
}

void tst_sigcapform::widgets_matchTheFormTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<Props>("props");

    const QSizePolicy fixed(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QSizePolicy expanding(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QStringList tableNames;
    // Each row also records its name, so the last row can list them all.
    auto row = [&tableNames](const char *name, const char *className, const Props &props) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className) << props;
        tableNames << QString::fromLatin1(name);
    };
    // "items" are a combo box's texts; every other key is a property of the widget.
    row("listDebug", "QListWidget", {{"count", 0}, {"enabled", true}, {"sizePolicy", expanding}});

    row("buttonFileStream", "QPushButton",
        {{"text", "Stream data to TCP"}, {"minimumWidth", 110}, {"enabled", true}});
    row("label_2", "QLabel", {{"text", "Port"}});
    row("spinBoxPort", "QSpinBox",
        {{"minimum", 1025},
         {"maximum", 65535},
         {"value", 14000},
         {"minimumWidth", 70},
         {"sizePolicy", fixed}});
    row("checkFillCalc", "QCheckBox", {{"text", "Calculate ADC filling"}, {"checked", false}});
    row("comboBoxADC", "QComboBox",
        {{"items", QStringList{"2-bit ADC", "4-bit ADC", "8-bit ADC"}}, {"currentIndex", 0}});

    row("buttonFileDump", "QPushButton",
        {{"text", "Dump data to file"}, {"minimumWidth", 110}, {"enabled", true}});
    row("labelDumpSize", "QLabel", {{"text", "Max file size (Mbytes):"}});
    row("spinFileSize", "QSpinBox",
        {{"minimum", 0}, {"maximum", 500000000}, {"singleStep", 1}, {"value", 100}, {"minimumWidth", 100}});
    row("editDumpFileName", "QLineEdit", {{"text", "test.bin"}, {"readOnly", false}});
    row("buttonSetFileName", "QPushButton", {{"text", "..."}, {"maximumWidth", 30}});
    row("label", "QLabel", {{"text", "Format"}});
    row("comboBoxFormat", "QComboBox",
        {{"items", QStringList{"Single file, all channels", "Single file, one channel", "GNSS-SDR"}},
         {"currentIndex", 0},
         {"minimumWidth", 130},
         {"enabled", true}});

    row("buttonShowSpectrum", "QPushButton",
        {{"text", "Show spectrum"}, {"minimumWidth", 110}, {"maximumWidth", 110}});
    row("checkFFTCalc", "QCheckBox", {{"text", "Calculate spectrum"}, {"checked", false}});
    row("labelSampleRate", "QLabel", {{"text", "Disp. sample rate"}});
    row("spinSampleRate", "QDoubleSpinBox",
        {{"suffix", " MHz"},
         {"decimals", 3},
         {"minimum", 1.0},
         {"maximum", 200.0},
         {"singleStep", 0.001},
         {"value", 53.0},
         {"minimumWidth", 70}});
    row("labelFrameSkip", "QLabel", {{"text", "Frameskip"}});
    row("spinFrameSkip", "QSpinBox", {{"minimum", 0}, {"maximum", 20}, {"value", 5}});
    row("labelAverageFactor", "QLabel", {{"text", "Avg. "}});
    row("spinAverageFactor", "QSpinBox", {{"minimum", 1}, {"maximum", 100}, {"value", 10}});
    // The text is "CH" plus the name's last character: checkChannel3 gives "CH3".
    for (const char *channel : {"checkChannel1", "checkChannel2", "checkChannel3", "checkChannel4"})
        row(channel, "QCheckBox",
            {{"text", QStringLiteral("CH%1").arg(QLatin1String(channel).right(1))},
             {"checked", true},
             {"enabled", true},
             {"maximumWidth", 42}});

    // Of the device buttons, only Open starts enabled.
    row("buttonOpenDevice", "QPushButton", {{"text", "Open device"}, {"enabled", true}});
    row("buttonReadID", "QPushButton", {{"text", "Read ID"}, {"enabled", false}});
    row("buttonStartStream", "QPushButton", {{"text", "Start stream"}, {"enabled", false}});
    row("buttonCloseDevice", "QPushButton", {{"text", "Close device"}, {"enabled", false}});
    row("labelBW", "QLabel", {{"text", ""}});
    row("buttonStopStream", "QPushButton", {{"text", "Stop stream"}, {"enabled", false}});

    // Makes the table's completeness part of the test: no named widget of the form is left out.
    tableNames.sort();
    // An empty name and class mark this row; its only entry is the sorted list of every name
    // above.
    QTest::newRow("(every widget above)") << QString() << QString() << Props{{"names", tableNames}};
}

void tst_sigcapform::widgets_matchTheFormTable()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(Props, props);

    Form &f = *built;
    // The marker row: every named widget anywhere under the central widget must appear in the
    // table, and nothing else may.
    if (className.isEmpty()) {
        QStringList named;
        // Qt names its own inner widgets with a qt_ prefix, such as a spin box's line edit, and
        // those are not part of the form.
        for (const QWidget *w : f.ui.centralWidget->findChildren<QWidget *>())
            if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
                named << w->objectName();
        named.sort();
        QCOMPARE(named, props.value(QStringLiteral("names")).toStringList());
        return;
    }

    QWidget *w = f.ui.centralWidget->findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    // The class name must match exactly, so a subclass put in place of a widget fails here.
    QCOMPARE(QLatin1String(w->metaObject()->className()), className);
    for (auto it = props.cbegin(); it != props.cend(); ++it) {
        const QString key = it.key();
        if (key == QLatin1String("items")) {
            QCOMPARE(itemsOf(qobject_cast<QComboBox *>(w)), it.value().toStringList());
        } else if (key == QLatin1String("sizePolicy")) {
            // The two size policies are compared as whole values.
            QCOMPARE(w->sizePolicy(), it.value().value<QSizePolicy>());
        } else {
            // Any other key is read as a Qt property by name; an invalid result means the widget
            // has no such property, which points to a misspelled key in the table.
            const QVariant actual = w->property(key.toLatin1().constData());
            QVERIFY2(actual.isValid(), qPrintable(key));
            // QVariant equality, so the expected value must have a comparable type, such as
            // minimum 1.0 against the double spin box's double.
            QVERIFY2(actual == it.value(),
                     qPrintable(QStringLiteral("%1: %2, expected %3")
                                    .arg(key, actual.toString(), it.value().toString())));
        }
    }
}

void tst_sigcapform::layouts_holdTheirEntriesInOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("margin");
    QTest::addColumn<QStringList>("entries");

    auto row = [](const char *name, const char *className, int margin, const QStringList &entries) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className) << margin
                            << entries;
    };
    // Only the top layout has a margin, 11 on every side; the nested layouts have none.
    row("verticalLayout", "QVBoxLayout", 11,
        {"listDebug", "horizontalLayout_4", "horizontalLayout", "horizontalLayout_2",
         "spacer 0x0 Minimum/Minimum", "gridLayout"});
    row("horizontalLayout_4", "QHBoxLayout", 0,
        {"buttonFileStream", "label_2", "spinBoxPort", "spacer 40x20 Expanding/Minimum", "checkFillCalc",
         "comboBoxADC"});
    row("horizontalLayout", "QHBoxLayout", 0,
        {"buttonFileDump", "labelDumpSize", "spinFileSize", "spacer 5x20 Minimum/Minimum", "editDumpFileName",
         "buttonSetFileName", "label", "comboBoxFormat"});
    row("horizontalLayout_2", "QHBoxLayout", 0, {"buttonShowSpectrum", "checkFFTCalc", "horizontalLayout_3"});
    row("horizontalLayout_3", "QHBoxLayout", 0,
        {"labelSampleRate", "spinSampleRate", "labelFrameSkip", "spinFrameSkip", "labelAverageFactor",
         "spinAverageFactor", "checkChannel1", "checkChannel2", "checkChannel3", "checkChannel4"});
    // Grid entries are listed in insertion order, so the stream buttons in column 2 come before
    // Open and Close in column 0.
    row("gridLayout", "QGridLayout", 0,
        {"buttonStartStream@0,2", "buttonStopStream@1,2", "buttonOpenDevice@0,0", "buttonCloseDevice@1,0",
         "buttonReadID@0,1", "labelBW@1,1"});
}

void tst_sigcapform::layouts_holdTheirEntriesInOrder()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(int, margin);
    QFETCH(QStringList, entries);

    Form &f = *built;
    // Layouts are QObject children of the widget or layout that holds them, so a recursive search
    // finds the nested ones by name.
    auto *layout = f.ui.centralWidget->findChild<QLayout *>(name);
    QVERIFY2(layout, qPrintable(name));
    QCOMPARE(QLatin1String(layout->metaObject()->className()), className);
    // Every layout uses a spacing of 6.
    QCOMPARE(layout->spacing(), 6);
    QCOMPARE(layout->contentsMargins(), QMargins(margin, margin, margin, margin));
    QStringList shown;
    for (int i = 0; i < layout->count(); ++i)
        shown << describe(layout, i);
    QCOMPARE(shown, entries);
}

void tst_sigcapform::channelBoxes_boldInTheGraphColoursGreyWhenDisabled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("windowText");
    QTest::addColumn<bool>("textSet");

    // CH1 alone also sets the Text role: black, and grey when disabled.
    QTest::newRow("CH1 blue, its box text black") << "checkChannel1" << QColor(0, 0, 255) << true;
    QTest::newRow("CH2 dark red") << "checkChannel2" << QColor(170, 0, 0) << false;
    // An invalid colour marks a box that keeps the palette it inherits.
    QTest::newRow("CH3 the style's own") << "checkChannel3" << QColor() << false;
    QTest::newRow("CH4 green") << "checkChannel4" << QColor(0, 130, 0) << false;
}

void tst_sigcapform::channelBoxes_boldInTheGraphColoursGreyWhenDisabled()
{
    QFETCH(QString, name);
    QFETCH(QColor, windowText);
    QFETCH(bool, textSet);

    Form &f = *built;
    auto *box = f.ui.centralWidget->findChild<QCheckBox *>(name);
    QVERIFY(box);
    QVERIFY(box->font().bold());
    // Pins the exact weight, not just any weight that counts as bold.
    QCOMPARE(box->font().weight(), 75);

    if (!windowText.isValid()) {
        // Without a palette of its own, the box inherits its parent's, so there are no colours to
        // check.
        QVERIFY(!box->testAttribute(Qt::WA_SetPalette));
        return;
    }
    const QPalette palette = box->palette();
    // Every coloured box greys its disabled text to 120,120,120.
    const QColor grey(120, 120, 120);
    QCOMPARE(palette.color(QPalette::Active, QPalette::WindowText), windowText);
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::WindowText), windowText);
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::WindowText), grey);
    // The resolve mask has one bit per colour role, set only for the roles the palette assigned,
    // so the Text bit shows whether the box text colour was given.
    const bool textResolved = palette.resolve() & (1u << QPalette::Text);
    QCOMPARE(textResolved, textSet);
    if (textSet) {
        QCOMPARE(palette.color(QPalette::Active, QPalette::Text), QColor(Qt::black));
        QCOMPARE(palette.color(QPalette::Inactive, QPalette::Text), QColor(Qt::black));
        QCOMPARE(palette.color(QPalette::Disabled, QPalette::Text), grey);
    }
}

void tst_sigcapform::slotsByName_eachFindsItsWidgetAndSetUpCallsNone()
{
    ProbeWindow window;
    Ui_MainWindow ui;
    warnings.clear();
    // The handler is installed only around setUpMainForm and restored right after, so QtTest's own
    // messages are untouched afterwards.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    setUpMainForm(ui, &window);
    qInstallMessageHandler(previous);
    QCOMPARE(warnings, QStringList());
    // Setting up the form, including its first combo indexes, must call no slot.
    QCOMPARE(window.calls, QStringList());

    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        // Several device buttons start disabled, and a disabled button emits nothing when clicked,
        // so each one is enabled first.
        button->setEnabled(true);
        button->click();
    }
    for (QCheckBox *box : {ui.checkChannel1, ui.checkChannel2, ui.checkChannel3, ui.checkChannel4})
        box->click();
    // Both boxes start at 0, so moving them to 2 and 1 fires currentIndexChanged once each, giving
    // "format 2" and "adc 1".
    ui.comboBoxFormat->setCurrentIndex(2);
    ui.comboBoxADC->setCurrentIndex(1);

    QStringList calls = window.calls;
    // Sorting both lists checks that each slot ran exactly once, whatever order findChildren
    // returned the buttons in.
    calls.sort();
    QStringList expected{"open", "close", "read id", "start", "stop", "dump",     "file name", "spectrum",
                         "tcp",  "ch1",   "ch2",     "ch3",   "ch4",  "format 2", "adc 1"};
    expected.sort();
    QCOMPARE(calls, expected);
}

// A full application object, since the form's widgets need one.
QTEST_MAIN(tst_sigcapform)
#include "tst_sigcapform.moc"
