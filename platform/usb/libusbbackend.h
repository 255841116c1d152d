#pragma once

#include "usbbackend.h"

#include <memory>
#include <mutex>

struct libusb_context;

namespace usb {

class LibusbContext;

// The backend over libusb-1.0. It owns one libusb context, which every device opened from
// it shares and keeps alive.
//
// libusb may fail to start (no usbfs yet, a container without /dev/bus/usb); while it has,
// the backend lists nothing and opens nothing, and the next initStatus(), listing or open
// tries the start again, so that a program need not be restarted once the bus is there. A
// context that started is kept to the end. Thread-safe.
class LibusbBackend : public Backend
{
public:
    // How libusb is started: libusb_init, unless a test makes the start fail.
    using Starter = int (*)(libusb_context **);

    LibusbBackend();
    explicit LibusbBackend(Starter start);
    ~LibusbBackend() override;

    Status initStatus() const override;

    QVector<DeviceInfo> listDevices(Status *status = nullptr) override;
    std::unique_ptr<Device> open(int index, Status *status = nullptr) override;

private:
    // The context, started again first when its start failed.
    std::shared_ptr<LibusbContext> started() const;

    Starter start;
    mutable std::mutex startLock;
    mutable std::shared_ptr<LibusbContext> context;
};

} // namespace usb
