#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QMap>
#include <QModelIndexList>

#include "part.h"

class QTableView;
class RegMapClass;

// Field view of one register map: one row per byte of wr with the register number, the
// eight bits labelled with the field that owns them, the register value and a "Hide"
// mark for the row filter. A double click on a bit toggles it in wr and shows the field's
// new value in its bound widget.
class InteractiveMapModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // mapSize: the map's size in bytes; the table has no row beyond it.
    InteractiveMapModel(const QMap<QString, part *> &fields, int width, int mapSize, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void refreshRow(int row);
    void refreshCell(int row, int column);

    // Row filter marks, kept here for the map window.
    bool mark(int row) const;
    void setMark(int row, bool on);
    void clearMarks();
    // Name text of a bit cell (columns 1 to 8); empty for a bit without a field.
    QString nameAt(int row, int column) const;
    int bytesPerRegister() const { return width >= 8 ? width / 8 : 1; }

    RegMapClass *map = nullptr; // not owned; set by the map window

signals:
    void send_message(QString text);

public slots:
    void setupBoard(QTableView *PB);
    void itemDoubleClicked(QModelIndex ind);
    void itemClicked(QModelIndex ind);
    void update_part(QString name);
    void update_bit(int pos);

private:
    QString cellText(int row, int column) const;
    bool byteInMap(int byteIndex) const;

    int columns = 11;
    int rows = 0;
    int width = 8;
    QMap<int, QMap<int, QString>> names; // bit column key (0 = D7) -> row -> text
    QByteArray marks;
    QModelIndexList selection;
};
