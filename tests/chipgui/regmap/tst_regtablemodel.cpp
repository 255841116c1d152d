/*
 * Tests RegTableModel, which lays a RegMapClass out as a read-only table for a QTableView. Each
 * register takes a block of width + 1 columns and seven rows. The columns are its bits from the
 * top bit down to D0, then a value column. The rows are Reg, Bit, pr, rd, wr, cfg and a blank row.
 * Blocks sit several to a table row. Cells read the map's buffers when asked, so data and colours
 * follow the buffers without a reset. The tests also cover reshaping with setColumns and the
 * refresh calls that announce single bits.
 */
#include "regmapclass.h"
#include "regtablemodel.h"

#include <QBrush>
#include <QTableView>
#include <QtTest>

namespace {
QString text(const QAbstractItemModel &m, int row, int column)
{
    return m.data(m.index(row, column)).toString();
}
// Returns the background colour as upper-case "#RRGGBB", the form the expected strings use.
QString colour(const QAbstractItemModel &m, int row, int column)
{
    return m.data(m.index(row, column), Qt::BackgroundRole).value<QBrush>().color().name().toUpper();
}
} // namespace

class tst_regtablemodel : public QObject
{
    Q_OBJECT
private slots:
    void geometry_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("bytesPerRow");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        // Registers per table row are bytes per row divided by register bytes. Columns are that
        // count times width + 1, and rows are 7 times the register rows. For example, 49 one-byte
        // registers at 4 per row fill 13 register rows: 4 * 9 = 36 columns and 7 * 13 = 91 rows.
        QTest::newRow("8-bit, 49 bytes, 4 per row") << 8 << 49 << 4 << 36 << 91;
        QTest::newRow("8-bit, 128 bytes, 5 per row") << 8 << 128 << 5 << 45 << 182;
        QTest::newRow("16-bit, 8 bytes, 4 per row") << 16 << 8 << 4 << 34 << 14;
        // Five bytes hold two whole 16-bit registers, so the odd byte is dropped and the shape
        // matches 4 bytes per row.
        QTest::newRow("16-bit, 8 bytes, 5 per row") << 16 << 8 << 5 << 34 << 14;
        // A row narrower than one register still holds one: 17 columns, four register rows, 28
        // rows.
        QTest::newRow("16-bit, 1 byte per row keeps a register") << 16 << 8 << 1 << 17 << 28;
        QTest::newRow("32-bit, 2 bytes per row keeps a register") << 32 << 8 << 2 << 33 << 14;
        // An empty map keeps its columns but has no rows.
        QTest::newRow("empty map") << 8 << 0 << 4 << 36 << 0;
    }
    void geometry()
    {
        QFETCH(int, width);
        QFETCH(int, size);
        QFETCH(int, bytesPerRow);
        RegMapClass map("M", 0, width, size);
        RegTableModel model(&map, bytesPerRow);
        QTEST(model.columnCount(), "columns");
        QTEST(model.rowCount(), "rows");
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QVERIFY(reset.isValid());
        // setColumns returns the number of register rows and resets the model once, even when the
        // shape stays the same.
        QCOMPARE(model.setColumns(bytesPerRow), model.rowCount() / 7);
        QCOMPARE(reset.count(), 1); // a view showing the model learns of the new shape
    }

    void cellsOfAnEightBitMap()
    {
        RegMapClass map("QZ7324v2", 0, 8, 49);
        map.rd[5] = 0xA5;
        map.wr[5] = 0xA4;
        map.pr[5] = 0xA5;
        map.cfg[5] = 0x24;
        RegTableModel model(&map, 4);
        // Register 5: register row 1 (rows 7..13), slot 1 (columns 9..17).
        QCOMPARE(text(model, 7, 9), QString("5"));
        QCOMPARE(text(model, 8, 9), QString("7"));
        QCOMPARE(text(model, 8, 16), QString("0"));
        QCOMPARE(text(model, 8, 17), QString("hh"));
        // The value column shows each buffer as hex; rd 0xA5 has D7 set, so rd's first bit cell
        // reads 1.
        QCOMPARE(text(model, 10, 17), QString("A5"));
        QCOMPARE(text(model, 11, 17), QString("A4"));
        QCOMPARE(text(model, 10, 9), QString("1"));
        // The seventh row of each block is blank.
        QCOMPARE(text(model, 13, 9), QString(""));
        // Past the last register (48): "-" everywhere.
        for (int row = 84; row < 91; ++row)
            for (int column = 9; column < 36; ++column)
                QCOMPARE(text(model, row, column), QString("-"));
        // Register 48 takes slot 0 of register row 12 (rows 84..90, columns 0..8), so only slots
        // 1..3 are past the end. Its pr row shows D0 as 0 and the value "00".
        QCOMPARE(text(model, 86, 7), QString("0"));
        QCOMPARE(text(model, 86, 8), QString("00"));

        // Colours: value column yellow, "Bit" grey, "Reg" white, differences blue.
        QCOMPARE(colour(model, 10, 17), QString("#FFFF00"));
        QCOMPARE(colour(model, 8, 10), QString("#DDDDDD"));
        QCOMPARE(colour(model, 7, 10), QString("#FFFFFF"));
        QCOMPARE(colour(model, 11, 16), QString("#00BFFF")); // wr D0 = 0, rd D0 = 1
        QCOMPARE(colour(model, 10, 16), QString("#DDDDDD")); // rd D0 = 1, set and equal to pr
        QCOMPARE(colour(model, 12, 9), QString("#00BFFF"));  // cfg D7 = 0, wr D7 = 1
        QCOMPARE(colour(model, 12, 10), QString("#FFFFFF")); // cfg D6 = 0 = wr D6
        QCOMPARE(colour(model, 11, 9), QString("#DDDDDD"));
        // The model reads the buffer at each data() call, so changing pr after construction shows
        // at once, with no signal.
        map.pr[5] = 0x25;
        QCOMPARE(colour(model, 9, 9), QString("#00BFFF")); // pr D7 differs from rd D7
        // Bit cells are centred and carry no tooltip.
        QCOMPARE(model.data(model.index(10, 9), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        QVERIFY(!model.data(model.index(10, 9), Qt::ToolTipRole).isValid());
    }

    void valueColumnOfWideRegisters_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("lastValue");
        QTest::addColumn<QString>("pastTheEnd");
        QTest::newRow("16-bit") << 16 << 5 << "12AB"
                                << "-"; // 2 registers and a stray byte
        // Six bytes hold one 32-bit register, whose value prints as eight zero-padded hex digits;
        // register 1 does not exist.
        QTest::newRow("32-bit") << 32 << 6 << "12AB0000"
                                << "-";
    }
    void valueColumnOfWideRegisters()
    {
        QFETCH(int, width);
        QFETCH(int, size);
        RegMapClass map("M", 0, width, size);
        const int bytes = width / 8;
        const int last = map.registerCount() - 1;
        map.rd[bytes * last] = 0x12;
        map.rd[bytes * last + 1] = 0xAB;
        RegTableModel model(&map, 2 * bytes);
        // Two registers fit each table row here, so perRow is 2. A register's value column is the
        // last of its width + 1 columns: for 16-bit register 1, 17 * 1 + 16 = 33.
        const int perRow = model.columnCount() / (width + 1);
        const int valueColumn = [&](int reg) { return (width + 1) * (reg % perRow) + width; }(last);
        // Row 7 * register row + 3 is the rd row of that block.
        QTEST(text(model, 7 * (last / perRow) + 3, valueColumn), "lastValue");
        const int past = last + 1;
        QTEST(text(model, 7 * (past / perRow) + 3, (width + 1) * (past % perRow) + width), "pastTheEnd");
    }

    void headers()
    {
        RegMapClass map("M", 0, 8, 8);
        RegTableModel model(&map, 4);
        const QStringList captions{"Reg", "Bit", "pr", "rd", "wr", "cfg", ""};
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.headerData(row, Qt::Vertical).toString(), captions.at(row % 7));
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QString());
        QVERIFY(!model.headerData(3, Qt::Vertical, Qt::ToolTipRole).isValid());
        QVERIFY(!(model.flags(model.index(2, 2)) & Qt::ItemIsEditable));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(changed.isValid());
        // setData refuses the edit yet still emits dataChanged once, and the cell keeps its value.
        QVERIFY(!model.setData(model.index(2, 2), 1));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(text(model, 2, 2), QString("0"));
    }

    void refreshBit_namesTheWrCell()
    {
        RegMapClass map("M", 0, 16, 8);
        RegTableModel model(&map, 4);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(changed.isValid());
        model.refreshBit(53); // register 3, D10: register row 1, slot 1, offset 5
        QCOMPARE(changed.count(), 1);
        // The refreshed cell lies in the wr row (block row + 4) and in column 17 * slot + offset,
        // here 17 + 5 = 22.
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), model.index(7 + 4, 17 + 5));
        // Bit 64 lies past the 4 * 16 bits of the map and -1 is negative, so neither emits.
        model.refreshBit(64);
        model.refreshBit(-1);
        QCOMPARE(changed.count(), 1);

        // Maps and views that do not exist yet are fine.
        RegTableModel::refreshMapBit(nullptr, 3);
        // Each of these calls must simply return: first for a map with no views, then for one
        // whose views have no model.
        RegTableModel::refreshMapBit(&map, 3);
        QTableView view;
        map.tableView = &view;
        map.mapView = &view;
        RegTableModel::refreshMapBit(&map, 3);
        // A model without a map has no rows. Its refresh calls do nothing, and data() returns an
        // invalid value.
        RegTableModel orphan(nullptr, 4);
        QCOMPARE(orphan.rowCount(), 0);
        orphan.refreshBit(3);
        orphan.refreshRow(0);
        QVERIFY(!orphan.data(orphan.index(0, 0)).isValid());
    }
};

QTEST_MAIN(tst_regtablemodel)
#include "tst_regtablemodel.moc"
