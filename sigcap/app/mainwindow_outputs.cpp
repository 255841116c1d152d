// The outputs and calculations of the capture window: file dump, TCP stream, the dump file's
// name, the channel, format and ADC boxes, and the set-up of spectra and level statistics.
#include "mainwindow.h"

#include "cy3device.h"
#include "dataprocessor.h"
#include "spectrumform.h"
#include "threadcalls.h"
#include "ui_mainwindow.h"

std::array<QCheckBox *, 4> MainWindow::channelBoxes() const
{
    return {ui->checkChannel1, ui->checkChannel2, ui->checkChannel3, ui->checkChannel4};
}

bool MainWindow::channelTicked(int channel) const
{
    return channelBoxes()[channel]->isChecked();
}

bool MainWindow::anyChannelTicked() const
{
    return channelTicked(0) || channelTicked(1) || channelTicked(2) || channelTicked(3);
}

void MainWindow::setOutputControls()
{
    const bool idle = runningOutput == Output::None && !dumpSwitching;
    ui->buttonFileDump->setEnabled(runningOutput == Output::Dump || idle);
    ui->buttonFileStream->setEnabled(runningOutput == Output::Tcp || idle);
    ui->spinBoxPort->setEnabled(runningOutput != Output::Tcp);
    ui->comboBoxFormat->setEnabled(idle);
    for (QCheckBox *box : channelBoxes())
        box->setEnabled(idle);
}

void MainWindow::on_buttonFileDump_clicked()
{
    if (runningOutput == Output::Tcp || dumpSwitching)
        return;
    if (outputActive) {
        stopDump();
        return;
    }
    if (!anyChannelTicked()) {
        DebugParser(tr("Nothing to dump"));
        return;
    }
    outputActive = true;
    runningOutput = Output::Dump;
    bool dumping = false;
    QMetaObject::invokeMethod(
        processor, "enableFileDump", Qt::DirectConnection, Q_RETURN_ARG(bool, dumping),
        Q_ARG(bool, true), Q_ARG(QString, ui->editDumpFileName->text()),
        Q_ARG(long, ui->spinFileSize->value()), Q_ARG(int, ui->comboBoxFormat->currentIndex()),
        Q_ARG(bool, channelTicked(0)), Q_ARG(bool, channelTicked(1)),
        Q_ARG(bool, channelTicked(2)), Q_ARG(bool, channelTicked(3)));
    if (!dumping) {
        // The processor has said why. Its AbortDump for the refused start is still on its way;
        // the dump button waits for it, so that it cannot end the next dump.
        outputActive = false;
        runningOutput = Output::None;
        dumpSwitching = true;
        afterProcessor([this] {
            dumpSwitching = false;
            setOutputControls();
        });
        setOutputControls();
        return;
    }
    ui->buttonFileDump->setText(tr("Stop dumping"));
    setOutputControls();
}

void MainWindow::stopDump()
{
    // The processor only hands the close to its writer thread, so this returns at once. The
    // output controls come back with its DumpClosed, once the last bytes are on disk.
    QMetaObject::invokeMethod(processor, "enableFileDump", Qt::DirectConnection,
                              Q_ARG(bool, false), Q_ARG(QString, ui->editDumpFileName->text()),
                              Q_ARG(long, 0), Q_ARG(int, 0), Q_ARG(bool, channelTicked(0)),
                              Q_ARG(bool, channelTicked(1)), Q_ARG(bool, channelTicked(2)),
                              Q_ARG(bool, channelTicked(3)));
    dumpEnded();
}

void MainWindow::handleAbortDump()
{
    // An end that the window has already taken note of (a stop, a refused start) changes
    // nothing.
    if (runningOutput != Output::Dump)
        return;
    dumpEnded();
}

void MainWindow::dumpEnded()
{
    // Every dump that ran ends with one DumpClosed, also one that ended itself before this
    // window's stop reached the processor.
    outputActive = false;
    runningOutput = Output::None;
    ui->buttonFileDump->setText(tr("Dump data to file"));
    dumpSwitching = true;
    setOutputControls();
}

void MainWindow::handleDumpClosed()
{
    // The lines that reported the dump's end came just before this, to a list the user sees.
    if (!windowClosed && !shuttingDown)
        dumpOutcomeSeen = processor->lastDumpOutcome().serial;
    dumpSwitching = false;
    setOutputControls();
}

void MainWindow::on_buttonFileStream_clicked()
{
    if (runningOutput == Output::Dump || dumpSwitching)
        return;
    if (outputActive) {
        stopTcpStream();
        return;
    }
    if (ui->comboBoxFormat->currentIndex() == FORMAT_GNSS_SDR) {
        DebugParser(tr("Cannot stream in GNSS-SDR format"));
        return;
    }
    if (!anyChannelTicked()) {
        DebugParser(tr("Nothing to dump"));
        return;
    }
    bool serving = false;
    threadcalls::callAndWait(processor, "enableTCPStream", Q_RETURN_ARG(bool, serving), Q_ARG(bool, true),
                             Q_ARG(long, ui->spinBoxPort->value()),
                             Q_ARG(int, ui->comboBoxFormat->currentIndex()), Q_ARG(bool, channelTicked(0)),
                             Q_ARG(bool, channelTicked(1)), Q_ARG(bool, channelTicked(2)),
                             Q_ARG(bool, channelTicked(3)));
    // A server that did not start is reported in the processor's messages; the controls stay
    // as they were.
    if (!serving)
        return;
    outputActive = true;
    runningOutput = Output::Tcp;
    ui->buttonFileStream->setText(tr("Stop streaming to TCP"));
    setOutputControls();
}

void MainWindow::stopTcpStream()
{
    outputActive = false;
    runningOutput = Output::None;
    threadcalls::callAndWait(processor, "enableTCPStream", Q_ARG(bool, false), Q_ARG(long, 0), Q_ARG(int, 0),
                             Q_ARG(bool, channelTicked(0)), Q_ARG(bool, channelTicked(1)),
                             Q_ARG(bool, channelTicked(2)), Q_ARG(bool, channelTicked(3)));
    ui->buttonFileStream->setText(tr("Dump data to TCP"));
    setOutputControls();
}

void MainWindow::on_buttonSetFileName_clicked()
{
    const QString name = saveFileName(this, tr("Select file for signal dump"), QString(),
                                      tr("Binary files (*.bin);;All files (*.*)"));
    if (name.length() > 1)
        ui->editDumpFileName->setText(name);
}

void MainWindow::on_buttonShowSpectrum_clicked()
{
    spectrumForm->show();
    spectrumForm->raise();
}

void MainWindow::on_checkChannel1_clicked()
{
    keepOnlyClickedChannel(0);
}

void MainWindow::on_checkChannel2_clicked()
{
    keepOnlyClickedChannel(1);
}

void MainWindow::on_checkChannel3_clicked()
{
    keepOnlyClickedChannel(2);
}

void MainWindow::on_checkChannel4_clicked()
{
    keepOnlyClickedChannel(3);
}

void MainWindow::keepOnlyClickedChannel(int channel)
{
    // One channel at a time in the one-channel format; the clicked box keeps what the click
    // gave it. The spectrum set-up follows through the click's own connection.
    if (ui->comboBoxFormat->currentIndex() == FORMAT_ONE_CHANNEL)
        untickAllBut(channel);
}

void MainWindow::untickAllBut(int channel)
{
    const auto boxes = channelBoxes();
    for (int c = 0; c < 4; ++c)
        if (c != channel)
            boxes[c]->setChecked(false);
}

void MainWindow::on_comboBoxFormat_currentIndexChanged(int index)
{
    if (index != FORMAT_ONE_CHANNEL)
        return;
    // The first ticked channel is kept.
    for (int kept = 0; kept < 4; ++kept)
        if (channelTicked(kept)) {
            untickAllBut(kept);
            return;
        }
}

void MainWindow::on_comboBoxADC_currentIndexChanged(int index)
{
    ui->comboBoxFormat->setCurrentIndex(FORMAT_ALL_CHANNELS);
    // Channels each layout carries: four of 2 bits, two of 4 bits, one of 8 bits.
    static const int carried[] = {4, 2, 1};
    if (index >= ADC_2BIT && index <= ADC_8BIT) {
        const auto boxes = channelBoxes();
        for (int c = 0; c < 4; ++c) {
            boxes[c]->setEnabled(c < carried[index]);
            boxes[c]->setChecked(c < carried[index]);
        }
        ui->comboBoxFormat->setEnabled(false);
    }
    FFTCalcSetup();
}

void MainWindow::FFTCalcSetup()
{
    threadcalls::callAndWait(processor, "enableFFTCalc", Q_ARG(bool, ui->checkFFTCalc->isChecked()),
                             Q_ARG(int, ui->spinFrameSkip->value()), Q_ARG(bool, channelTicked(0)),
                             Q_ARG(bool, channelTicked(1)), Q_ARG(bool, channelTicked(2)),
                             Q_ARG(bool, channelTicked(3)), Q_ARG(int, ui->comboBoxADC->currentIndex()));
    // The graphs and the axis follow the controls whether or not spectra are computed.
    spectrumForm->averageFactor = ui->spinAverageFactor->value();
    spectrumForm->SetupChannels(ui->spinSampleRate->value(), channelTicked(0), channelTicked(1),
                                channelTicked(2), channelTicked(3));
}

void MainWindow::FillCalcSetup()
{
    threadcalls::callAndWait(processor, "enableFillCalc", Q_ARG(bool, ui->checkFillCalc->isChecked()),
                             Q_ARG(int, ui->comboBoxADC->currentIndex()));
}
