#pragma once

#include <QMainWindow>
#include <QString>
#include <QVector>

#include <array>
#include <functional>

class QCheckBox;
class QCloseEvent;
class QThread;
class Ui_MainWindow;
class SpectrumForm;
class EndingSignals;
class cy3device;
class DataProcessor;

// The capture program's main window. It owns the spectrum window (GUI thread), the board
// device (device thread) and the sample processor (processor thread), reaches the two workers
// only by slot name (waiting through threadcalls::callAndWait, or queued), and hears from them
// only through queued signals.
//
// Waiting: the GUI thread waits on a worker in the blocking calls that return something or
// must be in step (open, read ID, start, the processor's settings and blocks), never for a
// stream to drain or a dump to reach the disk. Stopping and closing queue their steps to the
// worker and carry on when the worker thread has got through them (afterDevice/afterProcessor
// below), and an ended dump is closed by the processor's writer thread, which reports back
// with DumpClosed; until then the buttons that would race with them are disabled. Only the
// destruction waits for a dump to reach the disk, with the events flowing and a window that
// shows what is left: the program must not end before it.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    static constexpr const char *kVersion = "2.0.8.2";
    // Lines the message list keeps in a long session; the oldest go first. A message of several
    // lines takes one item per line.
    static constexpr int kMessageListLimit = 10000;

    // Asks for the dump file's name: (parent, caption, start directory, filter) -> the chosen
    // name, empty when cancelled. The toolkit's save dialog unless a test puts another here.
    using SaveFileNameProvider =
        std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;
    void setSaveFileNameProvider(SaveFileNameProvider provider);

    // How long the shutdown waits for a worker thread with nothing left to write before it
    // leaves that thread running; tests shorten it.
    static constexpr unsigned long kThreadEndWaitMs = 60000;
    // How long the end waits for a dump before it shows what is left: a dump that is done
    // sooner ends without a window flashing up. Tests set their own.
    static constexpr int kFinishingWindowDelayMs = 250;
    void setThreadEndWait(unsigned long ms) { threadEndWaitMs = ms; }
    void setFinishingWindowDelay(int ms) { finishingWindowDelayMs = ms; }

    // A Ctrl+C, SIGTERM or SIGHUP closes this window as its close does, and is answered on
    // standard error, where the dump is spoken of only while one runs or still writes.
    void closeOnEndingSignals(EndingSignals *endingSignals);

    // The working objects, for tests and soak runs.
    cy3device *boardDevice() const { return device; }
    DataProcessor *sampleProcessor() const { return processor; }
    SpectrumForm *spectrumWindow() const { return spectrumForm; }

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_buttonOpenDevice_clicked();
    void DebugParser(QString Message);
    void DisplayBandwidth(int BW);
    void handleAbortDump();
    void handleDumpClosed();
    void on_buttonCloseDevice_clicked();
    void on_buttonReadID_clicked();
    void on_buttonStartStream_clicked();
    void on_buttonStopStream_clicked();
    void on_buttonFileDump_clicked();
    void on_buttonSetFileName_clicked();
    void on_buttonShowSpectrum_clicked();
    void FFTCalcSetup();
    void FillCalcSetup();
    void ProcessDataMain(QVector<unsigned char> *arg);
    void on_comboBoxADC_currentIndexChanged(int index);
    void on_comboBoxFormat_currentIndexChanged(int index);
    void on_checkChannel1_clicked();
    void on_checkChannel2_clicked();
    void on_checkChannel3_clicked();
    void on_checkChannel4_clicked();
    void on_buttonFileStream_clicked();

private:
    // Where the board stands as far as the buttons go. Stopping and Closing last from the
    // click until the device thread has drained the stream or closed the board.
    enum class DeviceState { Closed, Open, Streaming, Stopping, Closing };
    enum class Output { None, Dump, Tcp };

    void makeConnections();
    void startWorkers();
    void stopWorkers();
    // Ends a running dump and keeps the events flowing, with a window that shows what is left,
    // until every dump has written what it took and closed its files (or a write failed).
    void finishDumps();
    // A dump whose end the message list never showed, because the window had gone by then, and
    // that did not write all it took: told in a window of its own, which the program waits for
    // the user to dismiss, and on standard error.
    void reportUnseenDumpFailure();

    // Runs `then` in this thread once the device thread has handled everything queued to it so
    // far and no transfer of a stopped stream is left in flight.
    void afterDevice(std::function<void()> then);
    // Runs `then` in this thread once the processor thread has handled everything queued to it
    // so far.
    void afterProcessor(std::function<void()> then);
    // From a worker thread: queues `then` to this thread (dropped once the window is going).
    void runInWindowThread(std::function<void()> then);

    void setDeviceState(DeviceState state);
    void finishStop();
    void closeDeviceNow();
    void finishClose();

    // The CH1 to CH4 boxes.
    std::array<QCheckBox *, 4> channelBoxes() const;
    bool channelTicked(int channel) const;
    bool anyChannelTicked() const;
    void setOutputControls();
    void stopDump();
    void dumpEnded();
    void stopTcpStream();
    void keepOnlyClickedChannel(int channel);
    void untickAllBut(int channel);

    // Members of the window as the program describes it, in that order.
    bool outputActive = false;
    SpectrumForm *spectrumForm = nullptr;
    Ui_MainWindow *ui = nullptr;
    cy3device *device = nullptr;
    QThread *deviceThread = nullptr;
    DataProcessor *processor = nullptr;
    QThread *processorThread = nullptr;

    // The smoothed stream rate in MSps.
    double bandwidthAverage = 0.0;
    DeviceState deviceState = DeviceState::Closed;
    // Which output outputActive stands for.
    Output runningOutput = Output::None;
    // A dump switch whose echo from the processor thread has not come back yet: an ended dump
    // until its files are closed (DumpClosed), a refused start until its AbortDump has passed.
    // The output controls wait for it, so that no start races with it.
    bool dumpSwitching = false;
    // Set by the destructor: what still arrives is only cleared away.
    bool shuttingDown = false;
    // Set by the window's close: from then on the message list is seen by nobody.
    bool windowClosed = false;
    // The last dump whose end the message list showed (DataProcessor::DumpOutcome::serial).
    int dumpOutcomeSeen = 0;
    SaveFileNameProvider saveFileName;
    unsigned long threadEndWaitMs = kThreadEndWaitMs;
    int finishingWindowDelayMs = kFinishingWindowDelayMs;
};
