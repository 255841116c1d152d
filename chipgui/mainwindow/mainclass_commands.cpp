// The main window's commands: windows, file commands, function keys in the other windows,
// language, calculator, messages and the device list.
#include "mainclass.h"

#include "clerk.h"
#include "filenameprovider.h"
#include "functionkeys.h"
#include "help_block.h"
#include "mapshow.h"
#include "messagesink.h"
#include "part.h"
#include "service_block.h"
#include "ui_mainclass.h"
#include "userfiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTranslator>

void MainClass::bringUp(QWidget *window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void MainClass::on_action_RegMap_triggered()
{
    bringUp(mapWindow);
}

void MainClass::on_action_Help_triggered()
{
    bringUp(helpWindow);
}

void MainClass::on_action_ExpertMode_triggered()
{
    bringUp(serviceWindow);
}

void MainClass::Button_open_window_clicked()
{
    // The binding pass connects only buttons whose window is registered.
    if (QWidget *window = windows.value(sender()->objectName().mid(7)))
        bringUp(window);
}

void MainClass::fokus_widget(QWidget *wid)
{
    if (!wid)
        return;
    // The name of the root of the parent chain: the window that holds the widget.
    QString root;
    for (QObject *ancestor = wid->parent(); ancestor; ancestor = ancestor->parent())
        root = ancestor->objectName();
    QWidget *window = windows.value(root);
    if (!window)
        return;
    bringUp(window);
    wid->setStyleSheet(QStringLiteral("background-color: #FFA500;"));
}

// --- File commands ---

void MainClass::sendFileCommand(const QString &path, void (MainClass::*command)())
{
    filePath = path;
    // The signals queue to the worker's thread in this order, so the command runs with this
    // path (and a save with these widget values) even while an earlier file command is still
    // waiting in the queue.
    emit Command_set_path(path);
    if (command == &MainClass::Command_GUIFILE)
        emit Command_set_fieldViews(fieldViews());
    emit(this->*command)();
}

FieldViews MainClass::fieldViews() const
{
    FieldViews views;
    for (auto map = fieldMaps.cbegin(); map != fieldMaps.cend(); ++map) {
        for (auto field = map.value().cbegin(); field != map.value().cend(); ++field) {
            FieldView view;
            view.map = map.key();
            if (const QWidget *widget = field.value()->widget) {
                view.className = QString::fromLatin1(widget->metaObject()->className());
                view.toolTip = widget->toolTip();
                if (auto *button = qobject_cast<const QAbstractButton *>(widget)) {
                    view.text = button->text();
                    view.checked = button->isChecked();
                } else if (auto *edit = qobject_cast<const QLineEdit *>(widget)) {
                    view.text = edit->text();
                } else if (auto *combo = qobject_cast<const QComboBox *>(widget)) {
                    view.text = combo->itemText(combo->currentIndex());
                } else if (auto *spin = qobject_cast<const QSpinBox *>(widget)) {
                    view.text = QString::number(spin->value());
                } else if (auto *label = qobject_cast<const QLabel *>(widget)) {
                    view.text = label->text();
                }
            }
            if (const QLabel *label = labels.value(map.key()).value(field.key()))
                view.label = label->text();
            if (const QLineEdit *readout = extensions.value(map.key()).value(field.key())) {
                view.hasReadout = true;
                view.readout = readout->text();
            }
            views[map.key()].insert(field.key(), view);
        }
    }
    return views;
}

void MainClass::on_action_load_default_triggered()
{
    sendFileCommand(userfiles::workingDirectoryFile(QStringLiteral("default.hex")), &MainClass::Command_FILEGUI);
}

void MainClass::on_action_FILEGUI_triggered()
{
    const QString name = fileNames->openFileName(this, tr("Open .hex"), lastDir, tr("Config files (*.hex)"));
    sendChosenFile(name, &MainClass::Command_FILEGUI);
}

void MainClass::on_action_GUIFILE_triggered()
{
    const QString name = fileNames->saveFileName(this, tr("Save .hex"), lastDir, tr("Map files (*.hex)"));
    sendChosenFile(name, &MainClass::Command_GUIFILE);
}

void MainClass::sendChosenFile(const QString &name, void (MainClass::*command)())
{
    if (name.isEmpty())
        return; // cancelled
    // The name as the dialog gives it: on this system its separators are "/" already, and a
    // backslash is an ordinary character of a file's name.
    lastDir = name.left(name.lastIndexOf(QLatin1Char('/')) + 1);
    sendFileCommand(name, command);
}

void MainClass::use_command_FILEIC()
{
    const QString name = fileNames->openFileName(this, tr("Open .hex"), lastDir, tr("Config files (*.hex)"));
    if (!name.isEmpty())
        sendFileCommand(name, &MainClass::Command_FILEIC);
}

void MainClass::use_command_FILEIC_by_path(QString path)
{
    sendFileCommand(path, &MainClass::Command_FILEIC);
}

// --- Keys and closing ---

bool MainClass::eventFilter(QObject *object, QEvent *event)
{
    if (object == this) {
        // Closing the main window ends the program: every other window goes with it. In the
        // main window itself the function keys act through the actions' shortcuts.
        if (event->type() == QEvent::Close)
            for (QWidget *window : qAsConst(windows))
                if (window != this)
                    window->close();
        return false;
    }
    // Whatever key the event carries, the first function key held at this moment acts.
    if (event->type() == QEvent::KeyPress)
        for (const QWidget *window : qAsConst(windows))
            if (window == object) {
                actOnFunctionKey(functionKeys->firstHeld());
                break;
            }
    return false;
}

void MainClass::actOnFunctionKey(int key)
{
    switch (key) {
    case Qt::Key_F5:
        on_action_load_default_triggered();
        break;
    case Qt::Key_F6:
        on_action_GUIFILE_triggered();
        break;
    case Qt::Key_F7:
        on_action_FILEGUI_triggered();
        break;
    case Qt::Key_F9:
        // No dialog: the file of the last file command is played again.
        sendFileCommand(filePath, &MainClass::Command_FILEIC);
        break;
    case Qt::Key_F10:
        emit Command_GUIIC();
        break;
    case Qt::Key_F11:
        emit Command_ICGUI();
        break;
    default:
        break;
    }
}

// --- Language, calculator, messages ---

void MainClass::on_action_Language_triggered()
{
    if (translator) {
        QApplication::removeTranslator(translator);
        delete translator;
    }
    const bool towardsRussian = ui->action_Language->text().contains(QStringLiteral("Ру"));
    translator = new QTranslator;
    const QString file = towardsRussian ? QStringLiteral(":/Translations/template_ru.qm")
                                        : QStringLiteral(":/Translations/template_en.qm");
    if (translator->load(file)) {
        QApplication::installTranslator(translator);
        ui->retranslateUi(this);
        ui->action_Language->setText(towardsRussian ? QStringLiteral("En") : QStringLiteral("Ру"));
    }
    // Whether or not a translation loaded: with none the service form shows its source texts.
    serviceWindow->change_translation();
}

void MainClass::on_action_Light_triggered() {}

void MainClass::on_action_CalkExe_triggered()
{
    static const char *const calculators[] = {"gnome-calculator", "kcalc", "galculator", "qalculate-gtk",
                                              "xcalc"};
    for (const char *calculator : calculators) {
        const QString program = QStandardPaths::findExecutable(QLatin1String(calculator));
        // Detached: the calculator outlives nothing of ours and leaves no process object.
        if (!program.isEmpty() && QProcess::startDetached(program, {}))
            return;
    }
    MessageSink::current().showMessage(tr("Not avalible at your OS"));
}

void MainClass::show_info_message(QString message)
{
    statusBar()->showMessage(message);
}

void MainClass::show_error_message(QString message)
{
    MessageSink::current().showMessage(message);
}

void MainClass::update_status(char ch)
{
    Q_UNUSED(ch)
}

// --- Devices ---

void MainClass::search_devices()
{
    buttonSearch->setEnabled(false);
    emit signal_search_devices();
}

void MainClass::set_devices(QString devices)
{
    const QStringList entries = devices.split(QLatin1Char('$'), Qt::KeepEmptyParts);
    // Clearing a filled list selects no entry (index -1), filling the empty one selects the
    // first: the worker hears of both through change_devices.
    comboDevices->clear();
    comboDevices->addItems(entries);
    if (comboDevices->count() == 0)
        change_devices(0);
    buttonSearch->setEnabled(true);
}

void MainClass::change_devices(int ind)
{
    const QString name = ind >= 0 && ind < comboDevices->count() ? comboDevices->itemText(ind) : QString();
    emit Command_SET_ADAPTER(name);
    serviceWindow->change_adapter(name);
}
