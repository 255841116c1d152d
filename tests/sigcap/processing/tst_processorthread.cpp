// The processor in a thread of its own, called the way the program calls it: by slot name,
// waiting for each call (the dump switch directly), answered by queued signals.
#include "dataprocessor.h"
#include "processingtesting.h"
#include "threadcalls.h"

#include <QScopeGuard>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cmath>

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
        channels << channel;
        binZero << data->at(0);
        thread = QThread::currentThreadId();
    }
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
