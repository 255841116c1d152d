// The processor in a thread of its own, called the way the program calls it: by slot name,
// waiting for each call (the dump switch directly), answered by queued signals.
#include "dataprocessor.h"
#include "processingtesting.h"
#include "threadcalls.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

using namespace testing;

namespace {

constexpr int kPass = DataProcessor::PROCESS_BLOCK;

// Stands for the spectrum window: reads each spectrum in its own thread when it arrives.
class SpectrumReader : public QObject
{
    Q_OBJECT
public:
    QVector<int> channels;
    QVector<double> binZero;
    Qt::HANDLE thread = nullptr;

public slots:
    void ProcessData(QVector<double> *data, int channel)
    {
        racecheck::takeOver(data);
        channels << channel;
        binZero << data->at(0);
        thread = QThread::currentThreadId();
    }
};

// Stands for a spectrum window slower than the processor: it keeps each spectrum until the
// processor has run two more passes, reading it over and over, and only then gives it back.
class SlowSpectrumReader : public QObject
{
    Q_OBJECT
public:
    SlowSpectrumReader(DataProcessor *processor, qint64 lastPass) : processor(processor), lastPass(lastPass)
    {
    }

    int taken[4] = {};
    int changedWhileRead = 0;
    int heldOverLaterPasses = 0; // spectra read while the processor ran further passes
    // Run once, as the first spectrum arrives.
    std::function<void()> onFirstSpectrum;

public slots:
    void ProcessData(QVector<double> *data, int channel)
    {
        racecheck::takeOver(data);
        const std::vector<double> first(data->constBegin(), data->constEnd());
        if (onFirstSpectrum)
            std::exchange(onFirstSpectrum, nullptr)();
        const qint64 arrived = processor->counters().passesRun;
        const qint64 until = qMin(arrived + 2, lastPass);
        QElapsedTimer deadline;
        deadline.start();
        bool changed = false;
        do {
            changed = changed || !std::equal(first.begin(), first.end(), data->constBegin());
        } while (processor->counters().passesRun < until && deadline.elapsed() < 20000);
        if (until > arrived && processor->counters().passesRun >= until)
            ++heldOverLaterPasses;
        changedWhileRead += changed ? 1 : 0;
        ++taken[channel];
        processor->spectrumTaken(channel);
    }

private:
    DataProcessor *processor;
    const qint64 lastPass;
};

// Stands for the main window's list: takes the messages in its own thread.
class MessageLog : public QObject
{
    Q_OBJECT
public:
    QStringList lines;
    int aborts = 0;
    int closes = 0;
    int linesAtClose = -1;

    QString last() const { return lines.isEmpty() ? QString() : lines.last(); }

public slots:
    void DebugParser(QString Message) { lines << Message; }
    void handleAbortDump() { ++aborts; }
    void handleDumpClosed()
    {
        ++closes;
        linesAtClose = lines.size();
    }
};

} // namespace

class tst_ProcessorThread : public QObject
{
    Q_OBJECT
private slots:
    void blockingCallsByName_runPassesInTheProcessorThread();
    void slowSpectrumReader_neverSeesItsVectorChange_andEachChannelResumesWhenGivenBack();
    void dumpEnd_behindAHeldWriter_returnsAtOnceAndIsReportedExactlyWhenClosed_data();
    void dumpEnd_behindAHeldWriter_returnsAtOnceAndIsReportedExactlyWhenClosed();
};

void tst_ProcessorThread::blockingCallsByName_runPassesInTheProcessorThread()
{
    std::atomic<qint64> pending{0};
    std::atomic<Qt::HANDLE> creditThread{nullptr};
    auto *processor = new DataProcessor([&](qint64 n) {
        pending += n;
        creditThread = QThread::currentThreadId();
    });
    QThread thread;
    SpectrumReader reader;
    MessageLog log;
    QVERIFY(connect(processor, SIGNAL(ProcessorMessage(QString)), &log, SLOT(DebugParser(QString))));
    QVERIFY(connect(processor, SIGNAL(AbortDump()), &log, SLOT(handleAbortDump())));
    QVERIFY(connect(processor, SIGNAL(FFTData(QVector<double>*,int)), &reader,
                    SLOT(ProcessData(QVector<double>*,int))));
    processor->moveToThread(&thread);
    thread.start();

    QVERIFY(threadcalls::callAndWait(processor, "enableFFTCalc", Q_ARG(bool, true), Q_ARG(int, 0),
                                     Q_ARG(bool, true), Q_ARG(bool, false), Q_ARG(bool, false),
                                     Q_ARG(bool, true), Q_ARG(int, 0)));
    QVERIFY(threadcalls::callAndWait(processor, "enableFillCalc", Q_ARG(bool, true), Q_ARG(int, 0)));
    QVERIFY(threadcalls::callAndWait(processor, "enableTCPStream", Q_ARG(bool, true), Q_ARG(long, 0),
                                     Q_ARG(int, 0), Q_ARG(bool, true), Q_ARG(bool, true), Q_ARG(bool, true),
                                     Q_ARG(bool, true)));
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("thread.bin"));
    bool dumping = false;
    QVERIFY(QMetaObject::invokeMethod(processor, "enableFileDump", Qt::DirectConnection, Q_RETURN_ARG(bool, dumping),
                                      Q_ARG(bool, true), Q_ARG(QString, name), Q_ARG(long, 6), Q_ARG(int, 0),
                                      Q_ARG(bool, true), Q_ARG(bool, true), Q_ARG(bool, true), Q_ARG(bool, true)));
    QVERIFY(dumping);

    QTRY_COMPARE_WITH_TIMEOUT(log.lines.size(), 2, 20000);
    QVERIFY(log.lines.contains("Started dumping to " + name));
    quint16 port = 0;
    for (const QString &line : log.lines)
        if (line.startsWith(QLatin1String("Server started at port ")))
            port = quint16(line.mid(23).toUInt());
    QVERIFY(port != 0);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(log.last(), QStringLiteral("New TCP client connected"), 20000);

    for (int i = 0; i < 6 * 16; ++i) {
        pending += 131072;
        QVERIFY(threadcalls::callAndWait(processor, "ProcessData",
                                         Q_ARG(QVector<unsigned char> *, filledBlock(131072, 0x00))));
    }
    QCOMPARE(pending.load(), qint64(0));
    QVERIFY(creditThread.load() != QThread::currentThreadId());

    // Queued to this thread: two spectra (CH1, CH4), the dump's end at 6 MiB, the fill report.
    QTRY_COMPARE_WITH_TIMEOUT(reader.channels, QVector<int>({0, 3}), 20000);
    QCOMPARE(reader.thread, QThread::currentThreadId());
    QVERIFY(std::abs(reader.binZero[0] - 90.309) < 0.001);
    QTRY_COMPARE_WITH_TIMEOUT(log.aborts, 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(log.lines.contains("Dumped 6 Mbytes to " + name), 20000);
    QCOMPARE(QFileInfo(name).size(), qint64(6) << 20);
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).size() >= 6 * kPass, 20000);
    QCOMPARE(received, QByteArray(6 * kPass, '\0'));

    QVERIFY(threadcalls::callAndWait(processor, "enableTCPStream", Q_ARG(bool, false), Q_ARG(long, 0),
                                     Q_ARG(int, 0), Q_ARG(bool, true), Q_ARG(bool, true), Q_ARG(bool, true),
                                     Q_ARG(bool, true)));
    QTRY_COMPARE_WITH_TIMEOUT(log.last(), QStringLiteral("Streaming finished with byte count 12582912."), 20000);
    thread.quit();
    QVERIFY(thread.wait(20000));
    delete processor;
}

void tst_ProcessorThread::slowSpectrumReader_neverSeesItsVectorChange_andEachChannelResumesWhenGivenBack()
{
    // The countdown starts at 5, so with no skip passes 6 to 14 each have a spectrum to give.
    constexpr int kPasses = 14;
    constexpr int kFrames = kPasses - 5;
    auto *processor = new DataProcessor(nullptr);
    processor->holdSpectraUntilTaken(true);
    processor->enableFFTCalc(true, 0, true, true, true, true, ADC_2BIT);
    QThread thread;
    SlowSpectrumReader reader(processor, kPasses);
    QVERIFY(connect(processor, SIGNAL(FFTData(QVector<double> *, int)), &reader,
                    SLOT(ProcessData(QVector<double> *, int))));
    processor->moveToThread(&thread);
    thread.start();
    const auto cleanUp = qScopeGuard([&] {
        thread.quit();
        thread.wait();
        delete processor;
    });
    // Each pass differs, and so does each spectrum. The passes up to the first spectrum go
    // first; the rest are queued at once when it arrives, so that the processor runs ahead
    // while the reader reads.
    // Only the first samples of a pass are transformed.
    QVector<QVector<unsigned char> *> blocks;
    for (int pass = 0; pass <= kPasses; ++pass)
        blocks << block(randomBytes(int(FFT_SIZE), quint32(pass)) + QByteArray(kPass - int(FFT_SIZE), '\0'));
    int queued = 0;
    const auto queuePasses = [&](int upTo) {
        for (; queued < upTo; ++queued) {
            racecheck::handOver(blocks[queued]);
            QMetaObject::invokeMethod(processor, "ProcessData", Qt::QueuedConnection,
                                      Q_ARG(QVector<unsigned char> *, blocks[queued]));
        }
    };
    reader.onFirstSpectrum = [&] { queuePasses(kPasses); };
    queuePasses(6);

    QTRY_COMPARE_WITH_TIMEOUT(processor->counters().passesRun, qint64(kPasses), 60000);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(reader.changedWhileRead, 0);
    // The reader held its first spectra over later passes, which left those channels out.
    QVERIFY(reader.heldOverLaterPasses > 0);
    for (int c = 0; c < 4; ++c)
        QVERIFY2(reader.taken[c] >= 1 && reader.taken[c] < kFrames,
                 qPrintable(QString::number(reader.taken[c])));

    // Everything given back: the next pass has a spectrum for every channel again.
    int before[4];
    std::copy(std::begin(reader.taken), std::end(reader.taken), before);
    queuePasses(kPasses + 1);
    for (int c = 0; c < 4; ++c)
        QTRY_COMPARE_WITH_TIMEOUT(reader.taken[c], before[c] + 1, 20000);
    QCOMPARE(reader.changedWhileRead, 0);
}

void tst_ProcessorThread::dumpEnd_behindAHeldWriter_returnsAtOnceAndIsReportedExactlyWhenClosed_data()
{
    QTest::addColumn<long>("limitMiB"); // 0: the caller stops the dump
    QTest::newRow("stopped by the caller") << 0L;
    QTest::newRow("at its size limit") << 16L;
}

void tst_ProcessorThread::dumpEnd_behindAHeldWriter_returnsAtOnceAndIsReportedExactlyWhenClosed()
{
    QFETCH(long, limitMiB);
    constexpr int kQueuedPasses = 8; // 16 MiB behind the held writer
    WriterGate gate;
    auto *processor = new DataProcessor(nullptr);
    processor->setDumpWriteHook(gate.hook());
    QThread thread;
    MessageLog log;
    QVERIFY(connect(processor, SIGNAL(ProcessorMessage(QString)), &log, SLOT(DebugParser(QString))));
    QVERIFY(connect(processor, SIGNAL(AbortDump()), &log, SLOT(handleAbortDump())));
    QVERIFY(connect(processor, SIGNAL(DumpClosed()), &log, SLOT(handleDumpClosed())));
    processor->moveToThread(&thread);
    thread.start();
    // Also when a check fails: the writer let go, the thread ended, the processor gone.
    const auto cleanUp = qScopeGuard([&] {
        gate.open();
        thread.quit();
        thread.wait();
        delete processor;
    });
    const auto passes = [&](int count, unsigned char value) {
        for (int i = 0; i < count * 16; ++i)
            threadcalls::callAndWait(processor, "ProcessData",
                                     Q_ARG(QVector<unsigned char> *, filledBlock(131072, value)));
    };

    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("held.bin"));
    QVERIFY(processor->enableFileDump(true, name, limitMiB, FORMAT_ALL_CHANNELS, true, true, true, true));
    passes(kQueuedPasses, 0x5A);
    // At the limit the last of these passes ended the dump in the processor thread.
    if (limitMiB == 0)
        QVERIFY(!processor->enableFileDump(false, QString(), 0, 0, false, false, false, false));
    // Back at once, with every byte still waiting for the disk.
    QVERIFY(!gate.isOpen());
    QCOMPARE(processor->counters().dumpPending, qint64(kQueuedPasses) * kPass);

    // The stream goes on meanwhile, into the spectrum and no longer into the file.
    QVERIFY(threadcalls::callAndWait(processor, "enableFFTCalc", Q_ARG(bool, true), Q_ARG(int, 0),
                                     Q_ARG(bool, true), Q_ARG(bool, false), Q_ARG(bool, false),
                                     Q_ARG(bool, false), Q_ARG(int, 0)));
    const qint64 passesBefore = processor->counters().passesRun;
    passes(4, 0xA5);
    QCOMPARE(processor->counters().passesRun, passesBefore + 4);
    QVERIFY(!gate.isOpen());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(log.aborts, limitMiB == 0 ? 0 : 1);
    QCOMPARE(log.closes, 0);
    QVERIFY(log.lines.filter(QStringLiteral("Dumped")).isEmpty());

    // Once the writer has written the queue and closed the file: the exact count, then the
    // close itself.
    gate.open();
    QTRY_COMPARE_WITH_TIMEOUT(log.closes, 1, 20000);
    QCOMPARE(log.lines.mid(1), QStringList{"Dumped 16 Mbytes to " + name});
    QCOMPARE(log.linesAtClose, 2);
    QCOMPARE(QFileInfo(name).size(), qint64(kQueuedPasses) * kPass);
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == QByteArray(kQueuedPasses * kPass, '\x5A'));
    QCOMPARE(processor->counters().dumpPending, qint64(0));
}

QTEST_GUILESS_MAIN(tst_ProcessorThread)
#include "tst_processorthread.moc"
