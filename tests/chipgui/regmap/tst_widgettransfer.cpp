/*
 * Tests how mapshow's parser and RegMapClass move field values between widgets and the map's byte
 * buffers. Each test gets a fresh 8-bit, 16-byte map from init. bind parses an object name and
 * keeps both record and widget alive in the fixture's vectors. It then attaches the widget to the
 * record and registers the record in map->fields under its name. updateBits reads a field's widget
 * into wr and returns the value it computed. readWidget reads a widget clamped to its field, and
 * updateWidget shows a field from a chosen buffer. Changed or shown bits are announced to an
 * attached bitwise table view.
 */
#include "mapshow.h"
#include "mygroupbox.h"
#include "mylabel.h"
#include "regmapclass.h"
#include "regtablemodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>

#include <memory>
#include <vector>

namespace {
// Formats n bytes as upper-case two-digit hex separated by spaces, such as "00 80 C8 00".
QString hexBytes(const unsigned char *buf, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("%1").arg(buf[i], 2, 16, QLatin1Char('0')).toUpper();
    return out.join(QLatin1Char(' '));
}

bool shows(const MyLabel &lamp, const QString &path)
{
    // Unlike the helper in the lamp test, a label with no pixmap never matches.
    const QPixmap shown = lamp.pixmap(Qt::ReturnByValue);
    return !shown.isNull() && shown.toImage() == QPixmap(path).toImage();
}
} // namespace

class tst_widgettransfer : public QObject
{
    Q_OBJECT
    // An 8-bit map of 16 registers, as in the forms.
    std::unique_ptr<RegMapClass> map;
    // The fixture owns the parsed records and widgets, and map->fields holds pointers to these
    // records.
    std::vector<std::unique_ptr<part>> records;
    std::vector<std::unique_ptr<QWidget>> widgets;

    // Each bound name must parse; the assert checks that in debug builds only.
    part *bind(const QString &objectName, QWidget *widget)
    {
        part *field = mapshow::ParseObjName(objectName);
        Q_ASSERT(field);
        records.emplace_back(field);
        widgets.emplace_back(widget);
        field->widget = widget;
        map->fields.insert(field->name, field);
        return field;
    }

private slots:
    void init() { map = std::make_unique<RegMapClass>("QZ7324v2", 0, 8, 16); }
    void cleanup()
    {
        widgets.clear();
        map.reset();
        records.clear();
    }

    void parserNeedsNoWindow()
    {
        // The static parser works with no mapshow window and yields the same fields as
        // parseObjectName for this name.
        std::unique_ptr<part> record(mapshow::ParseObjName("QZ_IFA1_GainSt_NumSelQZ7324_8p0_3p2"));
        QVERIFY(record);
        QCOMPARE(record->name, QString("IFA1_GainSt"));
        QCOMPARE(record->regMap, QString("NumSelQZ7324"));
        QCOMPARE(record->width, 5);
        QVERIFY(!mapshow::ParseObjName("QZ_A_1_S_I"));
        QVERIFY(!mapshow::ParseObjName(""));
    }

    void spinBoxOfTwoPieces_roundTrips()
    {
        auto *spin = new QSpinBox;
        spin->setRange(-1000, 1000);
        bind("QZ_IFA_GainSt_QZ7324v2_72p80_2p5", spin);
        // 89 is 1011001 in seven bits. The 2-bit piece at 72 takes the top bits 10, giving byte 9
        // = 0x80. The 5-bit piece at 80 takes 11001, giving byte 10 = 0xC8.
        spin->setValue(89);
        QCOMPARE(map->updateBits("IFA_GainSt"), 89);
        QCOMPARE(hexBytes(map->wr + 8, 4), QString("00 80 C8 00"));

        auto *fresh = new QSpinBox;
        fresh->setRange(-1000, 1000);
        // Swaps in a new spin box so that the value read back can only come from wr.
        map->fields["IFA_GainSt"]->widget = fresh;
        widgets.emplace_back(fresh);
        map->updateWidget("IFA_GainSt", map->wr);
        QCOMPARE(fresh->value(), 89);
    }

    void spinBoxAboveRange_isClampedToFieldMaximum_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("expected");
        QTest::newRow("5 bits, 40") << "QZ_CDIV_R_QZ7324v2_91_5" << 40 << 31;
        // A negative value is clamped to the maximum too, as 31 shows.
        QTest::newRow("5 bits, -1") << "QZ_CDIV_R_QZ7324v2_91_5" << -1 << 31;
        QTest::newRow("7 bits, 200") << "QZ_IFA_GainSt_QZ7324v2_72p80_2p5" << 200 << 127;
        QTest::newRow("in range") << "QZ_CDIV_R_QZ7324v2_91_5" << 17 << 17;
        // A 32-bit field holds every int, so -1 passes unchanged.
        QTest::newRow("32 bits holds all") << "QZ_W_QZ7324v2_0_32" << -1 << -1;
    }
    void spinBoxAboveRange_isClampedToFieldMaximum()
    {
        QFETCH(QString, objectName);
        QFETCH(int, shown);
        QFETCH(int, expected);
        auto *spin = new QSpinBox;
        spin->setRange(-1000, 1000);
        const part *field = bind(objectName, spin);
        spin->setValue(shown);
        QSignalSpy changed(spin, qOverload<int>(&QSpinBox::valueChanged));
        QVERIFY(changed.isValid());
        // readWidget also writes the clamped value back into the spin box, which emits
        // valueChanged only when the value moves.
        QCOMPARE(map->readWidget(field->name), expected);
        QCOMPARE(spin->value(), expected);
        QCOMPARE(changed.count(), shown == expected ? 0 : 1);
    }

    void invertedFields()
    {
        auto *check = new QCheckBox;
        bind("QZ_FREF_FAULT_QZ7324v2_58_1_I", check);
        // For an inverted field, a checked box reads 0 and an unchecked one reads 1.
        check->setChecked(true);
        QCOMPARE(map->readWidget("FREF_FAULT"), 0);
        check->setChecked(false);
        QCOMPARE(map->readWidget("FREF_FAULT"), 1);
        map->updateBits("FREF_FAULT");
        QCOMPARE(RegMapClass::getBit(map->wr, 58), 1);
        map->updateWidget("FREF_FAULT", map->wr);
        QVERIFY(!check->isChecked());

        // Wider than a bit: complemented within the width, and it round-trips.
        auto *spin = new QSpinBox;
        spin->setRange(0, 100);
        bind("QZ_GAIN_QZ7324v2_8_4_I", spin);
        spin->setValue(5);
        // 5 is 0101, complemented in four bits to 1010 = 10. This lands in bits 8..11 as 0xA0, and
        // updateBits returns that written value.
        QCOMPARE(map->updateBits("GAIN"), 10);
        QCOMPARE(hexBytes(map->wr + 1, 1), QString("A0"));
        spin->setValue(0);
        // Reading back complements again, so the spin box shows 5.
        map->updateWidget("GAIN", map->wr);
        QCOMPARE(spin->value(), 5);

        // A widget of no known kind reads 0, so an inverted 1-bit field reads 1.
        bind("QZ_OTHER_QZ7324v2_60_1_I", new QWidget);
        QCOMPARE(map->readWidget("OTHER"), 1);
    }

    void comboIndexWritesOnlyFieldWidth()
    {
        auto *combo = new QComboBox;
        for (int i = 0; i < 8; ++i)
            combo->addItem(QString::number(i));
        bind("QZ_MODE_QZ7324v2_4_2", combo);
        // Index 5 is 101, but the 2-bit field at bits 4..5 takes only its low bits 01. So bit 4 is
        // cleared and 0xFF becomes 0xF7, while the return value stays 5.
        combo->setCurrentIndex(5);
        map->wr[0] = 0xFF;
        QCOMPARE(map->updateBits("MODE"), 5);
        QCOMPARE(hexBytes(map->wr, 1), QString("F7")); // D3..D2 = 0 1
    }

    void lampsShowBulbsAndNumbers()
    {
        auto *lamp = new MyLabel;
        bind("QZ_LOCK_QZ7324v2_3_1", lamp);
        auto *inverted = new MyLabel;
        bind("QZ_FREF_FAULT_QZ7324v2_58_1_I", inverted);
        auto *wide = new MyLabel;
        bind("QZ_COUNT_QZ7324v2_16_8", wide);

        RegMapClass::setBit(map->wr, 3, 1);
        RegMapClass::setBit(map->wr, 58, 1);
        // Byte 2 holds bits 16..23, so COUNT reads 0xC8 = 200; the 8-bit field appears as text,
        // the 1-bit ones as bulbs.
        map->wr[2] = 0xC8;
        map->updateWidget("LOCK", map->wr);
        map->updateWidget("FREF_FAULT", map->wr);
        map->updateWidget("COUNT", map->wr);
        QVERIFY(shows(*lamp, ":/Bulb-good.png"));
        QCOMPARE(lamp->getVal(), 1);
        // The inverted fault bit is set, so its lamp shows the bad bulb.
        QVERIFY(shows(*inverted, ":/Bulb-bad.png"));
        QCOMPARE(wide->text(), QString("200"));

        lamp->setEnabled(false);
        // A disabled lamp shows the grey bulb but keeps value 1, which brings back the good bulb
        // once it is enabled.
        map->updateWidget("LOCK", map->wr);
        QVERIFY(shows(*lamp, ":/Bulb-disabled.png"));
        QCOMPARE(lamp->getVal(), 1);
        lamp->setEnabled(true);
        map->updateWidget("LOCK", map->wr);
        QVERIFY(shows(*lamp, ":/Bulb-good.png"));
    }

    void otherWidgetKinds()
    {
        auto *edit = new QLineEdit;
        bind("QZ_ID_QZ7324v2_0_13", edit);
        map->wr[0] = 0xFF;
        map->wr[1] = 0xF8;
        // FF F8 holds thirteen 1 bits from bit 0, so the line edit shows 8191, while readWidget
        // reads a line edit as 0.
        map->updateWidget("ID", map->wr);
        QCOMPARE(edit->text(), QString("8191"));
        QCOMPARE(map->readWidget("ID"), 0);

        auto *dspin = new QDoubleSpinBox;
        dspin->setRange(-10, 100);
        bind("QZ_D_QZ7324v2_24_4", dspin);
        // -1.7 becomes -1, whose low four bits 1111 fill bits 24..27, making byte 3 = 0xF0.
        dspin->setValue(-1.7);
        QCOMPARE(map->updateBits("D"), -1);
        QCOMPARE(hexBytes(map->wr + 3, 1), QString("F0"));

        auto *box = new MyGroupBox(nullptr, true, false, {}, 4, "G");
        bind("QZ_G_QZ7324v2_32_4_N", box);
        // Bits 32..35 of 0x90 are 1001, so the group box shows 9.
        map->wr[4] = 0x90;
        map->updateWidget("G", map->wr);
        QCOMPARE(box->value(), 9);
    }

    // Views are told about exactly the bits that changed (updateBits) or were shown
    // (updateWidget); the bitwise view may not exist yet.
    void refreshesTheBitwiseView()
    {
        auto *spin = new QSpinBox;
        bind("QZ_CDIV_R_QZ7324v2_91_5", spin);
        spin->setValue(3);
        map->updateBits("CDIV_R"); // no view yet: nothing to tell, nothing breaks
        QTableView view;
        map->tableView = &view;
        map->updateBits("CDIV_R"); // a view without a model
        auto *model = new RegTableModel(map.get(), 4, &view);
        view.setModel(model);
        QSignalSpy refreshed(model, &QAbstractItemModel::dataChanged);
        QVERIFY(refreshed.isValid());
        // Rewriting the same value changes no bit, so no cell is refreshed.
        QCOMPARE(map->updateBits("CDIV_R"), 3);
        QCOMPARE(refreshed.count(), 0);
        spin->setValue(4); // 00011 -> 00100: bits 95, 94 and 93 change
        map->updateBits("CDIV_R");
        QCOMPARE(refreshed.count(), 3);
        // Register 11 sits in register row 2 (4 per row), slot 3; bit 95 is its D0.
        QCOMPARE(refreshed.at(0).at(0).value<QModelIndex>(), model->index(7 * 2 + 4, 9 * 3 + 7));
        refreshed.clear();
        // Showing a field announces every one of its bits, five here, changed or not; rd is all
        // zero, so the spin box drops to 0.
        map->updateWidget("CDIV_R", map->rd);
        QCOMPARE(refreshed.count(), 5);
        QCOMPARE(spin->value(), 0);
        // Drops the pointer to the stack view before that view is destroyed along with its child
        // model.
        map->tableView = nullptr;
    }

    void pieceListsAndBitsOutsideTheMapStayInTheBuffer()
    {
        auto *spin = new QSpinBox;
        spin->setRange(0, 1000);
        bind("QZ_U_QZ7324v2_8p16p24_3p2", spin); // three positions, two widths
        spin->setValue(31);
        QCOMPARE(map->updateBits("U"), 31);
        // 31 is 11111. The first piece takes three bits at 8 (byte 1 = 0xE0) and the second takes
        // two bits at 16 (byte 2 = 0xC0). The third position has no width and is left alone.
        QCOMPARE(hexBytes(map->wr, 4), QString("00 E0 C0 00"));

        auto *edge = new QSpinBox;
        edge->setRange(0, 1000);
        bind("QZ_EDGE_QZ7324v2_124_8", edge); // runs 4 bits past the 128-bit map
        edge->setValue(255);
        // Only bits 124..127 exist, so 0x0F lands in the last byte. Reading back gives those four
        // 1 bits followed by four 0 bits: 0xF0.
        map->updateBits("EDGE");
        QCOMPARE(hexBytes(map->wr + 15, 1), QString("0F"));
        map->updateWidget("EDGE", map->wr);
        QCOMPARE(edge->value(), 0xF0);

        auto *far = new QSpinBox;
        bind("QZ_FAR_QZ7324v2_4000000000_4000000000", far);
        far->setValue(5);
        // A position far past the buffer writes nothing and reads back 0.
        map->updateBits("FAR");
        map->updateWidget("FAR", map->wr);
        QCOMPARE(far->value(), 0);
        // An unknown field name reads 0, and showing it does nothing.
        QCOMPARE(map->readWidget("no such field"), 0);
        map->updateWidget("no such field", map->wr);
    }
};

QTEST_MAIN(tst_widgettransfer)
#include "tst_widgettransfer.moc"
