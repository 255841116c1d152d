#pragma once

#include "clerkcontext.h"
#include "fieldview.h"
#include "hexfile.h"
#include "transfersettings.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class Exception_template;
class Interface_API;
class RegMapClass;
class Transmitter;
struct part;

// The worker: runs every command that touches the chip or a configuration file, one at a
// time, in a thread of its own. The main window talks to it only through queued signals;
// its slots are plain member functions that tests may call directly.
//
// Every chip command shares one frame: the adapter is checked and opened, progress is shown,
// the transfers run, the adapter is closed and the completion step follows; any exception of
// the family is caught in the slot, reported by report_error, and the completion step runs
// all the same.
class clerk : public QObject
{
    Q_OBJECT
public:
    clerk();
    ~clerk() override;

    // Filled by the main window before the worker moves to its thread; not owned.
    ClerkContext *context = nullptr;
    // The ".hex" file of the next file command; set through the queued setPath slot.
    QString path;
    // The field widgets as they stood when the next save was asked for, which its comments
    // describe; set through the queued setFieldViews slot.
    FieldViews fieldViews;
    // Set by the main window when the program closes: a running command stops after the
    // register, file line or pause slice it is at.
    std::atomic<bool> interrupt{false};
    // The shared register maps by name (not owned), the transaction kind per map and the
    // last register that a saved file holds.
    QMap<QString, RegMapClass *> maps;
    QMap<QString, int> mapKinds;
    QMap<QString, int> lastRegisters;

    Transmitter *adapter() const { return currentAdapter.get(); }
    Interface_API *registerInterface() const { return regInterface.get(); }
    Interface_API *terminalInterface() const { return terminal.get(); }

    void report_error(Exception_template exception, Interface_API *iface);
    // End of a write command: the read-back, or the completion message. `writeSucceeded`
    // keeps a failed write from being announced as complete.
    void finish_write(bool writeSucceeded = true);
    bool isAllowed(const QString &map);
    bool isExcluded(int reg, const QString &map);
    // The register's width / 8 bytes from buffer position reg × width / 8 on, in buffer
    // order, two upper-case hex digits each; empty for a width below 8.
    static QString regToHex(const unsigned char *buffer, int width, int reg);

signals:
    void percent_show(bool stat);
    void percent_up(int per);
    void error_mess(QString message);
    void info_mess(QString message);
    void finished_ICGUI();
    void finished_GUIIC();
    void finished_FILEIC();
    void finished_ICFILE();
    void finished_FILEGUI();
    void finished_GUIFILE();
    void WRITE_LOG(QString command, QString regMapName, int typeOfLog, bool clear);
    void TERMINAL_ANSWER(QString answer);
    void WRITE_CONFIG_HEX(QString configHEX, QString regMapName, bool clear);
    void set_devices(QString devices);

public slots:
    void ICGUI();
    void GUIIC();
    void FILEIC();
    void ICFILE();
    void FILEGUI();
    void GUIFILE();
    unsigned char *GET_REG_MAP(QString regMapName, bool RW);
    void SEND_REQUEST(QString request, int time);
    // Adds the field's description to the comment of every register its tooltip names.
    void GUIFILE_formComment(QMap<QString, QMap<int, QString>> &comments, const FieldView &field);
    bool GUIIC_separate(RegMapClass *Map, float mapCntr);
    bool GUIIC_block(RegMapClass *Map, float mapCntr);
    bool setAdapter(QString name);
    void search_devices();
    void DeviceTransfer(QString &message);
    // Queued by the main window right before each file command, so that the path travels
    // through the queue with its command.
    void setPath(QString filePath);
    // Queued by the main window right before each save, like the path.
    void setFieldViews(FieldViews views);

protected:
    // A pause of a command: after a terminal request that asks for one (which spaces the
    // requests of a macro run) and the pause lines of a played file. Blocks the worker
    // thread for ms milliseconds in short slices and returns false as soon as `interrupt`
    // is set, so that closing the program never waits for a long pause.
    virtual bool workerPause(int ms);

private:
    // Holds the settings snapshot for the outermost command; a read-back started by a
    // write belongs to the write's command and keeps its snapshot.
    class CommandScope
    {
    public:
        explicit CommandScope(clerk &owner);
        ~CommandScope();
        CommandScope(const CommandScope &) = delete;
        CommandScope &operator=(const CommandScope &) = delete;

    private:
        clerk &owner;
    };

    void deselectAdapter();
    // The opening steps every command shares: an interface must be selected and its adapter
    // must open; throws otherwise.
    static void openAdapter(Interface_API *iface);
    // openAdapter on the register interface, then the progress bar at 1.
    void beginChipCommand();
    int mapKind(const QString &name) const { return mapKinds.value(name, 0); }
    // Reads one map into rd (after copying rd to pr); throws on failure.
    void readMap(RegMapClass *map, int readStyle, double counter, int mapCount);
    // A copy of one of a map's buffers, taken under the map's lock: the transactions and the
    // file writer work on copies, so the GUI never waits for the wire or the disk.
    static std::vector<unsigned char> copyOf(RegMapClass *map, unsigned char *RegMapClass::*buffer);
    // The register lines of one map for a saved file.
    QString configurationLines(RegMapClass *map, const QMap<int, QString> &comments);
    // Plays the register lines of a file to the chip, with their pauses.
    void playFile(const HexPlay &play);
    void pauseOrStop(int ms);

    std::unique_ptr<Transmitter> currentAdapter;
    std::unique_ptr<Interface_API> regInterface;
    std::unique_ptr<Interface_API> terminal;

    ClerkContext::Snapshot current;
    // The settings of the running command, taken from `current` when it started.
    TransferSettings transfer;
    int commandDepth = 0;
};
