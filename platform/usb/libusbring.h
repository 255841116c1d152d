#pragma once

#include "libusbhandle.h"
#include "usbbackend.h"

#include <memory>
#include <vector>

namespace usb {

// A ring of asynchronous bulk IN transfers over libusb. Completions are picked up by
// handling the context's events in wait() and drain(); the callback only marks its slot
// finished, the way libusb's own synchronous calls wait.
class LibusbInRing : public InTransferRing
{
public:
    LibusbInRing(std::shared_ptr<OpenHandle> handle, quint8 endpoint, int transferLength,
                 int depth);
    ~LibusbInRing() override;

    // False when a transfer or buffer could not be allocated.
    bool isAllocated() const { return allocated; }

    quint8 endpoint() const override { return endpointAddress; }
    int depth() const override { return static_cast<int>(transfers.size()); }
    int transferLength() const override { return length; }
    unsigned char *buffer(int slot) override;

    Status submit(int slot) override;
    bool isSubmitted(int slot) const override;
    int submittedCount() const override;
    TransferResult wait(int slot, int timeoutMs) override;
    void cancelAll() override;
    bool drain(int timeoutMs) override;

private:
    struct Slot
    {
        libusb_transfer *transfer = nullptr;
        std::unique_ptr<unsigned char[]> buffer;
        // Set by the completion callback; libusb's event handling checks it under its lock.
        int completed = 1;
        bool submitted = false;
    };

    static void LIBUSB_CALL onCompleted(libusb_transfer *transfer);
    // Handles events until *completed is set or the deadline (steady clock, ms) has passed.
    bool handleEventsUntil(int *completed, qint64 deadlineMs);
    bool validSlot(int slot) const { return slot >= 0 && slot < depth(); }

    std::shared_ptr<OpenHandle> handle;
    quint8 endpointAddress;
    int length;
    std::vector<Slot> transfers;
    bool allocated = true;
};

} // namespace usb
