#include "libusbring.h"

#include "usblog.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <new>

namespace usb {

namespace {

// How long destruction waits for cancelled transfers. libusb completes a cancelled transfer
// at the next event after the kernel gave it back, so this is only reached when the system
// itself misbehaves; the ring then leaves the transfers and their buffers allocated rather
// than freeing memory the kernel may still write into.
constexpr int DestroyDrainMs = 10000;

qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

Status fromTransferStatus(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return Status::Ok;
    case LIBUSB_TRANSFER_TIMED_OUT: return Status::Timeout;
    case LIBUSB_TRANSFER_CANCELLED: return Status::Cancelled;
    case LIBUSB_TRANSFER_STALL: return Status::Stall;
    case LIBUSB_TRANSFER_NO_DEVICE: return Status::NoDevice;
    case LIBUSB_TRANSFER_OVERFLOW: return Status::Overflow;
    case LIBUSB_TRANSFER_ERROR: return Status::Io;
    }
    return Status::Other;
}

} // namespace

LibusbInRing::LibusbInRing(std::shared_ptr<OpenHandle> h, quint8 endpoint, int transferLength,
                           int depth)
    : handle(std::move(h)), endpointAddress(endpoint), length(transferLength),
      transfers(static_cast<size_t>(depth))
{
    for (Slot &slot : transfers) {
        slot.transfer = libusb_alloc_transfer(0);
        slot.buffer.reset(new (std::nothrow) unsigned char[static_cast<size_t>(length)]);
        if (!slot.transfer || !slot.buffer)
            allocated = false;
    }
}

LibusbInRing::~LibusbInRing()
{
    cancelAll();
    if (!drain(DestroyDrainMs)) {
        qCWarning(usbLog, "transfers on endpoint 0x%02x did not end; their buffers stay allocated",
                 endpointAddress);
        // What a late completion touches stays allocated too: the handle, and a flag of its
        // own in place of the slot's, which goes with this object.
        new std::shared_ptr<OpenHandle>(handle);
        for (Slot &slot : transfers)
            if (slot.submitted) {
                slot.transfer->user_data = new int(0);
                slot.transfer = nullptr;
                (void)slot.buffer.release();
            }
    }
    for (Slot &slot : transfers)
        if (slot.transfer)
            libusb_free_transfer(slot.transfer);
}

unsigned char *LibusbInRing::buffer(int slot)
{
    return validSlot(slot) ? transfers[static_cast<size_t>(slot)].buffer.get() : nullptr;
}

void LIBUSB_CALL LibusbInRing::onCompleted(libusb_transfer *transfer)
{
    *static_cast<int *>(transfer->user_data) = 1;
}

Status LibusbInRing::submit(int index)
{
    if (!validSlot(index))
        return Status::InvalidParam;
    Slot &slot = transfers[static_cast<size_t>(index)];
    if (slot.submitted)
        return Status::Busy;
    // No libusb time-out: the caller decides how long to wait, and cancels.
    libusb_fill_bulk_transfer(slot.transfer, handle->get(), endpointAddress, slot.buffer.get(),
                              length, &LibusbInRing::onCompleted, &slot.completed, 0);
    slot.completed = 0;
    const int result = libusb_submit_transfer(slot.transfer);
    if (result != 0) {
        slot.completed = 1;
        return fromLibusb(result);
    }
    slot.submitted = true;
    return Status::Ok;
}

bool LibusbInRing::isSubmitted(int slot) const
{
    return validSlot(slot) && transfers[static_cast<size_t>(slot)].submitted;
}

int LibusbInRing::submittedCount() const
{
    return static_cast<int>(
        std::count_if(transfers.begin(), transfers.end(), [](const Slot &s) { return s.submitted; }));
}

bool LibusbInRing::handleEventsUntil(int *completed, qint64 deadlineMs)
{
    // At least one pass, so that a zero time-out still picks up what has finished.
    while (!*completed) {
        const qint64 remaining = std::max<qint64>(deadlineMs - nowMs(), 0);
        timeval tv;
        tv.tv_sec = static_cast<time_t>(remaining / 1000);
        tv.tv_usec = static_cast<suseconds_t>((remaining % 1000) * 1000);
        const int result =
            libusb_handle_events_timeout_completed(handle->context(), &tv, completed);
        if (*completed)
            break;
        if (remaining == 0
            || (result != 0 && result != LIBUSB_ERROR_INTERRUPTED
                && result != LIBUSB_ERROR_TIMEOUT))
            return false;
    }
    return true;
}

TransferResult LibusbInRing::wait(int index, int timeoutMs)
{
    if (!isSubmitted(index))
        return {Status::InvalidParam, 0};
    Slot &slot = transfers[static_cast<size_t>(index)];
    if (!handleEventsUntil(&slot.completed, nowMs() + std::max(timeoutMs, 0)))
        return {Status::Timeout, 0};
    slot.submitted = false;
    const Status status = fromTransferStatus(slot.transfer->status);
    return {status, status == Status::Ok ? slot.transfer->actual_length : 0};
}

void LibusbInRing::cancelAll()
{
    for (Slot &slot : transfers)
        if (slot.submitted && !slot.completed)
            libusb_cancel_transfer(slot.transfer);
}

bool LibusbInRing::drain(int timeoutMs)
{
    const qint64 deadline = nowMs() + std::max(timeoutMs, 0);
    bool all = true;
    for (Slot &slot : transfers) {
        if (!slot.submitted)
            continue;
        if (handleEventsUntil(&slot.completed, deadline))
            slot.submitted = false;
        else
            all = false;
    }
    return all;
}

} // namespace usb
