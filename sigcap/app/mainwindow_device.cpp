// The device buttons of the capture window: open, read ID, start and stop the stream, close.
#include "mainwindow.h"

#include "cy3device.h"
#include "dataprocessor.h"
#include "threadcalls.h"
#include "ui_mainwindow.h"

// Closed enables only Open; Open enables Close, Read ID and Start; Streaming enables Close, Read
// ID and Stop; Stopping enables only Close; Closing matches no condition, so every button is
// disabled until finishClose.
void MainWindow::setDeviceState(DeviceState state)
{
    deviceState = state;
    const bool open = state == DeviceState::Open;
    const bool streaming = state == DeviceState::Streaming;
    ui->buttonOpenDevice->setEnabled(state == DeviceState::Closed);
    ui->buttonCloseDevice->setEnabled(open || streaming || state == DeviceState::Stopping);
    ui->buttonReadID->setEnabled(open || streaming);
    ui->buttonStartStream->setEnabled(open);
    ui->buttonStopStream->setEnabled(streaming);
}

void MainWindow::on_buttonOpenDevice_clicked()
{
    // Starts as a failure code, so a call that leaves it unwritten is read as an error rather than
    // as OK.
    cy3device_err_t result = CY3DEVICE_BAD_DEVICE;
    threadcalls::callAndWait(device, "OpenDevice", Q_RETURN_ARG(cy3device_err_t, result));
    DebugParser(QString());
    if (result != CY3DEVICE_OK) {
        DebugParser(tr("OpenDevice error: %1").arg(QLatin1String(cy3device_err_str(result))));
        // The code alone does not say what to look at.
        if (result == CY3DEVICE_BAD_DEVICE && device->isBoardInUse())
            DebugParser(tr("The board (USB 1209:F010) is in use by another program. Close that "
                           "program, then open the device again."));
        else if (result == CY3DEVICE_BAD_DEVICE)
            DebugParser(tr("No board found in streaming mode (USB 1209:F010). Is it plugged in "
                           "and powered, and may this user open it (see README)?"));
        return;
    }
    DebugParser(tr("OpenDevice OK"));
    // Only a successful open changes the state; after a failure the buttons stay as they were.
    setDeviceState(DeviceState::Open);
}

void MainWindow::on_buttonCloseDevice_clicked()
{
    // A second click during a close, or any click during shutdown, does nothing.
    if (shuttingDown || deviceState == DeviceState::Closing)
        return;
    // A running dump or TCP stream is ended before the device, through the same stop its own
    // button uses.
    if (outputActive) {
        if (runningOutput == Output::Tcp)
            stopTcpStream();
        else
            stopDump();
    }
    // Closing disables every device button, so nothing can be clicked between the queued stop and
    // the close.
    setDeviceState(DeviceState::Closing);
    if (device->isTransferRunning()) {
        // The stream drains in the device thread; the close follows once it has.
        QMetaObject::invokeMethod(device, "StopStream", Qt::QueuedConnection);
        afterDevice([this] { closeDeviceNow(); });
    } else {
        closeDeviceNow();
    }
}

void MainWindow::closeDeviceNow()
{
    // Queued to the device's thread, so this returns at once; the buttons change only in
    // finishClose.
    QMetaObject::invokeMethod(device, "CloseDevice", Qt::QueuedConnection);
    afterDevice([this] { finishClose(); });
}

void MainWindow::finishClose()
{
    DebugParser(tr("CloseDevice OK"));
    setDeviceState(DeviceState::Closed);
    // No data flows once the device is closed, so the shown bandwidth is set to zero.
    DisplayBandwidth(0);
}

void MainWindow::on_buttonReadID_clicked()
{
    unsigned char r0 = 0;
    unsigned char r1 = 0;
    cy3device_err_t result = CY3DEVICE_BAD_DEVICE;
    // The second read runs only if the first succeeded, so result holds the first failure.
    threadcalls::callAndWait(device, "ReadSPI", Q_RETURN_ARG(cy3device_err_t, result), Q_ARG(uchar, 0),
                             Q_ARG(unsigned char *, &r0));
    if (result == CY3DEVICE_OK)
        threadcalls::callAndWait(device, "ReadSPI", Q_RETURN_ARG(cy3device_err_t, result), Q_ARG(uchar, 1),
                                 Q_ARG(unsigned char *, &r1));
    if (result != CY3DEVICE_OK) {
        DebugParser(tr("ReadSPI error: %1").arg(QLatin1String(cy3device_err_str(result))));
        return;
    }
    // Registers 0 and 1 are one word, register 0 high: 13 bits of identity, 3 of revision.
    const int id = (r0 << 5) | (r1 >> 3);
    const int revision = r1 & 7;
    // For r0 0xAB and r1 0xCD, id is 0x1560 | 0x19 = 0x1579 (5497) and revision is 0xCD & 7 = 5.
    DebugParser(tr("ID: %1, Rev: %2").arg(id).arg(revision));
}

void MainWindow::on_buttonStartStream_clicked()
{
    // Nothing collected from an earlier stream may join the new one.
    threadcalls::callAndWait(processor, "resetCollection");
    threadcalls::callAndWait(device, "StartStream");
    setDeviceState(DeviceState::Streaming);
    DebugParser(tr("Streaming started"));
}

void MainWindow::on_buttonStopStream_clicked()
{
    // Stopping leaves only Close enabled, so neither a second stop nor a start can be issued
    // before finishStop.
    setDeviceState(DeviceState::Stopping);
    QMetaObject::invokeMethod(device, "StopStream", Qt::QueuedConnection);
    afterDevice([this] { finishStop(); });
}

void MainWindow::finishStop()
{
    // A close that came meanwhile has the buttons.
    if (deviceState == DeviceState::Stopping)
        setDeviceState(DeviceState::Open);
    // The message is shown even when a close has taken over the buttons.
    DebugParser(tr("Streaming stopped"));
}
