#include "libusbbackend.h"

#include <libusb.h>

#include <QDebug>

#include <vector>

namespace usb {

namespace {

Status fromLibusb(int code)
{
    if (code >= 0)
        return Status::Ok;
    switch (code) {
    case LIBUSB_ERROR_TIMEOUT: return Status::Timeout;
    case LIBUSB_ERROR_PIPE: return Status::Stall;
    case LIBUSB_ERROR_NO_DEVICE: return Status::NoDevice;
    case LIBUSB_ERROR_NOT_FOUND: return Status::NotFound;
    case LIBUSB_ERROR_ACCESS: return Status::Access;
    case LIBUSB_ERROR_BUSY: return Status::Busy;
    case LIBUSB_ERROR_OVERFLOW: return Status::Overflow;
    case LIBUSB_ERROR_INVALID_PARAM: return Status::InvalidParam;
    case LIBUSB_ERROR_NOT_SUPPORTED: return Status::NotSupported;
    case LIBUSB_ERROR_IO: return Status::Io;
    default: return Status::Other;
    }
}

struct DeviceListDeleter
{
    void operator()(libusb_device **list) const { libusb_free_device_list(list, 1); }
};
using DeviceList = std::unique_ptr<libusb_device *, DeviceListDeleter>;

struct HandleDeleter
{
    void operator()(libusb_device_handle *handle) const { libusb_close(handle); }
};
using HandlePtr = std::unique_ptr<libusb_device_handle, HandleDeleter>;

struct ConfigDeleter
{
    void operator()(libusb_config_descriptor *config) const
    {
        libusb_free_config_descriptor(config);
    }
};
using ConfigPtr = std::unique_ptr<libusb_config_descriptor, ConfigDeleter>;

// Bus number and port chain stay the same while a device stays in the same socket, unlike
// the device address, which changes at every plug-in.
QString pathOf(libusb_device *device, const libusb_device_descriptor &descriptor)
{
    uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    QStringList chain;
    for (int i = 0; i < depth; ++i)
        chain << QString::number(ports[i]);
    return QStringLiteral("usb#%1#%2-%3")
        .arg(identityText(descriptor.idVendor, descriptor.idProduct))
        .arg(libusb_get_bus_number(device), 3, 10, QLatin1Char('0'))
        .arg(chain.isEmpty() ? QStringLiteral("0") : chain.join(QLatin1Char('.')));
}

} // namespace

class LibusbContext
{
public:
    LibusbContext() { status = fromLibusb(libusb_init(&context)); }
    ~LibusbContext()
    {
        if (status == Status::Ok)
            libusb_exit(context);
    }
    LibusbContext(const LibusbContext &) = delete;
    LibusbContext &operator=(const LibusbContext &) = delete;

    libusb_context *get() const { return status == Status::Ok ? context : nullptr; }
    Status initStatus() const { return status; }

    // The devices whose descriptor can be read, in libusb's order; listDevices() and open()
    // both walk this so that an index means the same device in both.
    struct Entry
    {
        libusb_device *device;
        DeviceInfo info;
    };
    std::vector<Entry> enumerate(DeviceList &holder) const
    {
        std::vector<Entry> entries;
        if (!get())
            return entries;
        libusb_device **list = nullptr;
        const ssize_t count = libusb_get_device_list(context, &list);
        if (count < 0)
            return entries;
        holder.reset(list);
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor;
            if (libusb_get_device_descriptor(list[i], &descriptor) != 0)
                continue;
            DeviceInfo info;
            info.vendorId = descriptor.idVendor;
            info.productId = descriptor.idProduct;
            info.busNumber = libusb_get_bus_number(list[i]);
            info.deviceAddress = libusb_get_device_address(list[i]);
            info.path = pathOf(list[i], descriptor);
            entries.push_back({list[i], info});
        }
        return entries;
    }

private:
    libusb_context *context = nullptr;
    Status status = Status::Other;
};

namespace {

class LibusbDevice : public Device
{
public:
    LibusbDevice(std::shared_ptr<LibusbContext> ctx, HandlePtr h, DeviceInfo i)
        : context(std::move(ctx)), handle(std::move(h)), deviceInfo(std::move(i))
    {
    }

    ~LibusbDevice() override
    {
        if (claimed)
            libusb_release_interface(handle.get(), 0);
        if (detachedKernelDriver)
            libusb_attach_kernel_driver(handle.get(), 0);
    }

    const DeviceInfo &info() const override { return deviceInfo; }

    int alternateSettingCount() override
    {
        libusb_config_descriptor *raw = nullptr;
        if (libusb_get_active_config_descriptor(libusb_get_device(handle.get()), &raw) != 0)
            return -1;
        ConfigPtr config(raw);
        if (config->bNumInterfaces < 1)
            return -1;
        return config->interface[0].num_altsetting;
    }

    Status selectAlternateSetting(int setting) override
    {
        if (setting < 0 || setting > 255)
            return Status::InvalidParam;
        if (!claimed) {
            const Status claim = claimInterface();
            if (claim != Status::Ok)
                return claim;
        }
        return fromLibusb(libusb_set_interface_alt_setting(handle.get(), 0, setting));
    }

    TransferResult controlTransfer(const ControlRequest &request, unsigned char *data,
                                   int length, int timeoutMs) override
    {
        if (length < 0 || length > 0xFFFF || (length > 0 && !data) || timeoutMs < 0)
            return {Status::InvalidParam, 0};
        const int done = libusb_control_transfer(handle.get(), request.requestType,
                                                 request.request, request.value, request.index,
                                                 data, static_cast<uint16_t>(length),
                                                 static_cast<unsigned>(timeoutMs));
        if (done < 0)
            return {fromLibusb(done), 0};
        return {Status::Ok, done};
    }

private:
    Status claimInterface()
    {
        if (libusb_kernel_driver_active(handle.get(), 0) == 1) {
            const int detach = libusb_detach_kernel_driver(handle.get(), 0);
            if (detach != 0)
                return fromLibusb(detach);
            detachedKernelDriver = true;
        }
        const int claim = libusb_claim_interface(handle.get(), 0);
        if (claim != 0)
            return fromLibusb(claim);
        claimed = true;
        return Status::Ok;
    }

    // Declared first so that it outlives the handle.
    std::shared_ptr<LibusbContext> context;
    HandlePtr handle;
    DeviceInfo deviceInfo;
    bool claimed = false;
    bool detachedKernelDriver = false;
};

} // namespace

LibusbBackend::LibusbBackend() : context(std::make_shared<LibusbContext>())
{
    if (context->initStatus() != Status::Ok)
        qWarning("usb: libusb could not be started: %s",
                 qUtf8Printable(statusText(context->initStatus())));
}

LibusbBackend::~LibusbBackend() = default;

Status LibusbBackend::initStatus() const
{
    return context->initStatus();
}

QVector<DeviceInfo> LibusbBackend::listDevices()
{
    DeviceList holder;
    QVector<DeviceInfo> devices;
    for (const auto &entry : context->enumerate(holder))
        devices.append(entry.info);
    return devices;
}

std::unique_ptr<Device> LibusbBackend::open(int index, Status *status)
{
    auto fail = [status](Status why) {
        if (status)
            *status = why;
        return std::unique_ptr<Device>();
    };
    if (!context->get())
        return fail(context->initStatus());
    DeviceList holder;
    const auto entries = context->enumerate(holder);
    if (index < 0 || index >= static_cast<int>(entries.size()))
        return fail(Status::NotFound);
    libusb_device_handle *raw = nullptr;
    const int opened = libusb_open(entries[index].device, &raw);
    if (opened != 0)
        return fail(fromLibusb(opened));
    if (status)
        *status = Status::Ok;
    return std::make_unique<LibusbDevice>(context, HandlePtr(raw), entries[index].info);
}

} // namespace usb
