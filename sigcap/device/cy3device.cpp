// The board device: result texts, opening and identity checks, the endpoint list and the
// vendor requests. The stream is in cy3device_stream.cpp.
#include "cy3device.h"

#include <QDebug>

#include <cstring>
#include <new>

// Each code maps to a fixed string literal; XFER_START_FAIL and any value outside the listed codes
// fall through to UNKNOWN ERROR.
const char *cy3device_err_str(cy3device_err_t err)
{
    switch (err) {
    case CY3DEVICE_OK: return "OK";
    case CY3DEVICE_DRV_NOT_IMPLEMENTED: return "DRV NOT IMPLEMENTED";
    case CY3DEVICE_USB_INIT_FAIL: return "USB INIT FAIL";
    case CY3DEVICE_NO_DEVICE_FOUND: return "NO DEVICE FOUND";
    case CY3DEVICE_BAD_DEVICE: return "BAD DEVICE";
    case CY3DEVICE_FIRMWARE_FILE_IO_ERROR: return "FIRMWARE FILE IO ERROR";
    case CY3DEVICE_FIRMWARE_FILE_CORRUPTED: return "FIRMWARE FILE CORRUPTED";
    case CY3DEVICE_ADDFIRMWARE_FILE_IO_ERROR: return "ADDFIRMWARE FILE IO ERROR";
    case CY3DEVICE_REG_WRITE_FAIL: return "REG WRITE FAIL";
    case CY3DEVICE_FW_TOO_MANY_ERRORS: return "FW TOO MANY ERRORS";
    case CY3DEVICE_CTRL_TX_FAIL: return "CTRL TX FAIL";
    // The code of a transfer refused at the stream's start has no text of its own.
    case CY3DEVICE_XFER_START_FAIL: break;
    }
    return "UNKNOWN ERROR";
}

cy3device::cy3device(const char *name, QObject *parent)
    : QObject(parent), firmwareName(QString::fromLatin1(name))
{
    // The default allocator gives a block of length zeroed bytes, or null instead of an exception
    // when memory runs out; setBlockAllocator can replace it.
    allocateBlock = [](int length) -> QVector<unsigned char> * {
        try {
            return new QVector<unsigned char>(length);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
    };
}

cy3device::~cy3device()
{
    // The owner closes the device first; should it not have, no transfer may outlive the
    // buffers it writes into.
    if (transfers)
        abortTransfer();
}

void cy3device::getEndpoint(int index, int &Attr, bool &In, int &MaxPktSize, int &MaxBurst,
                            int &Infce, int &Addr) const
{
    // An index outside the list returns without writing, so the references keep the values the
    // caller passed in.
    if (index < 0 || index >= endpoints.size())
        return;
    const cy3device_ep_t &ep = endpoints[index];
    Attr = ep.Attr;
    In = ep.In;
    MaxPktSize = ep.MaxPktSize;
    MaxBurst = ep.MaxBurst;
    Infce = ep.Infce;
    Addr = ep.Addr;
}

cy3device_err_t cy3device::OpenDevice()
{
    // The connection, which finds and opens the board as it is built, is made only when none is
    // held.
    if (!USBDevice)
        USBDevice = std::make_unique<BoardConnection>(usb::backend());
    transferRunning = false;
    xferActive = false;
    boardInUse = false;

    const cy3device_err_t identity = scan();
    if (identity != CY3DEVICE_OK) {
        // Dropping the connection here means the next OpenDevice builds a new one and searches the
        // bus again.
        USBDevice.reset();
        return identity;
    }
    const cy3device_err_t listing = enumerateEndpoints();
    // A listing failure keeps the connection, so a following OpenDevice reuses it without a new
    // search.
    if (listing != CY3DEVICE_OK)
        return listing;

    if (superSpeed)
        emit DebugMessage(QStringLiteral("SuperSpeed USB"));
    else if (highSpeed)
        emit DebugMessage(QStringLiteral("HighSpeed USB"));
    else
        emit DebugMessage(QStringLiteral("FullSpeed USB"));
    // A high- or full-speed link is reported and then refused with USB_INIT_FAIL.
    if (!superSpeed) {
        emit DebugMessage(QStringLiteral("USB port must be SuperSpeed."));
        emit StopTransfer();
        return CY3DEVICE_USB_INIT_FAIL;
    }
    for (int i = 0; i < endpoints.size(); ++i) {
        const cy3device_ep_t &ep = endpoints[i];
        qDebug("cy3device::OpenDevice() EndPoint[%d], Attr=%d, In=%d, MaxPktSize=%d, "
               "MaxBurst=%d, Infce=%d, Addr=%d",
               i, ep.Attr, int(ep.In), ep.MaxPktSize, ep.MaxBurst, ep.Infce, ep.Addr);
        emit DebugMessage(QStringLiteral("Endpoint %1, MaxPacketSize %2, MaxBurst %3")
                              .arg(i)
                              .arg(ep.MaxPktSize)
                              .arg(ep.MaxBurst));
    }
    return CY3DEVICE_OK;
}

cy3device_err_t cy3device::scan()
{
    if (!USBDevice) {
        qDebug("cy3device::scan() USBDevice == NULL");
        return CY3DEVICE_USB_INIT_FAIL;
    }
    // NotFound only means no board is attached; any other status is a failed open, and Busy marks
    // the board as held by another program.
    if (!USBDevice->isOpen() && USBDevice->openStatus() != usb::Status::NotFound) {
        qDebug("cy3device::scan() cannot open the board: %s",
               qUtf8Printable(usb::statusText(USBDevice->openStatus())));
        boardInUse = USBDevice->openStatus() == usb::Status::Busy;
    }
    const quint16 vendor = USBDevice->vendorId();
    const quint16 product = USBDevice->productId();
    QString line = QString::asprintf("Device: 0x%04X 0x%04X ", vendor, product);
    int boards = 0;
    // With the streaming firmware the line reads Device: 0x1209 0xF010 STREAM and the result is
    // OK; with nothing open both ids read 0, no branch matches and the result is BAD_DEVICE.
    if (vendor == BoardConnection::Vendor && product == BoardConnection::StreamProduct) {
        line += QLatin1String("STREAM");
        ++boards;
    } else if (vendor == BoardConnection::Vendor && product == BoardConnection::BootProduct) {
        line += QLatin1String("BOOT");
        ++boards;
    }
    qDebug().noquote() << line;
    return boards == 1 ? CY3DEVICE_OK : CY3DEVICE_BAD_DEVICE;
}

cy3device_err_t cy3device::enumerateEndpoints()
{
    // A board running its boot loader passes scan but is refused here, so endpoints are listed
    // only for the streaming firmware.
    if (USBDevice->vendorId() != BoardConnection::Vendor
        || USBDevice->productId() != BoardConnection::StreamProduct)
        return CY3DEVICE_BAD_DEVICE;
    usb::Device *device = USBDevice->get();
    highSpeed = USBDevice->speed() == usb::Speed::High;
    superSpeed = USBDevice->speed() == usb::Speed::Super;
    // Burst sizes are kept only when the reported USB version is exactly 0x0300; any other version
    // gives MaxBurst 0.
    const bool companionBursts = USBDevice->usbVersion() == 0x0300;
    endpoints.clear();
    const int settings = device->alternateSettingCount();
    for (int setting = 0; setting < settings; ++setting) {
        const usb::Status selected = device->selectAlternateSetting(setting);
        if (selected != usb::Status::Ok) {
            qDebug("cy3device::enumerateEndpoints alternate setting %d: %s", setting,
                   qUtf8Printable(usb::statusText(selected)));
            // Another program has claimed the interface.
            boardInUse = selected == usb::Status::Busy;
            return CY3DEVICE_BAD_DEVICE;
        }
        for (const usb::EndpointInfo &info : device->endpoints(setting)) {
            // The low two bits are the USB transfer type; type 0, control, is skipped, so the list
            // holds only isochronous, bulk and interrupt endpoints.
            const int attributes = info.attributes & 0x03;
            if (attributes == 0)
                continue;
            cy3device_ep_t ep;
            ep.Attr = attributes;
            ep.In = info.isIn();
            ep.MaxPktSize = info.maxPacketSize;
            ep.MaxBurst = companionBursts ? info.maxBurst : 0;
            // Infce records the alternate setting the endpoint came from.
            ep.Infce = setting;
            ep.Addr = info.address;
            endpoints.append(ep);
        }
    }
    return CY3DEVICE_OK;
}

void cy3device::CloseDevice()
{
    // The order matters: the stream's queue is stopped, leftover transfers are aborted, and only
    // then is the connection, and with it the device, released.
    if (streamStarted)
        StopStreamQueue();
    // A stream whose transfers are still queued (a close that came before the stop's drain,
    // or right after a start) ends here, before the device they run on goes away.
    if (transfers)
        abortTransfer();
    USBDevice.reset();
    qDebug("cy3device::CloseDevice completed");
}

cy3device_err_t cy3device::vendorRequest(const char *operation,
                                         const usb::ControlRequest &request,
                                         unsigned char *data, int length)
{
    // Without an open connection no transfer is tried and the result is BAD_DEVICE.
    if (!USBDevice || !USBDevice->isOpen()) {
        qDebug("cy3device::%s device error", operation);
        return CY3DEVICE_BAD_DEVICE;
    }
    const usb::TransferResult result =
        USBDevice->get()->controlTransfer(request, data, length, CONTROL_TIMEOUT_MS);
    if (!result.ok()) {
        qDebug("cy3device::%s fail", operation);
        return CY3DEVICE_CTRL_TX_FAIL;
    }
    return CY3DEVICE_OK;
}

cy3device_err_t cy3device::WriteSPI(uchar Address, uchar Data)
{
    // The 16-byte stage carries the data in byte 0 and the register address in byte 1; the other
    // bytes stay zero.
    unsigned char stage[16] = {};
    stage[0] = Data;
    stage[1] = Address;
    const cy3device_err_t result = vendorRequest(
        "WriteSPI", usb::ControlRequest::vendorOut(REQ_SPI_WRITE, 0, 1), stage, sizeof stage);
    if (result == CY3DEVICE_OK)
        qDebug("cy3device::WriteSPI ok, Address %hhu, Data 0x%02X", Address, Data);
    return result;
}

cy3device_err_t cy3device::ReadSPI(uchar Address, unsigned char *Data)
{
    unsigned char stage[16] = {};
    stage[0] = 0xFF;
    // Bit 7 marks a read: address 1 is sent as 0x81, both in the stage and in the request.
    stage[1] = static_cast<unsigned char>(Address | 0x80);
    const cy3device_err_t result = vendorRequest(
        "ReadSPI", usb::ControlRequest::vendorIn(REQ_SPI_READ, 0, quint16(Address | 0x80)),
        stage, sizeof stage);
    if (result == CY3DEVICE_OK) {
        // The byte read comes back in stage[0]; a null Data still reads, and the value is only
        // logged.
        if (Data)
            *Data = stage[0];
        qDebug("cy3device::ReadSPI ok, Address %hhu, Data 0x%02X", Address, stage[0]);
    }
    return result;
}

cy3device_err_t cy3device::startStop(bool start)
{
    // The reply bytes are read and discarded; only the transfer's success decides the result.
    unsigned char reply[4] = {};
    const cy3device_err_t result = vendorRequest(
        "startStop",
        usb::ControlRequest::vendorIn(start ? REQ_STREAM_START : REQ_STREAM_STOP, 0, 0), reply,
        sizeof reply);
    if (result == CY3DEVICE_OK)
        qDebug("cy3device::startStop %d ok", start ? 1 : 0);
    return result;
}

cy3device_err_t cy3device::reset()
{
    unsigned char reply[4] = {};
    const cy3device_err_t result = vendorRequest(
        "reset", usb::ControlRequest::vendorIn(REQ_RESET, 0, 0), reply, sizeof reply);
    if (result == CY3DEVICE_OK)
        qDebug("cy3device::reset ok");
    return result;
}

void cy3device::setBlockAllocator(BlockAllocator allocator)
{
    allocateBlock = std::move(allocator);
}
