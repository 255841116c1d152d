// The main window's commands: function keys in the other windows, file dialogs and the path
// each file command carries, showing windows, the device list, language, calculator and
// closing.
#include "constants.h"
#include "help_block.h"
#include "mapshow.h"
#include "programfixture.h"
#include "signalargs.h"
#include "ui_mainclass.h"
#include "ui_service_block.h"

#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>

namespace {

void press(QWidget *window, int key, bool autoRepeat = false)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(window, &event);
}

void release(QWidget *window, int key, bool autoRepeat = false)
{
    QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(window, &event);
}

// Every command the window can send the worker, counted.
struct CommandSpies
{
    explicit CommandSpies(MainClass *w)
        : fileGui(w, &MainClass::Command_FILEGUI), guiFile(w, &MainClass::Command_GUIFILE),
          fileIc(w, &MainClass::Command_FILEIC), guiIc(w, &MainClass::Command_GUIIC),
          icGui(w, &MainClass::Command_ICGUI)
    {
    }
    QList<int> counts() const
    {
        return {fileGui.count(), guiFile.count(), fileIc.count(), guiIc.count(), icGui.count()};
    }
    QSignalSpy fileGui, guiFile, fileIc, guiIc, icGui;
};

} // namespace

class tst_MainClassCommands : public QObject
{
    Q_OBJECT
private slots:
    void keys_inBlockWindow_firstHeldFunctionKeyActs();
    void keys_heldF10_queuesOneWritePerRepeat();
    void fileDialogs_pathsAndStartDirectory();
    void showingWindows_keepsMaximisedRestoresMinimised();
    void fokusWidget_showsItsWindowAndHighlights();
    void deviceList_refillSendsEmptyThenFirstEntry();
    void languageSwitch_afterStartupHasNoRussianToLoad();
    void calculator_startsFirstOneFoundOrSaysNotAvailable();
    void closing_mainClosesAll_blockClosesItself();
};

void tst_MainClassCommands::keys_inBlockWindow_firstHeldFunctionKeyActs()
{
    Program p;
    QVERIFY(p.settle());
    QWidget *block = p->windows.value("GrThynA");
    CommandSpies spies(&*p);

    // No function key held: a key press does nothing.
    press(block, Qt::Key_A);
    release(block, Qt::Key_A);
    QCOMPARE(spies.counts(), (QList<int>{0, 0, 0, 0, 0}));

    // F9 right after start-up plays default.hex of the working directory, with no dialog.
    press(block, Qt::Key_F9);
    release(block, Qt::Key_F9);
    QCOMPARE(spies.counts(), (QList<int>{0, 0, 1, 0, 0}));
    QCOMPARE(p.workerPath(), QDir::currentPath() + "/default.hex");
    spies.fileIc.clear();

    // F7: the open dialog, and its file goes to the forms.
    p.fileNames.answers = QStringList{QStringLiteral("/configs/chosen.hex")};
    press(block, Qt::Key_F7);
    release(block, Qt::Key_F7);
    QCOMPARE(spies.counts(), (QList<int>{1, 0, 0, 0, 0}));
    QCOMPARE(p.workerPath(), QStringLiteral("/configs/chosen.hex"));

    // F9 plays the last file again, without a dialog.
    press(block, Qt::Key_F9);
    release(block, Qt::Key_F9);
    QCOMPARE(spies.counts(), (QList<int>{1, 0, 1, 0, 0}));
    QCOMPARE(p.fileNames.asks.size(), 1);
    QCOMPARE(p.workerPath(), QStringLiteral("/configs/chosen.hex"));

    // F5 held: default.hex of the working directory goes to the forms.
    press(block, Qt::Key_F5);
    QCOMPARE(spies.counts(), (QList<int>{2, 0, 1, 0, 0}));
    QCOMPARE(p.workerPath(), QDir::currentPath() + "/default.hex");
    // While F5 is down any other key acts as F5; F5 comes before F10 in the order.
    press(block, Qt::Key_F10);
    QCOMPARE(spies.counts(), (QList<int>{3, 0, 1, 0, 0}));
    release(block, Qt::Key_F5);
    press(block, Qt::Key_Space);
    QCOMPARE(spies.counts(), (QList<int>{3, 0, 1, 1, 0}));
    release(block, Qt::Key_F10);
    press(block, Qt::Key_F11);
    release(block, Qt::Key_F11);
    QCOMPARE(spies.counts(), (QList<int>{3, 0, 1, 1, 1}));

    // Leaving the application forgets a held key whose release it will never see.
    press(block, Qt::Key_F11);
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    QApplication::sendEvent(qApp, &inactive);
    press(block, Qt::Key_Space);
    QCOMPARE(spies.counts(), (QList<int>{3, 0, 1, 1, 2}));

    // In the main window the keys act only through the actions' shortcuts.
    press(&*p, Qt::Key_F11);
    release(&*p, Qt::Key_F11);
    QCOMPARE(spies.counts(), (QList<int>{3, 0, 1, 1, 2}));
    QVERIFY(p.settle());
}

void tst_MainClassCommands::keys_heldF10_queuesOneWritePerRepeat()
{
    Program p;
    QVERIFY(p.settle());
    QWidget *block = p->windows.value("grAOK");
    CommandSpies spies(&*p);
    press(block, Qt::Key_F10);
    for (int i = 0; i < 4; ++i) {
        release(block, Qt::Key_F10, true);
        press(block, Qt::Key_F10, true);
    }
    release(block, Qt::Key_F10);
    QCOMPARE(spies.guiIc.count(), 5);
    press(block, Qt::Key_Space);
    QCOMPARE(spies.guiIc.count(), 5);
    // No adapter: each write fails on its own, and so does the read-back that follows it.
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages.count("Error: device not found"), 10);
}

void tst_MainClassCommands::fileDialogs_pathsAndStartDirectory()
{
    Program p;
    QVERIFY(p.settle());
    CommandSpies spies(&*p);

    // Cancelled: nothing changes.
    p->ui->action_FILEGUI->trigger();
    p->ui->action_GUIFILE->trigger();
    p->ui->action_FILEIC->trigger();
    QCOMPARE(spies.counts(), (QList<int>{0, 0, 0, 0, 0}));
    QCOMPARE(p->lastDir, QString());
    QCOMPARE(p.workerPath(), QDir::currentPath() + "/default.hex");

    // Every name as the dialog gives it: a backslash is a character of a file's name here.
    p.fileNames.answers = QStringList{"/one/my\\a.hex", "/two/b.hex", "/three/my\\c.hex", "/four/d.hex"};
    p->ui->action_FILEGUI->trigger();
    QCOMPARE(p->lastDir, QStringLiteral("/one/"));
    QCOMPARE(p.workerPath(), QStringLiteral("/one/my\\a.hex"));
    p->ui->action_GUIFILE->trigger();
    QCOMPARE(p->lastDir, QStringLiteral("/two/"));
    QCOMPARE(p.workerPath(), QStringLiteral("/two/b.hex"));
    // The file-to-chip dialog takes the name as it comes and leaves the directory.
    p->ui->action_FILEIC->trigger();
    QCOMPARE(p->lastDir, QStringLiteral("/two/"));
    QCOMPARE(p.workerPath(), QStringLiteral("/three/my\\c.hex"));
    QCOMPARE(spies.counts(), (QList<int>{1, 1, 1, 0, 0}));

    QCOMPARE(p.fileNames.asks.size(), 6);
    const auto &save = p.fileNames.asks.at(4);
    QVERIFY(save.save);
    QCOMPARE(save.caption, QStringLiteral("Save .hex"));
    QCOMPARE(save.filter, QStringLiteral("Map files (*.hex)"));
    QCOMPARE(save.dir, QStringLiteral("/one/"));
    const auto &play = p.fileNames.asks.at(5);
    QCOMPARE(play.caption, QStringLiteral("Open .hex"));
    QCOMPARE(play.filter, QStringLiteral("Config files (*.hex)"));
    QCOMPARE(play.dir, QStringLiteral("/two/"));

    // Each command reads the path chosen for it, also with commands queued in between.
    p->use_command_FILEIC_by_path("/five/e.hex");
    p->ui->action_FILEGUI->trigger();
    QCOMPARE(p.workerPath(), QStringLiteral("/four/d.hex"));
    QVERIFY(p.settle());
}

void tst_MainClassCommands::showingWindows_keepsMaximisedRestoresMinimised()
{
    Program p;
    QVERIFY(p.settle());
    QWidget *aok = p->windows.value("grAOK");
    aok->setWindowState(Qt::WindowMaximized);
    QTest::mouseClick(p->ui->Button_grAOK, Qt::LeftButton);
    QVERIFY(aok->isVisible());
    QVERIFY(aok->windowState() & Qt::WindowMaximized);

    aok->setWindowState(Qt::WindowMinimized);
    QTest::mouseClick(p->ui->Button_grAOK, Qt::LeftButton);
    QVERIFY(aok->isVisible());
    QVERIFY(!(aok->windowState() & Qt::WindowMinimized));

    p->on_action_RegMap_triggered();
    QVERIFY(p->mapWindow->isVisible());
    p->ui->action_ExpertMode->trigger();
    QVERIFY(p->serviceWindow->isVisible());
    p->on_action_Help_triggered();
    QVERIFY(p->helpWindow->isVisible());
}

void tst_MainClassCommands::fokusWidget_showsItsWindowAndHighlights()
{
    Program p;
    QVERIFY(p.settle());
    QWidget *block = p->windows.value("GrTest");
    const QList<QWidget *> found = block->findChildren<QWidget *>(QRegularExpression("^QZ_TS_DIO_MD_"));
    QCOMPARE(found.size(), 1);
    QWidget *field = found.first();
    p->fokus_widget(field);
    QVERIFY(block->isVisible());
    QCOMPARE(field->styleSheet(), QStringLiteral("background-color: #FFA500;"));

    // The service window is registered under another name than its form's: its widgets are
    // neither shown nor painted, and neither is a widget outside every window.
    QWidget *setting = p->serviceWindow->ui->Setting_AutoPause;
    p->fokus_widget(setting);
    QVERIFY(!p->serviceWindow->isVisible());
    QCOMPARE(setting->styleSheet(), QString());
    QWidget stray;
    QSpinBox inner(&stray);
    p->fokus_widget(&inner);
    QVERIFY(!stray.isVisible());
    QCOMPARE(inner.styleSheet(), QString());
}

void tst_MainClassCommands::deviceList_refillSendsEmptyThenFirstEntry()
{
    Program p;
    QVERIFY(p.settle());
    QSignalSpy adapters(&*p, &MainClass::Command_SET_ADAPTER);
    p->set_devices("STM: ttyA$USB3: 0");
    QCOMPARE(p->comboDevices->count(), 2);
    p->set_devices("FPGA: ttyB");
    p->comboDevices->setCurrentIndex(0);
    p->set_devices(QString());
    QCOMPARE(signalTexts(adapters), (QStringList{"", "STM: ttyA", "", "FPGA: ttyB", "", ""}));
    QCOMPARE(p->comboDevices->count(), 1);
    QVERIFY(p->buttonSearch->isEnabled());
    QVERIFY(p.settle());
}

void tst_MainClassCommands::languageSwitch_afterStartupHasNoRussianToLoad()
{
    Program p;
    QVERIFY(p.settle());
    QCOMPARE(p->ui->action_ExpertMode->text(), QStringLiteral("Service settings"));
    QCOMPARE(Constants_template::impossible_event(), QStringLiteral("Impossible event"));
    QCOMPARE(p->serviceWindow->windowTitle(), QStringLiteral("Additional settings"));
    p->on_action_Language_triggered();
    // The English translation is gone; with no Russian file the main form keeps its texts,
    // while the service window always follows the switch, here back to its source texts.
    QCOMPARE(Constants_template::impossible_event(), QStringLiteral("Невозможное событие"));
    QCOMPARE(p->ui->action_Language->text(), QStringLiteral("Ру"));
    QCOMPARE(p->ui->action_ExpertMode->text(), QStringLiteral("Service settings"));
    QCOMPARE(p->serviceWindow->windowTitle(), QStringLiteral("Настройки ПО"));
    p->on_action_Language_triggered();
    QCOMPARE(Constants_template::impossible_event(), QStringLiteral("Невозможное событие"));
}

void tst_MainClassCommands::calculator_startsFirstOneFoundOrSaysNotAvailable()
{
    Program p;
    QVERIFY(p.settle());
    p.sink.messages.clear();
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir bin;
    qputenv("PATH", bin.path().toLocal8Bit());

    p->on_action_CalkExe_triggered();
    QCOMPARE(p.sink.messages, QStringList{"Not avalible at your OS"});

    // Found: started on its own, nothing shown, no process object left behind.
    const QString marker = bin.filePath("started");
    QFile script(bin.filePath("xcalc"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\n: > '%1'\n").arg(marker).toLocal8Bit());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    p->on_action_CalkExe_triggered();
    qputenv("PATH", path);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    QCOMPARE(p.sink.messages.size(), 1);
    QVERIFY(p->findChildren<QProcess *>().isEmpty());
}

void tst_MainClassCommands::closing_mainClosesAll_blockClosesItself()
{
    Program p;
    QVERIFY(p.settle());
    for (QWidget *window : qAsConst(p->windows))
        window->show();
    p->windows.value("GrServA")->close();
    QVERIFY(!p->windows.value("GrServA")->isVisible());
    QVERIFY(p->isVisible());
    QVERIFY(p->windows.value("GrServB")->isVisible());

    p->close();
    for (auto it = p->windows.cbegin(); it != p->windows.cend(); ++it)
        QVERIFY2(!it.value()->isVisible(), qPrintable(it.key()));
}

QTEST_MAIN(tst_MainClassCommands)
#include "tst_mainclass_commands.moc"
