/*
 * Tests of DataProcessor's three jobs on the stream: collecting blocks into passes (checked
 * through counters, the credit callback and a raw dump), fill reports of how often each level
 * occurs per channel, and spectra per channel with a countdown between them. Each test builds a
 * processor, usually with a null callback, feeds it blocks made by the shared helpers and checks
 * counters, dumped bytes or the ProcessorMessage and FFTData signals caught by QSignalSpy. Every
 * signal checked here has been caught by the time ProcessData returns, so the tests read the spies
 * straight after feeding.
 */
#include "dataprocessor.h"
#include "processingtesting.h"

#include <QtTest>

#include <cmath>
#include <numeric>

using namespace testing;

namespace {

// The bytes one pass collects: sixteen 128 KiB blocks make exactly one pass, as the first
// collection row shows.
constexpr int kPass = DataProcessor::PROCESS_BLOCK;

// `count` passes' worth of collected bytes, every one `value`.
void runPasses(DataProcessor &processor, int count, unsigned char value)
{
    // Each call hands over one whole pass, so with nothing left from earlier it runs exactly one
    // pass.
    for (int pass = 0; pass < count; ++pass)
        processor.ProcessData(filledBlock(kPass, value));
}

// The shares of a report line, as numbers.
QStringList sharesOf(const QString &report, int channel)
{
    // Finds the line that starts "ChannelN fill: " and splits the rest on spaces, so the shares
    // come back in level order, lowest level first.
    for (const QString &line : report.split(QLatin1Char('\n'))) {
        const QString head = QStringLiteral("Channel%1 fill: ").arg(channel);
        if (line.startsWith(head))
            return line.mid(head.size()).split(QLatin1Char(' '));
    }
    // No line for the channel gives an empty list, which the 4-bit test uses to show that CH3 is
    // left out.
    return {};
}

} // namespace

class tst_DataProcessor : public QObject
{
    Q_OBJECT
private slots:
    void collection_runsPassesAtTwoMebibytesOfBlocks_data();
    void collection_runsPassesAtTwoMebibytesOfBlocks();
    void collection_everyBlockIsCreditedBackAndFreed();
    void collection_resetDropsWhatTheLastStreamLeft();
    void fill_reportEveryEightMebisamplesWithSharesByLevel();
    void fill_fourBitReportHasSixteenSharesPerChannel();
    void fill_eightBitModeNeverReports();
    void fill_changeOfModeStartsTheCountAfresh();
    void fill_disableAndEnableContinuesTheCount();
    void spectrum_countdownSkipsFramesBetweenSpectra_data();
    void spectrum_countdownSkipsFramesBetweenSpectra();
    void spectrum_allZeroTwoBitStreamGivesNinetyDecibelsAtBinZero();
    void spectrum_onlySelectedAndCarriedChannelsAreComputed_data();
    void spectrum_onlySelectedAndCarriedChannelsAreComputed();
    void spectrum_vectorOfAnUnselectedChannelKeepsItsValues();
    void spectrum_heldChannelIsLeftOutAndUntouchedUntilTaken();
};

// Blocks are fed in order; passSizes lists the bytes of each pass, and their sum is what the raw
// dump must hold.
void tst_DataProcessor::collection_runsPassesAtTwoMebibytesOfBlocks_data()
{
    QTest::addColumn<QVector<int>>("blocks");
    QTest::addColumn<int>("passes");
    QTest::addColumn<QVector<int>>("passSizes"); // bytes each pass saw
    QTest::newRow("16 x 128 KiB") << QVector<int>(16, 131072) << 1 << QVector<int>{kPass};
    QTest::newRow("15 x 128 KiB") << QVector<int>(15, 131072) << 0 << QVector<int>{};
    QTest::newRow("uneven blocks pass over all collected")
        << QVector<int>{1500000, 1000000} << 1 << QVector<int>{2500000};
    // A 4 MiB transfer arrives whole: cut at the 2 MiB mark, never past the buffer.
    // A block that fits the buffer is taken whole; a longer one is cut at the 2 MiB mark, so
    // the buffer is never overrun and every byte is passed over once.
    QTest::newRow("one 4 MiB block") << QVector<int>{0x400000} << 1 << QVector<int>{0x400000};
    // The 1.5 MiB block alone makes no pass; the 3 MiB block brings 4718592 bytes, cut at kPass,
    // and the 2621440 left are taken as a second pass.
    QTest::newRow("3 MiB after 1.5 MiB")
        << QVector<int>{1572864, 3 * 1048576} << 2 << QVector<int>{kPass, 2621440};
    // 9437184 bytes are cut three times at kPass, and the 3145728 left are taken whole.
    QTest::newRow("9 MiB block") << QVector<int>{9 * 1048576} << 4
                                 << QVector<int>{kPass, kPass, kPass, 3 * 1048576};
}

void tst_DataProcessor::collection_runsPassesAtTwoMebibytesOfBlocks()
{
    QFETCH(QVector<int>, blocks);
    QFETCH(int, passes);
    QFETCH(QVector<int>, passSizes);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("raw.bin"));
    DataProcessor processor(nullptr);
    // Format 0 with every channel selected writes each pass byte for byte, so the file can be
    // compared with the fed stream.
    QVERIFY(processor.enableFileDump(true, name, 0, FORMAT_ALL_CHANNELS, true, true, true, true));
    QByteArray stream;
    for (int size : blocks) {
        // Seeding with the bytes fed so far gives each block different content, so a pass written
        // twice or out of order would not match.
        const QByteArray bytes = randomBytes(size, quint32(stream.size()));
        stream += bytes;
        processor.ProcessData(block(bytes));
    }
    QCOMPARE(processor.counters().passesRun, qint64(passes));
    // The writer must have closed the file before it is read.
    QVERIFY(stopDumpAndWaitForClose(processor));
    // The raw dump holds exactly what the passes saw, in order and nothing twice.
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray dumped = file.readAll();
    QCOMPARE(dumped.size(), std::accumulate(passSizes.begin(), passSizes.end(), 0));
    // Only a prefix is compared: bytes still waiting for a pass are not dumped, as the 15-block
    // row with an empty file shows.
    QVERIFY(dumped == stream.left(dumped.size()));
}

// The callback is called once per real block with minus its size, zero-size blocks included; a
// null block gives no call and no count.
void tst_DataProcessor::collection_everyBlockIsCreditedBackAndFreed()
{
    qint64 credited = 0;
    int calls = 0;
    DataProcessor processor([&](qint64 n) {
        credited += n;
        ++calls;
    });
    processor.ProcessData(nullptr);
    QCOMPARE(calls, 0);
    const QVector<int> sizes{0, 1, 131072, 0x400000, 777};
    qint64 total = 0;
    for (int size : sizes) {
        processor.ProcessData(filledBlock(size, 0x5A));
        total += size;
    }
    QCOMPARE(calls, sizes.size());
    // Here -(0 + 1 + 131072 + 4194304 + 777) = -4326154.
    QCOMPARE(credited, -total);
    QCOMPARE(processor.counters().blocksTaken, qint64(sizes.size()));
}

void tst_DataProcessor::collection_resetDropsWhatTheLastStreamLeft()
{
    DataProcessor processor(nullptr);
    processor.ProcessData(filledBlock(kPass - 1, 0x00));
    // Drops the kPass - 1 bytes held, so the next kPass - 1 bytes still fall one byte short of a
    // pass.
    processor.resetCollection();
    processor.ProcessData(filledBlock(kPass - 1, 0x00));
    QCOMPARE(processor.counters().passesRun, qint64(0));
    processor.ProcessData(filledBlock(1, 0x00));
    QCOMPARE(processor.counters().passesRun, qint64(1));
}

// In 2-bit mode each byte is one instant of all four channels, so four passes make one report.
void tst_DataProcessor::fill_reportEveryEightMebisamplesWithSharesByLevel()
{
    DataProcessor processor(nullptr);
    processor.enableFillCalc(true, ADC_2BIT);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    runPasses(processor, 3, 0x00);
    QCOMPARE(messages.count(), 0);
    // Quarter of the fourth pass: CH1 code 3 (-3), CH2 code 1 (-1), CH3 code 0 (+1), CH4 code 2 (+3).
    const QByteArray last = QByteArray(kPass / 4, char(0xD2)) + QByteArray(kPass - kPass / 4, '\0');
    processor.ProcessData(block(last));
    QCOMPARE(messages.count(), 1);
    const QString report = messages.at(0).at(0).toString();
    // The report opens with an hh:mm:ss:mmm time line, then one line per channel; five newlines in
    // all, the last ending the text.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\n")).match(report).hasMatch(),
             qPrintable(report));
    QCOMPARE(report.count(QLatin1Char('\n')), 5);
    QVERIFY(report.endsWith(QLatin1Char('\n')));
    // 1/16 of all instants carry the byte D2; the rest are 00 (level +1 everywhere).
    QCOMPARE(sharesOf(report, 1), QStringList({"6.25", "0", "93.75", "0"}));
    QCOMPARE(sharesOf(report, 2), QStringList({"0", "6.25", "93.75", "0"}));
    QCOMPARE(sharesOf(report, 3), QStringList({"0", "0", "100", "0"}));
    QCOMPARE(sharesOf(report, 4), QStringList({"0", "0", "93.75", "6.25"}));
    // The counts start again after a report.
    runPasses(processor, 4, 0x00);
    QCOMPARE(messages.count(), 2);
    QCOMPARE(sharesOf(messages.at(1).at(0).toString(), 1), QStringList({"0", "0", "100", "0"}));
}

// In 4-bit mode the high nibble is CH1 and the low nibble CH2, read as signed: 0x07 gives CH1 0
// and CH2 +7, 0x8F gives CH1 -8 and CH2 -1, so each takes half of its channel.
void tst_DataProcessor::fill_fourBitReportHasSixteenSharesPerChannel()
{
    DataProcessor processor(nullptr);
    processor.enableFillCalc(true, ADC_4BIT);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    const int half = DataProcessor::FILL_REPORT_SAMPLES / 2;
    const QByteArray bytes = QByteArray(half, char(0x07)) + QByteArray(half, char(0x8F));
    // FILL_REPORT_SAMPLES bytes fed in 128 KiB blocks make exactly one report.
    feed(processor, bytes, 131072);
    QCOMPARE(messages.count(), 1);
    const QString report = messages.at(0).at(0).toString();
    // A time line and two channel lines: 4-bit mode carries only CH1 and CH2.
    QCOMPARE(report.count(QLatin1Char('\n')), 3);
    QStringList ch1, ch2;
    for (int i = 0; i < 16; ++i)
        ch1 << QStringLiteral("0"), ch2 << QStringLiteral("0");
    ch1[0] = ch1[8] = QStringLiteral("50");  // -8 and 0
    ch2[7] = ch2[15] = QStringLiteral("50"); // -1 and +7
    QCOMPARE(sharesOf(report, 1), ch1);
    QCOMPARE(sharesOf(report, 2), ch2);
    QVERIFY(sharesOf(report, 3).isEmpty());
}

// Eight passes would be two reports in 2-bit mode; in 8-bit mode there are none.
void tst_DataProcessor::fill_eightBitModeNeverReports()
{
    DataProcessor processor(nullptr);
    processor.enableFillCalc(true, ADC_8BIT);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    runPasses(processor, 8, 0x8F);
    QCOMPARE(messages.count(), 0);
}

void tst_DataProcessor::fill_changeOfModeStartsTheCountAfresh()
{
    DataProcessor processor(nullptr);
    processor.enableFillCalc(true, ADC_4BIT);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    runPasses(processor, 3, 0xFF);
    // The spectrum set-up names the mode too; a new one must not mix with the nibble counts.
    processor.enableFFTCalc(false, 5, true, true, true, true, ADC_2BIT);
    processor.enableFFTCalc(true, 5, true, true, true, true, ADC_2BIT);
    // The 0xFF passes were thrown away with the mode change, so three zero passes are not yet
    // enough for a report.
    runPasses(processor, 3, 0x00);
    QCOMPARE(messages.count(), 0);
    processor.ProcessData(filledBlock(kPass, 0x00));
    QCOMPARE(messages.count(), 1);
    // 100% at +1 shows that no 0xFF nibble count was carried into the 2-bit counts.
    QCOMPARE(sharesOf(messages.at(0).at(0).toString(), 1), QStringList({"0", "0", "100", "0"}));
}

// Disabling keeps the count: two passes before and one after make three, and the next pass makes
// the fourth and the report.
void tst_DataProcessor::fill_disableAndEnableContinuesTheCount()
{
    DataProcessor processor(nullptr);
    processor.enableFillCalc(true, ADC_2BIT);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    processor.ProcessData(filledBlock(2 * kPass, 0x00));
    processor.enableFillCalc(false, ADC_2BIT);
    processor.ProcessData(filledBlock(4 * kPass, 0xFF)); // not counted
    processor.enableFillCalc(true, ADC_2BIT);
    processor.ProcessData(filledBlock(kPass, 0x00));
    QCOMPARE(messages.count(), 0);
    processor.ProcessData(filledBlock(kPass, 0x00));
    QCOMPARE(messages.count(), 1);
    // CH4 all at +1 shows the 0xFF bytes fed while disabled were never counted.
    QCOMPARE(sharesOf(messages.at(0).at(0).toString(), 4), QStringList({"0", "0", "100", "0"}));
}

// After the first spectrum on the sixth run, one comes every skip + 1 runs: with skip 20 that
// gives 6, 27 and 48.
void tst_DataProcessor::spectrum_countdownSkipsFramesBetweenSpectra_data()
{
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("runs");
    QTest::addColumn<QVector<int>>("spectrumRuns"); // 1-based runs that give a spectrum
    // The countdown starts at 5 whatever the skip, so the first spectrum is the sixth run.
    QTest::newRow("skip 5") << 5 << 18 << QVector<int>{6, 12, 18};
    QTest::newRow("skip 0") << 0 << 9 << QVector<int>{6, 7, 8, 9};
    QTest::newRow("skip 20") << 20 << 48 << QVector<int>{6, 27, 48};
}

void tst_DataProcessor::spectrum_countdownSkipsFramesBetweenSpectra()
{
    QFETCH(int, skip);
    QFETCH(int, runs);
    QFETCH(QVector<int>, spectrumRuns);
    DataProcessor processor(nullptr);
    // Only CH1 is selected, so each spectrum gives one FFTData signal.
    processor.enableFFTCalc(true, skip, true, false, false, false, ADC_2BIT);
    QSignalSpy spectra(&processor, &DataProcessor::FFTData);
    // Each run a block just over 64 KiB: the spectrum needs no more, and the pass waits for 2 MiB.
    QVector<int> seen;
    for (int run = 1; run <= runs; ++run) {
        processor.ProcessData(filledBlock(kPass, 0x00));
        if (spectra.count() > 0) {
            seen << run;
            spectra.clear();
        }
    }
    QCOMPARE(seen, spectrumRuns);
}

// With skip 0, six passes give one spectrum, the sixth, emitted for the four channels in order 0
// to 3.
void tst_DataProcessor::spectrum_allZeroTwoBitStreamGivesNinetyDecibelsAtBinZero()
{
    DataProcessor processor(nullptr);
    processor.enableFFTCalc(true, 0, true, true, true, true, ADC_2BIT);
    QSignalSpy spectra(&processor, &DataProcessor::FFTData);
    runPasses(processor, 6, 0x00);
    QCOMPARE(spectra.count(), 4);
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(spectra.at(c).at(1).toInt(), c);
        // Argument 0 is a pointer to the channel's vector of 32768 values, argument 1 the channel
        // index.
        const auto *data = spectra.at(c).at(0).value<QVector<double> *>();
        QCOMPARE(data->size(), 32768);
        QVERIFY(std::abs(data->at(0) - 90.309) < 0.001);
    }
}

// 2-bit carries four channels, 4-bit two and 8-bit only CH1, so a channel is computed only when it
// is both selected and carried; CH2 in 8-bit mode gives nothing.
void tst_DataProcessor::spectrum_onlySelectedAndCarriedChannelsAreComputed_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QVector<bool>>("selected");
    QTest::addColumn<QVector<int>>("channels");
    QTest::newRow("2-bit, CH2 and CH4") << int(ADC_2BIT) << QVector<bool>{false, true, false, true}
                                        << QVector<int>{1, 3};
    QTest::newRow("4-bit, all selected") << int(ADC_4BIT) << QVector<bool>{true, true, true, true}
                                         << QVector<int>{0, 1};
    QTest::newRow("8-bit, all selected") << int(ADC_8BIT) << QVector<bool>{true, true, true, true}
                                         << QVector<int>{0};
    QTest::newRow("8-bit, CH2 only") << int(ADC_8BIT) << QVector<bool>{false, true, false, false}
                                     << QVector<int>{};
}

void tst_DataProcessor::spectrum_onlySelectedAndCarriedChannelsAreComputed()
{
    QFETCH(int, mode);
    QFETCH(QVector<bool>, selected);
    QFETCH(QVector<int>, channels);
    DataProcessor processor(nullptr);
    processor.enableFFTCalc(true, 0, selected[0], selected[1], selected[2], selected[3], mode);
    QSignalSpy spectra(&processor, &DataProcessor::FFTData);
    runPasses(processor, 6, 0x35);
    QVector<int> seen;
    for (const auto &args : spectra)
        seen << args.at(1).toInt();
    QCOMPARE(seen, channels);
}

// The pointer taken from the signal still points at CH2's vector; after CH2 is unselected, a pass
// writes only CH1 and CH2's values must equal the copy.
void tst_DataProcessor::spectrum_vectorOfAnUnselectedChannelKeepsItsValues()
{
    DataProcessor processor(nullptr);
    processor.enableFFTCalc(true, 0, true, true, false, false, ADC_2BIT);
    QSignalSpy spectra(&processor, &DataProcessor::FFTData);
    for (int run = 0; run < 6; ++run)
        processor.ProcessData(block(randomBytes(kPass, quint32(run))));
    QCOMPARE(spectra.count(), 2);
    auto *ch2 = spectra.at(1).at(0).value<QVector<double> *>();
    const QVector<double> before = *ch2;
    processor.enableFFTCalc(true, 0, true, false, false, false, ADC_2BIT);
    processor.ProcessData(block(randomBytes(kPass, 99)));
    QCOMPARE(spectra.count(), 3);
    QCOMPARE(spectra.at(2).at(1).toInt(), 0);
    QCOMPARE(*ch2, before);
}

void tst_DataProcessor::spectrum_heldChannelIsLeftOutAndUntouchedUntilTaken()
{
    DataProcessor processor(nullptr);
    processor.holdSpectraUntilTaken(true);
    processor.enableFFTCalc(true, 0, true, true, false, false, ADC_2BIT);
    QSignalSpy spectra(&processor, &DataProcessor::FFTData);
    // Clears the spy, feeds one pass of random bytes and returns the channels signalled for it.
    const auto channelsOfNextPass = [&](quint32 seed) {
        spectra.clear();
        processor.ProcessData(block(randomBytes(kPass, seed)));
        QVector<int> channels;
        for (const auto &args : spectra)
            channels << args.at(1).toInt();
        return channels;
    };
    // Five passes of zeros run the countdown down, so the next pass gives the first spectrum.
    runPasses(processor, 5, 0x00);
    QCOMPARE(channelsOfNextPass(1), (QVector<int>{0, 1}));
    auto *ch1 = spectra.at(0).at(0).value<QVector<double> *>();
    const QVector<double> given = *ch1;

    // CH2 given back, CH1 still with the reader: CH1 is left out and its vector kept.
    processor.spectrumTaken(1);
    processor.spectrumTaken(7); // no such channel: changes nothing
    // Only CH2 was given back, so only it is computed; it is then held again, so the next pass
    // computes nothing.
    QCOMPARE(channelsOfNextPass(2), QVector<int>{1});
    QCOMPARE(channelsOfNextPass(3), QVector<int>{});
    QCOMPARE(*ch1, given);

    processor.spectrumTaken(0);
    processor.spectrumTaken(1);
    // Both given back: both are computed and CH1's vector is overwritten.
    QCOMPARE(channelsOfNextPass(4), (QVector<int>{0, 1}));
    QVERIFY(*ch1 != given);

    // Without the hold every frame is written and signalled again.
    processor.holdSpectraUntilTaken(false);
    QCOMPARE(channelsOfNextPass(5), (QVector<int>{0, 1}));
}

QTEST_GUILESS_MAIN(tst_DataProcessor)
#include "tst_dataprocessor.moc"
