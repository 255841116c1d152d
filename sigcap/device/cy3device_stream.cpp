// The board's sample stream: start and stop steps, the ring of transfers on the stream
// endpoint, the transfer step that hands every finished transfer on, and the drain.
#include "cy3device.h"
#include "racecheck.h"

#include <QDebug>
#include <QMetaMethod>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cstring>

void cy3device::StartStream()
{
    QMetaObject::invokeMethod(this, "StartStreamQueue", Qt::QueuedConnection);
}

void cy3device::StopStream()
{
    QMetaObject::invokeMethod(this, "StopStreamQueue", Qt::QueuedConnection);
}

void cy3device::stopTransfer()
{
    xferActive = false;
}

void cy3device::StartStreamQueue()
{
    QThread::currentThread()->setPriority(QThread::HighestPriority);
    streamStarted = true;
    reset();
    QThread::usleep(RESET_SETTLE_US);
    const cy3device_err_t setup = startTransfer(STREAM_ENDPOINT_INDEX, STREAM_PACKETS_PER_XFER,
                                                STREAM_QUEUE_DEPTH, STREAM_TIMEOUT_MS);
    if (setup != CY3DEVICE_OK) {
        // Without transfers to take the samples the board is not told to send them, and the
        // user learns that the stream did not start. A refused transfer has said so itself.
        qDebug("cy3device::StartStreamQueue set-up failed (%d), stream not started", setup);
        if (setup != CY3DEVICE_XFER_START_FAIL)
            emit DebugMessage(QStringLiteral("Streaming not started (%1).")
                                  .arg(QLatin1String(cy3device_err_str(setup))));
        return;
    }
    startStop(true);
    qDebug("StreamStarted");
}

void cy3device::StopStreamQueue()
{
    xferActive = false;
    startStop(false);
    // The board sends nothing more: what is in flight is cancelled at once, so that the
    // next transfer step drains it without waiting out each transfer's time-out.
    if (transfers)
        transfers->cancelAll();
    streamStarted = false;
    QThread::currentThread()->setPriority(QThread::NormalPriority);
    qDebug("StreamStopped");
}

int cy3device::packetsForTransfer(int maxPacketSize, int packets, int attributes,
                                  bool superSpeed, bool highSpeed)
{
    if (maxPacketSize <= 0)
        return std::max(packets, 1);
    if (qint64(maxPacketSize) * packets > MAX_XFER_BYTES) {
        packets = MAX_XFER_BYTES / maxPacketSize;
        packets -= packets % 8;
    }
    if ((superSpeed || highSpeed) && attributes == 1) {
        packets = std::max(packets, 8);
        packets -= packets % 8;
        if (highSpeed)
            packets = std::max(packets, 128);
    }
    // A packet larger than an eighth of the bound leaves no multiple of 8 below it.
    return std::max(packets, 1);
}

cy3device_err_t cy3device::refuseSetup(const char *line)
{
    qDebug("%s", line);
    emit StopTransfer();
    return CY3DEVICE_BAD_DEVICE;
}

cy3device_err_t cy3device::startTransfer(int index, int packets, int queue, int timeout)
{
    memoryWarned = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        pendingBytes = 0;
    }
    if (!USBDevice || !USBDevice->isOpen())
        return refuseSetup("cy3device::startTransfer device error");
    if (index < 0 || index >= endpoints.size())
        return refuseSetup("cy3device::startTransfer no endpoints");
    // A stream stopped a moment ago may not have been drained yet.
    if (transfers)
        abortTransfer();
    streamInfo = endpoints[index];
    packetsPerXfer = std::max(packets, 1);
    queueSize = std::clamp(queue, 1, MAX_QUEUE_DEPTH);
    timeoutMs = std::max(timeout, 0);

    usb::Device *device = USBDevice->get();
    const int previous = device->currentAlternateSetting();
    if (device->selectAlternateSetting(streamInfo.Infce) != usb::Status::Ok) {
        device->selectAlternateSetting(previous == 0 ? 1 : 0);
        return refuseSetup("cy3device::startTransfer interface error");
    }
    const auto candidates = device->endpoints(streamInfo.Infce);
    const auto found = std::find_if(candidates.begin(), candidates.end(),
                                    [this](const usb::EndpointInfo &ep) {
                                        return ep.address == streamInfo.Addr;
                                    });
    if (found == candidates.end())
        return refuseSetup("cy3device::startTransfer endpoint not found");
    streamEndpoint = *found;
    if (streamEndpoint.maxPacketSize == 0)
        return refuseSetup("cy3device::startTransfer endpoint transfer size zero");
    // The stream is read as bulk IN transfers; any other endpoint would be read wrongly.
    if (streamEndpoint.type() != usb::EndpointType::Bulk || !streamEndpoint.isIn())
        return refuseSetup("cy3device::startTransfer endpoint is not bulk IN");

    const int packetSize = streamEndpoint.maxPacketSize;
    packetsPerXfer = packetsForTransfer(packetSize, packetsPerXfer, streamEndpoint.attributes,
                                        superSpeed, highSpeed);
    xferLength = packetSize * packetsPerXfer;

    usb::Status opened = usb::Status::Other;
    transfers = device->openInRing(streamEndpoint.address, xferLength, queueSize, &opened);
    for (int i = 0; transfers && i < queueSize; ++i) {
        std::memset(transfers->buffer(i), BUFFER_FILL, size_t(xferLength));
        opened = transfers->submit(i);
        if (opened != usb::Status::Ok)
            break;
    }
    if (opened != usb::Status::Ok) {
        // Only the transfers that were queued are drained; the slot that failed holds none.
        abortTransfer();
        qDebug("cy3device::startTransfer BeginDataXfer failed: %s",
               qUtf8Printable(usb::statusText(opened)));
        emit DebugMessage(QStringLiteral("Streaming start error. Please, replug device."));
        emit StopTransfer();
        return CY3DEVICE_XFER_START_FAIL;
    }

    queueIndex = 0;
    qDebug("cy3device::startTransfer initiated");
    rateClock.start();
    rateTimer.restart(0);
    xferActive = true;
    transferRunning = true;
    queueTransferStep();
    return CY3DEVICE_OK;
}

void cy3device::queueTransferStep()
{
    // One step in the queue at a time: a step of a stream that was stopped and started
    // again at once serves the new stream.
    if (transferStepQueued)
        return;
    transferStepQueued = true;
    QMetaObject::invokeMethod(this, "transfer", Qt::QueuedConnection);
}

void cy3device::transfer()
{
    transferStepQueued = false;
    if (!xferActive) {
        if (transfers)
            abortTransfer();
        return;
    }
    const int q = queueIndex;
    const usb::TransferResult done = transfers->wait(q, timeoutMs);
    if (done.status == usb::Status::Timeout) {
        endStream("cy3device::transfer() WaitForXfer failed. Timeout.",
                  QStringLiteral("Timeout while reading data. Please, replug device."));
        return;
    }
    if (!done.ok()) {
        // A stalled, failed or unplugged transfer carries no data; its buffer is not read.
        qDebug("cy3device::transfer() transfer failed: %s",
               qUtf8Printable(usb::statusText(done.status)));
        endStream("cy3device::transfer() FinishDataXfer failed",
                  QStringLiteral("Streaming error. Please, replug device."));
        return;
    }

    const int rate = rateTimer.add(done.transferred, rateClock.elapsed());
    if (rate >= 0)
        emit ReportBandwidth(rate);
    dispatchData(transfers->buffer(q), done.transferred);

    const usb::Status requeued = transfers->submit(q);
    if (requeued != usb::Status::Ok) {
        qDebug("cy3device::transfer() queueing: %s", qUtf8Printable(usb::statusText(requeued)));
        endStream("cy3device::transfer() BeginDataXfer failed",
                  QStringLiteral("Streaming error. Please, replug device."));
        return;
    }
    queueIndex = (q + 1) % queueSize;
    queueTransferStep();
}

void cy3device::endStream(const char *line, const QString &message)
{
    abortTransfer();
    qDebug("%s", line);
    emit DebugMessage(message);
    emit StopTransfer();
}

void cy3device::dispatchData(const unsigned char *buffer, int length)
{
    // Without a receiver a block would be lost unfreed and never credited back.
    if (!isSignalConnected(QMetaMethod::fromSignal(&cy3device::RawData)))
        return;
    for (int offset = 0; offset < length; offset += MAX_BLOCK_BYTES) {
        const int piece = std::min(MAX_BLOCK_BYTES, length - offset);
        bool accepted = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            accepted = pendingBytes < BACKLOG_LIMIT;
        }
        if (!accepted) {
            refuseBlock();
            continue;
        }
        QVector<unsigned char> *block = allocateBlock(piece);
        if (!block || block->size() != piece) {
            delete block;
            qDebug("Malloc fail");
            refuseBlock();
            continue;
        }
        std::memcpy(block->data(), buffer + offset, size_t(piece));
        // Counted only once it is certain to go out, so the count stays exact.
        addPendingBytes(piece);
        racecheck::handOver(block);
        emit RawData(block);
    }
}

void cy3device::refuseBlock()
{
    if (!memoryWarned) {
        emit DebugMessage(QStringLiteral("Not enought memory."));
        emit StopTransfer();
    }
    memoryWarned = true;
}

void cy3device::addPendingBytes(qint64 n)
{
    std::lock_guard<std::mutex> lock(mutex);
    pendingBytes += n;
}

qint64 cy3device::pendingByteCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return pendingBytes;
}

void cy3device::abortTransfer()
{
    if (transfers) {
        transfers->cancelAll();
        if (!transfers->drain(ABORT_WAIT_MS))
            qDebug("cy3device::abortTransfer transfers still in flight after %d ms",
                   ABORT_WAIT_MS);
        // Destroying the ring waits for anything still in flight before freeing buffers.
        transfers.reset();
    }
    xferActive = false;
    transferRunning = false;
    qDebug("cy3device::abortTransfer completed");
}
