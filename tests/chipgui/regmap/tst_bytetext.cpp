/*
 * Checks the byte-to-text helpers: hex spellings of single bytes, byte runs and register values,
 * and the round trip between a byte value and the QChar that carries it. The _data rows call the
 * helpers while the table is built, so hexTexts only compares each result with its expected text.
 */
#include "bytetext.h"

#include <QtTest>

class tst_bytetext : public QObject
{
    Q_OBJECT
private slots:
    void hexTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const unsigned char bytes[] = {0x12, 0xAB, 0x05};
        // hexByte always gives two upper-case digits, keeping the leading zero.
        QTest::newRow("byte with a leading zero") << hexByte(10) << "0A";
        QTest::newRow("byte keeps its low 8 bits") << hexByte(0x1FF) << "FF";
        QTest::newRow("bytes in order, no separator") << hexBytes(bytes, 3) << "12AB05";
        QTest::newRow("no bytes") << hexBytes(bytes, 0) << "";
        QTest::newRow("16-bit register") << hexNumber(0x12AB, 4) << "12AB";
        QTest::newRow("padded to four digits") << hexNumber(0x1A, 4) << "001A";
        // The digit count is a minimum, not a cut: 0x1A5 needs three digits and keeps all three.
        QTest::newRow("wider than its digits") << hexNumber(0x1A5, 2) << "1A5";
    }
    void hexTexts()
    {
        QFETCH(QString, text);
        QTEST(text, "expected");
    }

    void byteCharacters_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("byte");
        QTest::newRow("a byte") << 0xA5 << 0xA5 << 0xA5;
        // char(0x95) is negative where char is signed, yet byteChar still yields code 0x95, so
        // only the low 8 bits count.
        QTest::newRow("a negative char") << int(char(0x95)) << 0x95 << 0x95;
        QTest::newRow("above 255: the low 8 bits") << 0x1A5 << 0xA5 << 0xA5;
    }
    void byteCharacters()
    {
        QFETCH(int, value);
        QFETCH(int, code);
        QFETCH(int, byte);
        QCOMPARE(int(byteChar(value).unicode()), code);
        QCOMPARE(int(charByte(byteChar(value))), byte);
        // A character that carries no byte reads as 0.
        QCOMPARE(int(charByte(QChar(ushort(0x100 + code)))), 0);
    }
};

QTEST_GUILESS_MAIN(tst_bytetext)
#include "tst_bytetext.moc"
