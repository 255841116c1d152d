#pragma once

#include <QMap>
#include <QString>
#include <QVector>

#include <mutex>

struct part;
class QLabel;
class QLineEdit;
class QWidget;

// What the worker reads of the main window: the transfer settings (the service window's
// Setting_ widgets by key), the per-map RAM flags and excluded registers, and the field
// registry that the binding pass fills once at start-up.
//
// Sharing between threads. The GUI thread changes the settings and the per-map tables
// through the setters at any time; the worker never reads them in place but takes a
// snapshot at the start of each command, so a command runs with one consistent set of
// settings and nothing the worker does inserts into the GUI's tables. The field registry
// (fieldMaps, extensions, labels, customWidgets) is written only before the worker thread
// starts and is read-only afterwards.
class ClerkContext
{
public:
    struct Snapshot
    {
        QMap<QString, int> settings;
        QMap<QString, int> ramFlags;
        QMap<QString, QVector<int>> excludedRegs;
    };

    Snapshot snapshot() const;

    void setSetting(const QString &key, int value);
    void setSettings(const QMap<QString, int> &settings);
    void setRamFlag(const QString &map, int value);
    void setExcludedRegs(const QString &map, const QVector<int> &registers);

    QMap<QString, QMap<QString, part *>> fieldMaps;
    QMap<QString, QMap<QString, QLineEdit *>> extensions;
    QMap<QString, QMap<QString, QLabel *>> labels;
    QMap<QString, QMap<QString, QWidget *>> customWidgets;

private:
    // A standard mutex rather than the toolkit's: a thread checker follows its lock.
    mutable std::mutex mutex;
    Snapshot tables;
};
