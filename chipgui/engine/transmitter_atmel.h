#pragma once

#include "transmitter.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

namespace usb {
class Backend;
class Device;
struct DeviceInfo;
} // namespace usb

// The Atmel-based USB adapter (vendor 0x2976, product 0x0003): a request goes out unchanged
// on the bulk OUT endpoint 0x02 and the reply comes back on the bulk IN endpoint 0x81; the
// adapter's firmware speaks the command packets of the transaction layer.
//
// Built from desc = [device string]; the device string names the device by its bus number
// and address, two upper-case hex digits each ("Atmel: 0103" is bus 1, address 3). When
// that device is gone but exactly one adapter of this kind is attached, connect opens that
// one instead. While connected the adapter holds interface 0 claimed and keeps the USB
// layer's backend alive; disconnect gives both back. Worker thread only.
//
// Diagnostics go to the debug output (category "qz.adapter.atmel"), never to the transfer
// log.
class Transmitter_atmel : public Transmitter
{
    Q_OBJECT
public:
    explicit Transmitter_atmel(const QStringList &desc);
    ~Transmitter_atmel() override;

    bool connectDevice() override;
    bool disconnectDevice() override;
    // Sends the request on the OUT endpoint and, when it went out, reads up to *rxLen bytes
    // from the IN endpoint, each within TransferTimeoutMs; *rxLen gets what arrived.
    bool transferBytes(const char *tx, int txLen, char *rx, int *rxLen) override;
    // Logs the request, sends its Latin-1 bytes (a character above 255 goes out as 0x3F),
    // and takes a reply of at most the request's length; waitRounds and minBytes are not
    // used. The reply is logged and handed back even when the transfer failed.
    bool exchange(const QString &tx, QString &rx, int waitRounds, int minBytes,
                  const QString &regMapName) override;
    bool parseDeviceName(const QStringList &desc) override;

    // Sends `length` bytes of `buffer`, then reads as many back into it, each within
    // TransferTimeoutMs; true when the two transfers together moved at least one byte.
    bool rawExchange(unsigned char *buffer, int length);
    // The text's UTF-8 bytes through rawExchange.
    bool sendText(const QString &text);

    // "Atmel: " + device name of every attached adapter, in the USB layer's order.
    static QStringList listDevices();
    // The bus number and the device address, two upper-case hex digits each: "0103".
    static QString deviceName(const usb::DeviceInfo &device);

    QString getAddress() const { return address; }

    static constexpr quint16 VendorId = 0x2976;
    static constexpr quint16 ProductId = 0x0003;
    static constexpr int TransferTimeoutMs = 5000;

private:
    // Releases the device and the backend, in that order.
    void release();

    QString address;
    std::shared_ptr<usb::Backend> backend;
    std::unique_ptr<usb::Device> handle;
    quint8 endpointIn = 0x81;
    quint8 endpointOut = 0x02;
};
