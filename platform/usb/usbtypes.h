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
    // A transfer that was cancelled before it finished.
    Cancelled,
    Other
};

// Connection speed of a device. A SuperSpeed+ link (USB 3.1 Gen 2, USB 3.2) reports Super:
// callers ask whether the link is SuperSpeed, and a faster one is.
enum class Speed { Unknown, Low, Full, High, Super };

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
    // bcdUSB of the device descriptor (0x0300 for USB 3.0).
    quint16 usbVersion = 0;
    Speed speed = Speed::Unknown;
};

// Transfer type, bits 0 and 1 of an endpoint's bmAttributes.
enum class EndpointType { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

// One endpoint descriptor of an interface's alternate setting.
struct EndpointInfo
{
    quint8 address = 0;        // bit 7 set for IN (device to host)
    quint8 attributes = 0;     // bmAttributes
    int maxPacketSize = 0;     // bits 0 to 10 of wMaxPacketSize
    // bMaxBurst of the SuperSpeed endpoint companion (0 to 15: bursts of 1 to 16 packets);
    // 0 when the endpoint has no companion.
    int maxBurst = 0;
    int interval = 0;          // bInterval

    bool isIn() const { return (address & 0x80) != 0; }
    EndpointType type() const { return static_cast<EndpointType>(attributes & 0x03); }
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

// The outcome of a control transfer, or of one transfer of a ring (usbbackend.h).
struct TransferResult
{
    Status status = Status::Other;
    // Bytes moved (in the data stage of a control transfer); meaningful when status is Ok,
    // and for a bulk transfer also when it is Timeout.
    int transferred = 0;

    bool ok() const { return status == Status::Ok; }
};

} // namespace usb
