#pragma once

#include "part.h"

#include <QMap>
#include <QString>
#include <QWidget>

class InteractiveMapModel;
class QTabWidget;
class QTableView;
class RegMapClass;
class RegTableModel;
namespace Ui {
class mapshow;
}

// The "Registers Map" window. It owns the register maps and shows each twice: bit by bit
// in all four buffers ("Arrays", RegTableModel) and as one row per byte of the form values
// with the owning fields' names ("Fields", InteractiveMapModel), with a row filter saved
// in filtersave.dat and a search over the field view.
class mapshow : public QWidget
{
    Q_OBJECT
public:
    explicit mapshow(QWidget *parent = nullptr);
    ~mapshow() override;

    // Creates the maps, in the fixed map order (orderedMapNames), from tables keyed by map
    // name: bits reached by the map's fields, field records, register width.
    void initMaps(const QMap<QString, int> &bitCounts, const QMap<QString, QMap<QString, part *>> &fieldMaps,
                  const QMap<QString, int> &widths);
    RegMapClass *addMap(const QString &name, int size, quint8 number, const QMap<QString, part *> &fields,
                        int width);
    void refreshField(const QString &mapName, const QString &fieldName);
    void saveCurrentFilter();

    QMap<QString, RegMapClass *> maps; // walk with orderedMapNames(maps.keys())

signals:
    // Raised only when the row filter cannot be saved.
    void error_message(QString message);
    void fokus_widget(QWidget *wid);

public slots:
    void on_spinBox_font_size_valueChanged(int sz);
    void on_spinBox_column_num_valueChanged(int columns);
    // Static: the binding pass parses names before any window exists.
    static part *ParseObjName(QString OName);
    void on_combo_view_currentIndexChanged(int index);
    void on_PB_Filter_hide_clicked();
    void on_PB_Filter_showAll_clicked();
    void on_PB_Filter_deselect_clicked();
    void on_Filter_Find_PB_clicked();
    void on_Filter_AtGUI_PB_clicked();
    void on_PB_Filter_load_clicked();
    void on_PB_Filter_save_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<RegMapClass *> orderedMaps() const;
    RegMapClass *mapOfFieldTab(int tab) const;
    static InteractiveMapModel *interactiveModel(const RegMapClass *map);
    static QString filterPath();
    static QString marksText(const RegMapClass *map);
    bool writeFilter(const QList<RegMapClass *> &which);
    void reportFilterNotSaved(const QString &reason);
    // A copy of the row filter file at `copyPath`, or none where there is no file; false, with
    // the reason, when the file cannot be read (a pipe, a device, a folder at the name, or far
    // too large, whatever size it reports) or the copy cannot be written.
    static bool copyFilterFile(const QString &copyPath, QString *reason);
    // Empty when the settings text `text` gives each of `values` under the filter's group, else
    // why not; read from a file of its own at `checkPath`, so that QSettings reads the text, not
    // its cache of another file.
    static QString textMissing(const QString &checkPath, const QByteArray &text, const QMap<QString, QString> &values);
    // Fixed sections of the sizes the bitwise table is laid out for, whatever the font.
    static void fixSections(QTableView *view, int W, int R);

    QTabWidget *bitwiseTabs = nullptr;     // Table_mas
    QTabWidget *interactiveTabs = nullptr; // Table_fld
    int lastHit = -1;                      // row * 9 + column of the last hit
    int lastHitTab = 0;                    // tab of Table_fld that holds lastHit
    QString lastText;
    Ui::mapshow *ui = nullptr;
};
