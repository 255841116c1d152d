// The capture window: its working objects and their threads, what each control does, and how
// it ends. The board is the simulated one behind the USB layer.
#include "capturewindowtesting.h"
#include "endingsignals.h"
#include "processingtesting.h"

#include <qcustomplot.h>

#include <QDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Stats = usb::sim::StreamStats;

const QString kNoBoardHint = QStringLiteral(
    "No board found in streaming mode (USB 1209:F010). Is it plugged in and powered, and may "
    "this user open it (see README)?");
const QString kBoardInUseHint = QStringLiteral(
    "The board (USB 1209:F010) is in use by another program. Close that program, then open the "
    "device again.");

// Warnings and errors while it lives, from any thread.
class WarningLog
{
public:
    WarningLog() { previous = qInstallMessageHandler(&WarningLog::handle); }
    ~WarningLog() { qInstallMessageHandler(previous); }
    QStringList lines() const
    {
        QMutexLocker lock(&mutex);
        return recorded;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        // The offscreen platform's note on what it cannot do, such as raise a window.
        if (text.startsWith(QLatin1String("This plugin does not support")))
            return;
        QMutexLocker lock(&mutex);
        recorded << text;
    }
    static QMutex mutex;
    static QStringList recorded;
    QtMessageHandler previous = nullptr;
};
QMutex WarningLog::mutex;
QStringList WarningLog::recorded;

// While it lives, what the process writes to standard error goes to a file of its own.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        if (!file.open())
            return;
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        ::dup2(file.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }
    QString text()
    {
        restore();
        file.seek(0);
        return QString::fromLocal8Bit(file.readAll());
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(std::exchange(saved, -1));
    }
    QTemporaryFile file;
    int saved = -1;
};

// The names of the windows shown while it lives, in the order they were shown.
class ShownWindows : public QObject
{
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    QStringList names;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            names << watched->objectName();
        return false;
    }
};

// What the program shows as it ends behind a dump that has a slow target: the window that waits
// for the dump and the one that tells of a failure, each looked at when it first shows. A
// failure window is dismissed as soon as it has been looked at.
struct EndSeen
{
    bool finishing = false;
    qint64 passes = 0;  // the processor's passes, when the finishing window showed
    qint64 pending = 0; // the bytes the dump had left, then
    QString finishingText;
    int barValue = -1;
    bool boardLetGo = false;
    bool failure = false;
    QString failureText;
};

// Looks at what `window` shows as it ends, every few milliseconds while `watch` runs, and calls
// `onFinishing` once when the finishing window first shows.
void watchTheEnd(QTimer &watch, MainWindow *window, CaptureWindow &w, EndSeen &seen,
                 std::function<void()> onFinishing)
{
    QObject::connect(&watch, &QTimer::timeout, [&w, &seen, window, onFinishing = std::move(onFinishing)] {
        if (auto *box = window->findChild<QMessageBox *>(QStringLiteral("dumpFailedDialog"));
            box && box->isVisible() && !seen.failure) {
            seen.failure = true;
            seen.failureText = box->windowTitle() + QLatin1Char('\n') + box->text() + QLatin1Char('\n') +
                               box->informativeText();
            box->button(QMessageBox::Ok)->click();
        }
        auto *dialog = window->findChild<QDialog *>(QStringLiteral("finishingDumpDialog"));
        if (seen.finishing || !dialog || !dialog->isVisible())
            return;
        DataProcessor *processor = window->sampleProcessor();
        seen.finishing = true;
        seen.boardLetGo = !w.bus.sim->isOpen(w.board) && !w.bus.sim->streamStats(w.board).streaming;
        seen.passes = processor->counters().passesRun;
        seen.pending = processor->counters().dumpPending;
        seen.finishingText = dialog->findChild<QLabel *>()->text();
        seen.barValue = dialog->findChild<QProgressBar *>()->value();
        onFinishing();
    });
    watch.start(10);
}

// Runs the application's loop until `end` has ended it, as the program's main() does: the
// loop returns with the window closed and the quit it left still pending. False when the loop
// did not end by itself within `deadlineMs`.
bool runUntilTheLoopEnds(std::function<void()> end, int deadlineMs = 60000)
{
    QTimer::singleShot(0, qApp, std::move(end));
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(deadlineMs);
    return QCoreApplication::exec() == 0;
}

// What the processor says, from whichever thread it says it. Made before the window, so that it
// hears the window's end too.
class ProcessorReports : public QObject
{
public:
    void listen(DataProcessor *processor)
    {
        connect(processor, &DataProcessor::ProcessorMessage, this, [this](const QString &text) {
            std::lock_guard<std::mutex> lock(mutex);
            said << text;
        }, Qt::DirectConnection);
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return said;
    }

private:
    mutable std::mutex mutex;
    QStringList said;
};

// A named pipe at `name` whose reader is there from the start, as a dump into a pipe needs, and
// reads nothing until it is told to.
class PipeReader
{
public:
    explicit PipeReader(const QString &name)
    {
        const QByteArray path = QFile::encodeName(name);
        if (mkfifo(path.constData(), 0600) == 0)
            fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~PipeReader() { quit(); }
    PipeReader(const PipeReader &) = delete;
    PipeReader &operator=(const PipeReader &) = delete;

    bool isOpen() const { return fd >= 0; }
    // Reads, in a thread of its own, until the writer closes its end.
    void startReading()
    {
        reading = std::thread([this] { got = testing::readToEnd(fd); });
    }
    // The reader goes away, after what it is reading.
    void quit()
    {
        join();
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    }
    QByteArray arrived()
    {
        join();
        return got;
    }

private:
    void join()
    {
        if (reading.joinable())
            reading.join();
    }
    int fd = -1;
    std::thread reading;
    QByteArray got;
};

// Starts the board's stream with a dump into `name` running, as the user does.
void startDumpingWhileStreaming(CaptureWindow &w, const QString &name)
{
    w.bus.sim->setStreamRate(w.board, 8 << 20);
    w.paceStreamByProcessor();
    w.widget<QLineEdit>("editDumpFileName")->setText(name);
    w.window->show();
    w.click("buttonOpenDevice");
    w.click("buttonFileDump");
    w.click("buttonStartStream");
}

// Every pass the dump had taken when the finishing window showed has arrived, in the board's
// order, and was reported.
void checkEveryPassArrived(const EndSeen &seen, const QByteArray &arrived, const QStringList &said,
                           const QString &name)
{
    QCOMPARE(seen.pending, seen.passes * DataProcessor::PROCESS_BLOCK);
    QCOMPARE(arrived.size(), seen.pending);
    usb::sim::CounterPatternCheck pattern;
    QVERIFY2(pattern.feed(reinterpret_cast<const unsigned char *>(arrived.constData()), arrived.size()),
             qPrintable(pattern.error()));
    QVERIFY2(said.contains(QStringLiteral("Dumped %1 Mbytes to %2").arg(seen.pending >> 20).arg(name)),
             qPrintable(said.join(QLatin1Char('\n'))));
}

} // namespace

class tst_sigcapwindow : public QObject
{
    Q_OBJECT
private slots:
    void construction_workersInTheirThreadsAndTheFormAsTheProgramShowsIt();
    void closingTheWindow_endsTheProgramWhileTheSpectrumWindowIsOpen();
    void openFailure_reportsAndLeavesTheButtons_data();
    void openFailure_reportsAndLeavesTheButtons();
    void readId_showsIdentityAndRevisionOrTheError_data();
    void readId_showsIdentityAndRevisionOrTheError();
    void stopAndClose_returnAtOnceAndFinishWhenTheDeviceHasDrained();
    void dump_togglesTheOutputControls_andARefusedStartLeavesThemIdle();
    void dumpIntoAPipeNobodyReads_refusedAtOnceAndTheWindowStaysUsable_data();
    void dumpIntoAPipeNobodyReads_refusedAtOnceAndTheWindowStaysUsable();
    void dumpEnd_behindASlowDisk_blocksFlowAndTheControlsWaitForTheClose_data();
    void dumpEnd_behindASlowDisk_blocksFlowAndTheControlsWaitForTheClose();
    void tcpStream_togglesTheOutputControls_andAFailedStartLeavesThemIdle();
    void outputStarts_refusedWithoutChannelsOrInGnssSdrFormat_data();
    void outputStarts_refusedWithoutChannelsOrInGnssSdrFormat();
    void close_endsTheRunningTcpStream();
    void channelAndFormatBoxes_keepOneChannelInTheOneChannelFormat_data();
    void channelAndFormatBoxes_keepOneChannelInTheOneChannelFormat();
    void adcMode_setsTheChannelsAndLocksTheFormat_data();
    void adcMode_setsTheChannelsAndLocksTheFormat();
    void spectrumControls_reachTheSpectrumWindowAtOnce();
    void bandwidth_smoothedAndShownInMegasamples_data();
    void bandwidth_smoothedAndShownInMegasamples();
    void fileName_takenFromTheDialogUnlessCancelled_data();
    void fileName_takenFromTheDialogUnlessCancelled();
    void messageList_keepsTheNewestLinesUpToItsLimit();
    void destruction_whileStreamingServingAndDumping_endsEachWorkerInItsOwnThread();
    void destruction_behindASlowTarget_waitsUntilTheDumpHasWrittenAllItTook_data();
    void destruction_behindASlowTarget_waitsUntilTheDumpHasWrittenAllItTook();
    void close_withNothingLeftToWrite_showsNoWindow();
    void close_showsTheFinishingWindowOnlyWhenTheDumpStillWritesAfterTheDelay_data();
    void close_showsTheFinishingWindowOnlyWhenTheDumpStillWritesAfterTheDelay();
    void close_afterTheListShowedTheDumpsFailure_showsNoFailureWindow();
    void endingSignal_closesAsTheWindowDoes_andTheDumpWritesAllItTook_data();
    void endingSignal_closesAsTheWindowDoes_andTheDumpWritesAllItTook();
};

void tst_sigcapwindow::construction_workersInTheirThreadsAndTheFormAsTheProgramShowsIt()
{
    CaptureWindow w;
    MainWindow &window = *w.window;
    QCOMPARE(window.windowTitle(), QStringLiteral("sigcap demo v2.0.8.2"));
    QVERIFY(!(window.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.widget<QComboBox>("comboBoxADC")->isHidden());
    QCOMPARE(w.deviceButtons(), QStringLiteral("+----"));
    QCOMPARE(w.outputControls(), QStringLiteral("++++++++"));
    QVERIFY(w.lines().isEmpty());

    QThread *deviceThread = window.boardDevice()->thread();
    QThread *processorThread = window.sampleProcessor()->thread();
    QVERIFY(deviceThread != QThread::currentThread());
    QVERIFY(processorThread != QThread::currentThread());
    QVERIFY(deviceThread != processorThread);
    QVERIFY(deviceThread->isRunning());
    QVERIFY(processorThread->isRunning());
    QVERIFY(!window.boardDevice()->parent());
    QVERIFY(!window.sampleProcessor()->parent());

    SpectrumForm *spectrum = window.spectrumWindow();
    QVERIFY(!spectrum->parent());
    QVERIFY(spectrum->isWindow());
    QVERIFY(spectrum->isHidden());
    QCOMPARE(spectrum->thread(), QThread::currentThread());
    window.show();
    w.click("buttonShowSpectrum");
    QVERIFY(spectrum->isVisible());
}

void tst_sigcapwindow::closingTheWindow_endsTheProgramWhileTheSpectrumWindowIsOpen()
{
    CaptureWindow w;
    w.window->show();
    w.click("buttonShowSpectrum");
    QVERIFY(QTest::qWaitForWindowExposed(w.window->spectrumWindow()));
    QVERIFY(runUntilTheLoopEnds([&w] { w.window->close(); }, 20000));
    QVERIFY(!w.window->isVisible());
}

void tst_sigcapwindow::openFailure_reportsAndLeavesTheButtons_data()
{
    QTest::addColumn<QString>("attached");
    QTest::addColumn<QStringList>("expected");
    const QStringList noBoard = {QString(), QStringLiteral("OpenDevice error: BAD DEVICE"), kNoBoardHint};
    QTest::newRow("nothing attached") << "none" << noBoard;
    QTest::newRow("another device") << "other" << noBoard;
    QTest::newRow("board in its boot loader") << "boot" << noBoard;
    // A board that is there but held by another program is no missing board.
    const QStringList inUse = {QString(), QStringLiteral("OpenDevice error: BAD DEVICE"), kBoardInUseHint};
    QTest::newRow("board whose interface another program holds") << "claimed" << inUse;
    QTest::newRow("board whose open is refused as busy") << "open busy" << inUse;
    // The device asks for the close itself; its lines come after the window's own.
    QTest::newRow("board on a high-speed port")
        << "high-speed"
        << QStringList{QString(), QStringLiteral("OpenDevice error: USB INIT FAIL"),
                       QStringLiteral("HighSpeed USB"), QStringLiteral("USB port must be SuperSpeed."),
                       QStringLiteral("CloseDevice OK")};
}

void tst_sigcapwindow::openFailure_reportsAndLeavesTheButtons()
{
    QFETCH(QString, attached);
    QFETCH(QStringList, expected);
    CaptureWindow w(false);
    int device = -1;
    std::unique_ptr<usb::Device> otherProgram;
    if (attached == QLatin1String("other")) {
        device = w.bus.sim->addOtherDevice(0x0483, 0x5740);
    } else if (attached == QLatin1String("claimed")) {
        device = w.bus.sim->addBoard();
        otherProgram = w.bus.sim->open(device);
        QVERIFY(otherProgram);
        QCOMPARE(otherProgram->claimInterface(), usb::Status::Ok);
    } else if (attached == QLatin1String("open busy")) {
        device = w.bus.sim->addBoard();
        w.bus.sim->failOpen(device, usb::Status::Busy);
    } else if (attached != QLatin1String("none")) {
        usb::sim::DeviceSpec spec = usb::sim::Backend::boardSpec();
        if (attached == QLatin1String("boot"))
            spec.productId = usb::sim::Backend::BootProduct;
        else
            spec.speed = usb::Speed::High;
        device = w.bus.sim->addDevice(spec);
    }

    w.click("buttonOpenDevice");
    // The window's own lines come at once; the device's follow as they arrive.
    QCOMPARE(w.lines().mid(0, 2), expected.mid(0, 2));
    QTRY_COMPARE_WITH_TIMEOUT(w.lines(), expected, 20000);
    QCOMPARE(w.deviceButtons(), QStringLiteral("+----"));
    if (attached == QLatin1String("high-speed"))
        QTRY_VERIFY_WITH_TIMEOUT(!w.bus.sim->isOpen(device), 20000);

    // Still usable: the next attempt is made and reported the same way.
    w.click("buttonOpenDevice");
    QTRY_COMPARE_WITH_TIMEOUT(w.lines().mid(expected.size()), expected, 20000);
}

void tst_sigcapwindow::readId_showsIdentityAndRevisionOrTheError_data()
{
    QTest::addColumn<int>("failingRead");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("reads");
    QTest::newRow("0x12 0x34") << 0 << "ID: 582, Rev: 4" << 2;
    QTest::newRow("register 0 fails") << 1 << "ReadSPI error: CTRL TX FAIL" << 1;
    QTest::newRow("register 1 fails") << 2 << "ReadSPI error: CTRL TX FAIL" << 2;
}

void tst_sigcapwindow::readId_showsIdentityAndRevisionOrTheError()
{
    QFETCH(int, failingRead);
    QFETCH(QString, line);
    QFETCH(int, reads);
    CaptureWindow w;
    w.bus.sim->chip(w.board)->setReg(0, 0x12);
    w.bus.sim->chip(w.board)->setReg(1, 0x34);
    w.click("buttonOpenDevice");
    QCOMPARE(w.deviceButtons(), QStringLiteral("-+++-"));
    w.bus.sim->clearRequests();
    if (failingRead != 0)
        w.bus.sim->failRequest(failingRead);

    w.click("buttonReadID");
    QCOMPARE(w.lines().last(), line);
    QStringList wIndexes;
    for (const auto &record : w.bus.sim->requests())
        wIndexes << QString::number(record.request.index, 16);
    QCOMPARE(wIndexes, (QStringList{"80", "81"}).mid(0, reads));
}

void tst_sigcapwindow::stopAndClose_returnAtOnceAndFinishWhenTheDeviceHasDrained()
{
    CaptureWindow w;
    // One transfer a second: the device thread spends its time waiting for the next one.
    w.bus.sim->setStreamRate(w.board, 131072);
    cy3device *device = w.window->boardDevice();
    w.click("buttonOpenDevice");
    w.click("buttonStartStream");
    QCOMPARE(w.lines().last(), QStringLiteral("Streaming started"));
    QCOMPARE(w.deviceButtons(), QStringLiteral("-++-+"));
    QTRY_VERIFY_WITH_TIMEOUT(device->isTransferRunning(), 20000);

    // The click comes back before the stream has drained: what follows the drain has not
    // happened, and nothing can be started or stopped meanwhile.
    w.click("buttonStopStream");
    QVERIFY(!w.said(QStringLiteral("Streaming stopped")));
    QCOMPARE(w.deviceButtons(), QStringLiteral("-+---"));
    QTRY_COMPARE_WITH_TIMEOUT(w.lines().last(), QStringLiteral("Streaming stopped"), 20000);
    QVERIFY(!device->isTransferRunning());
    QCOMPARE(w.deviceButtons(), QStringLiteral("-+++-"));
    QCOMPARE(w.bus.sim->streamStats(w.board).ringsOpen, 0);
    QVERIFY(!w.bus.sim->streamStats(w.board).streaming);

    // The same for a close while the stream runs: stop, drain, then close.
    w.click("buttonStartStream");
    QTRY_VERIFY_WITH_TIMEOUT(device->isTransferRunning(), 20000);
    w.click("buttonCloseDevice");
    QVERIFY(!w.said(QStringLiteral("CloseDevice OK")));
    QCOMPARE(w.deviceButtons(), QStringLiteral("-----"));
    QTRY_COMPARE_WITH_TIMEOUT(w.lines().last(), QStringLiteral("CloseDevice OK"), 20000);
    QCOMPARE(w.deviceButtons(), QStringLiteral("+----"));
    QVERIFY(!w.bus.sim->isOpen(w.board));
    const Stats stats = w.bus.sim->streamStats(w.board);
    QCOMPARE(stats.ringsOpen, 0);
    QCOMPARE(stats.stopRequests, 2);
    QCOMPARE(stats.misuse, 0);

    // Opened again, the board streams again. The device's own lines follow the window's.
    w.click("buttonOpenDevice");
    QCOMPARE(w.lines().last(), QStringLiteral("OpenDevice OK"));
    QTRY_COMPARE_WITH_TIMEOUT(w.lines().last(), QStringLiteral("Endpoint 7, MaxPacketSize 1024, MaxBurst 15"), 20000);
    w.click("buttonStartStream");
    QTRY_VERIFY_WITH_TIMEOUT(w.bus.sim->streamStats(w.board).delivered > stats.delivered, 20000);
}

void tst_sigcapwindow::dump_togglesTheOutputControls_andARefusedStartLeavesThemIdle()
{
    QTemporaryDir dir;
    CaptureWindow w;
    auto *name = w.widget<QLineEdit>("editDumpFileName");
    QPushButton *dump = w.button("buttonFileDump");

    name->setText(dir.filePath(QStringLiteral("missing/test.bin")));
    w.click("buttonFileDump");
    QCOMPARE(dump->text(), QStringLiteral("Dump data to file"));
    // The refused start's own end is still on its way from the processor; nothing can start
    // until it has come and gone.
    QCOMPARE(w.outputControls(), QStringLiteral("--+-----"));
    QTRY_COMPARE_WITH_TIMEOUT(w.outputControls(), QStringLiteral("++++++++"), 20000);
    QVERIFY(w.lines().last().startsWith(QStringLiteral("Dump NOT started: ")));

    name->setText(dir.filePath(QStringLiteral("test.bin")));
    w.click("buttonFileDump");
    QCOMPARE(dump->text(), QStringLiteral("Stop dumping"));
    QCOMPARE(w.outputControls(), QStringLiteral("+-+-----"));
    QTRY_COMPARE_WITH_TIMEOUT(w.lines().last(), "Started dumping to " + name->text(), 20000);
    QCOMPARE(dump->text(), QStringLiteral("Stop dumping"));

    w.click("buttonFileDump");
    QCOMPARE(dump->text(), QStringLiteral("Dump data to file"));
    QTRY_COMPARE_WITH_TIMEOUT(w.outputControls(), QStringLiteral("++++++++"), 20000);
    QVERIFY(QFileInfo::exists(name->text()));
}

void tst_sigcapwindow::dumpIntoAPipeNobodyReads_refusedAtOnceAndTheWindowStaysUsable_data()
{
    QTest::addColumn<bool>("streaming"); // else no board at all
    QTest::newRow("no board") << false;
    QTest::newRow("while streaming") << true;
}

void tst_sigcapwindow::dumpIntoAPipeNobodyReads_refusedAtOnceAndTheWindowStaysUsable()
{
    QFETCH(bool, streaming);
    QTemporaryDir dir;
    testing::UnreadPipe pipe(dir.filePath(QStringLiteral("receiver.fifo")));
    QVERIFY(pipe.created());
    CaptureWindow w(streaming);
    DataProcessor *processor = w.window->sampleProcessor();
    w.window->setSaveFileNameProvider(
        [&](QWidget *, const QString &, const QString &, const QString &) { return pipe.path; });
    w.click("buttonSetFileName");
    if (streaming) {
        w.bus.sim->setStreamRate(w.board, 16 << 20);
        w.paceStreamByProcessor();
        w.click("buttonOpenDevice");
        w.click("buttonStartStream");
        QTRY_VERIFY_WITH_TIMEOUT(processor->counters().bytesTaken > 0, 20000);
    }

    w.click("buttonFileDump");
    QVERIFY(!pipe.rescued());
    QVERIFY2(w.said("Dump NOT started: " + pipe.path
                    + ": no program is reading this pipe yet; start the reader first"),
             qPrintable(w.lines().join('\n')));
    QCOMPARE(w.button("buttonFileDump")->text(), QStringLiteral("Dump data to file"));
    QTRY_COMPARE_WITH_TIMEOUT(w.outputControls(), QStringLiteral("++++++++"), 20000);
    QVERIFY(w.lines().filter(QStringLiteral("Started dumping")).isEmpty());
    if (streaming) {
        const qint64 taken = processor->counters().bytesTaken;
        QTRY_VERIFY_WITH_TIMEOUT(processor->counters().bytesTaken > taken, 20000);
        QCOMPARE(w.deviceButtons(), QStringLiteral("-++-+"));
    }
}

void tst_sigcapwindow::dumpEnd_behindASlowDisk_blocksFlowAndTheControlsWaitForTheClose_data()
{
    QTest::addColumn<int>("sizeMiB"); // 0: the dump button ends it
    QTest::newRow("stop clicked") << 0;
    QTest::newRow("size limit reached") << 4;
}

void tst_sigcapwindow::dumpEnd_behindASlowDisk_blocksFlowAndTheControlsWaitForTheClose()
{
    QFETCH(int, sizeMiB);
    constexpr qint64 kPass = DataProcessor::PROCESS_BLOCK;
    QTemporaryDir dir;
    testing::WriterGate gate; // nothing reaches the disk until it opens
    CaptureWindow w;
    const auto letGo = qScopeGuard([&] { gate.open(); });
    DataProcessor *processor = w.window->sampleProcessor();
    processor->setDumpWriteHook(gate.hook());
    w.bus.sim->setStreamRate(w.board, 16 << 20);
    w.paceStreamByProcessor();
    const QString name = dir.filePath(QStringLiteral("slow.bin"));
    w.widget<QLineEdit>("editDumpFileName")->setText(name);
    w.widget<QSpinBox>("spinFileSize")->setValue(sizeMiB);
    QPushButton *dump = w.button("buttonFileDump");
    w.click("buttonOpenDevice");
    w.click("buttonFileDump");
    w.click("buttonStartStream");

    qint64 handed = qint64(sizeMiB) << 20;
    if (sizeMiB == 0) {
        QTRY_VERIFY_WITH_TIMEOUT(processor->counters().dumpPending >= 2 * kPass, 20000);
        w.click("buttonFileDump");
        // The processor takes no block while this thread is here: all it was given waits.
        handed = processor->counters().dumpPending;
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(dump->text(), QStringLiteral("Dump data to file"), 20000);
    }
    QCOMPARE(dump->text(), QStringLiteral("Dump data to file"));
    QCOMPARE(w.outputControls(), QStringLiteral("--+-----"));
    QCOMPARE(processor->counters().dumpPending, handed);

    // The window hands blocks over while the writer is held, and nothing can start meanwhile.
    const qint64 taken = processor->counters().bytesTaken;
    QTRY_VERIFY_WITH_TIMEOUT(processor->counters().bytesTaken >= taken + 2 * kPass, 20000);
    QVERIFY(!gate.isOpen());
    QCOMPARE(w.outputControls(), QStringLiteral("--+-----"));
    QVERIFY(w.lines().filter(QStringLiteral("Dumped")).isEmpty());

    // The controls come back once the file is closed and the exact count is shown.
    gate.open();
    QTRY_COMPARE_WITH_TIMEOUT(w.outputControls(), QStringLiteral("++++++++"), 20000);
    QVERIFY2(w.said(QStringLiteral("Dumped %1 Mbytes to %2").arg(handed >> 20).arg(name)),
             qPrintable(w.lines().join('\n')));
    QCOMPARE(QFileInfo(name).size(), handed);
    QCOMPARE(processor->counters().dumpPending, qint64(0));
}

void tst_sigcapwindow::tcpStream_togglesTheOutputControls_andAFailedStartLeavesThemIdle()
{
    CaptureWindow w;
    QPushButton *tcp = w.button("buttonFileStream");
    auto *port = w.widget<QSpinBox>("spinBoxPort");
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::Any, 0));
    port->setValue(occupant.serverPort());

    w.click("buttonFileStream");
    QTRY_COMPARE_WITH_TIMEOUT(w.linesFrom(QStringLiteral("Server NOT started")).size(), 2, 20000);
    QCOMPARE(tcp->text(), QStringLiteral("Stream data to TCP"));
    QCOMPARE(w.outputControls(), QStringLiteral("++++++++"));

    occupant.close();
    const quint16 free = freePort();
    port->setValue(free);
    w.click("buttonFileStream");
    QTRY_COMPARE_WITH_TIMEOUT(w.lines().last(), QStringLiteral("Server started at port %1").arg(free), 20000);
    QCOMPARE(tcp->text(), QStringLiteral("Stop streaming to TCP"));
    QCOMPARE(w.outputControls(), QStringLiteral("-+------"));

    w.click("buttonFileStream");
    QTRY_COMPARE_WITH_TIMEOUT(w.lines().last(), QStringLiteral("Streaming finished with byte count 0."), 20000);
    QCOMPARE(tcp->text(), QStringLiteral("Dump data to TCP"));
    QCOMPARE(w.outputControls(), QStringLiteral("++++++++"));
}

void tst_sigcapwindow::outputStarts_refusedWithoutChannelsOrInGnssSdrFormat_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<QString>("line");
    QTest::newRow("dump, no channel") << "buttonFileDump" << 0 << "0000" << "Nothing to dump";
    QTest::newRow("TCP, no channel") << "buttonFileStream" << 1 << "0000" << "Nothing to dump";
    QTest::newRow("TCP, GNSS-SDR") << "buttonFileStream" << 2 << "1111"
                                   << "Cannot stream in GNSS-SDR format";
    QTest::newRow("TCP, GNSS-SDR, no channel")
        << "buttonFileStream" << 2 << "0000" << "Cannot stream in GNSS-SDR format";
}

void tst_sigcapwindow::outputStarts_refusedWithoutChannelsOrInGnssSdrFormat()
{
    QFETCH(QString, button);
    QFETCH(int, format);
    QFETCH(QString, ticks);
    QFETCH(QString, line);
    CaptureWindow w;
    w.widget<QComboBox>("comboBoxFormat")->setCurrentIndex(format);
    w.setTicks(ticks);
    w.click(qPrintable(button));
    QCOMPARE(w.lines(), QStringList{line});
    QCOMPARE(w.outputControls(), QStringLiteral("++++++++"));
    QCOMPARE(w.button("buttonFileDump")->text(), QStringLiteral("Dump data to file"));
    QCOMPARE(w.button("buttonFileStream")->text(), QStringLiteral("Stream data to TCP"));
}

void tst_sigcapwindow::close_endsTheRunningTcpStream()
{
    CaptureWindow w;
    w.widget<QSpinBox>("spinBoxPort")->setValue(freePort());
    w.click("buttonOpenDevice");
    w.click("buttonFileStream");
    QTRY_VERIFY_WITH_TIMEOUT(w.lines().last().startsWith(QStringLiteral("Server started at port ")), 20000);

    w.click("buttonCloseDevice");
    QTRY_VERIFY_WITH_TIMEOUT(w.said(QStringLiteral("Streaming finished with byte count 0.")), 20000);
    QCOMPARE(w.button("buttonFileStream")->text(), QStringLiteral("Dump data to TCP"));
    QCOMPARE(w.outputControls(), QStringLiteral("++++++++"));
    QTRY_COMPARE_WITH_TIMEOUT(w.lines().last(), QStringLiteral("CloseDevice OK"), 20000);

    // The next click starts a stream again rather than stopping one that is gone.
    w.click("buttonFileStream");
    QTRY_VERIFY_WITH_TIMEOUT(w.lines().last().startsWith(QStringLiteral("Server started at port ")), 20000);
}

void tst_sigcapwindow::channelAndFormatBoxes_keepOneChannelInTheOneChannelFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("clicked"); // -1: none, only the format chosen
    QTest::addColumn<QString>("after");
    QTest::newRow("one channel chosen, CH2 and CH4 ticked") << 1 << "0101" << -1 << "0100";
    QTest::newRow("one channel chosen, all ticked") << 1 << "1111" << -1 << "1000";
    QTest::newRow("one channel chosen, none ticked") << 1 << "0000" << -1 << "0000";
    QTest::newRow("GNSS-SDR chosen") << 2 << "0101" << -1 << "0101";
    QTest::newRow("one channel, CH3 clicked") << 1 << "1000" << 2 << "0010";
    QTest::newRow("one channel, the only ticked box clicked") << 1 << "0010" << 2 << "0000";
    QTest::newRow("all channels, CH2 clicked") << 0 << "1111" << 1 << "1011";
}

void tst_sigcapwindow::channelAndFormatBoxes_keepOneChannelInTheOneChannelFormat()
{
    QFETCH(int, format);
    QFETCH(QString, before);
    QFETCH(int, clicked);
    QFETCH(QString, after);
    CaptureWindow w;
    auto *formatBox = w.widget<QComboBox>("comboBoxFormat");
    if (clicked >= 0) {
        formatBox->setCurrentIndex(format);
        w.setTicks(before);
        w.channel(clicked)->click();
    } else {
        w.setTicks(before);
        formatBox->setCurrentIndex(format);
    }
    QCOMPARE(w.ticks(), after);
    // A click also sets the spectrum up again: the graphs follow the boxes.
    if (clicked >= 0) {
        auto *plot = w.window->spectrumWindow()->findChild<QCustomPlot *>();
        QString shown;
        for (int c = 0; c < 4; ++c)
            shown += plot->graph(c)->visible() ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(shown, after);
    }
}

void tst_sigcapwindow::adcMode_setsTheChannelsAndLocksTheFormat_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<QString>("controls");
    QTest::newRow("4-bit") << 1 << "1100" << "+++-++--";
    QTest::newRow("8-bit") << 2 << "1000" << "+++-+---";
}

void tst_sigcapwindow::adcMode_setsTheChannelsAndLocksTheFormat()
{
    QFETCH(int, mode);
    QFETCH(QString, ticks);
    QFETCH(QString, controls);
    CaptureWindow w;
    auto *formatBox = w.widget<QComboBox>("comboBoxFormat");
    formatBox->setCurrentIndex(2);
    w.setTicks(QStringLiteral("0110"));
    w.widget<QComboBox>("comboBoxADC")->setCurrentIndex(mode);
    QCOMPARE(formatBox->currentIndex(), 0);
    QCOMPARE(w.ticks(), ticks);
    QCOMPARE(w.outputControls(), controls);

    // Back to the 2-bit layout: every channel, and the format box stays locked until an
    // output ends.
    w.widget<QComboBox>("comboBoxADC")->setCurrentIndex(0);
    QCOMPARE(w.ticks(), QStringLiteral("1111"));
    QCOMPARE(w.outputControls(), QStringLiteral("+++-++++"));
}

void tst_sigcapwindow::spectrumControls_reachTheSpectrumWindowAtOnce()
{
    CaptureWindow w;
    SpectrumForm *spectrum = w.window->spectrumWindow();
    auto *plot = spectrum->findChild<QCustomPlot *>();
    QVERIFY(!w.box("checkFFTCalc")->isChecked());

    w.widget<QDoubleSpinBox>("spinSampleRate")->setValue(100.0);
    QCOMPARE(plot->xAxis->range().upper, 50.0);
    w.widget<QSpinBox>("spinAverageFactor")->setValue(1);
    QCOMPARE(spectrum->averageFactor, 1);

    // Computed spectra arrive for the ticked channels with every collection (no frames skipped).
    w.widget<QSpinBox>("spinFrameSkip")->setValue(0);
    w.channel(1)->click();
    w.box("checkFFTCalc")->click();
    // The processor skips five collections before its first spectrum.
    for (int i = 0; i < 6; ++i) {
        auto *block = new QVector<unsigned char>(DataProcessor::PROCESS_BLOCK, 0x00);
        QMetaObject::invokeMethod(w.window.get(), "ProcessDataMain",
                                  Q_ARG(QVector<unsigned char> *, block));
    }
    // Level +1 throughout, average factor 1: bin 0 is 20 log10 of the window's sum.
    QTRY_COMPARE_WITH_TIMEOUT(plot->graph(3)->dataCount(), SpectrumForm::kBins, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(plot->graph(2)->dataCount(), SpectrumForm::kBins, 20000);
    QCOMPARE(plot->graph(0)->dataCount(), SpectrumForm::kBins);
    QCOMPARE(plot->graph(1)->dataCount(), 0);
    QVERIFY(std::abs(plot->graph(0)->data()->constBegin()->value - 90.309) < 0.001);

    // Each spectrum went back to the processor once shown, so the next collection brings a new
    // one for every ticked channel.
    QSignalSpy taken(spectrum, &SpectrumForm::SpectrumTaken);
    QMetaObject::invokeMethod(
        w.window.get(), "ProcessDataMain",
        Q_ARG(QVector<unsigned char> *, new QVector<unsigned char>(DataProcessor::PROCESS_BLOCK, 0x00)));
    QTRY_COMPARE_WITH_TIMEOUT(taken.count(), 3, 20000);
    QCOMPARE(intArgs(taken), (QList<int>{0, 2, 3}));
}

void tst_sigcapwindow::bandwidth_smoothedAndShownInMegasamples_data()
{
    QTest::addColumn<QList<int>>("reports");
    QTest::addColumn<QString>("label");
    QTest::newRow("first report") << QList<int>{53000000} << "Bandwidth: ~53.0 MSps";
    QTest::newRow("second report, halfway") << QList<int>{53000000, 41000000} << "Bandwidth: ~47.0 MSps";
    QTest::newRow("zero empties the label") << QList<int>{53000000, 0} << "";
    QTest::newRow("after a zero, halved old and new") << QList<int>{40000000, 0, 30000000}
                                                      << "Bandwidth: ~25.0 MSps";
    QTest::newRow("after a zero, below 1 MSps: new alone") << QList<int>{1500000, 0, 30000000}
                                                           << "Bandwidth: ~30.0 MSps";
}

void tst_sigcapwindow::bandwidth_smoothedAndShownInMegasamples()
{
    QFETCH(QList<int>, reports);
    QFETCH(QString, label);
    CaptureWindow w;
    for (int rate : reports)
        QVERIFY(QMetaObject::invokeMethod(w.window.get(), "DisplayBandwidth", Q_ARG(int, rate)));
    QCOMPARE(w.widget<QLabel>("labelBW")->text(), label);
}

void tst_sigcapwindow::fileName_takenFromTheDialogUnlessCancelled_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("shown");
    QTest::newRow("chosen") << "/data/run1.bin" << "/data/run1.bin";
    QTest::newRow("cancelled") << "" << "test.bin";
    QTest::newRow("one character") << "x" << "test.bin";
}

void tst_sigcapwindow::fileName_takenFromTheDialogUnlessCancelled()
{
    QFETCH(QString, chosen);
    QFETCH(QString, shown);
    CaptureWindow w;
    QStringList asked;
    QWidget *askedParent = nullptr;
    w.window->setSaveFileNameProvider([&](QWidget *parent, const QString &caption,
                                          const QString &dir, const QString &filter) {
        askedParent = parent;
        asked << caption << dir << filter;
        return chosen;
    });
    w.click("buttonSetFileName");
    QCOMPARE(askedParent, w.window.get());
    QCOMPARE(asked, (QStringList{"Select file for signal dump", "",
                                 "Binary files (*.bin);;All files (*.*)"}));
    QCOMPARE(w.widget<QLineEdit>("editDumpFileName")->text(), shown);
}

void tst_sigcapwindow::messageList_keepsTheNewestLinesUpToItsLimit()
{
    CaptureWindow w;
    constexpr int limit = MainWindow::kMessageListLimit;
    for (int i = 0; i < limit + 5; ++i)
        QMetaObject::invokeMethod(w.window.get(), "DebugParser",
                                  Q_ARG(QString, QStringLiteral("line %1").arg(i)));
    const auto *list = w.widget<QListWidget>("listDebug");
    QCOMPARE(list->count(), limit);
    QCOMPARE(list->item(0)->text(), QStringLiteral("line 5"));
    QCOMPARE(list->item(limit - 1)->text(), QStringLiteral("line %1").arg(limit + 4));

    // A report of several lines, as the level statistics send it, takes a line to an item.
    QMetaObject::invokeMethod(w.window.get(), "DebugParser",
                              Q_ARG(QString, QStringLiteral("12:00:00:000\nChannel1 fill: 25 25 25 25\n")));
    QMetaObject::invokeMethod(w.window.get(), "DebugParser", Q_ARG(QString, QString()));
    QCOMPARE(w.lines().mid(limit - 3), (QStringList{"12:00:00:000", "Channel1 fill: 25 25 25 25", ""}));
    QCOMPARE(list->item(0)->text(), QStringLiteral("line 8"));
}

void tst_sigcapwindow::destruction_whileStreamingServingAndDumping_endsEachWorkerInItsOwnThread()
{
    QTemporaryDir dir;
    WarningLog warnings;
    std::atomic<QThread *> deviceEndedIn{nullptr};
    std::atomic<QThread *> processorEndedIn{nullptr};
    QThread *deviceThread = nullptr;
    QThread *processorThread = nullptr;
    QTcpSocket client;
    {
        CaptureWindow w;
        w.bus.sim->setStreamRate(w.board, 8 << 20);
        w.paceStreamByProcessor();
        deviceThread = w.window->boardDevice()->thread();
        processorThread = w.window->sampleProcessor()->thread();
        connect(w.window->boardDevice(), &QObject::destroyed, this,
                [&] { deviceEndedIn = QThread::currentThread(); }, Qt::DirectConnection);
        connect(w.window->sampleProcessor(), &QObject::destroyed, this,
                [&] { processorEndedIn = QThread::currentThread(); }, Qt::DirectConnection);

        // The processor serves a client and the stream flows into it.
        const quint16 port = freePort();
        w.widget<QSpinBox>("spinBoxPort")->setValue(port);
        w.click("buttonFileStream");
        client.connectToHost(QHostAddress::LocalHost, port);
        QTRY_VERIFY_WITH_TIMEOUT(w.said(QStringLiteral("New TCP client connected")), 20000);
        // The window runs one output at a time; the dump runs beside it by the processor's
        // own switch.
        bool dumping = false;
        QVERIFY(QMetaObject::invokeMethod(
            w.window->sampleProcessor(), "enableFileDump", Qt::DirectConnection,
            Q_RETURN_ARG(bool, dumping), Q_ARG(bool, true), Q_ARG(QString, dir.filePath("d.bin")),
            Q_ARG(long, 0), Q_ARG(int, 0), Q_ARG(bool, true), Q_ARG(bool, true),
            Q_ARG(bool, true), Q_ARG(bool, true)));
        QVERIFY(dumping);
        w.click("buttonOpenDevice");
        w.click("buttonStartStream");
        QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() > 0, 20000);

        w.window->close();
        w.window.reset();
        const Stats stats = w.bus.sim->streamStats(w.board);
        QVERIFY(!stats.streaming);
        QCOMPARE(stats.ringsOpen, 0);
        QVERIFY(!w.bus.sim->isOpen(w.board));
    }
    QCOMPARE(deviceEndedIn.load(), deviceThread);
    QCOMPARE(processorEndedIn.load(), processorThread);
    QVERIFY2(warnings.lines().isEmpty(), qPrintable(warnings.lines().join('\n')));
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 20000);
    QVERIFY(QFileInfo(dir.filePath("d.bin")).size() > 0);
}

void tst_sigcapwindow::destruction_behindASlowTarget_waitsUntilTheDumpHasWrittenAllItTook_data()
{
    // What holds the dump up: "disk", a disk that writes nothing until the test lets it; "reader
    // reads", a named pipe whose reader reads nothing until then; "reader quits", one whose
    // reader then goes away.
    QTest::addColumn<QString>("target");
    QTest::newRow("slow disk") << "disk";
    QTest::newRow("pipe whose reader reads again") << "reader reads";
    QTest::newRow("pipe whose reader quits") << "reader quits";
}

void tst_sigcapwindow::destruction_behindASlowTarget_waitsUntilTheDumpHasWrittenAllItTook()
{
    QFETCH(QString, target);
    constexpr qint64 kPass = DataProcessor::PROCESS_BLOCK;
    const bool pipe = target != QLatin1String("disk");
    QTemporaryDir dir;
    const QString name = dir.filePath(pipe ? QStringLiteral("slow.fifo") : QStringLiteral("slow.bin"));
    std::optional<PipeReader> reader;
    if (pipe) {
        reader.emplace(name);
        QVERIFY(reader->isOpen());
    }
    WarningLog warnings;
    testing::WriterGate gate(0, 120000);
    const auto openGate = qScopeGuard([&] { gate.open(); });
    ProcessorReports reports;

    CaptureWindow w;
    MainWindow *window = w.window.get();
    // Far less than the held writer takes: a close that ends the processor thread with a bound
    // and then goes on would leave the dump unwritten.
    window->setThreadEndWait(15000);
    DataProcessor *processor = window->sampleProcessor();
    if (!pipe)
        processor->setDumpWriteHook(gate.hook());
    reports.listen(processor);
    startDumpingWhileStreaming(w, name);
    QTRY_VERIFY_WITH_TIMEOUT(processor->counters().dumpPending >= 3 * kPass, 20000);
    const qint64 takenBeforeClose = processor->counters().dumpPending;

    // Once the close shows what it waits for, the target moves.
    EndSeen seen;
    QTimer watch;
    watchTheEnd(watch, window, w, seen, [&] {
        if (target == QLatin1String("disk"))
            gate.open();
        else if (target == QLatin1String("reader reads"))
            reader->startReading();
        else
            reader->quit();
    });
    // As the program ends: its window closes in the loop, and the window is destroyed after the
    // loop has returned.
    QVERIFY(runUntilTheLoopEnds([window] { window->close(); }));
    StandardErrorCapture standardError;
    w.window.reset();
    const QString toldOnStandardError = standardError.text();
    watch.stop();

    QByteArray arrived;
    if (pipe) {
        arrived = reader->arrived();
        reader.reset();
    } else {
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        arrived = file.readAll();
    }
    const QStringList said = reports.lines();
    QVERIFY(seen.finishing);
    if (target == QLatin1String("reader quits")) {
        // Told where the user sees it although the main window has gone: a window of its own,
        // and standard error.
        const QString failure = QStringLiteral("Dump stopped, write failed: %1: %2").arg(name, qt_error_string(EPIPE));
        QVERIFY2(said.contains(failure), qPrintable(said.join(QLatin1Char('\n'))));
        QVERIFY(seen.failure);
        QVERIFY2(seen.failureText.contains(failure), qPrintable(seen.failureText));
        QVERIFY2(toldOnStandardError.contains(QStringLiteral("sigcap: ") + failure), qPrintable(toldOnStandardError));
        const QString dumped = said.filter(QStringLiteral("Dumped ")).value(0);
        QVERIFY2(dumped.isEmpty() || (seen.failureText.contains(dumped) && toldOnStandardError.contains(dumped)),
                 qPrintable(seen.failureText));
    } else {
        // Every pass the dump took has arrived.
        QVERIFY2(arrived.size() >= takenBeforeClose,
                 qPrintable(QStringLiteral("%1 of at least %2 bytes arrived").arg(arrived.size()).arg(takenBeforeClose)));
        checkEveryPassArrived(seen, arrived, said, name);
        if (QTest::currentTestFailed())
            return;
        // A dump that wrote everything ends asking nothing.
        QVERIFY(!seen.failure);
        QVERIFY2(!toldOnStandardError.contains(QStringLiteral("Dump")), qPrintable(toldOnStandardError));
    }
    // The file is closed once the window has gone, and no thread was left behind.
    QCOMPARE(testing::descriptorOf(name), -1);
    QVERIFY2(warnings.lines().isEmpty(), qPrintable(warnings.lines().join('\n')));

    // The board was let go before the wait, which showed which file and how much was left.
    QVERIFY(seen.boardLetGo);
    QVERIFY2(seen.finishingText.contains(name), qPrintable(seen.finishingText));
    QVERIFY2(seen.finishingText.contains(
                 QStringLiteral("%1 MiB left").arg(QString::number(seen.pending / 1048576.0, 'f', 1))),
             qPrintable(seen.finishingText));
    QCOMPARE(seen.barValue, 0);
}

void tst_sigcapwindow::close_withNothingLeftToWrite_showsNoWindow()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("done.bin"));
    ProcessorReports reports;
    CaptureWindow w;
    DataProcessor *processor = w.window->sampleProcessor();
    reports.listen(processor);
    startDumpingWhileStreaming(w, name);
    QTRY_VERIFY_WITH_TIMEOUT(processor->counters().passesRun >= 2, 20000);
    w.click("buttonStopStream");
    QTRY_VERIFY_WITH_TIMEOUT(w.button("buttonStartStream")->isEnabled(), 20000);
    // The dump still runs, with all it took written.
    QTRY_COMPARE_WITH_TIMEOUT(processor->counters().dumpPending, qint64(0), 20000);
    const qint64 passes = processor->counters().passesRun;

    ShownWindows shown;
    StandardErrorCapture standardError;
    QVERIFY(runUntilTheLoopEnds([&w] { w.window->close(); }));
    w.window.reset();
    QVERIFY2(shown.names.isEmpty(), qPrintable(shown.names.join(QLatin1Char(' '))));
    QVERIFY2(!standardError.text().contains(QStringLiteral("Dump")), "");
    QCOMPARE(QFileInfo(name).size(), passes * DataProcessor::PROCESS_BLOCK);
    const QStringList said = reports.lines();
    QVERIFY2(said.contains(QStringLiteral("Dumped %1 Mbytes to %2").arg((passes * DataProcessor::PROCESS_BLOCK) >> 20).arg(name)),
             qPrintable(said.join(QLatin1Char('\n'))));
}

void tst_sigcapwindow::close_showsTheFinishingWindowOnlyWhenTheDumpStillWritesAfterTheDelay_data()
{
    // The writer is held from the dump's start. "within": the end waits far longer than the
    // test before it would show the window, and the writer goes on as soon as the end waits;
    // "after": the window may show at once, and the writer goes on once it has.
    QTest::addColumn<bool>("within");
    QTest::newRow("written within the delay") << true;
    QTest::newRow("still writing after the delay") << false;
}

void tst_sigcapwindow::close_showsTheFinishingWindowOnlyWhenTheDumpStillWritesAfterTheDelay()
{
    QFETCH(bool, within);
    constexpr qint64 kPass = DataProcessor::PROCESS_BLOCK;
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("held.bin"));
    testing::WriterGate gate(0, 120000);
    const auto openGate = qScopeGuard([&] { gate.open(); });
    CaptureWindow w;
    MainWindow *window = w.window.get();
    window->setFinishingWindowDelay(within ? 600000 : 0);
    DataProcessor *processor = window->sampleProcessor();
    processor->setDumpWriteHook(gate.hook());
    startDumpingWhileStreaming(w, name);
    QTRY_VERIFY_WITH_TIMEOUT(processor->counters().dumpPending >= 2 * kPass, 20000);
    const qint64 takenBeforeClose = processor->counters().dumpPending;

    EndSeen seen;
    QTimer watch;
    watchTheEnd(watch, window, w, seen, [&] { gate.open(); });
    if (within) {
        // Events flow while the window is being destroyed only in its wait for the dump, and
        // its first look at what is left comes before that.
        connect(&watch, &QTimer::timeout, [&] {
            if (!w.window)
                gate.open();
        });
    }
    ShownWindows shown;
    QVERIFY(runUntilTheLoopEnds([window] { window->close(); }));
    w.window.reset();
    watch.stop();

    QVERIFY(gate.isOpen());
    QCOMPARE(shown.names.contains(QStringLiteral("finishingDumpDialog")), !within);
    QCOMPARE(seen.finishing, !within);
    QVERIFY(!seen.failure);
    QVERIFY(QFileInfo(name).size() >= takenBeforeClose);
}

void tst_sigcapwindow::close_afterTheListShowedTheDumpsFailure_showsNoFailureWindow()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("gone.fifo"));
    PipeReader reader(name);
    QVERIFY(reader.isOpen());
    CaptureWindow w;
    MainWindow *window = w.window.get();
    startDumpingWhileStreaming(w, name);
    QTRY_VERIFY_WITH_TIMEOUT(window->sampleProcessor()->counters().dumpPending > 0, 20000);
    // The reader goes while the window is there to show it.
    reader.quit();
    const QString failure = QStringLiteral("Dump stopped, write failed: %1: %2").arg(name, qt_error_string(EPIPE));
    QTRY_VERIFY2_WITH_TIMEOUT(w.said(failure), qPrintable(w.lines().join('\n')), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(w.outputControls(), QStringLiteral("++++++++"), 20000);

    // The close has nothing more to tell of it.
    EndSeen seen;
    QTimer watch;
    watchTheEnd(watch, window, w, seen, [] {});
    StandardErrorCapture standardError;
    QVERIFY(runUntilTheLoopEnds([window] { window->close(); }));
    w.window.reset();
    watch.stop();
    QVERIFY2(!seen.failure, qPrintable(seen.failureText));
    const QString told = standardError.text();
    QVERIFY2(!told.contains(QStringLiteral("Dump")), qPrintable(told));
}

void tst_sigcapwindow::endingSignal_closesAsTheWindowDoes_andTheDumpWritesAllItTook_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("shutdown") << int(SIGTERM);
    QTest::newRow("terminal closed") << int(SIGHUP);
}

void tst_sigcapwindow::endingSignal_closesAsTheWindowDoes_andTheDumpWritesAllItTook()
{
    QFETCH(int, signal);
    constexpr qint64 kPass = DataProcessor::PROCESS_BLOCK;
    // As in a program started from a terminal: none of them ignored (a job started in the
    // background by a shell has SIGINT ignored). What they were is put back at the end.
    constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction before[3];
    for (int i = 0; i < 3; ++i) {
        sigaction(kEnding[i], nullptr, &before[i]);
        if (!(before[i].sa_flags & SA_SIGINFO) && before[i].sa_handler == SIG_IGN)
            ::signal(kEnding[i], SIG_DFL);
    }
    const auto restoreSignals = qScopeGuard([&] {
        for (int i = 0; i < 3; ++i)
            sigaction(kEnding[i], &before[i], nullptr);
    });

    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("slow.fifo"));
    PipeReader reader(name);
    QVERIFY(reader.isOpen());
    ProcessorReports reports;

    StandardErrorCapture standardError;
    EndingSignals endingSignals;
    QVERIFY(endingSignals.handles(signal));
    CaptureWindow w;
    MainWindow *window = w.window.get();
    window->closeOnEndingSignals(&endingSignals);
    DataProcessor *processor = window->sampleProcessor();
    reports.listen(processor);
    startDumpingWhileStreaming(w, name);
    // The reader reads nothing yet: the dump waits for it with what it has taken.
    QTRY_VERIFY_WITH_TIMEOUT(processor->counters().dumpPending >= 3 * kPass, 20000);

    EndSeen seen;
    QTimer watch;
    watchTheEnd(watch, window, w, seen, [&] { reader.startReading(); });
    QVERIFY(runUntilTheLoopEnds([signal] { ::raise(signal); }));
    // From the first one on, a Ctrl+C or a SIGTERM ends the program by its default, and a
    // further hang-up is dropped. Looked at now, checked once the end is over.
    QStringList notAsAfterTheFirst;
    for (int s : kEnding) {
        struct sigaction now;
        sigaction(s, nullptr, &now);
        if ((now.sa_flags & SA_SIGINFO) || now.sa_handler != (s == SIGHUP ? SIG_IGN : SIG_DFL))
            notAsAfterTheFirst << QString::fromLatin1(strsignal(s));
    }
    w.window.reset();
    watch.stop();
    const QByteArray arrived = reader.arrived();
    const QString told = standardError.text();
    QVERIFY2(notAsAfterTheFirst.isEmpty(), qPrintable(notAsAfterTheFirst.join(QLatin1String(", "))));

    // The close went as the window's own: the board let go, then every pass the dump took
    // written before the program went on.
    QVERIFY(seen.finishing);
    QVERIFY(seen.boardLetGo);
    checkEveryPassArrived(seen, arrived, reports.lines(), name);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!seen.failure);
    const QString signalName = signal == SIGINT ? QStringLiteral("SIGINT")
                               : signal == SIGTERM ? QStringLiteral("SIGTERM")
                                                   : QStringLiteral("SIGHUP");
    QVERIFY2(told.contains(QStringLiteral("sigcap: %1 received: closing as the window's close does; the dump writes "
                                          "all it has taken first. A further Ctrl+C or SIGTERM ends the program at "
                                          "once, and what the dump has not yet written is then lost.\n")
                               .arg(signalName)),
             qPrintable(told));
}

QTEST_MAIN(tst_sigcapwindow)
#include "tst_sigcapwindow.moc"
