#pragma once

#include "usbbackend.h"

#include <memory>

// The board as the capture program opens it: the first attached device of the board's USB 3
// controller, running its streaming firmware (product 0xF010) or its boot loader (0x00F3).
// Like a device object of the controller's own driver, it exists whether or not a board is
// attached; without one it is not open and reads vendor and product 0.
class BoardConnection
{
public:
    static constexpr quint16 Vendor = 0x1209;
    static constexpr quint16 StreamProduct = 0xF010;
    static constexpr quint16 BootProduct = 0x00F3;

    explicit BoardConnection(std::shared_ptr<usb::Backend> backend);
    ~BoardConnection();
    BoardConnection(const BoardConnection &) = delete;
    BoardConnection &operator=(const BoardConnection &) = delete;

    bool isOpen() const { return device != nullptr; }
    // Why nothing is open: NotFound when no board is attached, or the open's failure.
    usb::Status openStatus() const { return status; }
    usb::Device *get() const { return device.get(); }

    quint16 vendorId() const;
    quint16 productId() const;
    quint16 usbVersion() const;
    usb::Speed speed() const;

private:
    // Declared first so that it outlives the device opened from it.
    std::shared_ptr<usb::Backend> backend;
    std::unique_ptr<usb::Device> device;
    usb::Status status = usb::Status::NotFound;
};
