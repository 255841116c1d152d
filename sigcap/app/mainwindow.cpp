// The capture window as a container: its working objects and their threads, the connections
// between them, the hand-over of blocks and messages, and the shutdown. What the buttons and
// boxes do is in mainwindow_device.cpp and mainwindow_outputs.cpp.
#include "mainwindow.h"

#include "cy3device.h"
#include "dataprocessor.h"
#include "endingsignals.h"
#include "finishingdumpdialog.h"
#include "mainform.h"
#include "spectrumform.h"
#include "standarderror.h"
#include "threadcalls.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// How often the window that stands in front of an unfinished dump at the end looks at what is
// left.
constexpr int kDumpProgressIntervalMs = 100;

// False when the thread did not end in time; it is then left running rather than destroyed
// under its objects. Only for a thread with nothing left to write.
bool endThread(QThread *thread, const char *name, unsigned long waitMs)
{
    thread->quit();
    if (thread->wait(waitMs))
        return true;
    qWarning("MainWindow: the %s thread did not end within %lu ms; it is left running", name, waitMs);
    return false;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent, Qt::WindowFlags()), ui(new Ui_MainWindow),
      saveFileName([](QWidget *owner, const QString &caption, const QString &dir,
                      const QString &filter) {
          return QFileDialog::getSaveFileName(owner, caption, dir, filter);
      })
{
    qRegisterMetaType<cy3device_err_t>("cy3device_err_t");
    outputActive = false;
    spectrumForm = new SpectrumForm();
    device = new cy3device("SlaveFifoSync.img", nullptr);
    deviceThread = new QThread();
    cy3device *board = device;
    processor = new DataProcessor([board](qint64 n) { board->addPendingBytes(n); }, nullptr);
    processorThread = new QThread();

    setUpMainForm(*ui, this);
    ui->listDebug->setUniformItemSizes(true);
    makeConnections();
    startWorkers();
    setWindowTitle(QStringLiteral("sigcap demo v%1").arg(QLatin1String(kVersion)));
}

MainWindow::~MainWindow()
{
    stopWorkers();
    delete spectrumForm;
    delete ui;
}

void MainWindow::setSaveFileNameProvider(SaveFileNameProvider provider)
{
    saveFileName = std::move(provider);
}

void MainWindow::makeConnections()
{
    connect(ui->checkFillCalc, &QCheckBox::clicked, this, &MainWindow::FillCalcSetup);
    connect(ui->checkFFTCalc, &QCheckBox::clicked, this, &MainWindow::FFTCalcSetup);
    connect(ui->spinSampleRate, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &MainWindow::FFTCalcSetup);
    for (QCheckBox *box : channelBoxes())
        connect(box, &QCheckBox::clicked, this, &MainWindow::FFTCalcSetup);
    connect(ui->spinAverageFactor, qOverload<int>(&QSpinBox::valueChanged), this,
            &MainWindow::FFTCalcSetup);
    connect(ui->spinFrameSkip, qOverload<int>(&QSpinBox::valueChanged), this,
            &MainWindow::FFTCalcSetup);
    connect(processor, &DataProcessor::AbortDump, this, &MainWindow::handleAbortDump);
    connect(processor, &DataProcessor::DumpClosed, this, &MainWindow::handleDumpClosed);
    connect(device, &cy3device::RawData, this, &MainWindow::ProcessDataMain);
    connect(device, &cy3device::DebugMessage, this, &MainWindow::DebugParser);
    connect(device, &cy3device::StopTransfer, this, &MainWindow::on_buttonCloseDevice_clicked);
    connect(device, &cy3device::ReportBandwidth, this, &MainWindow::DisplayBandwidth);
    connect(processor, &DataProcessor::ProcessorMessage, this, &MainWindow::DebugParser);
    connect(processor, &DataProcessor::FFTData, spectrumForm, &SpectrumForm::ProcessData);
    // The spectrum window reads each spectrum here while the processor takes the next blocks;
    // the processor leaves a channel's vector alone until the window has given it back.
    processor->holdSpectraUntilTaken(true);
    connect(spectrumForm, &SpectrumForm::SpectrumTaken, processor, &DataProcessor::spectrumTaken,
            Qt::DirectConnection);
}

void MainWindow::startWorkers()
{
    // Each worker is destroyed in its own thread as the thread ends: the processor's server and
    // client sockets, and the device's transfers, belong to that thread.
    connect(deviceThread, &QThread::finished, device, &QObject::deleteLater);
    connect(processorThread, &QThread::finished, processor, &QObject::deleteLater);
    device->moveToThread(deviceThread);
    deviceThread->start(QThread::InheritPriority);
    processor->moveToThread(processorThread);
    processorThread->start(QThread::InheritPriority);
}

void MainWindow::stopWorkers()
{
    shuttingDown = true;
    // Closing stops a running stream and drains its transfers, in the device thread; after it
    // the device sends nothing more.
    threadcalls::callAndWait(device, "CloseDevice");
    // What the workers sent before still waits here; the blocks among it are freed.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // The device thread has drained its transfers; the processor thread must stay until the
    // dump's writer has reported its files closed.
    finishDumps();

    const bool deviceEnded = endThread(deviceThread, "device", threadEndWaitMs);
    const bool processorEnded = endThread(processorThread, "processor", threadEndWaitMs);
    // The workers went with their threads. A thread that did not end keeps its objects.
    if (deviceEnded)
        delete deviceThread;
    if (processorEnded)
        delete processorThread;
    device = nullptr;
    processor = nullptr;
}

void MainWindow::finishDumps()
{
    QMetaObject::invokeMethod(processor, "enableFileDump", Qt::DirectConnection, Q_ARG(bool, false),
                              Q_ARG(QString, QString()), Q_ARG(long, 0), Q_ARG(int, 0), Q_ARG(bool, false),
                              Q_ARG(bool, false), Q_ARG(bool, false), Q_ARG(bool, false));
    DataProcessor::UnfinishedDump dump = processor->unfinishedDump();
    if (dump.exists) {
        // The processor's DumpClosed wakes the loop as soon as the files are closed; the timer
        // wakes it to show the writer's progress meanwhile. The events are taken here rather
        // than by a nested QEventLoop::exec, which returns at once after a quit asked for
        // outside the application's loop (a close with no loop running).
        std::unique_ptr<FinishingDumpDialog> progress;
        QElapsedTimer waited;
        waited.start();
        QTimer progressTimer;
        progressTimer.start(kDumpProgressIntervalMs);
        while (dump.exists) {
            if (!progress && dump.bytesLeft > 0 && waited.elapsed() >= finishingWindowDelayMs) {
                progress = std::make_unique<FinishingDumpDialog>(dump.fileName, dump.bytesLeft, this);
                progress->show();
            }
            if (progress)
                progress->setBytesLeft(dump.bytesLeft);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            dump = processor->unfinishedDump();
        }
    }
    reportUnseenDumpFailure();
}

void MainWindow::reportUnseenDumpFailure()
{
    // What the processor said as the dump ended is still on its way to the list; the list is
    // shown by nobody any more.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    const DataProcessor::DumpOutcome outcome = processor->lastDumpOutcome();
    if (outcome.serial == dumpOutcomeSeen || !outcome.failed)
        return;
    dumpOutcomeSeen = outcome.serial;
    for (const QString &line : outcome.lines)
        tellStandardError(line);

    QMessageBox box(QMessageBox::Critical, tr("The dump was not finished"),
                    tr("The dump stopped before it had written all it took."), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("dumpFailedDialog"));
    box.setInformativeText(outcome.lines.join(QLatin1Char('\n')));
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    box.raise();
    box.activateWindow();
    // As above: no exec(), which a quit left pending by the closed window would end at once.
    while (box.isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void MainWindow::closeOnEndingSignals(EndingSignals *endingSignals)
{
    // Also while this window's end waits for the dump: the processor is there until then.
    connect(endingSignals, &EndingSignals::received, this, [this, endingSignals](int signal) {
        endingSignals->announce(signal, processor && processor->unfinishedDump().exists);
        close();
    });
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    qDebug("closeEvent");
    windowClosed = true;
    // The program ends with this window, even while the spectrum window is open.
    QCoreApplication::quit();
    event->accept();
}

void MainWindow::afterDevice(std::function<void()> then)
{
    threadcalls::post(device, [this, then = std::move(then)]() mutable {
        // A stopped stream's transfers are drained by the transfer step that is queued ahead
        // of this check now; look again behind it.
        if (device->isTransferRunning())
            afterDevice(std::move(then));
        else
            runInWindowThread(std::move(then));
    });
}

void MainWindow::afterProcessor(std::function<void()> then)
{
    threadcalls::post(processor,
                      [this, then = std::move(then)]() mutable { runInWindowThread(std::move(then)); });
}

void MainWindow::runInWindowThread(std::function<void()> then)
{
    threadcalls::post(this, [this, then = std::move(then)] {
        if (!shuttingDown)
            then();
    });
}

void MainWindow::ProcessDataMain(QVector<unsigned char> *arg)
{
    if (!arg)
        return;
    // Made in the device thread; on to the processor thread, or freed here.
    racecheck::takeOver(arg);
    const qint64 length = arg->size();
    const bool handed = !shuttingDown && threadcalls::callAndWait(processor, "ProcessData",
                                                                  Q_ARG(QVector<unsigned char> *, arg));
    if (!handed) {
        // Nobody else will free it or count it as consumed.
        delete arg;
        device->addPendingBytes(-length);
    }
}

void MainWindow::DebugParser(QString Message)
{
    // One line to an item (a report of several lines takes several), so that every item has
    // the same height and a long list costs no more to add to than a short one.
    QStringList rows = Message.split(QLatin1Char('\n'));
    if (rows.size() > 1 && rows.last().isEmpty())
        rows.removeLast();
    QListWidget *list = ui->listDebug;
    list->addItems(rows);
    if (list->count() > kMessageListLimit)
        list->model()->removeRows(0, list->count() - kMessageListLimit);
    list->scrollToBottom();
}

void MainWindow::DisplayBandwidth(int BW)
{
    const double v = BW / 1000000.0;
    if (bandwidthAverage > 1.0)
        bandwidthAverage += (v - bandwidthAverage) * 0.5;
    else
        bandwidthAverage = v;
    if (BW != 0)
        ui->labelBW->setText(tr("Bandwidth: ~%1 MSps").arg(bandwidthAverage, 0, 'f', 1));
    else
        ui->labelBW->setText(QString());
}
