#pragma once

// An emulated USB device under umockdev, for tests that run the real libusb code: libusb
// lists it from the emulated sysfs, opens its device node and talks usbfs to it, and the
// ioctl handler here answers as the kernel would, completing control, bulk and queued
// (asynchronous) transfers, their cancellation and the unplug.
//
// The test binary must run under umockdev-wrapper (qz_add_test(... UMOCKDEV)), and every
// emulated device must exist before the libusb context that is to see it is created. All
// devices of a process share one testbed, made on first use.
//
// Knobs, in one place:
//   EmulatedUsbDescription   descriptors (vendor, product, bcdUSB, alternate settings and
//                            their endpoints, SuperSpeed companions), the link speed sysfs
//                            reports, and a kernel driver bound to interface 0
//   setControlHandler        answers control transfers on endpoint 0 (default: stall)
//   setInSource / pushIn     data for bulk IN transfers; a transfer waits until there is some
//   setOutSink               receives the data of bulk OUT transfers
//   setHalted                a halted endpoint stalls its transfers until a clear-halt
//   unplug                   ends what is in flight with the unplug and fails every later call
//   controls() and friends   what the host did: control transfers, claim, detach, alternate
//                            setting, transfers submitted and cancelled
//
// The handlers run on umockdev's own thread with the device's lock held: they must not call
// back into the device.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace fakes {

struct EmulatedEndpoint
{
    quint8 address = 0x81;
    quint8 attributes = 0x02;      // bmAttributes: bulk
    quint16 maxPacketSize = 1024;
    quint8 interval = 0;
    // bMaxBurst of a SuperSpeed endpoint companion descriptor; -1: no companion.
    int maxBurst = -1;

    static EmulatedEndpoint bulk(quint8 address, quint16 maxPacketSize, int maxBurst = -1)
    {
        return {address, 0x02, maxPacketSize, 0, maxBurst};
    }
};

struct EmulatedUsbDescription
{
    quint16 vendorId = 0x1209;
    quint16 productId = 0xF010;
    quint16 usbVersion = 0x0300;   // bcdUSB
    quint16 deviceVersion = 0x0100;
    // What sysfs reports as the link speed in Mbit/s: "480" high, "5000" SuperSpeed,
    // "10000" SuperSpeed+.
    QString speed = QStringLiteral("5000");
    int busNumber = 2;
    int deviceNumber = 2;
    // Interface 0, one endpoint list per alternate setting.
    QVector<QVector<EmulatedEndpoint>> alternateSettings{{}};
    // Kernel driver bound to interface 0 until the host detaches it; empty: none.
    QString kernelDriver;
};

// The Atmel-based adapter chipgui reaches the chip through: vendor 0x2976, product 0x0003, a
// high-speed device with a bulk OUT endpoint 0x02 and a bulk IN endpoint 0x81 of 512 bytes.
EmulatedUsbDescription atmelAdapterDescription(int busNumber, int deviceNumber);

struct SetupPacket
{
    quint8 requestType = 0;
    quint8 request = 0;
    quint16 value = 0;
    quint16 index = 0;
    quint16 length = 0;
};

struct ControlReply
{
    bool stall = false;
    // Device to host: the data stage (cut to wLength). Host to device: not used.
    QByteArray data;
};

struct ControlRecord
{
    SetupPacket setup;
    QByteArray data;  // sent by the host, or the reply given
    bool stalled = false;
};

class EmulatedUsbDevice
{
public:
    explicit EmulatedUsbDevice(const EmulatedUsbDescription &description);
    ~EmulatedUsbDevice();
    EmulatedUsbDevice(const EmulatedUsbDevice &) = delete;
    EmulatedUsbDevice &operator=(const EmulatedUsbDevice &) = delete;

    // Whether the process runs under umockdev-wrapper; nothing here works otherwise.
    static bool preloaded();

    bool isValid() const;
    QString errorString() const;
    QString sysfsPath() const;
    QString deviceNode() const;  // "/dev/bus/usb/002/002"
    // The descriptors as sysfs gives them: the device descriptor, then the configuration.
    QByteArray descriptors() const;

    using ControlHandler = std::function<ControlReply(const SetupPacket &, const QByteArray &)>;
    // Asked for up to maxLength bytes for a waiting IN transfer on `endpoint`; returning
    // nothing leaves the transfer waiting. Fewer bytes than asked end it as a short transfer.
    using InSource = std::function<QByteArray(quint8 endpoint, int maxLength)>;
    using OutSink = std::function<void(quint8 endpoint, const QByteArray &data)>;

    void setControlHandler(ControlHandler handler);
    void setInSource(InSource source);
    // Data answered to the endpoint's IN transfers, in order, before the source is asked.
    void pushIn(quint8 endpoint, const QByteArray &data);
    void setOutSink(OutSink sink);
    void setHalted(quint8 endpoint, bool halted);

    void unplug();
    bool isPlugged() const;

    QVector<ControlRecord> controls() const;
    bool isClaimed() const;              // interface 0
    bool kernelDriverBound() const;
    int kernelDriverDetaches() const;
    int alternateSetting() const;        // last SETINTERFACE on interface 0; -1 before
    int submittedTransfers() const;      // bulk and interrupt URBs
    int cancelledTransfers() const;      // URBs discarded while in flight
    int transfersInFlight() const;

    struct State;

private:
    std::shared_ptr<State> state;
};

} // namespace fakes
