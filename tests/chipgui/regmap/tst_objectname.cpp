#include "part.h"

#include <QtTest>
#include <memory>

using UIntList = std::vector<unsigned int>;
// Registers std::vector<unsigned int> with the meta-type system so it can be a QTest data column
// and be compared by QTEST.
Q_DECLARE_METATYPE(UIntList)

class tst_objectname : public QObject
{
    Q_OBJECT
private slots:
    void parsesRecords_data();
    void parsesRecords();
    void rejectsNames_data();
    void rejectsNames();
};

void tst_objectname::parsesRecords_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("regMap");
    QTest::addColumn<UIntList>("bits");
    QTest::addColumn<UIntList>("widths");
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<bool>("pieces");

    QTest::newRow("plain") << "QZ_CDIV_R_QZ7324v2_91_5" << "CDIV_R" << "QZ7324v2" << UIntList{91}
                           << UIntList{5} << 91 << 5 << false << false;
    QTest::newRow("inverted") << "QZ_FREF_FAULT_QZ7324v2_58_1_I" << "FREF_FAULT" << "QZ7324v2"
                              << UIntList{58} << UIntList{1} << 58 << 1 << true << false;
    // Pieces are split at 'p': positions 72 and 80, widths 2 and 5. bit takes the first position,
    // and width the total, 2 + 5 = 7.
    QTest::newRow("two pieces") << "QZ_IFA_GainSt_QZ7324v2_72p80_2p5" << "IFA_GainSt" << "QZ7324v2"
                                << UIntList{72, 80} << UIntList{2, 5} << 72 << 7 << false << true;
    QTest::newRow("16-bit map") << "QZ_IFA1_GainSt_NumSelQZ7324_8p0_3p2" << "IFA1_GainSt"
                                << "NumSelQZ7324" << UIntList{8, 0} << UIntList{3, 2} << 8 << 5 << false
                                << true;
    QTest::newRow("spans registers") << "QZ_ID_QZ7324v2_0_13" << "ID" << "QZ7324v2" << UIntList{0}
                                     << UIntList{13} << 0 << 13 << false << false;
    QTest::newRow("no field name") << "QZ_QZ7324v2_58_1_I" << "" << "QZ7324v2" << UIntList{58}
                                   << UIntList{1} << 58 << 1 << true << false;
    // The double underscore yields an empty token, which is joined back with "A" to give "_A".
    QTest::newRow("empty token is a token") << "QZ__A_QZ7324v2_3_1" << "_A" << "QZ7324v2" << UIntList{3}
                                            << UIntList{1} << 3 << 1 << false << false;
    // Non-numeric positions and widths parse as 0 rather than rejecting the name.
    QTest::newRow("not numbers") << "QZ_A_QZ7324v2_x_y" << "A" << "QZ7324v2" << UIntList{0} << UIntList{0}
                                 << 0 << 0 << false << false;
    QTest::newRow("all markers") << "QZ_G_QZ7324v2_10_4_N_S_I" << "G" << "QZ7324v2" << UIntList{10}
                                 << UIntList{4} << 10 << 4 << true << false;
    QTest::newRow("number mode") << "QZ_G_QZ7324v2_10_4_N" << "G" << "QZ7324v2" << UIntList{10}
                                 << UIntList{4} << 10 << 4 << false << false;
    QTest::newRow("skip marker") << "QZ_G_QZ7324v2_10_4_S" << "G" << "QZ7324v2" << UIntList{10}
                                 << UIntList{4} << 10 << 4 << false << false;
    // The lists keep their unequal lengths; width sums only the widths, 3 + 2 = 5.
    QTest::newRow("unequal piece lists") << "QZ_U_QZ7324v2_8p16p24_3p2" << "U" << "QZ7324v2"
                                         << UIntList{8, 16, 24} << UIntList{3, 2} << 8 << 5 << false << true;
}

void tst_objectname::parsesRecords()
{
    QFETCH(QString, objectName);
    std::unique_ptr<part> record(parseObjectName(objectName));
    QVERIFY(record);
    QTEST(record->name, "name");
    QTEST(record->regMap, "regMap");
    QTEST(record->bits, "bits");
    QTEST(record->widths, "widths");
    QTEST(record->bit, "bit");
    QTEST(record->width, "width");
    QTEST(record->inverted, "inverted");
    QTEST(record->pieces, "pieces");
    // A freshly parsed record is bound to no widget.
    QCOMPARE(record->widget, nullptr);
}

void tst_objectname::rejectsNames_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::newRow("empty") << "";
    QTest::newRow("lower-case prefix") << "qz_CDIV_R_QZ7324v2_91_5";
    // Four tokens are too few, whereas "no field name" passes with five tokens before its marker
    // is stripped.
    QTest::newRow("three tokens") << "QZ_QZ7324v2_3_1";
    QTest::newRow("bare prefix") << "QZ";
    QTest::newRow("prefix only with separator") << "QZ_";
    // Markers are stripped before the remaining tokens are counted, so only "A" and "1" are left
    // after the prefix.
    QTest::newRow("markers leave no map") << "QZ_A_1_S_I";
    QTest::newRow("markers eat the positions") << "QZ_A_B_N_S_I";
    // Any prefix other than an exact "QZ" is rejected.
    QTest::newRow("other prefix") << "LabelG_CDIV_R_QZ7324v2";
}

void tst_objectname::rejectsNames()
{
    QFETCH(QString, objectName);
    std::unique_ptr<part> record(parseObjectName(objectName));
    QVERIFY(!record);
}

QTEST_GUILESS_MAIN(tst_objectname)
#include "tst_objectname.moc"
