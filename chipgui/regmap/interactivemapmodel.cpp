/*
 * Presents a register map as a table in which each row is one byte. Columns 1 to 8 hold the byte's
 * bits, labelled by field name, with the value read from map->wr. Column 0 holds the register
 * number, column 9 the register's bytes in hex and column 10 a per-row Hide check. Every read and
 * write of wr happens under map->mutex. setupBoard connects a view's clicks, which toggle marks
 * and a Ctrl-click selection, and its double-clicks, which flip a bit and push it to the field's
 * widget; update_part, update_bit and the refresh helpers repaint cells after outside changes.
 */
#include "interactivemapmodel.h"

#include "bytetext.h"
#include "regmapclass.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTableView>


// Piece k of a field covers bits bits[k] to bits[k]+widths[k]-1, and each bit is labelled with its
// weight counted from the field's top bit. Example: a 4-bit field in one piece starting at bit 10
// labels bits 10 to 13 as name<3> to name<0>, all in row 1, at positions 2 to 5.
InteractiveMapModel::InteractiveMapModel(const QMap<QString, part *> &fields, int width_, int mapSize,
                                         QObject *parent)
    : QAbstractTableModel(parent), width(width_)
{
    for (int key = 0; key < 8; ++key)
        names.insert(key, {});
    // Only bits inside the map get a row: a position far beyond it (a malformed name) must
    // not make a table, and its marks, of that many rows.
    const quint64 bitLimit = quint64(qMax(0, mapSize)) * 8;
    int lastRow = -1;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const part *field = it.value();
        if (!field)
            continue;
        // A mismatch is only reported; construction goes on.
        if (field->bits.size() != field->widths.size())
            emit send_message(QStringLiteral("Error: wrong IC setting"));
        const QString &name = field->name;
        quint64 n = 0; // bits of the field before the current piece
        for (std::size_t k = 0; k < field->pieceCount(); ++k) {
            const quint64 first = field->bits[k];
            // A piece that starts past the limit gets an end below its first bit and adds no
            // labels.
            const quint64 end = qMin(first + field->widths[k], bitLimit);
            for (quint64 b = first; b < end; ++b) {
                const qint64 weight = qint64(field->width) - 1 - qint64(n + (b - first));
                const QString text = field->width == 1
                                         ? name
                                         : name + QLatin1Char('<') + QString::number(weight) + QLatin1Char('>');
                const int row = int(b / 8);
                names[int(b % 8)].insert(row, text);
                lastRow = qMax(lastRow, row);
            }
            n += field->widths[k];
        }
    }
    // The row count comes from the highest labelled byte, so trailing bytes with no field get no
    // row, and a map without fields gives 0 rows.
    rows = lastRow + 1;
    marks = QByteArray(rows + 1, '\0');
}

int InteractiveMapModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows;
}

int InteractiveMapModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns;
}

// False while no map is attached, which keeps every wr read below from running without one.
bool InteractiveMapModel::byteInMap(int byteIndex) const
{
    return map && byteIndex >= 0 && byteIndex < map->size;
}

// Columns 1 to 8 stand for bit positions 0 to 7; an unlabelled bit gives an empty name.
QString InteractiveMapModel::nameAt(int row, int column) const
{
    if (column < 1 || column > 8)
        return QString();
    return names.value(column - 1).value(row);
}

// With B bytes per register, rows 4 and 5 both show register 2 when B is 2, and the value column
// of row 5 shows bytes 4 and 5, for example "12AB".
QString InteractiveMapModel::cellText(int row, int column) const
{
    const int B = bytesPerRegister();
    switch (column) {
    case 0:
        return QString::number(row / B);
    case 9: {
        // A register the map holds only in part (a size that is no whole number of
        // registers) shows no value.
        const int first = row - row % B;
        if (!byteInMap(first) || !byteInMap(first + B - 1))
            return QStringLiteral("-");
        // The scoped locker holds the mutex only while wr is read and releases it on return.
        RegMapClass::Locker lock(&map->mutex);
        return hexBytes(map->wr + first, B);
    }
    case 10:
        return QString();
    default: {
        const QString name = nameAt(row, column);
        if (name.isEmpty())
            return QStringLiteral("Unused");
        if (!byteInMap(row))
            return name + QStringLiteral(" = -");
        RegMapClass::Locker lock(&map->mutex);
        return name + QStringLiteral(" = ") +
               QString::number(RegMapClass::getBit(map->wr, 8 * row + column - 1));
    }
    }
}

QVariant InteractiveMapModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows || index.column() >= columns)
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cellText(row, column);
    case Qt::CheckStateRole:
        if (column == 10)
            return mark(row) ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    // The first matching case wins: Unused grey, then the pink of a Ctrl-selected cell, then the
    // value column's grey, then green for a set bit. A selected Unused cell therefore stays grey.
    case Qt::BackgroundRole: {
        const auto brush = [](const char *name) { return QBrush(QColor(QLatin1String(name))); };
        if (cellText(row, column).contains(QLatin1String("Unused")))
            return brush("#DDDDDD");
        if (selection.contains(index))
            return brush("#FD99FD");
        if (column == 9)
            return brush("#DDDDDD");
        if (column >= 1 && column <= 8 && byteInMap(row)) {
            RegMapClass::Locker lock(&map->mutex);
            if (RegMapClass::getBit(map->wr, 8 * row + column - 1))
                return brush("#A0FFA0");
        }
        return QVariant();
    }
    default:
        return QVariant();
    }
}

// Stores nothing and reports failure. Marks change only through itemClicked, setMark and
// clearMarks; this call only repaints the cell.
bool InteractiveMapModel::setData(const QModelIndex &index, const QVariant &, int)
{
    if (index.isValid())
        emit dataChanged(index, index);
    return false;
}

QVariant InteractiveMapModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return QString::number(section);
    if (section == 0)
        return QStringLiteral("#");
    // Section 1 is labelled D7 and section 8 D0.
    if (section >= 1 && section <= 8)
        return QStringLiteral("D%1").arg(8 - section);
    if (section == 9)
        return QStringLiteral("Value");
    if (section == 10)
        return QStringLiteral("Hide");
    return QString();
}

Qt::ItemFlags InteractiveMapModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == 10)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// A row outside the table reads as unmarked.
bool InteractiveMapModel::mark(int row) const
{
    return row >= 0 && row < rows && marks.at(row) != 0;
}

void InteractiveMapModel::setMark(int row, bool on)
{
    if (row < 0 || row >= rows)
        return;
    marks[row] = on ? 1 : 0;
    refreshCell(row, 10);
}

void InteractiveMapModel::clearMarks()
{
    marks.fill('\0');
    for (int row = 0; row < rows; ++row)
        refreshCell(row, 10);
}

// Each call connects the click handlers again, so calling it twice on one view runs each handler
// twice per click.
void InteractiveMapModel::setupBoard(QTableView *PB)
{
    if (!PB)
        return;
    connect(PB, &QTableView::clicked, this, &InteractiveMapModel::itemClicked);
    connect(PB, &QTableView::doubleClicked, this, &InteractiveMapModel::itemDoubleClicked);
    const int B = bytesPerRegister();
    // Columns 0, 9 and 10 merge over each register's rows. Example: with B = 2 and 5 rows, rows 0
    // and 2 get spans of 2, and row 4 is left single.
    if (width != 8 && B > 1) {
        for (int r = 0; r < rows; r += B) {
            const int span = qMin(B, rows - r);
            if (span < 2)
                continue;
            for (int column : {0, 9, 10})
                PB->setSpan(r, column, span, 1);
        }
    }
    for (QHeaderView *header : {PB->horizontalHeader(), PB->verticalHeader()}) {
        header->setMinimumSectionSize(5);
        header->setSectionResizeMode(QHeaderView::Interactive);
    }
    PB->horizontalHeader()->setStretchLastSection(true);
    PB->resizeColumnsToContents();
    PB->resizeRowsToContents();
    PB->verticalHeader()->hide();
}

void InteractiveMapModel::itemClicked(QModelIndex ind)
{
    if (!ind.isValid() || ind.model() != this)
        return;
    const int column = ind.column();
    if (column == 10) {
        // Writes the mark directly rather than through setMark; the dataChanged below repaints it.
        marks[ind.row()] = mark(ind.row()) ? 0 : 1;
    } else if (column <= 8 && (QGuiApplication::keyboardModifiers() & Qt::ControlModifier)) {
        // The modifiers Qt recorded with the click being handled.
        if (selection.contains(ind))
            selection.removeAll(ind);
        else
            selection.append(ind);
    }
    emit dataChanged(ind, ind);
}

// Flips the bit under a labelled cell in wr, then sends the field's new value to its widget.
// Unlabelled cells and bytes outside the map are left alone.
void InteractiveMapModel::itemDoubleClicked(QModelIndex ind)
{
    if (!ind.isValid() || ind.model() != this)
        return;
    const int row = ind.row();
    const int column = ind.column();
    if (column >= 1 && column <= 8) {
        const QString text = nameAt(row, column);
        if (text.isEmpty())
            return;
        const int b = 8 * row + column - 1;
        if (!byteInMap(row))
            return;
        {
            // The block's braces release the lock before updateWidget runs, so the mutex is not
            // held while the widget's change handlers run.
            RegMapClass::Locker lock(&map->mutex);
            RegMapClass::setBit(map->wr, b, !RegMapClass::getBit(map->wr, b));
        }
        // The widget's own change signal then runs the field-edit handler.
        map->updateWidget(text.section(QLatin1Char('<'), 0, 0), map->wr);
    }
    emit dataChanged(ind, ind);
    // The bit change alters the register's hex text, so the value cell is repainted too.
    refreshCell(row, 9);
}

// Repaints every bit cell of the named field, one piece at a time. An unknown name, or no map,
// does nothing.
void InteractiveMapModel::update_part(QString name)
{
    const part *field = map ? map->fields.value(name) : nullptr;
    if (!field)
        return;
    for (std::size_t k = 0; k < field->pieceCount(); ++k) {
        const quint64 first = field->bits[k];
        // Rows beyond the table hold no cells to refresh.
        const quint64 end = qMin(first + field->widths[k], quint64(rows) * 8);
        for (quint64 b = first; b < end; ++b)
            refreshCell(int(b / 8), int(b % 8) + 1);
    }
}

void InteractiveMapModel::update_bit(int pos)
{
    // Repaints the whole row of byte pos / 8; a negative position is ignored.
    if (pos >= 0)
        refreshRow(pos / 8);
}

// Rows outside the table are ignored, so callers need not check their range.
void InteractiveMapModel::refreshRow(int row)
{
    if (row >= 0 && row < rows)
        emit dataChanged(index(row, 0), index(row, columns - 1));
}

void InteractiveMapModel::refreshCell(int row, int column)
{
    if (row >= 0 && row < rows && column >= 0 && column < columns) {
        const QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell);
    }
}
