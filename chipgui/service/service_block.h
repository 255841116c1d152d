#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

class Exception_template;
class FileNameProvider;
class QCheckBox;
struct SaveOutcome;
class Ui_service_block;

// The service window: the transfer settings that the worker reads (the form's Setting_
// widgets, bound by the main window), the transfer log, the raw terminal with its macro
// player, and the configuration text that the register-by-register write reports. It holds
// no chip logic: it renders the worker's records and emits the user's raw requests, and all
// of its traffic with the worker goes through the main window's relays.
//
// Only the settings tab is shown; the log, terminal and configuration-text pages are built
// and filled but taken out of the tab widget.
class service_block : public QWidget
{
    Q_OBJECT

public:
    explicit service_block(QWidget *parent = nullptr);
    ~service_block() override;
    service_block(const service_block &) = delete;
    service_block &operator=(const service_block &) = delete;

    // Values recorded by changeFlag, by the sender's name without its first five characters.
    QMap<QString, qint32> flags;
    // Check boxes that follow the adapter kind (change_adapter); the form registers none.
    QMap<QString, QCheckBox *> memoryBanks;
    // Start path of the macro-file dialog: the last macro file that was read without error.
    QString lastDir;
    Ui_service_block *ui = nullptr;

    // The transfer log keeps at most this many lines: past it, the oldest tenth is dropped.
    static constexpr int logLineLimit = 100000;

    void add_regMapName(const QString &regMapName);
    // Checks and enables the memory-bank boxes for the reader adapter ("STUHFL" in the name),
    // the other boxes for any other adapter.
    void change_adapter(const QString &adapter);
    void emit_error(Exception_template &exception);
    // Reads "Reg <number> <hex value>" lines, grouped under ";<map name>" lines, into one table
    // per map, created on first use and owned by the caller. False when the file cannot be
    // opened, is no regular file or is larger than a macro file may be, and when a line is
    // longer than a macro line may be or a register line comes before any map name (reading
    // stops there).
    static bool readRegFile(const QString &path, QMap<QString, QMap<qint32, quint32> *> &regMaps);

    // Where the save and macro buttons get their file names; not owned. The toolkit's dialogs
    // unless a test sets another provider.
    void setFileNameProvider(FileNameProvider *provider);

signals:
    // One raw terminal request and the milliseconds the worker waits after sending it.
    void Send_request(QString request, int time);
    void error_mess(QString message);
    // Play the ".hex" file at `path` into the chip.
    void use_command_FILEIC(QString path);

public slots:
    void change_translation();
    void change_Setting_ReadStyle(int currentIndex);
    // typeOfLog: 0 bytes sent (for `regMapName`, or "Terminal"), 1 bytes received, 404 an
    // error text. `clear` empties the log first.
    void Write_log(const QString &command, const QString &regMapName, int typeOfLog, bool clear);
    void Write_answer(const QString &answer);
    // Adds ";<map>" and the map's "Reg" lines at the text cursor of the configuration text.
    void Write_Config_HEX(const QString &configHEX, const QString &regMapName, bool clear);
    // A file named by another program: a ".hex" file becomes use_command_FILEIC, a macro file
    // is played; anything that is not a path with a folder is dropped.
    void sendRequest(const QString &request);

private slots:
    void changeFlag(int val);
    void on_btn_send_direct_message_clicked();
    void on_SaveButton_clicked();
    void on_ReadMacroses_clicked();
    void on_Clear_log_clicked();

private:
    // Reads the macro file and emits Send_request for every command of its play sequence;
    // any failure is reported through error_mess and sends nothing.
    void playMacroFile(const QString &path);
    // Writes the configuration text to `fileName`, one line per line, whole or not at all
    // (saveWholeOrKeepOld).
    SaveOutcome saveConfigText(const QString &fileName) const;

    FileNameProvider *fileNames = nullptr;
};
