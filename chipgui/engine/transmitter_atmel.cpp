#include "transmitter_atmel.h"

#include "adapterlogging.h"
#include "bytetext.h"
#include "usbbackend.h"

namespace {

const QString kEntryPrefix = QStringLiteral("Atmel: ");

bool isAtmelAdapter(const usb::DeviceInfo &device)
{
    return device.vendorId == Transmitter_atmel::VendorId
        && device.productId == Transmitter_atmel::ProductId;
}

// Reads the attached devices into `devices`; false, after writing the caller's text for
// the step that failed to the debug output, when the library is not running or the list
// cannot be read.
bool readDeviceList(usb::Backend &from, QVector<usb::DeviceInfo> *devices,
                    const char *initFailure, const char *listFailure)
{
    if (from.initStatus() != usb::Status::Ok) {
        qCDebug(atmelAdapterLog, "%s", initFailure);
        return false;
    }
    usb::Status status = usb::Status::Other;
    *devices = from.listDevices(&status);
    if (status != usb::Status::Ok) {
        qCDebug(atmelAdapterLog, "%s", listFailure);
        return false;
    }
    return true;
}

} // namespace

Transmitter_atmel::Transmitter_atmel(const QStringList &desc)
    : Transmitter(desc.value(0))
{
    parseDeviceName(desc);
}

Transmitter_atmel::~Transmitter_atmel()
{
    release();
}

bool Transmitter_atmel::parseDeviceName(const QStringList &desc)
{
    if (desc.size() != 1)
        return false;
    const QString &device = desc.first();
    address = device.mid(device.indexOf(QLatin1Char(' ')) + 1);
    return true;
}

QString Transmitter_atmel::deviceName(const usb::DeviceInfo &device)
{
    return hexByte(device.busNumber) + hexByte(device.deviceAddress);
}

void Transmitter_atmel::release()
{
    handle.reset();
    backend.reset();
}

bool Transmitter_atmel::connectDevice()
{
    // Whatever an earlier connect left, and whatever this one takes, is given back on every
    // way out: a device search or a failing command repeated many times must not pile up
    // open handles.
    release();
    std::shared_ptr<usb::Backend> from = usb::backend();
    QVector<usb::DeviceInfo> devices;
    if (!readDeviceList(*from, &devices, "libusb connection error",
                        "libusb_get_device_list error"))
        return false;

    int named = -1;
    int adapters = 0;
    int onlyAdapter = -1;
    for (int i = 0; i < devices.size(); ++i) {
        if (!isAtmelAdapter(devices[i]))
            continue;
        ++adapters;
        onlyAdapter = i;
        if (named < 0 && deviceName(devices[i]) == address)
            named = i;
    }
    int chosen = named;
    if (chosen < 0 && adapters == 1) {
        qCDebug(atmelAdapterLog, "Warning: autocorrect of device name");
        chosen = onlyAdapter;
    }

    usb::Status status = usb::Status::Other;
    std::unique_ptr<usb::Device> device;
    if (chosen >= 0) {
        device = from->open(chosen, &status);
        // The bus may have changed between the listing and the open.
        if (device && deviceName(device->info()) != deviceName(devices[chosen]))
            device.reset();
        if (!device)
            qCDebug(atmelAdapterLog, "cannot open %s: %s",
                    qUtf8Printable(deviceName(devices[chosen])),
                    qUtf8Printable(usb::statusText(status)));
    }
    if (!device) {
        qCDebug(atmelAdapterLog, "Error: device not found");
        return false;
    }
    status = device->claimInterface();
    if (status != usb::Status::Ok) {
        qCDebug(atmelAdapterLog, "Error: libusb_claim_interface");
        qCDebug(atmelAdapterLog, "interface 0: %s", qUtf8Printable(usb::statusText(status)));
        return false;
    }
    backend = std::move(from);
    handle = std::move(device);
    return true;
}

bool Transmitter_atmel::disconnectDevice()
{
    // Closing the device releases the interface, also when the device is already gone: the
    // adapter is closed either way, so that the next open looks for the device afresh.
    release();
    return true;
}

bool Transmitter_atmel::transferBytes(const char *tx, int txLen, char *rx, int *rxLen)
{
    if (!rxLen)
        return false;
    const int capacity = *rxLen;
    *rxLen = 0;
    if (!handle || !tx || txLen <= 0 || !rx || capacity < 0)
        return false;
    QByteArray request(tx, txLen);
    const usb::TransferResult sent =
        handle->bulkTransfer(endpointOut, reinterpret_cast<unsigned char *>(request.data()),
                             txLen, TransferTimeoutMs);
    // A request that did not go out gets no reply: waiting for one would double the time
    // before the failure is reported.
    if (!sent.ok() || sent.transferred != txLen)
        return false;
    const usb::TransferResult received = handle->bulkTransfer(
        endpointIn, reinterpret_cast<unsigned char *>(rx), capacity, TransferTimeoutMs);
    if (received.ok() || received.status == usb::Status::Timeout)
        *rxLen = received.transferred;
    return received.ok();
}

bool Transmitter_atmel::exchange(const QString &tx, QString &rx, int waitRounds, int minBytes,
                                 const QString &regMapName)
{
    Q_UNUSED(waitRounds)
    Q_UNUSED(minBytes)
    emit WRITE_LOG(tx, regMapName, 0, false);
    const QByteArray request = tx.toLatin1();
    QByteArray reply(request.size(), '\0');
    int received = reply.size();
    const bool ok = transferBytes(request.constData(), request.size(), reply.data(), &received);
    reply.truncate(received);
    rx = fromBytes(reply);
    emit WRITE_LOG(rx, regMapName, 1, false);
    return ok;
}

bool Transmitter_atmel::rawExchange(unsigned char *buffer, int length)
{
    if (!handle || !buffer || length <= 0)
        return false;
    const usb::TransferResult sent =
        handle->bulkTransfer(endpointOut, buffer, length, TransferTimeoutMs);
    const usb::TransferResult received =
        handle->bulkTransfer(endpointIn, buffer, length, TransferTimeoutMs);
    auto moved = [](const usb::TransferResult &result) {
        return result.ok() || result.status == usb::Status::Timeout ? result.transferred : 0;
    };
    return moved(sent) + moved(received) > 0;
}

bool Transmitter_atmel::sendText(const QString &text)
{
    // The byte count, not the character count: any character beyond ASCII takes more than
    // one byte.
    QByteArray bytes = text.toUtf8();
    return rawExchange(reinterpret_cast<unsigned char *>(bytes.data()), bytes.size());
}

QStringList Transmitter_atmel::listDevices()
{
    QStringList entries;
    QVector<usb::DeviceInfo> devices;
    if (!readDeviceList(*usb::backend(), &devices, "Error:  libusb_init not connected",
                        "Error:   device list not available"))
        return entries;
    for (const usb::DeviceInfo &device : devices)
        if (isAtmelAdapter(device))
            entries << kEntryPrefix + deviceName(device);
    return entries;
}
