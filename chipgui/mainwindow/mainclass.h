#pragma once

#include "clerkcontext.h"
#include "fieldview.h"

#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QVector>

class FileNameProvider;
class FunctionKeys;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QTranslator;
class Ui_MainClass;
class clerk;
class help_block;
class mapshow;
class service_block;
struct part;

// The main window, and with it the running program. Its constructor builds every window,
// binds every register-bound widget of every window to its field, creates the register maps
// and starts the worker in its own thread; its slots turn the user's actions and function
// keys into worker commands and show what the worker reports.
//
// The class is split by job: construction, worker wiring and shutdown (mainclass.cpp),
// commands, keys and the device list (mainclass_commands.cpp), the binding pass
// (mainclass_binding.cpp), field edits and refresh (mainclass_fields.cpp) and the
// chip-specific rules (mainclass_readouts.cpp).
//
// Threads. Everything here runs in the GUI thread. The worker reads the settings, RAM flags
// and field registry only through `context` (a snapshot per command; the registry is
// written before the worker starts), the register maps under their own locks, and its file
// path (and, for a save, what the field widgets show) only as handed over with each file
// command.
class MainClass : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainClass(QWidget *parent = nullptr);
    ~MainClass() override;
    MainClass(const MainClass &) = delete;
    MainClass &operator=(const MainClass &) = delete;

    bool firstLoad = true;
    QComboBox *comboDevices = nullptr;
    QPushButton *buttonSearch = nullptr;
    help_block *helpWindow = nullptr;
    service_block *serviceWindow = nullptr;
    mapshow *mapWindow = nullptr;
    QThread *workerThread = nullptr;
    clerk *worker = nullptr;
    QProgressBar *progressBar = nullptr;
    // The window registry: block windows by class name, "MainClass", "service", "help",
    // "interactiveMap".
    QMap<QString, QWidget *> windows;
    QMap<QString, part *> indicators;
    QMap<QString, int> regWidths;
    QMap<QString, int> bitCounts;
    QMap<QString, int> settings;
    QMap<QString, int> ramFlags;
    QMap<QString, QMap<QString, part *>> fieldMaps;
    QMap<QString, QMap<QString, QLineEdit *>> extensions;
    QMap<QString, QMap<QString, QWidget *>> customWidgets;
    QMap<QString, QMap<QString, QLabel *>> labels;
    QMap<QString, QVector<int>> excludedRegs;
    QString lastDir;
    QTranslator *translator = nullptr;
    Ui_MainClass *ui = nullptr;

    // The path of the last file command, which F9 in another window plays again.
    QString lastPath() const { return filePath; }
    // Where the file commands get their file names; not owned. The toolkit's dialogs unless a
    // test sets another provider.
    void setFileNameProvider(FileNameProvider *provider);

    // Closing the main window closes every window; function keys in the other windows.
    bool eventFilter(QObject *object, QEvent *event) override;

    void bind_widgets(const QList<QObject *> &objects);
    QString make_toolTip(const part *field) const;

signals:
    void Command_DEFGUI();
    void Command_GUIFILE();
    void Command_FILEGUI();
    void Command_FILEIC();
    void Command_GUIIC();
    void Command_ICGUI();
    void Command_SET_ADAPTER(QString name);
    void Command_language(QTranslator *trr);
    void Command_Write_log(QString command, QString regMapName, int RW, bool clear);
    void Command_Terminal_answer(QString answer);
    void Command_Send_request(QString request, int time);
    void Command_Write_Config_HEX(QString configHEX, QString regMapName, bool clear);
    void signal_search_devices();
    // The file of the next file command, queued to the worker just before the command.
    void Command_set_path(QString path);
    // What the field widgets show, queued to the worker just before a save for its comments.
    void Command_set_fieldViews(FieldViews views);

public slots:
    void on_action_RegMap_triggered();
    void on_action_CalkExe_triggered();
    void on_action_Help_triggered();
    void on_action_Light_triggered();
    void on_action_Language_triggered();
    void show_info_message(QString message);
    void show_error_message(QString message);
    void on_action_ExpertMode_triggered();
    void on_action_GUIFILE_triggered();
    void on_action_load_default_triggered();
    void on_action_FILEGUI_triggered();
    void Button_open_window_clicked();
    void fokus_widget(QWidget *wid);
    void search_devices();
    void change_devices(int ind);
    void use_command_FILEIC();
    void use_command_FILEIC_by_path(QString path);
    void set_devices(QString devices);
    void update_status(char ch);

private slots:
    void change_Setting(int val);
    void change_RAM(int val);
    void change_Value_of_Widget(QString val);
    void Double_to_Change_Value_of_Widget(double val);
    void Int_To_change_Value_of_Widget(int val);
    void change_Value(int val);
    void update_FILEGUI();
    void update_ICGUI();
    void update_Extension();

private:
    // Construction steps.
    void createWindows();
    void createStatusTools();
    void startWorker();
    void connectWorker();
    void hideStartupEntries();
    void stopWorker();

    // Shows a window as every command does: restored if minimised, shown, raised, focused.
    static void bringUp(QWidget *window);
    // Hands the worker `path` and then queues `command`, so that the command reads the path
    // chosen for it whatever runs before it.
    void sendFileCommand(const QString &path, void (MainClass::*command)());
    // A name from the open or save dialog: its directory becomes the dialogs' start.
    void sendChosenFile(const QString &name, void (MainClass::*command)());
    // Every bound field's widget as it stands now, for the comments of a saved file.
    FieldViews fieldViews() const;
    void actOnFunctionKey(int key);

    // Binding pass steps.
    bool bindField(QObject *object, const QString &name, const QString &cls,
                   const QList<QObject *> &objects);
    void bindOtherPrefixes(QObject *object, const QString &name, const QString &cls);
    void bindSetting(QObject *object, const QString &key, const QString &cls,
                     QMap<QString, int> &table, void (MainClass::*slot)(int));
    void checkReadouts();
    QWidget *replaceLabel(QWidget *label, const QList<QObject *> &objects);
    QWidget *replaceGroupBox(QWidget *box, const QString &name, const QList<QObject *> &objects);
    void putInPlace(QWidget *old, QWidget *replacement, const QList<QObject *> &objects);
    void bindingError(const QString &message, const QString &name);

    // Refresh of every bound widget from one buffer of each map ('r' rd, 'w' wr).
    void showBuffers(char which);
    // The chip-specific rules of one field edit, and the hint a field's tooltip ends with.
    void applyChipRules(const QString &field, const QString &mapName, int value);
    static QString fieldHint(const QString &field);

    // The field record of every bound widget, so that an edit finds its field at once.
    QHash<const QObject *, part *> boundFields;
    // Every record the binding pass registered; freed with the window.
    QList<part *> ownedFields;
    // Labels and group boxes that the pass replaced, deleted once it is over.
    QList<QWidget *> replacedWidgets;
    // What the worker reads of this window; kept apart so that it can outlive the window
    // when the worker does not stop.
    ClerkContext *context = nullptr;
    QAction *progressAction = nullptr;
    FunctionKeys *functionKeys = nullptr;
    FileNameProvider *fileNames = nullptr;
    QString filePath;
    // False when the worker did not stop in time; its tables and maps are then left alive.
    bool workerStopped = false;
};
