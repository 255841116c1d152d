#include "dataprocessor.h"
#include "processingtesting.h"
#include "specialfiles.h"

#include <QScopeGuard>
#include <QtTest>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing;

namespace {

constexpr int kPass = DataProcessor::PROCESS_BLOCK;
constexpr qint64 kMiB = 1048576;

QByteArray contentOf(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


// A processor whose dump writer waits at a gate, with spies on its dump signals. The gate opens
// before the processor goes, so that the writer can finish.
struct HeldWriter
{
    explicit HeldWriter(int allowedWrites) : gate(allowedWrites) { processor.setDumpWriteHook(gate.hook()); }
    ~HeldWriter() { gate.open(); }

    WriterGate gate;
    DataProcessor processor{nullptr};
    QSignalSpy messages{&processor, &DataProcessor::ProcessorMessage};
    QSignalSpy aborts{&processor, &DataProcessor::AbortDump};
    QSignalSpy closed{&processor, &DataProcessor::DumpClosed};
};

} // namespace

class tst_DumpFiles : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void output_bytesOutPerFormatAndChannels_data();
    void output_bytesOutPerFormatAndChannels();
    void formatTwo_onlySelectedChannelFilesEachAQuarter();
    void formatTwo_readerRecoversEachChannelsLevelsAcrossOddBlocks();
    void writtenArraysUsedAgain_filesHoldEveryPass_data();
    void writtenArraysUsedAgain_filesHoldEveryPass();
    void limit_endsTheDumpWithMessageAndAbort_data();
    void limit_endsTheDumpWithMessageAndAbort();
    void startTwiceOrStopWhenIdle_doesNothing();
    void dumpThatWroteNothing_endsWithoutMessage();
    void existingFile_replacedWhenTheDumpStarts();
    void unopenableFile_reportedNotRunningAndOldFilesKept_data();
    void unopenableFile_reportedNotRunningAndOldFilesKept();
    void fullDisk_stopsTheDumpAndCountsNothingUnwritten();
    void slowDisk_stopsTheDumpWithoutWaitingForIt();
    void startWhileTheLastDumpCloses_refusedAndItsFilesUntouched();
    void writeFailureWhileClosing_stillStopsWithItsMessage();
    void unfinishedDump_namedWithWhatIsLeftUntilItsFilesAreClosed();

private:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

void tst_DumpFiles::init()
{
    QVERIFY(dir.isValid());
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
}

void tst_DumpFiles::output_bytesOutPerFormatAndChannels_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("format");
    QTest::addColumn<QVector<bool>>("channels");
    QTest::addColumn<QByteArray>("head");       // first bytes of the stream; the rest is 00
    QTest::addColumn<QStringList>("files");     // file name suffixes
    QTest::addColumn<QStringList>("outHeads");  // first output bytes of each file
    const QVector<bool> all{true, true, true, true};
    QTest::newRow("format 0 as received") << 0 << 0 << all << bytesOf("D2 8F 00 FF 1B") << QStringList{""}
                                          << QStringList{"D2 8F 00 FF 1B 00"};
    QTest::newRow("format 1, CH2 of 00 10 20 30")
        << 0 << 1 << QVector<bool>{false, true, false, false} << bytesOf("00 10 20 30 30 20 10 00")
        << QStringList{""} << QStringList{"C9 63 00"};
    // The packing reads the 2-bit layout whatever the ADC mode.
    QTest::newRow("format 1 in 4-bit mode")
        << 1 << 1 << QVector<bool>{false, true, false, false} << bytesOf("00 10 20 30") << QStringList{""}
        << QStringList{"C9 00"};
    QTest::newRow("format 0 in 8-bit mode") << 2 << 0 << all << bytesOf("8F 7F") << QStringList{""}
                                            << QStringList{"8F 7F 00"};
    QTest::newRow("format 1, CH1 and CH3 writes CH3")
        << 0 << 1 << QVector<bool>{true, false, true, false} << bytesOf("0C 08 04 00") << QStringList{""}
        << QStringList{"63 00"};
    QTest::newRow("format 2, every channel of D2 x 4")
        << 0 << 2 << all << bytesOf("D2 D2 D2 D2") << QStringList{".ch1", ".ch2", ".ch3", ".ch4"}
        << QStringList{"AA 00", "FF 00", "00 00", "55 00"};
}

void tst_DumpFiles::output_bytesOutPerFormatAndChannels()
{
    QFETCH(int, mode);
    QFETCH(int, format);
    QFETCH(QVector<bool>, channels);
    QFETCH(QByteArray, head);
    QFETCH(QStringList, files);
    QFETCH(QStringList, outHeads);
    const QString base = path(QStringLiteral("out.bin"));
    DataProcessor processor(nullptr);
    processor.enableFillCalc(true, mode);
    QVERIFY(processor.enableFileDump(true, base, 0, format, channels[0], channels[1], channels[2], channels[3]));
    processor.ProcessData(block(head + QByteArray(kPass - head.size(), '\0')));
    QVERIFY(stopDumpAndWaitForClose(processor));
    const int perFile = format == 0 ? kPass : kPass / 4;
    for (int i = 0; i < files.size(); ++i) {
        const QByteArray out = contentOf(base + files[i]);
        QCOMPARE(out.size(), perFile);
        const int shown = outHeads[i].count(QLatin1Char(' ')) + 1;
        QCOMPARE(hex(out.left(shown)), outHeads[i]);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), files.size());
}

void tst_DumpFiles::formatTwo_onlySelectedChannelFilesEachAQuarter()
{
    const QString base = path(QStringLiteral("gnss.dat"));
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    QVERIFY(processor.enableFileDump(true, base, 0, FORMAT_GNSS_SDR, false, true, false, true));
    QCOMPARE(signalTexts(messages), QStringList{"Started dumping to " + base + ".[ch#]"});
    for (int pass = 1; pass <= 3; ++pass) {
        processor.ProcessData(block(randomBytes(kPass, quint32(pass))));
        // Both files grow by a quarter of the pass once the writer has caught up.
        QTRY_COMPARE(QFileInfo(base + ".ch2").size(), qint64(pass) * kPass / 4);
        QTRY_COMPARE(QFileInfo(base + ".ch4").size(), qint64(pass) * kPass / 4);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"gnss.dat.ch2", "gnss.dat.ch4"}));
    messages.clear();
    QVERIFY(stopDumpAndWaitForClose(processor));
    // Half the collected size per pass: 3 MiB over both files.
    QCOMPARE(signalTexts(messages), QStringList{"Dumped 3 Mbytes to " + base + ".[ch#]"});
}

void tst_DumpFiles::formatTwo_readerRecoversEachChannelsLevelsAcrossOddBlocks()
{
    // Blocks of odd sizes make passes whose lengths are not multiples of four: the bytes left
    // over join the next pass instead of being lost, so every file stays in step with the stream.
    const QString base = path(QStringLiteral("odd.bin"));
    const QByteArray stream = randomBytes(3 * kPass + 1234, 42);
    DataProcessor processor(nullptr);
    QVERIFY(processor.enableFileDump(true, base, 0, FORMAT_GNSS_SDR, true, true, true, true));
    feed(processor, stream, 1000003);
    QVERIFY(stopDumpAndWaitForClose(processor));
    // Two passes of 3000009 bytes each: 1500004 groups, two bytes left over.
    QCOMPARE(processor.counters().passesRun, qint64(2));
    for (int c = 0; c < kChannelCount; ++c) {
        const QVector<int> levels = unpackLevels(contentOf(base + QStringLiteral(".ch%1").arg(c + 1)));
        QCOMPARE(levels.size(), 6000016);
        QCOMPARE(levels, channelLevels(stream, c).mid(0, levels.size()));
    }
}

void tst_DumpFiles::writtenArraysUsedAgain_filesHoldEveryPass_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("format 0") << int(FORMAT_ALL_CHANNELS);
    QTest::newRow("format 2") << int(FORMAT_GNSS_SDR);
}

void tst_DumpFiles::writtenArraysUsedAgain_filesHoldEveryPass()
{
    // The arrays of the first two passes are written (read by the writer thread) before the
    // next passes run, so those passes write into them again, while their own output waits
    // behind the held writer: a ThreadSanitizer build sees both hand-overs every time. Passes
    // of three odd blocks, and small: the arrays go round the same way at any size.
    QFETCH(int, format);
    const QString base = path(QStringLiteral("again.bin"));
    const int blockSize = 21847;
    const int passBytes = 3 * blockSize;
    const QByteArray stream = randomBytes(4 * passBytes, 17);
    HeldWriter held(2);
    held.processor.setPassSize(65536);
    QVERIFY(held.processor.enableFileDump(true, base, 0, format, true, true, true, true));
    feed(held.processor, stream.left(2 * passBytes), blockSize);
    QTRY_COMPARE_WITH_TIMEOUT(held.processor.counters().dumpPending, qint64(0), 20000);
    feed(held.processor, stream.mid(2 * passBytes), blockSize);
    QCOMPARE(held.processor.counters().passesRun, qint64(4));
    held.gate.open();
    QVERIFY(stopDumpAndWaitForClose(held.processor));
    if (format == FORMAT_ALL_CHANNELS) {
        QVERIFY(contentOf(base) == stream);
        return;
    }
    for (int c = 0; c < kChannelCount; ++c) {
        const QVector<int> levels = unpackLevels(contentOf(base + QStringLiteral(".ch%1").arg(c + 1)));
        QCOMPARE(levels.size(), stream.size() / 4 * 4);
        QVERIFY(levels == channelLevels(stream, c).mid(0, levels.size()));
    }
}

void tst_DumpFiles::limit_endsTheDumpWithMessageAndAbort_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QVector<bool>>("channels");
    QTest::addColumn<int>("passes");            // passes fed
    QTest::addColumn<int>("endingPass");        // the pass that ends the dump
    QTest::addColumn<QVector<qint64>>("sizes"); // of each file at the end
    QTest::addColumn<QString>("message");
    const QVector<bool> ch1{true, false, false, false};
    QTest::newRow("format 0, 1 MiB") << 0 << ch1 << 2 << 1 << QVector<qint64>{kMiB} << "Dumped 1 Mbytes to %1";
    QTest::newRow("format 1, 1 MiB") << 1 << ch1 << 3 << 2 << QVector<qint64>{kMiB} << "Dumped 1 Mbytes to %1";
    QTest::newRow("format 2, two channels") << 2 << QVector<bool>{true, true, false, false} << 2 << 1
                                            << QVector<qint64>{kMiB / 2, kMiB / 2} << "Dumped 1 Mbytes to %1.[ch#]";
    // 1 MiB does not split in three: the files stay equal and together below the limit.
    QTest::newRow("format 2, three channels") << 2 << QVector<bool>{true, false, true, true} << 2 << 1
                                              << QVector<qint64>{349525, 349525, 349525}
                                              << "Dumped 0 Mbytes to %1.[ch#]";
}

void tst_DumpFiles::limit_endsTheDumpWithMessageAndAbort()
{
    QFETCH(int, format);
    QFETCH(QVector<bool>, channels);
    QFETCH(int, passes);
    QFETCH(int, endingPass);
    QFETCH(QVector<qint64>, sizes);
    QFETCH(QString, message);
    const QString base = path(QStringLiteral("limited.bin"));
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    QSignalSpy aborts(&processor, &DataProcessor::AbortDump);
    QSignalSpy closed(&processor, &DataProcessor::DumpClosed);
    QVERIFY(processor.enableFileDump(true, base, 1, format, channels[0], channels[1], channels[2], channels[3]));
    messages.clear();
    for (int pass = 1; pass <= passes; ++pass) {
        processor.ProcessData(block(randomBytes(kPass, quint32(pass))));
        QCOMPARE(aborts.count(), pass >= endingPass ? 1 : 0);
    }
    // The end is reported once the writer has closed the files.
    QVERIFY(closed.count() == 1 || closed.wait(20000));
    QCOMPARE(signalTexts(messages), QStringList{message.arg(base)});
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), sizes.size());
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(QFileInfo(path(files[i])).size(), sizes[i]);
}

void tst_DumpFiles::startTwiceOrStopWhenIdle_doesNothing()
{
    const QString name = path(QStringLiteral("a.bin"));
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    QVERIFY(!processor.enableFileDump(false, name, 0, 0, true, true, true, true));
    QVERIFY(processor.enableFileDump(true, name, 0, 0, true, true, true, true));
    processor.ProcessData(filledBlock(kPass, 0x11));
    QVERIFY(processor.enableFileDump(true, path(QStringLiteral("b.bin")), 0, 1, true, false, false, false));
    QCOMPARE(signalTexts(messages), QStringList{"Started dumping to " + name});
    QVERIFY(!QFile::exists(path(QStringLiteral("b.bin"))));
    QTRY_COMPARE(QFileInfo(name).size(), qint64(kPass));
}

void tst_DumpFiles::dumpThatWroteNothing_endsWithoutMessage()
{
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    QVERIFY(processor.enableFileDump(true, path(QStringLiteral("empty.bin")), 0, 0, true, true, true, true));
    processor.ProcessData(filledBlock(kPass - 1, 0x11));
    QVERIFY(stopDumpAndWaitForClose(processor));
    QCOMPARE(messages.count(), 1);
}

void tst_DumpFiles::existingFile_replacedWhenTheDumpStarts()
{
    const QString name = path(QStringLiteral("old.bin"));
    QFile old(name);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'x'));
    old.close();
    DataProcessor processor(nullptr);
    QVERIFY(processor.enableFileDump(true, name, 0, 0, true, true, true, true));
    QCOMPARE(QFileInfo(name).size(), qint64(0));
    processor.ProcessData(filledBlock(kPass, 0x22));
    QVERIFY(stopDumpAndWaitForClose(processor));
    QCOMPARE(contentOf(name), QByteArray(kPass, 0x22));
}

void tst_DumpFiles::unopenableFile_reportedNotRunningAndOldFilesKept_data()
{
    QTest::addColumn<int>("blocked");       // the channel whose file cannot be written
    QTest::addColumn<bool>("appendOnly");   // an earlier recording the system lets only grow; else a folder
    QTest::newRow("CH3's name taken by a folder") << 3 << false;
    QTest::newRow("CH2 an append-only recording") << 2 << true;
}

void tst_DumpFiles::unopenableFile_reportedNotRunningAndOldFilesKept()
{
    // A dump of all four channels; CH1's file exists with data and the blocked channel's name
    // cannot be written from its start, so the dump cannot start.
    QFETCH(int, blocked);
    QFETCH(bool, appendOnly);
    const QString base = path(QStringLiteral("keep.bin"));
    const QString blockedName = base + QStringLiteral(".ch%1").arg(blocked);
    QFile ch1(base + ".ch1");
    QVERIFY(ch1.open(QIODevice::WriteOnly));
    ch1.write("earlier recording");
    ch1.close();
    bool marked = false;
    const auto clearMark = qScopeGuard([&] {
        if (marked)
            setAppendOnly(blockedName, false);
    });
    if (appendOnly) {
        QFile file(blockedName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("grows only");
        file.close();
        marked = setAppendOnly(blockedName, true);
        if (!marked)
            QSKIP("the file system or this user cannot mark a file append-only");
    } else {
        QVERIFY(QDir().mkdir(blockedName));
    }
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    QSignalSpy aborts(&processor, &DataProcessor::AbortDump);
    QVERIFY(!processor.enableFileDump(true, base, 0, FORMAT_GNSS_SDR, true, true, true, true));
    QCOMPARE(messages.count(), 1);
    QVERIFY2(messages.at(0).at(0).toString().startsWith("Dump NOT started: " + blockedName + ": "),
             qPrintable(messages.at(0).at(0).toString()));
    // The window switched to dumping before the call; the abort comes after it, queued.
    QCOMPARE(aborts.count(), 0);
    QVERIFY(aborts.wait(5000));
    QCOMPARE(contentOf(base + ".ch1"), QByteArray("earlier recording"));
    if (appendOnly)
        QCOMPARE(contentOf(blockedName), QByteArray("grows only"));
    for (int c = 2; c <= kChannelCount; ++c)
        QCOMPARE(QFile::exists(base + QStringLiteral(".ch%1").arg(c)), c == blocked);
    // Not running: a pass writes nothing, a stop says nothing, a new start works.
    processor.ProcessData(filledBlock(kPass, 0x00));
    messages.clear();
    QVERIFY(!processor.enableFileDump(false, base, 0, 0, false, false, false, false));
    QCOMPARE(messages.count(), 0);
    QVERIFY(processor.enableFileDump(true, base, 0, FORMAT_GNSS_SDR, true, false, false, false));
    QCOMPARE(QFileInfo(base + ".ch1").size(), qint64(0));
}

void tst_DumpFiles::fullDisk_stopsTheDumpAndCountsNothingUnwritten()
{
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("this system has no writable /dev/full");
    DataProcessor processor(nullptr);
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    QSignalSpy aborts(&processor, &DataProcessor::AbortDump);
    QSignalSpy closed(&processor, &DataProcessor::DumpClosed);
    QVERIFY(processor.enableFileDump(true, QStringLiteral("/dev/full"), 0, 0, true, true, true, true));
    processor.ProcessData(filledBlock(kPass, 0x33));
    QVERIFY(aborts.count() == 1 || aborts.wait(10000));
    QVERIFY(closed.count() == 1 || closed.wait(10000));
    QCOMPARE(aborts.count(), 1);
    const QStringList lines = signalTexts(messages);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].startsWith(QLatin1String("Dump stopped, write failed: /dev/full: ")), qPrintable(lines[1]));
    // Nothing reached the disk, so there is no "Dumped" line; the dump is off.
    QVERIFY(!processor.enableFileDump(false, QString(), 0, 0, false, false, false, false));
    QCOMPARE(messages.count(), 2);
}

void tst_DumpFiles::slowDisk_stopsTheDumpWithoutWaitingForIt()
{
    // A pipe that nobody reads stands for a disk that does not keep up.
    const QString fifo = path(QStringLiteral("slow.fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    std::atomic<int> passesTaken{0};
    DataProcessor processor(nullptr);
    processor.setOutputBounds(DataProcessor::kTcpQueueLimit, kMiB);
    processor.setDumpWriteHook([&passesTaken] { ++passesTaken; });
    QSignalSpy messages(&processor, &DataProcessor::ProcessorMessage);
    QSignalSpy aborts(&processor, &DataProcessor::AbortDump);
    QSignalSpy closed(&processor, &DataProcessor::DumpClosed);
    QVERIFY(processor.enableFileDump(true, fifo, 0, 0, true, true, true, true));
    processor.ProcessData(filledBlock(kPass, 0x44)); // taken; the pipe holds far less
    QCOMPARE(aborts.count(), 0);
    // Until the writer has taken the first pass, the abort would drop it unwritten.
    QTRY_COMPARE_WITH_TIMEOUT(passesTaken.load(), 1, 20000);
    processor.ProcessData(filledBlock(kPass, 0x44)); // over the bound: the dump ends now
    QCOMPARE(aborts.count(), 1);
    QVERIFY(signalTexts(messages).contains(QStringLiteral("Dump stopped: the disk does not keep up with the stream")));
    QVERIFY(processor.counters().dumpPendingPeak <= 2 * kPass);
    // The write under way still completes; then the writer closes the pipe.
    const QByteArray got = readToEnd(reader);
    ::close(reader);
    QCOMPARE(got.size(), kPass);
    // Given up on, the dump did not write all it took: its end counts as a failure.
    QVERIFY(closed.count() == 1 || closed.wait(20000));
    const DataProcessor::DumpOutcome outcome = processor.lastDumpOutcome();
    QCOMPARE(outcome.serial, 1);
    QVERIFY(outcome.failed);
    QCOMPARE(outcome.lines, (QStringList{QStringLiteral("Dump stopped: the disk does not keep up with the stream"),
                                         QStringLiteral("Dumped 2 Mbytes to ") + fifo}));
}

void tst_DumpFiles::startWhileTheLastDumpCloses_refusedAndItsFilesUntouched()
{
    // The writer gets the first pass on disk and is held before the second.
    const QString name = path(QStringLiteral("closing.bin"));
    HeldWriter held(1);
    auto &[gate, processor, messages, aborts, closed] = held;
    QVERIFY(processor.enableFileDump(true, name, 0, FORMAT_ALL_CHANNELS, true, true, true, true));
    for (int pass = 0; pass < 4; ++pass)
        processor.ProcessData(filledBlock(kPass, uchar(pass)));
    QTRY_COMPARE_WITH_TIMEOUT(gate.held(), 1, 20000);
    QVERIFY(!processor.enableFileDump(false, QString(), 0, 0, false, false, false, false));

    // A start of the same files, or of others, is refused while the close goes on.
    for (const QString &next : {name, path(QStringLiteral("other.bin"))}) {
        messages.clear();
        QVERIFY(!processor.enableFileDump(true, next, 0, FORMAT_ALL_CHANNELS, true, true, true, true));
        QCOMPARE(signalTexts(messages), QStringList{"Dump NOT started: the previous dump is still being written to disk"});
        QVERIFY(aborts.wait(5000));
    }
    QVERIFY(!QFile::exists(path(QStringLiteral("other.bin"))));
    QCOMPARE(QFileInfo(name).size(), qint64(kPass));
    QCOMPARE(closed.count(), 0);

    messages.clear();
    gate.open();
    QVERIFY(closed.wait(20000));
    QCOMPARE(signalTexts(messages), QStringList{"Dumped 8 Mbytes to " + name});
    QCOMPARE(processor.lastDumpOutcome().serial, 1);
    QVERIFY(!processor.lastDumpOutcome().failed);
    QCOMPARE(processor.lastDumpOutcome().lines, signalTexts(messages));
    const QByteArray content = contentOf(name);
    QCOMPARE(content.size(), 4 * kPass);
    for (int pass = 0; pass < 4; ++pass)
        QVERIFY(content.mid(pass * kPass, kPass) == QByteArray(kPass, char(pass)));
    // Closed, the files are free for the next dump.
    QVERIFY(processor.enableFileDump(true, name, 0, FORMAT_ALL_CHANNELS, true, true, true, true));
    QCOMPARE(QFileInfo(name).size(), qint64(0));
    QCOMPARE(aborts.count(), 2);
}

void tst_DumpFiles::writeFailureWhileClosing_stillStopsWithItsMessage()
{
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("this system has no writable /dev/full");
    HeldWriter held(0);
    auto &[gate, processor, messages, aborts, closed] = held;
    QVERIFY(processor.enableFileDump(true, QStringLiteral("/dev/full"), 0, 0, true, true, true, true));
    processor.ProcessData(filledBlock(kPass, 0x33));
    QTRY_COMPARE_WITH_TIMEOUT(gate.held(), 1, 20000);
    QVERIFY(!processor.enableFileDump(false, QString(), 0, 0, false, false, false, false));
    gate.open();
    QVERIFY(closed.wait(20000));
    const QStringList lines = signalTexts(messages);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].startsWith(QLatin1String("Dump stopped, write failed: /dev/full: ")), qPrintable(lines[1]));
    QVERIFY(processor.lastDumpOutcome().failed);
    QCOMPARE(processor.lastDumpOutcome().lines, lines.mid(1));
    // Stopped by the caller: no end of its own, and nothing written to report.
    QCOMPARE(aborts.count(), 0);
    QCOMPARE(closed.count(), 1);
}

void tst_DumpFiles::unfinishedDump_namedWithWhatIsLeftUntilItsFilesAreClosed()
{
    const QString base = path(QStringLiteral("held.bin"));
    HeldWriter held(0);
    auto &[gate, processor, messages, aborts, closed] = held;
    QVERIFY(!processor.unfinishedDump().exists);
    QVERIFY(processor.enableFileDump(true, base, 0, FORMAT_GNSS_SDR, false, true, false, true));
    for (int pass = 0; pass < 2; ++pass)
        processor.ProcessData(filledBlock(kPass, 0x1B));
    // Two passes, each a quarter of the collected bytes to each of two channel files.
    for (bool ended : {false, true}) {
        if (ended)
            QVERIFY(!processor.enableFileDump(false, QString(), 0, 0, false, false, false, false));
        const DataProcessor::UnfinishedDump dump = processor.unfinishedDump();
        QVERIFY(dump.exists);
        QCOMPARE(dump.fileName, base + QStringLiteral(".[ch#]"));
        QCOMPARE(dump.bytesLeft, qint64(kPass));
    }
    gate.open();
    QVERIFY(closed.wait(20000));
    QVERIFY(!processor.unfinishedDump().exists);
    QCOMPARE(processor.unfinishedDump().bytesLeft, qint64(0));
}

QTEST_GUILESS_MAIN(tst_DumpFiles)
#include "tst_dumpfiles.moc"
