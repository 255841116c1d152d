#pragma once

#include <QString>
#include <QtGlobal>

namespace usb {

// Outcome of one USB operation. The names follow the USB failure kinds that callers act on
// differently (a stall is the firmware refusing a request, NoDevice means the board is gone).
enum class Status {
    Ok,
    Timeout,
    Stall,
    NoDevice,
    NotFound,
    Access,
    Busy,
    Overflow,
    InvalidParam,
    NotSupported,
    Io,
    Other
};

QString statusText(Status status);

// What enumeration tells about one attached device, without opening it.
struct DeviceInfo
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint8 busNumber = 0;
    quint8 deviceAddress = 0;
    // Identifies the device and its place on the bus; always contains "vid_xxxx&pid_xxxx"
    // (four lower-case hex digits each), which is how the board adapters recognise a board.
    QString path;
};

// Builds the identity text that every device path carries: "vid_1209&pid_f010".
QString identityText(quint16 vendorId, quint16 productId);

// The setup stage of a control transfer on endpoint 0, without wLength (given by the data
// stage's length).
struct ControlRequest
{
    quint8 requestType = 0;
    quint8 request = 0;
    quint16 value = 0;
    quint16 index = 0;

    bool isDeviceToHost() const { return (requestType & 0x80) != 0; }

    // Recipient device, type vendor: bmRequestType 0x40 (host to device), 0xC0 (device to
    // host).
    static constexpr quint8 VendorOut = 0x40;
    static constexpr quint8 VendorIn = 0xC0;
    static ControlRequest vendorOut(quint8 request, quint16 value, quint16 index)
    {
        return {VendorOut, request, value, index};
    }
    static ControlRequest vendorIn(quint8 request, quint16 value, quint16 index)
    {
        return {VendorIn, request, value, index};
    }
};

struct TransferResult
{
    Status status = Status::Other;
    // Bytes moved in the data stage; meaningful only when status is Ok.
    int transferred = 0;

    bool ok() const { return status == Status::Ok; }
};

} // namespace usb
