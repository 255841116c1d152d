#pragma once

#include "usbbackend.h"

#include <memory>

namespace usb {

class LibusbContext;

// The backend over libusb-1.0. It owns one libusb context, which every device opened from
// it shares and keeps alive.
class LibusbBackend : public Backend
{
public:
    LibusbBackend();
    ~LibusbBackend() override;

    // A backend whose libusb failed to start lists nothing and opens nothing.
    Status initStatus() const override;

    QVector<DeviceInfo> listDevices(Status *status = nullptr) override;
    std::unique_ptr<Device> open(int index, Status *status = nullptr) override;

private:
    std::shared_ptr<LibusbContext> context;
};

} // namespace usb
