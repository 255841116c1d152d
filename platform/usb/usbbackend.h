#pragma once

#include "usbtypes.h"

#include <QVector>

#include <memory>

namespace usb {

// One open device. Closing is destroying: the destructor releases a claimed interface, gives
// a detached kernel driver its interface back and closes the handle. An object whose device
// was unplugged stays valid; its operations then report Status::NoDevice.
//
// Not thread-safe: one thread uses a device at a time (the worker thread, or later the
// capture program's device thread). Queued bulk transfers for the sample stream are meant to
// join this interface as further operations of the open device.
class Device
{
public:
    virtual ~Device();

    // The enumeration record of the device as it was when opened.
    virtual const DeviceInfo &info() const = 0;

    // Number of alternate settings of interface 0 in the active configuration; -1 when it
    // cannot be read.
    virtual int alternateSettingCount() = 0;

    // Selects an alternate setting of interface 0. The first call claims the interface,
    // detaching a kernel driver that is bound to it.
    virtual Status selectAlternateSetting(int setting) = 0;

    // One control transfer on endpoint 0. The direction comes from request.requestType; data
    // holds `length` bytes to send, or room for `length` bytes to receive (length 0 gives a
    // transfer without data stage). On success `transferred` tells how many bytes moved.
    virtual TransferResult controlTransfer(const ControlRequest &request, unsigned char *data,
                                           int length, int timeoutMs) = 0;

protected:
    Device() = default;
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
};

// Access to the attached devices. The program uses the libusb-1.0 backend; tests install a
// simulated board in its place with setBackend().
class Backend
{
public:
    virtual ~Backend();

    // The attached devices in a stable order; an index into this list opens the device.
    virtual QVector<DeviceInfo> listDevices() = 0;

    // Opens the device at `index` of the current listing. Returns nullptr on failure and,
    // when `status` is given, says why (NotFound for an index out of range).
    virtual std::unique_ptr<Device> open(int index, Status *status = nullptr) = 0;

protected:
    Backend() = default;
    Backend(const Backend &) = delete;
    Backend &operator=(const Backend &) = delete;
};

// The process-wide backend: the libusb one unless a test installed another. Callers keep the
// returned pointer while they use devices opened from it.
std::shared_ptr<Backend> backend();

// Installs `replacement` as the process-wide backend (nullptr restores the libusb one) and
// returns the one that was installed before.
std::shared_ptr<Backend> setBackend(std::shared_ptr<Backend> replacement);

} // namespace usb
