/*
 * Tests RegMapClass storage and bit access. A map built with a register width in bits and a size
 * in bytes exposes four zero-filled byte buffers: pr, rd, wr and cfg. getRegister picks a buffer
 * by row code and assembles one register big-endian. The static setBit and getBit and the field
 * methods number bits from the most significant bit of byte 0 across the whole buffer, and fields
 * stop at the buffer's end.
 */
#include "regmapclass.h"

#include <QtTest>

class tst_regmapclass : public QObject
{
    Q_OBJECT
private slots:
    void buffersStartZeroed();
    void getRegister_data();
    void getRegister();
    void bitsAreMsbFirst();
    void setFieldThenGetField();
    void fieldsNeverLeaveTheBuffer();
};

void tst_regmapclass::buffersStartZeroed()
{
    RegMapClass map("QZ7324v2", 0, 8, 128);
    for (unsigned char *buf : {map.pr, map.rd, map.wr, map.cfg})
        for (int i = 0; i < map.size; ++i)
            QCOMPARE(int(buf[i]), 0);
    QCOMPARE(map.registerCount(), 128);
    // A zero-byte map has no registers, and getRegister returns 0 for an index it does not have.
    RegMapClass empty("E", 1, 8, 0);
    QCOMPARE(empty.registerCount(), 0);
    QCOMPARE(empty.getRegister(3, 0), 0u);
}

void tst_regmapclass::getRegister_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("expected");
    // rd holds 12 34 AB CD in each case, pr 01 02 03 04.
    QTest::newRow("8-bit rd") << 8 << 3 << 2 << 0xABu;
    QTest::newRow("16-bit rd, register 1") << 16 << 3 << 1 << 0xABCDu;
    QTest::newRow("16-bit pr, register 0") << 16 << 2 << 0 << 0x0102u;
    // Bytes are joined big-endian: 12 34 AB CD gives 0x1234ABCD.
    QTest::newRow("32-bit rd") << 32 << 3 << 0 << 0x1234ABCDu;
    QTest::newRow("row code 1 reads 0") << 8 << 1 << 0 << 0u;
    QTest::newRow("row code 6 reads 0") << 8 << 6 << 0 << 0u;
    // A width of 24 returns 0 even though the bytes exist.
    QTest::newRow("width 24 reads 0") << 24 << 3 << 0 << 0u;
    // With 16-bit registers the four bytes hold only registers 0 and 1, so index 2 returns 0.
    QTest::newRow("past the last register") << 16 << 3 << 2 << 0u;
}

void tst_regmapclass::getRegister()
{
    QFETCH(int, width);
    QFETCH(int, row);
    QFETCH(int, index);
    RegMapClass map("M", 0, width, 4);
    const unsigned char rd[] = {0x12, 0x34, 0xAB, 0xCD};
    const unsigned char pr[] = {0x01, 0x02, 0x03, 0x04};
    memcpy(map.rd, rd, 4);
    memcpy(map.pr, pr, 4);
    QTEST(map.getRegister(row, index), "expected");
}

void tst_regmapclass::bitsAreMsbFirst()
{
    unsigned char buf[2] = {0, 0};
    // Bit 0 is the top bit of byte 0 (0x80), and bit 9 is the second bit of byte 1 (0x40).
    RegMapClass::setBit(buf, 0, 1);
    RegMapClass::setBit(buf, 9, 1);
    QCOMPARE(int(buf[0]), 0x80);
    QCOMPARE(int(buf[1]), 0x40);
    RegMapClass::setBit(buf, 0, 0);
    QCOMPARE(int(buf[0]), 0);
    QCOMPARE(RegMapClass::getBit(buf, 9), 1);
    QCOMPARE(RegMapClass::getBit(buf, 8), 0);
}

void tst_regmapclass::setFieldThenGetField()
{
    RegMapClass map("M", 0, 8, 2);
    // 19 is 10011 in five bits. It is placed in bits 3..7, the low five bits of byte 0, giving
    // 0x13.
    map.setField(3, 5, 19);
    QCOMPARE(int(map.wr[0]), 0x13);
    QCOMPARE(map.getField(3, 5), 19u);
    // A zero-width field reads 0.
    QCOMPARE(map.getField(3, 0), 0u);
    // A 13-bit field runs on into the next register.
    map.setField(0, 13, 0x1FFF);
    QCOMPARE(int(map.wr[0]), 0xFF);
    QCOMPARE(int(map.wr[1]), 0xF8);
    // Only the low `width` bits are written.
    map.setField(8, 2, 0x5);
    QCOMPARE(int(map.wr[1]), 0x78);
}

void tst_regmapclass::fieldsNeverLeaveTheBuffer()
{
    RegMapClass map("M", 0, 8, 1);
    map.setField(4, 8, 0xFF); // bits 8..11 lie past the one-byte map
    QCOMPARE(int(map.wr[0]), 0x0F);
    QCOMPARE(int(map.wr[1]), 0); // the guard byte stays untouched
    // The four bits inside the buffer read 1111 and the four past it read 0, so the field is
    // 11110000, or 0xF0.
    QCOMPARE(map.getField(4, 8), 0xF0u);
}

QTEST_GUILESS_MAIN(tst_regmapclass)
#include "tst_regmapclass.moc"
