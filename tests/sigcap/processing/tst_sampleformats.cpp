/*
 * Tests the sample-format helpers: the level table of each channel in each ADC mode, the byte
 * histogram and the per-channel counters built from it, the two-bit code counter, and the packer
 * that turns interleaved bytes into one packed stream per channel. Two local references drive the
 * packer tests: packByDefinition builds the expected output one packedByte per four-byte group,
 * and packInPasses runs packChannels over a series of passes with one PackTail carried between
 * them, as the processor does. Most packer checks compare these two, so the fixed hex rows and the
 * unpackLevels round trip are what pin the layout itself.
 */
#include "processingtesting.h"
#include "sampleformats.h"

#include <QtTest>

using namespace testing;

namespace {

// The packer's output for one channel of `raw`, split into passes at `cuts`.
QByteArray packInPasses(const QByteArray &raw, int channel, const QVector<int> &cuts)
{
    // One tail for the whole stream, so the 1–3 bytes left at the end of a pass are completed by
    // the first bytes of the next.
    PackTail tail;
    QByteArray all;
    int from = 0;
    QVector<int> ends = cuts;
    ends << raw.size();
    for (int end : ends) {
        // Room for every whole group of the whole input plus two, so the budget never cuts a pass
        // short.
        QByteArray out(raw.size() / 4 + 2, '\0');
        // Only the chosen channel has a target; the other three stay null, so packing with
        // channels left out is exercised too.
        uint8_t *targets[kChannelCount] = {};
        targets[channel] = reinterpret_cast<uint8_t *>(out.data());
        const auto *bytes = reinterpret_cast<const uint8_t *>(raw.constData()) + from;
        // left() keeps only the bytes the call reports written. With cuts {5} on 8 bytes: the
        // first pass writes 1 and keeps 1 in the tail, the second pass of 3 completes the group
        // and writes 1 more.
        all += out.left(int(packChannels(bytes, end - from, tail, targets, out.size())));
        from = end;
    }
    return all;
}

// One packed byte per whole group of four input bytes; a trailing 1–3 bytes give nothing, like
// bytes a packer still holds in its tail at the end.
QByteArray packByDefinition(const QByteArray &raw, int channel)
{
    QByteArray out;
    for (int i = 0; i + 4 <= raw.size(); i += 4)
        out += char(packedByte(reinterpret_cast<const uint8_t *>(raw.constData()) + i, channel));
    return out;
}

} // namespace

class tst_SampleFormats : public QObject
{
    Q_OBJECT
private slots:
    void levelsOfOneByte_followTheLayoutOfEachMode_data();
    void levelsOfOneByte_followTheLayoutOfEachMode();
    void channelCounts_indexByCodeOrByValuePlusEight_data();
    void channelCounts_indexByCodeOrByValuePlusEight();
    void histogram_countsEveryByteOfAnyLength();
    void twoBitCounts_matchTheLayoutForAnyLength();
    void packedByte_layoutOfFourInstants_data();
    void packedByte_layoutOfFourInstants();
    void packer_matchesTheByteByByteDefinition_data();
    void packer_matchesTheByteByByteDefinition();
    void packer_tailOfOneToThreeBytesJoinsTheNextPass_data();
    void packer_tailOfOneToThreeBytesJoinsTheNextPass();
    void packer_budgetStopsOutputAndDropsTheRest();
    void packer_readerRecoversEveryChannelsLevels();
};

void tst_SampleFormats::levelsOfOneByte_followTheLayoutOfEachMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QVector<double>>("levels"); // CH1..CH4, 0 for a channel not carried
    QTest::newRow("2-bit D2") << int(ADC_2BIT) << 0xD2 << QVector<double>{-3, -1, +1, +3};
    QTest::newRow("2-bit 00") << int(ADC_2BIT) << 0x00 << QVector<double>{+1, +1, +1, +1};
    QTest::newRow("2-bit 1B") << int(ADC_2BIT) << 0x1B << QVector<double>{+1, -1, +3, -3};
    // The 4-bit mode carries only CH1 and CH2, so CH3 and CH4 read 0; the 8-bit mode carries only
    // CH1.
    QTest::newRow("4-bit 8F") << int(ADC_4BIT) << 0x8F << QVector<double>{-8, -1, 0, 0};
    QTest::newRow("4-bit 70") << int(ADC_4BIT) << 0x70 << QVector<double>{+7, 0, 0, 0};
    QTest::newRow("8-bit 8F") << int(ADC_8BIT) << 0x8F << QVector<double>{-113, 0, 0, 0};
    QTest::newRow("8-bit 7F") << int(ADC_8BIT) << 0x7F << QVector<double>{+127, 0, 0, 0};
    // Mode 3 is none of the ADC modes, and every channel's table gives 0.
    QTest::newRow("unknown mode") << 3 << 0x8F << QVector<double>{0, 0, 0, 0};
}

void tst_SampleFormats::levelsOfOneByte_followTheLayoutOfEachMode()
{
    QFETCH(int, mode);
    QFETCH(int, byte);
    QFETCH(QVector<double>, levels);
    // Each table is indexed by the whole byte value, so one byte yields one level per channel.
    for (int c = 0; c < kChannelCount; ++c)
        QCOMPARE(levelsOfChannel(mode, c)[size_t(byte)], levels[c]);
}

void tst_SampleFormats::channelCounts_indexByCodeOrByValuePlusEight_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QVector<int>>("indexes"); // counter index of CH1..CH4, -1 for none
    QTest::addColumn<bool>("counted");
    QTest::newRow("2-bit D2") << int(ADC_2BIT) << 0xD2 << QVector<int>{3, 1, 0, 2} << true;
    // The 4-bit index is the level plus eight: levels -8 and -1 of 0x8F land at 0 and 7; 0x07,
    // read as levels 0 and +7, lands at 8 and 15.
    QTest::newRow("4-bit 8F") << int(ADC_4BIT) << 0x8F << QVector<int>{0, 7, -1, -1} << true;
    QTest::newRow("4-bit 07") << int(ADC_4BIT) << 0x07 << QVector<int>{8, 15, -1, -1} << true;
    // The 8-bit mode has no per-channel counters: the call returns false and leaves all four
    // arrays at zero.
    QTest::newRow("8-bit") << int(ADC_8BIT) << 0x8F << QVector<int>{-1, -1, -1, -1} << false;
}

void tst_SampleFormats::channelCounts_indexByCodeOrByValuePlusEight()
{
    QFETCH(int, mode);
    QFETCH(int, byte);
    QFETCH(QVector<int>, indexes);
    QFETCH(bool, counted);
    ByteHistogram histogram;
    // Three copies of one byte, so the counter that byte maps to must read 3 and every other
    // counter 0.
    const QByteArray bytes(3, char(byte));
    histogram.add(reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size());
    int ch1[16] = {}, ch2[16] = {}, ch3[4] = {}, ch4[4] = {};
    QCOMPARE(addChannelCounts(histogram, mode, ch1, ch2, ch3, ch4), counted);
    const int *counters[] = {ch1, ch2, ch3, ch4};
    const int sizes[] = {16, 16, 4, 4};
    for (int c = 0; c < kChannelCount; ++c)
        for (int i = 0; i < sizes[c]; ++i)
            QCOMPARE(counters[c][i], i == indexes[c] ? 3 : 0);
}

void tst_SampleFormats::histogram_countsEveryByteOfAnyLength()
{
    for (int size : {0, 1, 7, 8, 9, 4099}) {
        const QByteArray bytes = randomBytes(size, quint32(size));
        ByteHistogram histogram;
        histogram.add(reinterpret_cast<const uint8_t *>(bytes.constData()), size);
        // The same bytes added twice must double every count, so add accumulates onto earlier
        // calls rather than starting over.
        histogram.add(reinterpret_cast<const uint8_t *>(bytes.constData()), size);
        std::array<uint64_t, 256> expected{};
        for (char b : bytes)
            expected[uchar(b)] += 2;
        QVERIFY2(histogram.count == expected, qPrintable(QString::number(size)));
    }
}

void tst_SampleFormats::twoBitCounts_matchTheLayoutForAnyLength()
{
    // Lengths around the vector width and the points where the counters widen and are summed.
    for (int size : {0, 15, 16, 47, 48, 241, 4080, 4096, 8161, 100003}) {
        const QByteArray bytes = randomBytes(size, quint32(size) + 1);
        // CH1's counters start at 1, 2, 3, 4 and so does the expectation, so countTwoBitCodes must
        // add to the counts it is given.
        uint64_t counts[kChannelCount][4] = {{1, 2, 3, 4}};
        countTwoBitCodes(reinterpret_cast<const uint8_t *>(bytes.constData()), size, counts);
        uint64_t expected[kChannelCount][4] = {{1, 2, 3, 4}};
        for (char b : bytes)
            for (int c = 0; c < kChannelCount; ++c)
                ++expected[c][(uchar(b) >> (6 - 2 * c)) & 3];
        QVERIFY2(std::memcmp(counts, expected, sizeof counts) == 0, qPrintable(QString::number(size)));
    }
    // A run of one byte value fills every counter to its limit.
    const QByteArray same(20000, char(0xE4)); // codes 3, 2, 1, 0
    uint64_t counts[kChannelCount][4] = {};
    countTwoBitCodes(reinterpret_cast<const uint8_t *>(same.constData()), same.size(), counts);
    for (int c = 0; c < kChannelCount; ++c)
        QCOMPARE(counts[c][3 - c], uint64_t(20000));
}

void tst_SampleFormats::packedByte_layoutOfFourInstants_data()
{
    QTest::addColumn<QByteArray>("instants");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("packed");
    // Codes 0, 1, 2, 3 pack to 0, 3, 1, 2 (levels +1, -1, +3, -3).
    QTest::newRow("CH2 codes 0 1 2 3") << bytesOf("00102030") << 1 << "C9";
    QTest::newRow("CH1 code 1 at t0 only") << bytesOf("40000000") << 0 << "30";
    QTest::newRow("CH1 code 1 at t1 only") << bytesOf("00400000") << 0 << "C0";
    QTest::newRow("CH1 code 1 at t2 only") << bytesOf("00004000") << 0 << "03";
    QTest::newRow("CH1 code 1 at t3 only") << bytesOf("00000040") << 0 << "0C";
    QTest::newRow("CH3 codes 3 2 1 0") << bytesOf("0C080400") << 2 << "63";
    QTest::newRow("CH4 all code 2") << bytesOf("02020202") << 3 << "55";
    // 0xFC leaves bits 1–0 clear, so CH4 has code 0 at all four instants and packs to 00.
    QTest::newRow("other channels ignored") << bytesOf("FCFCFCFC") << 3 << "00";
}

void tst_SampleFormats::packedByte_layoutOfFourInstants()
{
    QFETCH(QByteArray, instants);
    QFETCH(int, channel);
    QFETCH(QString, packed);
    // The same fixed hex is required from the reference and from the packer in a single pass.
    QCOMPARE(hex(packByDefinition(instants, channel)), packed);
    QCOMPARE(hex(packInPasses(instants, channel, {})), packed);
}

void tst_SampleFormats::packer_matchesTheByteByByteDefinition_data()
{
    QTest::addColumn<int>("size");
    // Multiples of four up to 65536, and 65539, which leaves a tail of 3.
    for (int size : {4, 8, 12, 16, 20, 1000, 65536, 65539})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void tst_SampleFormats::packer_matchesTheByteByByteDefinition()
{
    QFETCH(int, size);
    const QByteArray raw = randomBytes(size, quint32(size) * 7);
    // All four channels at once, as the per-channel dump packs them.
    QByteArray out[kChannelCount];
    uint8_t *targets[kChannelCount];
    for (int c = 0; c < kChannelCount; ++c) {
        // Exactly size / 4 bytes per channel: all four channels are packed by one call.
        out[c] = QByteArray(size / 4, '\0');
        targets[c] = reinterpret_cast<uint8_t *>(out[c].data());
    }
    PackTail tail;
    // A budget of size is more than size / 4, so everything is packed: 65539 bytes give 16384
    // packed bytes and leave 3 in the tail.
    QCOMPARE(packChannels(reinterpret_cast<const uint8_t *>(raw.constData()), size, tail, targets, size),
             qint64(size / 4));
    QCOMPARE(tail.size, size % 4);
    for (int c = 0; c < kChannelCount; ++c)
        QCOMPARE(hex(out[c]), hex(packByDefinition(raw, c)));
}

void tst_SampleFormats::packer_tailOfOneToThreeBytesJoinsTheNextPass_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QVector<int>>("cuts");
    QTest::addColumn<QString>("packed"); // CH2
    // The stream 00 10 20 30 | 30 20 10 00 packs to C9 for CH2, then 63.
    const QByteArray two = bytesOf("0010203030201000");
    QTest::newRow("no cut") << two << QVector<int>{} << "C9 63";
    // Each cut leaves a different tail: a cut at 5 leaves 1 byte, at 6 leaves 2, and at 3 the
    // first pass is shorter than one group and leaves 3.
    QTest::newRow("tail of 1") << two << QVector<int>{5} << "C9 63";
    QTest::newRow("tail of 2") << two << QVector<int>{6} << "C9 63";
    QTest::newRow("tail of 3") << two << QVector<int>{3} << "C9 63";
    QTest::newRow("tail fed a byte at a time") << two << QVector<int>{1, 2, 3, 4, 5, 6, 7} << "C9 63";
    // Six bytes and no later pass: the last two stay in the tail and no second byte is written.
    QTest::newRow("tail left at the end") << bytesOf("001020303020") << QVector<int>{} << "C9";
    const QByteArray long_ = randomBytes(1003, 5);
    // Passes of 1, 5, 7, 487, 499 and 4 bytes; the expectation is the reference over the whole
    // 1003 bytes, 250 packed bytes.
    QTest::newRow("random, odd passes") << long_ << QVector<int>{1, 6, 13, 500, 999}
                                        << hex(packByDefinition(long_, 1));
}

void tst_SampleFormats::packer_tailOfOneToThreeBytesJoinsTheNextPass()
{
    QFETCH(QByteArray, raw);
    QFETCH(QVector<int>, cuts);
    QFETCH(QString, packed);
    QCOMPARE(hex(packInPasses(raw, 1, cuts)), packed);
}

void tst_SampleFormats::packer_budgetStopsOutputAndDropsTheRest()
{
    // Long enough for the vector loop: the budget may end inside it, after it or in the last group.
    const QByteArray many = randomBytes(1000, 10);
    // CH3's reference over 1000 bytes is 250 bytes, so each budget up to 249 stops before the end.
    const QByteArray reference = packByDefinition(many, 2);
    for (int budget : {1, 15, 16, 17, 33, 249}) {
        QByteArray packed(250, '\0');
        uint8_t *ch3[kChannelCount] = {nullptr, nullptr, reinterpret_cast<uint8_t *>(packed.data())};
        PackTail fresh;
        // The return equals the budget: output stops exactly there.
        QCOMPARE(packChannels(reinterpret_cast<const uint8_t *>(many.constData()), many.size(), fresh, ch3, budget),
                 qint64(budget));
        QCOMPARE(hex(packed.left(budget)), hex(reference.left(budget)));
        // The unread rest is dropped, not kept: the tail is empty although bytes were left over.
        QCOMPARE(fresh.size, 0);
    }

    const QByteArray raw = randomBytes(40, 9);
    QByteArray out(10, '\0');
    uint8_t *targets[kChannelCount] = {reinterpret_cast<uint8_t *>(out.data())};
    PackTail tail;
    for (int budget : {0, 1, 2, 3, 8}) {
        // Two tail bytes carried in plus 37 new ones make 39, nine whole groups and 3 over; with
        // every budget from 0 to 8 the call returns the budget and ends with an empty tail.
        tail.size = 2;
        const qint64 j = packChannels(reinterpret_cast<const uint8_t *>(raw.constData()) + 2, 37, tail, targets, budget);
        QCOMPARE(j, qint64(budget));
        QCOMPARE(tail.size, 0);
    }
}

void tst_SampleFormats::packer_readerRecoversEveryChannelsLevels()
{
    const QByteArray raw = randomBytes(4096, 77);
    // Passes of 1001, 1001, 1001 and 1093 bytes leave tails of 1, 2 and 3 across the cuts; the
    // unpacked levels must equal the levels read straight from the raw bytes.
    for (int c = 0; c < kChannelCount; ++c)
        QCOMPARE(unpackLevels(packInPasses(raw, c, {1001, 2002, 3003})), channelLevels(raw, c));
}

QTEST_GUILESS_MAIN(tst_SampleFormats)
#include "tst_sampleformats.moc"
