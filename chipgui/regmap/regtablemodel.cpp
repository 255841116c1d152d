/*
 * Builds the bitwise table of one register map and tells open views which cells to redraw.
 * setColumns fixes the table's shape from the register width and the bytes asked for per row.
 * cellText maps each cell back to a register, a bit and a row code and reads the buffer through
 * getRegister, which takes the map's mutex for each cell. The static refresh helpers reach both of
 * the map's views through its tableView and mapView pointers.
 */
#include "regtablemodel.h"

#include "bytetext.h"
#include "interactivemapmodel.h"
#include "regmapclass.h"

#include <QBrush>
#include <QColor>
#include <QTableView>

namespace {
const char *const rowCaptions[7] = {"Reg", "Bit", "pr", "rd", "wr", "cfg", ""};
}

RegTableModel::RegTableModel(RegMapClass *map_, int bytesPerRow, QObject *parent)
    : QAbstractTableModel(parent), map(map_)
{
    setColumns(bytesPerRow);
}

int RegTableModel::bytesPerRegister() const
{
    return map && map->width >= 8 ? map->width / 8 : 1;
}

int RegTableModel::registersPerRow() const
{
    const int perRegister = map ? map->width + 1 : 1;
    // Each register takes W bit columns plus one hex column, so 8-bit registers in 18 columns give
    // 2 per row.
    return qMax(1, columns / perRegister);
}

int RegTableModel::setColumns(int bytesPerRow)
{
    // A view already showing this model must hear of the new shape before it asks again.
    beginResetModel();
    int registerRows = 0;
    if (!map || map->width <= 0) {
        columns = rows = 0;
    } else {
        const int bytes = bytesPerRegister();
        // Fewer bytes than one register would leave an empty row; show one register at least.
        const int perRow = qMax(1, bytesPerRow / bytes);
        const int bytesShown = perRow * bytes;
        // Rounded up: size 10 with 4 bytes per row gives 3 register rows, the last one partly
        // filled.
        registerRows = (map->size + bytesShown - 1) / bytesShown;
        columns = perRow * (map->width + 1);
        rows = 7 * registerRows;
    }
    endResetModel();
    return registerRows;
}

int RegTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows;
}

int RegTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns;
}

QString RegTableModel::cellText(int row, int column) const
{
    const int W = map->width;
    // Row 9, column 11 of an 8-bit map with 2 registers per row: reg = 2 * 1 + 11 / 9 = 3, j = 2,
    // code 2 (pr), showing bit 8 - 1 - 2 = 5.
    const int reg = registersPerRow() * (row / 7) + column / (W + 1);
    const int j = column % (W + 1);
    const int code = row % 7;
    if (reg >= map->registerCount())
        return QStringLiteral("-");
    switch (code) {
    case 0:
        return QString::number(uint(reg));
    case 1:
        return j == W ? QStringLiteral("hh") : QString::number(W - 1 - j);
    case 6:
        return QString();
    default: {
        const unsigned int v = map->getRegister(code, reg);
        if (j == W)
            return hexNumber(v, W / 4);
        const int k = W - 1 - j;
        return (v >> k) & 1u ? QStringLiteral("1") : QStringLiteral("0");
    }
    }
}

QVariant RegTableModel::data(const QModelIndex &index, int role) const
{
    if (!map || !index.isValid() || index.row() >= rows || index.column() >= columns)
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cellText(row, column);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole: {
        const int W = map->width;
        const int code = row % 7;
        const auto brush = [](const char *name) { return QBrush(QColor(QLatin1String(name))); };
        if (column % (W + 1) == W)
            return brush("#FFFF00");
        if (code == 1)
            return brush("#DDDDDD");
        if (code == 0)
            return brush("#FFFFFF");
        const QString text = cellText(row, column);
        const auto differs = [&](int otherRow) { return text.toInt() != cellText(otherRow, column).toInt(); };
        // pr is marked where it differs from rd below it; wr and cfg are marked where they differ
        // from the row above, which is rd and wr.
        if ((code == 2 && differs(row + 1)) || ((code == 4 || code == 5) && differs(row - 1)))
            return brush("#00BFFF");
        return brush(text == QLatin1String("1") ? "#DDDDDD" : "#FFFFFF");
    }
    default:
        return QVariant();
    }
}

// Edits are refused (false), but the view is still told the cell changed, so it shows the buffer's
// value again.
bool RegTableModel::setData(const QModelIndex &index, const QVariant &, int)
{
    if (index.isValid())
        emit dataChanged(index, index);
    return false;
}

QVariant RegTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return QString::fromLatin1(rowCaptions[qAbs(section) % 7]);
    return QString();
}

Qt::ItemFlags RegTableModel::flags(const QModelIndex &index) const
{
    return QAbstractTableModel::flags(index);
}

void RegTableModel::refreshBit(int bit)
{
    if (!map || bit < 0 || bit >= map->bitCount() || map->width <= 0)
        return;
    const int W = map->width;
    const int reg = bit / W;
    const int perRow = registersPerRow();
    // Row code 4 is wr. Bit 10 of an 8-bit map with 2 registers per row lies in register 1, so its
    // cell is row 4, column 9 + 2 = 11.
    const QModelIndex cell = index(7 * (reg / perRow) + 4, (W + 1) * (reg % perRow) + bit % W);
    if (cell.isValid())
        emit dataChanged(cell, cell);
    refreshInteractiveBit(map, bit);
}

void RegTableModel::refreshRow(int row)
{
    if (row < 0 || row >= rows || columns == 0)
        return;
    emit dataChanged(index(row, 0), index(row, columns - 1));
}

void RegTableModel::refreshMapBit(const RegMapClass *map, int bit)
{
    if (!map)
        return;
    auto *model = map->tableView ? qobject_cast<RegTableModel *>(map->tableView->model()) : nullptr;
    // Either branch reaches the interactive view; only a table model bound to this same map also
    // gets its wr cell refreshed.
    if (model && model->map == map)
        model->refreshBit(bit);
    else
        refreshInteractiveBit(map, bit);
}

void RegTableModel::refreshInteractiveBit(const RegMapClass *map, int bit)
{
    if (!map || !map->mapView || bit < 0)
        return;
    if (auto *interactive = qobject_cast<InteractiveMapModel *>(map->mapView->model())) {
        const int byteRow = bit / 8;
        interactive->refreshCell(byteRow, bit % 8 + 1);
        // With 2 bytes per register, bit 27 refreshes byte row 3 at column 4, and column 9 on row
        // 2, where its register starts.
        interactive->refreshCell(byteRow - byteRow % interactive->bytesPerRegister(), 9);
    }
}
