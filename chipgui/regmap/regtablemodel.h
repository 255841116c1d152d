#pragma once

#include <QAbstractTableModel>

class RegMapClass;

// Bitwise view of one register map: for every register its number, its bit numbers and
// the four buffers pr, rd, wr and cfg bit by bit with each buffer's value in hex. Seven
// table rows per row of registers (row code = row % 7): Reg, Bit, pr, rd, wr, cfg, blank.
// Nothing is cached; cells are computed from the buffers whenever the view asks.
class RegTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    RegTableModel(RegMapClass *map, int bytesPerRow, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Returns the number of register rows.
    int setColumns(int bytesPerRow);
    void refreshBit(int bit);
    void refreshRow(int row);

    // Tells the map's current views that bit `bit` of wr may have changed. Either view may
    // not exist yet.
    static void refreshMapBit(const RegMapClass *map, int bit);

private:
    static void refreshInteractiveBit(const RegMapClass *map, int bit);

signals:
    void update_part(QString name);
    void bit_changed(int bit_num);

private:
    int bytesPerRegister() const;
    int registersPerRow() const;
    QString cellText(int row, int column) const;

    int columns = 0;
    int rows = 0;
    RegMapClass *map = nullptr;
};
