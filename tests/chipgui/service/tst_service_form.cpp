// The service form is a contract: the main window binds its Setting_ widgets by name into the
// settings table that the worker reads, and relies on what the window hides and keeps. These
// tests pin the settings (kind, items, range, default, shown), the pages, sizes and texts.
#include "englishtranslation.h"
#include "service_block.h"
#include "ui_service_block.h"

#include <QtTest>

namespace {

// Builds a fresh service_block for each test and checks, through the generated ui members and
// findChild lookups by object name, what the constructor leaves behind: the eighteen Setting_
// widgets with their widget class, starting value and visibility, spin box ranges, combo box
// items, hidden widgets and the one remaining tab page. No state carries from one test to the
// next. Visibility is read with isVisibleTo on a window that is never shown, so it reflects
// explicit hides and hidden ancestors without a show call. Translation tests create an
// EnglishTranslation before calling change_translation, then read each text back according to the
// kind of object.
const QStringList modeItems = {QStringLiteral("По одному регистру"), QStringLiteral("С автоинкрементом")};

// Reads every item by index, so the comparison covers the count and the order, not just the
// current item.
QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The value the binding pass stores for a Setting_ widget.
int settingValue(const QWidget *widget)
{
    // Each widget kind gives one integer: a combo box its index, a check box 1 or 0, a spin box
    // its value. For example, Setting_PauseTimer yields 200 right after construction.
    if (auto box = qobject_cast<const QComboBox *>(widget))
        return box->currentIndex();
    if (auto box = qobject_cast<const QCheckBox *>(widget))
        return box->isChecked() ? 1 : 0;
    if (auto box = qobject_cast<const QSpinBox *>(widget))
        return box->value();
    // Other widget kinds yield -1, which no row in the table expects, so a widget of the wrong
    // class also fails the value check.
    return -1;
}

} // namespace

// Each slot builds its own window; each _data slot feeds one row per setting or widget to the test
// of the same name.
class tst_service_form : public QObject
{
    Q_OBJECT
private slots:
    void settings_areExactlyTheEighteenKeys();
    void settings_kindDefaultAndVisibility_data();
    void settings_kindDefaultAndVisibility();
    void spinBoxes_stopAtTheirMaximum_data();
    void spinBoxes_stopAtTheirMaximum();
    void comboBoxes_holdTheirItemsInOrder();
    void constructor_hidesExactlyTheFourteenWidgets();
    void constructor_keepsOnlyTheSettingsPage();
    void window_sizesPolicyAndStyle();
    void layout_fixedSizesAndStretch();
    void englishTranslation_givesThePartsTexts_data();
    void englishTranslation_givesThePartsTexts();
    void retranslation_keepsChoicesAndRemovedPages();
    void changeSettingReadStyle_signalsTheBinding();
};

void tst_service_form::settings_areExactlyTheEighteenKeys()
{
    service_block window;
    QStringList keys;
    // findChildren searches recursively, so Setting_ widgets on removed tab pages are still found.
    // mid(8) drops the eight characters of "Setting_" and keeps the key.
    for (const QWidget *w : window.findChildren<QWidget *>(QRegularExpression("^Setting_")))
        keys << w->objectName().mid(8);
    // Sorting both lists makes the check independent of child order, while a missing, extra or
    // duplicated key still breaks the equality.
    keys.sort();
    QStringList expected = {"ReadStyle",     "RepeatRead",         "AutoPause",       "WriteStyle",
                            "ChangesOnlyIC", "InteractiveRefresh", "ReadWriteRAM",    "ReadWriteFLASH",
                            "PauseTimer",    "MergeFile",          "ChangesOnlyFile", "HexComment",
                            "ConfigCheck",   "StatusBits",         "ServiceBits",     "FileInversion",
                            "MapCounter",    "RegisterNumber"};
    expected.sort();
    QCOMPARE(keys, expected);
}

void tst_service_form::settings_kindDefaultAndVisibility_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("shown");

    // ReadStyle is the only combo box that starts at a non-zero index.
    // changeSettingReadStyle_signalsTheBinding relies on this to see a real change to 0.
    QTest::newRow("ReadStyle") << "ReadStyle"
                               << "QComboBox" << 1 << true;
    QTest::newRow("RepeatRead") << "RepeatRead"
                                << "QCheckBox" << 0 << true;
    QTest::newRow("AutoPause") << "AutoPause"
                               << "QSpinBox" << 0 << true;
    QTest::newRow("WriteStyle") << "WriteStyle"
                                << "QComboBox" << 0 << true;
    QTest::newRow("ChangesOnlyIC") << "ChangesOnlyIC"
                                   << "QCheckBox" << 1 << true;
    QTest::newRow("InteractiveRefresh") << "InteractiveRefresh"
                                        << "QCheckBox" << 1 << true;
    // Rows with shown false are widgets the constructor hides; they still exist and still hold a
    // starting value, which is pinned here as well.
    QTest::newRow("ReadWriteRAM") << "ReadWriteRAM"
                                  << "QCheckBox" << 0 << false;
    QTest::newRow("ReadWriteFLASH") << "ReadWriteFLASH"
                                    << "QCheckBox" << 0 << false;
    QTest::newRow("PauseTimer") << "PauseTimer"
                                << "QSpinBox" << 200 << true;
    QTest::newRow("MergeFile") << "MergeFile"
                               << "QCheckBox" << 0 << false;
    QTest::newRow("ChangesOnlyFile") << "ChangesOnlyFile"
                                     << "QCheckBox" << 0 << false;
    QTest::newRow("HexComment") << "HexComment"
                                << "QCheckBox" << 0 << false;
    QTest::newRow("ConfigCheck") << "ConfigCheck"
                                 << "QCheckBox" << 0 << false;
    QTest::newRow("StatusBits") << "StatusBits"
                                << "QCheckBox" << 1 << false;
    QTest::newRow("ServiceBits") << "ServiceBits"
                                 << "QCheckBox" << 1 << false;
    QTest::newRow("FileInversion") << "FileInversion"
                                   << "QCheckBox" << 0 << false;
    QTest::newRow("MapCounter") << "MapCounter"
                                << "QComboBox" << 0 << false;
    QTest::newRow("RegisterNumber") << "RegisterNumber"
                                    << "QSpinBox" << 0 << false;
}

void tst_service_form::settings_kindDefaultAndVisibility()
{
    QFETCH(QString, key);
    QFETCH(QString, kind);
    QFETCH(int, value);
    QFETCH(bool, shown);
    service_block window;
    const QWidget *widget = window.findChild<QWidget *>("Setting_" + key);
    QVERIFY(widget);
    // className must match exactly, so a subclass of the expected widget fails its row.
    QCOMPARE(QString(widget->metaObject()->className()), kind);
    QCOMPARE(settingValue(widget), value);
    // False here means the widget, or one of its ancestors below the window, was hidden.
    QCOMPARE(widget->isVisibleTo(&window), shown);
    // Every setting, shown or not, must lie inside the GrExpertService group.
    QVERIFY(window.ui->GrExpertService->isAncestorOf(widget));
}

void tst_service_form::spinBoxes_stopAtTheirMaximum_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("maximum");
    QTest::newRow("AutoPause") << "Setting_AutoPause" << 99;
    QTest::newRow("PauseTimer") << "Setting_PauseTimer" << 999999;
    QTest::newRow("RegisterNumber") << "Setting_RegisterNumber" << 127;
    // McPause is not a Setting_ widget, but it gets the same range check.
    QTest::newRow("McPause") << "McPause" << 10000;
}

void tst_service_form::spinBoxes_stopAtTheirMaximum()
{
    QFETCH(QString, name);
    QFETCH(int, maximum);
    service_block window;
    auto box = window.findChild<QSpinBox *>(name);
    QVERIFY(box);
    QCOMPARE(box->minimum(), 0);
    // The maximum must stick and one past it must clamp back. For RegisterNumber, setValue(128)
    // leaves 127.
    box->setValue(maximum);
    QCOMPARE(box->value(), maximum);
    box->setValue(maximum + 1);
    QCOMPARE(box->value(), maximum);
}

void tst_service_form::comboBoxes_holdTheirItemsInOrder()
{
    service_block window;
    QCOMPARE(itemsOf(window.ui->Setting_ReadStyle), modeItems);
    QCOMPARE(itemsOf(window.ui->Setting_WriteStyle), modeItems);
    QCOMPARE(window.ui->Setting_ReadStyle->currentText(), QStringLiteral("С автоинкрементом"));
    QCOMPARE(window.ui->Setting_WriteStyle->currentText(), QStringLiteral("По одному регистру"));
    // MapCounter offers the sixteen items "0" through "15", so its index and its text are the same
    // number.
    QCOMPARE(window.ui->Setting_MapCounter->count(), 16);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(window.ui->Setting_MapCounter->itemText(i), QString::number(i));
}

void tst_service_form::constructor_hidesExactlyTheFourteenWidgets()
{
    service_block window;
    // isHidden is true only for a widget hidden explicitly, not for one that merely sits in a
    // hidden parent, so each of these names must be hidden itself.
    const QStringList hidden = {"label_4",
                                "Setting_RegisterNumber",
                                "Setting_MapCounter",
                                "Setting_MergeFile",
                                "Setting_ChangesOnlyFile",
                                "Setting_HexComment",
                                "Setting_ConfigCheck",
                                "Setting_StatusBits",
                                "Setting_ServiceBits",
                                "cbx_turnON",
                                "groupBox_2",
                                "Setting_ReadWriteRAM",
                                "Setting_FileInversion",
                                "Setting_ReadWriteFLASH"};
    for (const QString &name : hidden) {
        const QWidget *w = window.findChild<QWidget *>(name);
        // The name goes into the failure message, so a failure points at the widget that is
        // missing or not hidden.
        QVERIFY2(w && w->isHidden(), qPrintable(name));
    }
    // What the user reaches: the settings tab with its visible settings and the logo.
    const QStringList reachable = {"tabWidget_2",
                                   "tab_5",
                                   "groupLogo",
                                   "GrExpertService",
                                   "text_read",
                                   "Setting_ReadStyle",
                                   "Setting_RepeatRead",
                                   "Setting_AutoPause",
                                   "line_2",
                                   "text_write",
                                   "Setting_WriteStyle",
                                   "Setting_ChangesOnlyIC",
                                   "Setting_InteractiveRefresh",
                                   "text_pause",
                                   "Setting_PauseTimer"};
    for (const QString &name : reachable) {
        const QWidget *w = window.findChild<QWidget *>(name);
        QVERIFY2(w && w->isVisibleTo(&window), qPrintable(name));
    }
    // These widgets sit on removed tab pages: they exist, but count as not visible to the window.
    const QStringList unreachable = {
        "SaveButton",    "ReadMacroses", "Clear_log", "btn_send_direct_message", "txt_command_messenger",
        "RegTextWindow", "LoadButton"};
    for (const QString &name : unreachable) {
        const QWidget *w = window.findChild<QWidget *>(name);
        QVERIFY2(w && !w->isVisibleTo(&window), qPrintable(name));
    }
}

void tst_service_form::constructor_keepsOnlyTheSettingsPage()
{
    service_block window;
    QTabWidget *tabs = window.ui->tabWidget_2;
    // The other two pages are taken out of the tab widget, leaving tab_5 as the single and current
    // page.
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->widget(0), window.ui->tab_5);
    // The tab reads "Settings" even though no translation is loaded.
    QCOMPARE(tabs->tabText(0), QStringLiteral("Settings"));
    QCOMPARE(tabs->currentIndex(), 0);
    // The other pages are neither deleted nor reachable.
    for (QWidget *page : {window.ui->tab_6, window.ui->tab_4}) {
        // A page taken off the tab bar keeps its place under the tab widget, so ancestry holds
        // while indexOf reports -1.
        QVERIFY(tabs->isAncestorOf(page));
        QCOMPARE(tabs->indexOf(page), -1);
        QVERIFY(!page->isVisibleTo(&window));
    }
}

void tst_service_form::window_sizesPolicyAndStyle()
{
    service_block window;
    QCOMPARE(window.objectName(), QStringLiteral("service_block"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Настройки ПО"));
    QVERIFY(window.isWindow());
    QCOMPARE(window.minimumSize(), QSize(380, 400));
    QCOMPARE(window.maximumSize(), QSize(800, 524287));
    // The window starts at its minimum size.
    QCOMPARE(window.size(), QSize(380, 400));
    QCOMPARE(window.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(window.sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    QVERIFY(window.styleSheet().contains("QWidget#service_block"));
    QVERIFY(window.styleSheet().contains("url(:/bg2-min.png)"));
    QVERIFY(window.ui->groupLogo->styleSheet().contains("url(:/logo.png) 0 0 0 0 stretch stretch"));
    // Loading both images confirms that the resources named in the style sheets are built into the
    // test.
    QVERIFY(!QPixmap(":/logo.png").isNull());
    QVERIFY(!QPixmap(":/bg2-min.png").isNull());
    // resize clamps to the limits. A width of 1000 falls to the 800 maximum and a height of 300
    // rises to the 400 minimum, giving 800 by 400. Then 100 by 2000 gives 380 by 2000, because
    // only the width is out of range.
    window.resize(1000, 300);
    QCOMPARE(window.size(), QSize(800, 400));
    window.resize(100, 2000);
    QCOMPARE(window.size(), QSize(380, 2000));
}

void tst_service_form::layout_fixedSizesAndStretch()
{
    service_block window;
    const Ui_service_block &ui = *window.ui;
    // Equal minimum and maximum pin these sizes: the logo band stays 100 high and the send button
    // 75 wide.
    QCOMPARE(ui.groupLogo->minimumHeight(), 100);
    QCOMPARE(ui.groupLogo->maximumHeight(), 100);
    QVERIFY(!ui.groupLogo->autoFillBackground());
    QCOMPARE(ui.btn_send_direct_message->minimumWidth(), 75);
    QCOMPARE(ui.btn_send_direct_message->maximumWidth(), 75);
    QCOMPARE(ui.label_5->maximumWidth(), 75);
    QCOMPARE(ui.label_5->alignment(), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(ui.Setting_MapCounter->minimumWidth(), 40);
    QCOMPARE(ui.Setting_MapCounter->maximumWidth(), 40);
    QCOMPARE(ui.Setting_ChangesOnlyIC->minimumWidth(), 140);
    QCOMPARE(ui.Setting_MergeFile->minimumWidth(), 140);
    QCOMPARE(ui.text_pause->minimumWidth(), 140);
    // Stretch 1 on GrExpertService gives the settings group the spare height in its layout.
    QCOMPARE(ui.verticalLayout_9->stretch(ui.verticalLayout_9->indexOf(ui.GrExpertService)), 1);
    QCOMPARE(ui.verticalLayout->spacing(), 4);
    QCOMPARE(ui.verticalLayout->contentsMargins(), QMargins(4, 4, 4, 4));
    QVERIFY(ui.line_output_direct_message->isReadOnly());
    QVERIFY(!ui.line_input_direct_message->isReadOnly());
    QCOMPARE(ui.line_input_direct_message->placeholderText(), QStringLiteral("0x00 0x00 0x00 0x00..."));
    QVERIFY(ui.cbx_turnON->isChecked());
    QVERIFY(ui.RegWindowActive->isChecked());
    QCOMPARE(ui.line_2->frameShape(), QFrame::HLine);
    QCOMPARE(ui.line_2->frameShadow(), QFrame::Sunken);
}

void tst_service_form::englishTranslation_givesThePartsTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("title") << "service_block"
                           << "Additional settings";
    QTest::newRow("read label") << "text_read"
                                << "Reading mode";
    QTest::newRow("write label") << "text_write"
                                 << "Writting mode";
    QTest::newRow("pause label") << "text_pause"
                                 << "Read/write pause (msec)";
    QTest::newRow("configs label") << "label_4"
                                   << "Configs:";
    QTest::newRow("loop read") << "Setting_RepeatRead"
                               << "Loop read (sec)";
    QTest::newRow("changes only") << "Setting_ChangesOnlyIC"
                                  << "Changes only";
    QTest::newRow("refresh") << "Setting_InteractiveRefresh"
                             << "Interactive refresh";
    QTest::newRow("RAM") << "Setting_ReadWriteRAM"
                         << "Read/Write built-in RAM";
    QTest::newRow("FLASH") << "Setting_ReadWriteFLASH"
                           << "Read/Write FLASH";
    QTest::newRow("append file") << "Setting_MergeFile"
                                 << "Append file";
    QTest::newRow("file changes only") << "Setting_ChangesOnlyFile"
                                       << "Changes only";
    QTest::newRow("comment file") << "Setting_HexComment"
                                  << "Comment file";
    QTest::newRow("config version") << "Setting_ConfigCheck"
                                    << "Check config version";
    QTest::newRow("status registers") << "Setting_StatusBits"
                                      << "Save status registers";
    QTest::newRow("service registers") << "Setting_ServiceBits"
                                       << "Save status registers";
    QTest::newRow("byte order") << "Setting_FileInversion"
                                << "LE - .hex representation";
    QTest::newRow("manage") << "groupBox_2"
                            << "Manage";
    QTest::newRow("pause button") << "PauseButton"
                                  << "Pause. mc";
    QTest::newRow("active") << "RegWindowActive"
                            << "Active";
    QTest::newRow("append save") << "AppendSave"
                                 << "Append to file";
    QTest::newRow("append load") << "AppendLoad"
                                 << "Append to text";
    QTest::newRow("load") << "LoadButton"
                          << "Load";
    QTest::newRow("script") << "LoadScriptButton"
                            << "FILE-IC";
    QTest::newRow("send") << "btn_send_direct_message"
                          << "Send";
    QTest::newRow("answer") << "label_5"
                            << "Answer";
    QTest::newRow("macros") << "ReadMacroses"
                            << "Read macros file";
    QTest::newRow("clear") << "Clear_log"
                           << "Clear log";
    QTest::newRow("turn on") << "cbx_turnON"
                             << "Turn ON";
    QTest::newRow("save") << "SaveButton"
                          << "Save";
}

void tst_service_form::englishTranslation_givesThePartsTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    EnglishTranslation english;
    // Without a loaded translation every text would stay in the source language, so each row would
    // fail for that reason rather than for its own text.
    QVERIFY(english.isLoaded());
    service_block window;
    window.change_translation();
    // The window is not its own child, so the title row takes the window itself instead of a
    // lookup.
    const QObject *object = name == "service_block" ? &window : window.findChild<QObject *>(name);
    QVERIFY(object);
    QString shown;
    // Texts are read according to the kind of object: a top-level window by its title, a group box
    // by its title, and anything else by its text property.
    if (auto w = qobject_cast<const QWidget *>(object); w && w->isWindow())
        shown = w->windowTitle();
    else if (auto box = qobject_cast<const QGroupBox *>(object))
        shown = box->title();
    else
        shown = object->property("text").toString();
    QCOMPARE(shown, text);
    // Every row also checks that the ReadStyle items were translated in place.
    QCOMPARE(itemsOf(window.ui->Setting_ReadStyle), (QStringList{"Separate registers", "Autoincrement"}));
}

// The toolkit's form code sets the item texts in place, so a language switch leaves the
// transfer modes as the user chose them and signals nothing to the settings table.
void tst_service_form::retranslation_keepsChoicesAndRemovedPages()
{
    service_block window;
    window.ui->Setting_ReadStyle->setCurrentIndex(0);
    window.ui->Setting_WriteStyle->setCurrentIndex(1);
    window.ui->Setting_MapCounter->setCurrentIndex(5);
    // The spy is created after the choices are made, so it counts only signals caused by the
    // retranslation.
    QSignalSpy readSpy(window.ui->Setting_ReadStyle, QOverload<int>::of(&QComboBox::currentIndexChanged));
    QVERIFY(readSpy.isValid());
    EnglishTranslation english;
    window.change_translation();
    QCOMPARE(window.ui->Setting_ReadStyle->currentIndex(), 0);
    QCOMPARE(window.ui->Setting_WriteStyle->currentIndex(), 1);
    QCOMPARE(window.ui->Setting_MapCounter->currentText(), QStringLiteral("5"));
    QCOMPARE(readSpy.count(), 0);
    // Index 1 of WriteStyle now reads as the English second item: the text changed while the index
    // stayed.
    QCOMPARE(window.ui->Setting_WriteStyle->currentText(), QStringLiteral("Autoincrement"));
    // Retranslation does not bring back the removed pages.
    QCOMPARE(window.ui->tabWidget_2->count(), 1);
    QCOMPARE(window.ui->tabWidget_2->tabText(0), QStringLiteral("Settings"));
    QVERIFY(!window.ui->tab_6->isVisibleTo(&window));
}

void tst_service_form::changeSettingReadStyle_signalsTheBinding()
{
    service_block window;
    // ReadStyle starts at index 1, so switching to 0 is a real change.
    QSignalSpy spy(window.ui->Setting_ReadStyle, QOverload<int>::of(&QComboBox::currentIndexChanged));
    QVERIFY(spy.isValid());
    window.change_Setting_ReadStyle(0);
    QCOMPARE(window.ui->Setting_ReadStyle->currentIndex(), 0);
    // Exactly one emission, carrying the new index 0, reaches the binding.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 0);
    // Repeating the same index emits nothing, because QComboBox signals only when the index
    // actually changes.
    window.change_Setting_ReadStyle(0);
    QCOMPARE(spy.count(), 1);
}

QTEST_MAIN(tst_service_form)
#include "tst_service_form.moc"
