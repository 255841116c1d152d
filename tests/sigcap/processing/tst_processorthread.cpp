// The processor in a thread of its own, called the way the program calls it: by slot name with
// blocking queued invocations (the dump switch directly), answered by queued signals.
#include "dataprocessor.h"
#include "processingtesting.h"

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

    QString last() const { return lines.isEmpty() ? QString() : lines.last(); }

public slots:
    void DebugParser(QString Message) { lines << Message; }
    void handleAbortDump() { ++aborts; }
};

} // namespace

class tst_ProcessorThread : public QObject
{
    Q_OBJECT
private slots:
    void blockingCallsByName_runPassesInTheProcessorThread();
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

    QVERIFY(QMetaObject::invokeMethod(processor, "enableFFTCalc", Qt::BlockingQueuedConnection,
                                      Q_ARG(bool, true), Q_ARG(int, 0), Q_ARG(bool, true), Q_ARG(bool, false),
                                      Q_ARG(bool, false), Q_ARG(bool, true), Q_ARG(int, 0)));
    QVERIFY(QMetaObject::invokeMethod(processor, "enableFillCalc", Qt::BlockingQueuedConnection,
                                      Q_ARG(bool, true), Q_ARG(int, 0)));
    QVERIFY(QMetaObject::invokeMethod(processor, "enableTCPStream", Qt::BlockingQueuedConnection,
                                      Q_ARG(bool, true), Q_ARG(long, 0), Q_ARG(int, 0), Q_ARG(bool, true),
                                      Q_ARG(bool, true), Q_ARG(bool, true), Q_ARG(bool, true)));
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
        QVERIFY(QMetaObject::invokeMethod(processor, "ProcessData", Qt::BlockingQueuedConnection,
                                          Q_ARG(QVector<unsigned char>*, filledBlock(131072, 0x00))));
    }
    QCOMPARE(pending.load(), qint64(0));
    QVERIFY(creditThread.load() != QThread::currentThreadId());

    // Queued to this thread: two spectra (CH1, CH4), the dump's end at 6 MiB, the fill report.
    QTRY_COMPARE_WITH_TIMEOUT(reader.channels, QVector<int>({0, 3}), 20000);
    QCOMPARE(reader.thread, QThread::currentThreadId());
    QVERIFY(std::abs(reader.binZero[0] - 90.309) < 0.001);
    QTRY_COMPARE_WITH_TIMEOUT(log.aborts, 1, 20000);
    QVERIFY(log.lines.contains("Dumped 6 Mbytes to " + name));
    QCOMPARE(QFileInfo(name).size(), qint64(6) << 20);
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).size() >= 6 * kPass, 20000);
    QCOMPARE(received, QByteArray(6 * kPass, '\0'));

    QVERIFY(QMetaObject::invokeMethod(processor, "enableTCPStream", Qt::BlockingQueuedConnection,
                                      Q_ARG(bool, false), Q_ARG(long, 0), Q_ARG(int, 0), Q_ARG(bool, true),
                                      Q_ARG(bool, true), Q_ARG(bool, true), Q_ARG(bool, true)));
    QTRY_COMPARE_WITH_TIMEOUT(log.last(), QStringLiteral("Streaming finished with byte count 12582912."), 20000);
    thread.quit();
    QVERIFY(thread.wait(20000));
    delete processor;
}

QTEST_GUILESS_MAIN(tst_ProcessorThread)
#include "tst_processorthread.moc"
