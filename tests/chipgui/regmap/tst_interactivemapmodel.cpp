/*
 * Drives InteractiveMapModel against real RegMapClass maps and the fixture's field records. The
 * model shows a map one byte per row, with a register number, bit columns D7 to D0, a Value cell
 * and a Hide checkbox. Bit b lands in row b / 8, column 1 + b % 8, so bit 93 is row 11, column 6
 * (D2). Each test builds its own map and model and sets model.map before reading or expecting
 * signals. The shared fixture's records are changed in one test and restored at its end.
 */
#include "fixturemaps.h"
#include "interactivemapmodel.h"
#include "regmapclass.h"
#include "regtablemodel.h"

#include <QBrush>
#include <QHeaderView>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

namespace {
QString text(const QAbstractItemModel &m, int row, int column)
{
    return m.data(m.index(row, column)).toString();
}
QString colour(const QAbstractItemModel &m, int row, int column)
{
    const QVariant v = m.data(m.index(row, column), Qt::BackgroundRole);
    // Reports "default" when the model gives no BackgroundRole, otherwise the brush colour as
    // upper-case #RRGGBB.
    return v.isValid() ? v.value<QBrush>().color().name().toUpper() : QString("default");
}
QPoint centre(const QTableView &view, int row, int column)
{
    // The centre of the cell in viewport coordinates, where the synthetic mouse clicks land.
    return view.visualRect(view.model()->index(row, column)).center();
}
} // namespace

class tst_interactivemapmodel : public QObject
{
    Q_OBJECT
    FixtureMaps fixture;

private slots:
    void namesEveryBitOfEveryField()
    {
        RegMapClass map("QZ7324v2", 0, 8, 128);
        InteractiveMapModel model(fixture.fieldMaps["QZ7324v2"], 8, 128);
        model.map = &map;
        // Eleven columns: the register number, eight bits, Value and Hide.
        QCOMPARE(model.columnCount(), 11);
        QCOMPARE(model.rowCount(), 128); // LAST reaches byte 127
        // CDIV_R (91_5) covers bits 91–95, which are D4–D0 of row 11; its top bit comes first, so
        // column c shows CDIV_R<8 - c>.
        for (int c = 4; c <= 8; ++c)
            QCOMPARE(text(model, 11, c), QString("CDIV_R<%1> = 0").arg(8 - c));
        // Bit 88 belongs to no field: IFA_ManGCSt ends at 87 and CDIV_R starts at 91.
        QCOMPARE(text(model, 11, 1), QString("Unused"));
        QCOMPARE(text(model, 7, 3), QString("FREF_FAULT = 0"));
        // Register 10 D4 and D3 belong to both IFA fields; the later name owns them.
        QCOMPARE(text(model, 10, 3), QString("IFA_GainSt<2> = 0"));
        QCOMPARE(text(model, 10, 4), QString("IFA_ManGCSt<4> = 0"));
        QCOMPARE(text(model, 10, 5), QString("IFA_ManGCSt<3> = 0"));
        // IFA_GainSt's first piece starts at 72 (row 9, D7) and holds its top bit <6>; the second
        // piece, 80–84, carries <4> down to <0>, which is why bit 82 reads <2>.
        QCOMPARE(text(model, 9, 1), QString("IFA_GainSt<6> = 0"));
        // ID (0_13) ends at bit 12 (row 1, D3), where its lowest bit <0> sits.
        QCOMPARE(text(model, 1, 5), QString("ID<0> = 0"));

        // 0x1F sets D4–D0 of register 11, which are all five CDIV_R bits.
        map.wr[11] = 0x1F;
        QCOMPARE(text(model, 11, 4), QString("CDIV_R<4> = 1"));
        QCOMPARE(text(model, 11, 0), QString("11"));
        QCOMPARE(text(model, 11, 9), QString("1F"));
        QCOMPARE(text(model, 11, 10), QString(""));
        // Column 11 is past columnCount, so its index is invalid and yields no data.
        QVERIFY(!model.data(model.index(11, 11)).isValid());
        // A set bit of a field is green; a bit without a field and the Value cell are grey; a
        // clear bit of a field (bit 83 in row 10) has no background.
        QCOMPARE(colour(model, 11, 4), QString("#A0FFA0"));
        QCOMPARE(colour(model, 11, 1), QString("#DDDDDD"));
        QCOMPARE(colour(model, 11, 9), QString("#DDDDDD"));
        QCOMPARE(colour(model, 10, 4), QString("default"));
        QCOMPARE(model.data(model.index(11, 10), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(model.flags(model.index(11, 10)) & Qt::ItemIsUserCheckable);
        QVERIFY(!(model.flags(model.index(11, 9)) & Qt::ItemIsUserCheckable));

        // Twelve labels are checked; section 11, one past the last column, reads as empty.
        const QStringList headers{"#", "D7", "D6", "D5", "D4", "D3", "D2", "D1", "D0", "Value", "Hide", ""};
        for (int s = 0; s < headers.size(); ++s)
            QCOMPARE(model.headerData(s, Qt::Horizontal).toString(), headers.at(s));
        QCOMPARE(model.headerData(7, Qt::Vertical).toString(), QString("7"));
        QVERIFY(!model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }

    void sixteenBitRegistersSpanTwoRows()
    {
        RegMapClass map("NumSelQZ7324", 1, 16, 8);
        InteractiveMapModel model(fixture.fieldMaps["NumSelQZ7324"], 16, 8);
        model.map = &map;
        // wr[0] and wr[1] form register 0 with the first byte high, so its Value reads 0x12AB.
        map.wr[0] = 0x12;
        map.wr[1] = 0xAB;
        QCOMPARE(model.rowCount(), 8);
        QCOMPARE(text(model, 0, 0), QString("0"));
        // Row 3 is the second byte of register 1, so it shows that register's number.
        QCOMPARE(text(model, 3, 0), QString("1"));
        QCOMPARE(text(model, 0, 9), QString("12AB"));
        // IFA1_GainSt (8p0_3p2) starts at bit 8, the top bit of 0xAB, which is set; its <1> sits
        // at bit 0, the top bit of 0x12, which is clear.
        QCOMPARE(text(model, 1, 1), QString("IFA1_GainSt<4> = 1"));
        QCOMPARE(text(model, 0, 1), QString("IFA1_GainSt<1> = 0"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("D7"));
        QTableView view;
        view.setModel(&model);
        // setupBoard makes the number, Value and Hide cells span both rows of a 16-bit register,
        // leaves bit cells single and hides the vertical header.
        model.setupBoard(&view);
        QCOMPARE(view.rowSpan(0, 0), 2);
        QCOMPARE(view.rowSpan(6, 9), 2);
        QCOMPARE(view.rowSpan(2, 10), 2);
        QCOMPARE(view.rowSpan(0, 1), 1);
        QVERIFY(view.verticalHeader()->isHidden());
    }

    void clicksMarkRowsAndCtrlPicksCells()
    {
        RegMapClass map("QZ7324v2", 0, 8, 128);
        InteractiveMapModel model(fixture.fieldMaps["QZ7324v2"], 8, 128);
        model.map = &map;
        QTableView view;
        view.resize(800, 600);
        view.setModel(&model);
        model.setupBoard(&view);
        view.show();
        // Waiting for exposure makes visualRect and the clicks hit laid-out cells.
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // A plain click on a Hide cell toggles that row's mark, which CheckStateRole reports.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, centre(view, 2, 10));
        QVERIFY(model.mark(2));
        QCOMPARE(model.data(model.index(2, 10), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, centre(view, 2, 10));
        QVERIFY(!model.mark(2));

        // A plain click on a bit cell leaves its colour unchanged; only a Ctrl-click toggles the
        // pink highlight.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, centre(view, 10, 4));
        QCOMPARE(colour(model, 10, 4), QString("default"));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, centre(view, 10, 4));
        QCOMPARE(colour(model, 10, 4), QString("#FD99FD"));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, centre(view, 10, 4));
        QCOMPARE(colour(model, 10, 4), QString("default"));
    }

    void doubleClickTogglesWrAndShowsItInTheWidget()
    {
        RegMapClass map("QZ7324v2", 0, 8, 128);
        // The map carries the fixture's fields, so a double click can find the field that owns the
        // bit.
        map.fields = fixture.fieldMaps["QZ7324v2"];
        QSpinBox spin;
        spin.setRange(0, 100);
        // With the spin box hung on CDIV_R, a bit toggle is passed on to the widget.
        fixture.field("CDIV_R")->widget = &spin;
        map.wr[11] = 0x1F;
        InteractiveMapModel model(map.fields, 8, 128);
        model.map = &map;
        QTableView view;
        view.resize(800, 600);
        view.setModel(&model);
        model.setupBoard(&view);
        map.mapView = &view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(changed.isValid());

        // The 0x10 bit of register 11 is CDIV_R<4>.
        // A real double click: the first click presses the cell, the second is the double one.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, centre(view, 11, 4));
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, centre(view, 11, 4));
        // Clearing D4 leaves CDIV_R at binary 01111 = 15, which the spin box receives.
        QCOMPARE(int(map.wr[11]), 0x0F);
        QCOMPARE(spin.value(), 15);
        QCOMPARE(colour(model, 11, 4), QString("default"));
        QVERIFY(changed.count() >= 2);

        // A bit without a field is left alone.
        changed.clear();
        model.itemDoubleClicked(model.index(11, 1));
        QCOMPARE(int(map.wr[11]), 0x0F);
        QCOMPARE(changed.count(), 0);
        // spin and view die with this function while the fixture's record lives on, so the
        // record's widget pointer and the map's view are cleared first.
        fixture.field("CDIV_R")->widget = nullptr;
        map.mapView = nullptr;
    }

    void updatePartRefreshesTheFieldsCells()
    {
        RegMapClass map("QZ7324v2", 0, 8, 128);
        map.fields = fixture.fieldMaps["QZ7324v2"];
        InteractiveMapModel model(map.fields, 8, 128);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(changed.isValid());
        // Without a map the model sends no signals.
        model.update_part("IFA_GainSt"); // no map yet
        QCOMPARE(changed.count(), 0);
        model.map = &map;
        model.update_part("IFA_GainSt");
        // One dataChanged per field bit, 2 + 5 = 7, in piece order: the third is bit 80, row 10,
        // column 1.
        QCOMPARE(changed.count(), 7);
        QCOMPARE(changed.at(2).at(0).value<QModelIndex>(), model.index(10, 1));
        changed.clear();
        model.update_bit(93);
        QCOMPARE(changed.count(), 1);
        // One signal for bit 93, whose bottom-right corner reaches row 11's Hide column.
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), model.index(11, 10));

        // The bitwise table passes a shown bit on to this view, value cell included.
        QTableView view;
        view.setModel(&model);
        map.mapView = &view;
        changed.clear();
        // refreshMapBit reaches this model through map.mapView and signals the bit cell (11, 6)
        // first, then the Value cell (11, 9).
        RegTableModel::refreshMapBit(&map, 93);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), model.index(11, 6));
        QCOMPARE(changed.at(1).at(0).value<QModelIndex>(), model.index(11, 9));
        map.mapView = nullptr;
    }

    void pieceListsThatDoNotFitStayInsideTheTables()
    {
        // 8p16p24_3p2 has three starts but only two widths, so the start at 24 gets no bits.
        std::unique_ptr<part> uneven(mapshow::ParseObjName("QZ_U_QZ7324v2_8p16p24_3p2"));
        std::unique_ptr<part> far(mapshow::ParseObjName("QZ_FAR_QZ7324v2_2000_4"));
        // 4000000000 lies above the largest signed 32-bit value but fits in 32 unsigned bits.
        std::unique_ptr<part> farther(mapshow::ParseObjName("QZ_FARTHER_QZ7324v2_4000000000_4"));
        // Width 100000 runs from bit 120 far past the map's last bit, 127.
        std::unique_ptr<part> wide(mapshow::ParseObjName("QZ_WIDE_QZ7324v2_120_100000"));
        QMap<QString, part *> fields{
            {"U", uneven.get()}, {"FAR", far.get()}, {"FARTHER", farther.get()}, {"WIDE", wide.get()}};
        RegMapClass map("QZ7324v2", 0, 8, 16);
        map.fields = fields;
        InteractiveMapModel model(fields, 8, map.size);
        model.map = &map;
        // The fields reach far beyond the map's 16 bytes: the table stops with the map.
        QCOMPARE(model.rowCount(), 16);
        QCOMPARE(text(model, 3, 1), QString("Unused")); // the position without a width
        QCOMPARE(text(model, 2, 2), QString("U<0> = 0"));
        // WIDE's bits start at 120 (row 15, D7) with its top index 99999, so D0 holds bit 127 at
        // index 99992.
        QCOMPARE(text(model, 15, 1), QString("WIDE<99999> = 0"));
        QCOMPARE(text(model, 15, 8), QString("WIDE<99992> = 0"));
        for (int row = 0; row < model.rowCount(); ++row)
            for (int column = 1; column <= 8; ++column)
                QVERIFY(!text(model, row, column).startsWith("FAR"));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(changed.isValid());
        model.update_part("FAR");
        model.update_part("FARTHER");
        QCOMPARE(changed.count(), 0);
        model.update_part("U");
        // U's five bits (8–10 and 16–17) all lie inside the map, one signal each.
        QCOMPARE(changed.count(), 5);
        model.setMark(15, true);
        QVERIFY(model.mark(15));
        // Marks on rows outside 0–15 are ignored and read back as false.
        model.setMark(16, true);
        QVERIFY(!model.mark(16));
        QVERIFY(!model.mark(-1));

        // Beyond the map on its own: no row at all.
        InteractiveMapModel outside({{"FAR", far.get()}}, 8, map.size);
        QCOMPARE(outside.rowCount(), 0);

        // A model with no fields has no rows but still eleven columns; update_bit and clearMarks
        // on it must leave it empty.
        InteractiveMapModel empty({}, 8, 128);
        QCOMPARE(empty.rowCount(), 0);
        QCOMPARE(empty.columnCount(), 11);
        empty.update_bit(12);
        empty.clearMarks();
        QVERIFY(!empty.data(empty.index(0, 0)).isValid());

        RegMapClass narrow("NumSelQZ7324", 1, 16, 3); // an odd byte count: a register is short
        std::unique_ptr<part> low(mapshow::ParseObjName("QZ_L_NumSelQZ7324_16_8"));
        // L (16_8) fills byte 2, the high byte of register 1, whose low byte would be byte 3, past
        // the map's three bytes.
        InteractiveMapModel odd({{"L", low.get()}}, 16, narrow.size);
        odd.map = &narrow;
        QCOMPARE(odd.rowCount(), 3);
        // The Value of a register with a missing byte reads "-".
        QCOMPARE(text(odd, 2, 9), QString("-"));
    }
};

QTEST_MAIN(tst_interactivemapmodel)
#include "tst_interactivemapmodel.moc"
