// The program as the user finds it after start-up: the windows it built, what it hides, the
// first two commands the worker runs, and how a missing default.hex is reported.
#include "help_block.h"
#include "mapshow.h"
#include "programfixture.h"
#include "regmapclass.h"
#include "service_block.h"
#include "ui_mainclass.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>

class tst_MainClassStartup : public QObject
{
    Q_OBJECT
private slots:
    void startup_buildsBindsHidesAndRunsLoadThenSearch();
    void hiddenActions_areOutOfReachOfTheirShortcuts();
};

void tst_MainClassStartup::startup_buildsBindsHidesAndRunsLoadThenSearch()
{
    // What had happened when the start-up file error was shown.
    bool loadRefreshedBeforeError = false;
    bool devicesArrivedBeforeError = true;
    Program p;
    p.sink.onMessage = [&](const QString &) {
        loadRefreshedBeforeError = !p->firstLoad;
        devicesArrivedBeforeError = p->comboDevices->count() > 0 || p->buttonSearch->isEnabled();
    };
    Ui_MainClass *ui = p->ui;

    QCOMPARE(p->windows.keys(),
             (QStringList{"GrEnable", "GrServA", "GrServB", "GrServC", "GrServD", "GrServiceLPF", "GrTest",
                          "GrThynA", "MainClass", "grAOK", "grLostW", "grSPL", "help", "interactiveMap",
                          "service"}));
    QCOMPARE(p->windows.value("MainClass"), &*p);
    QCOMPARE(p->windows.value("service"), static_cast<QWidget *>(p->serviceWindow));
    QCOMPARE(p->windows.value("help"), static_cast<QWidget *>(p->helpWindow));
    QCOMPARE(p->windows.value("interactiveMap"), static_cast<QWidget *>(p->mapWindow));
    for (const char *formName : {"service_block", "help_block", "mapshow"})
        QVERIFY(!p->windows.contains(formName));
    // Every window is a top-level window, none of them shown before main() shows the main one.
    for (auto it = p->windows.cbegin(); it != p->windows.cend(); ++it) {
        QVERIFY2(it.value()->isWindow() && !it.value()->parent(), qPrintable(it.key()));
        QVERIFY2(!it.value()->isVisible(), qPrintable(it.key()));
    }
    QCOMPARE(p->windowTitle(), QStringLiteral("QZ7324.22 CE 1.9.1 C"));
    QCOMPARE(ui->action_Language->text(), QStringLiteral("Ру"));
    QCOMPARE(p->serviceWindow->windowTitle(), QStringLiteral("Additional settings"));

    // The service window's settings as the worker reads them: the read style back on its
    // second entry although the start-up language switch had put it on its first.
    const QMap<QString, int> settings{
        {"ReadStyle", 1},       {"RepeatRead", 0},    {"AutoPause", 0},       {"WriteStyle", 0},
        {"ChangesOnlyIC", 1},   {"InteractiveRefresh", 1}, {"ReadWriteRAM", 0}, {"ReadWriteFLASH", 0},
        {"PauseTimer", 200},    {"MergeFile", 0},     {"ChangesOnlyFile", 0}, {"HexComment", 0},
        {"ConfigCheck", 0},     {"StatusBits", 1},    {"ServiceBits", 1},     {"FileInversion", 0},
        {"MapCounter", 0},      {"RegisterNumber", 0}};
    QCOMPARE(p->settings, settings);
    QVERIFY(p->ramFlags.isEmpty());

    // Of the optional tool bar only the service settings remain; the progress bar is its
    // last entry, hidden until a command runs.
    QList<QAction *> shown;
    for (QAction *action : ui->toolBar_optional->actions())
        if (action->isVisible())
            shown << action;
    QCOMPARE(shown, QList<QAction *>{ui->action_ExpertMode});
    QCOMPARE(ui->toolBar_optional->widgetForAction(ui->toolBar_optional->actions().last()),
             static_cast<QWidget *>(p->progressBar));

    QStringList visibleButtons;
    for (QPushButton *button : p->findChildren<QPushButton *>(QRegularExpression("^Button_")))
        if (!button->isHidden())
            visibleButtons << button->objectName();
    QCOMPARE(visibleButtons, QStringList{"Button_grAOK"});
    for (QWidget *w : std::initializer_list<QWidget *>{ui->QZ_SVLI_QZ7324v2_60_1, ui->groupBox_4,
                                                       ui->QZ_SV1p8_Source_QZ7324v2_19_1, ui->label_42,
                                                       ui->QZ_RF1_AGC_NumSelQZ7324_2_2})
        QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
    QCOMPARE(ui->QZ_SVLI_QZ7324v2_60_1->value(), 0);

    // The dividers start at 8 and cannot go below it; the value reached the form buffer.
    RegMapClass *mainMap = p->mapWindow->maps.value("QZ7324v2");
    QVERIFY(mainMap);
    for (QSpinBox *divider :
         {ui->QZ_NDIV_R_A_QZ7324v2_336_9, ui->QZ_NDIV_R_B_QZ7324v2_368_9, ui->QZ_CDIV_R_QZ7324v2_91_5}) {
        QCOMPARE(divider->value(), 8);
        divider->setValue(3);
        QCOMPARE(divider->value(), 8);
    }
    QCOMPARE(mainMap->getField(336, 9), 8u);
    QCOMPARE(mainMap->getField(368, 9), 8u);
    QCOMPARE(mainMap->getField(91, 5), 8u);

    // The file error comes from the worker after the window is up, never during construction.
    QVERIFY(p.sink.messages.isEmpty());
    QCOMPARE(p.workerPath(), QDir::currentPath() + QStringLiteral("/default.hex"));
    p->show();
    QVERIFY(QTest::qWaitForWindowExposed(&*p));
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages, QStringList{"Error: .hex file is not available"});
    QVERIFY(loadRefreshedBeforeError);
    QVERIFY(!devicesArrivedBeforeError);

    // No device attached: one empty entry, and the search button is free again.
    QCOMPARE(p->comboDevices->count(), 1);
    QCOMPARE(p->comboDevices->itemText(0), QString());
    QVERIFY(p->buttonSearch->isEnabled());

    QSignalSpy searches(&*p, &MainClass::signal_search_devices);
    QVERIFY(searches.isValid());
    QTest::mouseClick(p->buttonSearch, Qt::LeftButton);
    QCOMPARE(searches.count(), 1);
    QVERIFY(!p->buttonSearch->isEnabled());
    QVERIFY(p.settle());
    QCOMPARE(searches.count(), 1);
    QVERIFY(p->buttonSearch->isEnabled());
    QCOMPARE(p.sink.messages.size(), 1);
}

void tst_MainClassStartup::hiddenActions_areOutOfReachOfTheirShortcuts()
{
    Program p;
    p->show();
    p->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&*p));
    QVERIFY(p.settle());

    QSignalSpy help(p->ui->action_Help, &QAction::triggered);
    QSignalSpy loads(&*p, &MainClass::Command_FILEGUI);
    QTest::keyClick(&*p, Qt::Key_F1);
    QTest::keyClick(&*p, Qt::Key_F5);
    QCOMPARE(help.count(), 0);
    // The shortcut of a visible action does reach it the same way.
    QCOMPARE(loads.count(), 1);
}

QTEST_MAIN(tst_MainClassStartup)
#include "tst_mainclass_startup.moc"
