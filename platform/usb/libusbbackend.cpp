/*
 * Puts libusb-1.0 behind the layer's Backend and Device interfaces. LibusbBackend keeps one shared
 * LibusbContext and, under a lock, starts it again on each use while its start has failed.
 * listDevices() and open() both build their list through enumerate(), so an index names the same
 * position in both. open() wraps the libusb handle in an OpenHandle that the LibusbDevice shares
 * with every LibusbInRing it opens, so the context, the handle and the claim of interface 0 last
 * until the last of them is gone. Every libusb result is turned into a Status by fromLibusb().
 */
#include "libusbbackend.h"

#include "libusbhandle.h"
#include "libusbring.h"
#include "usblog.h"

#include <QDebug>
#include <QStringList>

#include <vector>

namespace usb {

Status fromLibusb(int code)
{
    // On success libusb returns a non-negative count, such as the 64 bytes of a control transfer
    // or the size of a device list, so any code of zero or more is Ok.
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
    // Codes not listed here, such as LIBUSB_ERROR_INTERRUPTED and LIBUSB_ERROR_NO_MEM, become
    // Other.
    default: return Status::Other;
    }
}

LibusbContext::LibusbContext(int (*start)(libusb_context **))
{
    // get() hands out the context only while this status is Ok, whatever a failed start left in
    // `context`, and the destructor exits only a context that started.
    status = fromLibusb(start(&context));
}

LibusbContext::~LibusbContext()
{
    if (status == Status::Ok)
        libusb_exit(context);
}

OpenHandle::OpenHandle(std::shared_ptr<LibusbContext> context, libusb_device_handle *h)
    : ctx(std::move(context)), handle(h)
{
}

OpenHandle::~OpenHandle()
{
    // Release comes before the kernel driver is attached again, because libusb refuses to attach a
    // driver while the program still claims the interface. The handle is closed last, and `ctx` is
    // only destroyed after this body, so the context is still alive for libusb_close.
    if (claimed)
        libusb_release_interface(handle, 0);
    if (detachedKernelDriver)
        libusb_attach_kernel_driver(handle, 0);
    libusb_close(handle);
}

Status OpenHandle::claim()
{
    if (claimed)
        return Status::Ok;
    // libusb_kernel_driver_active returns 1 when a driver is bound, 0 when none is, and a negative
    // error where detaching is not supported. Only 1 leads to a detach; on an error the code goes
    // straight to the claim.
    if (libusb_kernel_driver_active(handle, 0) == 1) {
        const int detach = libusb_detach_kernel_driver(handle, 0);
        if (detach != 0)
            return fromLibusb(detach);
        // This is set only after the detach succeeded, so the destructor reattaches only a driver
        // it detached. That holds even when the claim below then fails.
        detachedKernelDriver = true;
    }
    const int result = libusb_claim_interface(handle, 0);
    if (result != 0)
        return fromLibusb(result);
    claimed = true;
    return Status::Ok;
}

namespace {

struct DeviceListDeleter
{
    // The 1 also drops libusb's reference on each listed device, so the device pointers taken from
    // the list are valid only while its holder lives.
    void operator()(libusb_device **list) const { libusb_free_device_list(list, 1); }
};
using DeviceList = std::unique_ptr<libusb_device *, DeviceListDeleter>;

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
    // When the chain does not fit into the array, libusb_get_port_numbers returns a negative
    // error. The loop then runs zero times and the chain reads "0", as it does for a device with
    // no ports above it.
    uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    QStringList chain;
    for (int i = 0; i < depth; ++i)
        chain << QString::number(ports[i]);
    // For example, bus 2 with ports 1 then 4 gives "usb#<identityText>#002-1.4"; the bus number is
    // padded to three digits.
    return QStringLiteral("usb#%1#%2-%3")
        .arg(identityText(descriptor.idVendor, descriptor.idProduct))
        .arg(libusb_get_bus_number(device), 3, 10, QLatin1Char('0'))
        .arg(chain.isEmpty() ? QStringLiteral("0") : chain.join(QLatin1Char('.')));
}

Speed speedOf(libusb_device *device)
{
    switch (libusb_get_device_speed(device)) {
    case LIBUSB_SPEED_LOW: return Speed::Low;
    case LIBUSB_SPEED_FULL: return Speed::Full;
    case LIBUSB_SPEED_HIGH: return Speed::High;
    case LIBUSB_SPEED_SUPER: return Speed::Super;
    // SuperSpeed Plus is reported as Super.
    case LIBUSB_SPEED_SUPER_PLUS: return Speed::Super;
    default: return Speed::Unknown;
    }
}

// `device` is borrowed from the DeviceList that enumerate() filled and is valid only while that
// holder lives.
struct Entry
{
    libusb_device *device;
    DeviceInfo info;
};

// The devices whose descriptor can be read, in libusb's order; listDevices() and open() both
// walk this so that an index means the same device in both.
std::vector<Entry> enumerate(libusb_context *context, DeviceList &holder, Status *status)
{
    std::vector<Entry> entries;
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    // A negative count is a libusb error code; no list was allocated, so the holder is left empty.
    if (count < 0) {
        *status = fromLibusb(static_cast<int>(count));
        return entries;
    }
    *status = Status::Ok;
    // The holder takes the list before the loop, so it is freed on every way out of the caller,
    // including an exception from push_back.
    holder.reset(list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor;
        // A device whose descriptor cannot be read is skipped, and every later device moves down
        // one index. Both callers skip it the same way, and the status stays Ok.
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0)
            continue;
        DeviceInfo info;
        info.vendorId = descriptor.idVendor;
        info.productId = descriptor.idProduct;
        info.busNumber = libusb_get_bus_number(list[i]);
        info.deviceAddress = libusb_get_device_address(list[i]);
        info.path = pathOf(list[i], descriptor);
        info.usbVersion = descriptor.bcdUSB;
        info.speed = speedOf(list[i]);
        entries.push_back({list[i], info});
    }
    return entries;
}

// Only interface 0 of the active configuration is used. currentSetting starts at 0, changes only
// when a selection succeeds, and decides which endpoints the ring and bulk checks validate
// against.
class LibusbDevice : public Device
{
public:
    LibusbDevice(std::shared_ptr<OpenHandle> h, DeviceInfo i)
        : handle(std::move(h)), deviceInfo(std::move(i))
    {
    }

    const DeviceInfo &info() const override { return deviceInfo; }

    int alternateSettingCount() override
    {
        // The descriptor is read fresh on each call; -1 means no active configuration or no
        // interface.
        ConfigPtr config = activeConfig();
        if (!config || config->bNumInterfaces < 1)
            return -1;
        return config->interface[0].num_altsetting;
    }

    Status selectAlternateSetting(int setting) override
    {
        // The range 0 to 255 is what the one-byte bAlternateSetting field can name.
        if (setting < 0 || setting > 255)
            return Status::InvalidParam;
        // libusb sets an alternate setting only on a claimed interface, so the claim comes first.
        const Status claim = handle->claim();
        if (claim != Status::Ok)
            return claim;
        const Status selected =
            fromLibusb(libusb_set_interface_alt_setting(handle->get(), 0, setting));
        if (selected == Status::Ok)
            currentSetting = setting;
        return selected;
    }

    int currentAlternateSetting() const override { return currentSetting; }

    QVector<EndpointInfo> endpoints(int setting) override
    {
        QVector<EndpointInfo> list;
        ConfigPtr config = activeConfig();
        // A setting outside the interface's alternate settings gives an empty list instead of
        // reading past altsetting.
        if (!config || config->bNumInterfaces < 1 || setting < 0
            || setting >= config->interface[0].num_altsetting)
            return list;
        const libusb_interface_descriptor &alt = config->interface[0].altsetting[setting];
        for (int i = 0; i < alt.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor &descriptor = alt.endpoint[i];
            EndpointInfo endpoint;
            endpoint.address = descriptor.bEndpointAddress;
            endpoint.attributes = descriptor.bmAttributes;
            // Bits 0 to 10 hold the packet size, and bits 11 and 12 add transactions per
            // microframe. For example, 0x1400 masks to 0x400, which is 1024.
            endpoint.maxPacketSize = descriptor.wMaxPacketSize & 0x07FF;
            endpoint.interval = descriptor.bInterval;
            libusb_ss_endpoint_companion_descriptor *companion = nullptr;
            // Only SuperSpeed endpoints carry a companion descriptor. Where the call fails,
            // maxBurst keeps the value EndpointInfo gives it.
            if (libusb_get_ss_endpoint_companion_descriptor(handle->context(), &descriptor,
                                                            &companion)
                == 0) {
                endpoint.maxBurst = companion->bMaxBurst;
                libusb_free_ss_endpoint_companion_descriptor(companion);
            }
            list.append(endpoint);
        }
        return list;
    }

    std::unique_ptr<InTransferRing> openInRing(quint8 endpoint, int transferLength, int depth,
                                               Status *status) override
    {
        auto fail = [status](Status why) {
            if (status)
                *status = why;
            return std::unique_ptr<InTransferRing>();
        };
        // The request is checked against the endpoints of the current alternate setting, so a ring
        // for an endpoint of another setting is refused until that setting is selected.
        const Status check =
            checkInRingRequest(endpoints(currentSetting), endpoint, transferLength, depth);
        if (check != Status::Ok)
            return fail(check);
        // The claim follows the check, so a refused request does not detach a kernel driver.
        const Status claim = handle->claim();
        if (claim != Status::Ok)
            return fail(claim);
        auto ring = std::make_unique<LibusbInRing>(handle, endpoint, transferLength, depth);
        // Returning drops the partly allocated ring, and its destructor frees the transfers that
        // were allocated. The handle shared with the ring keeps the device open even if this
        // LibusbDevice goes first.
        if (!ring->isAllocated())
            return fail(Status::Other);
        if (status)
            *status = Status::Ok;
        return ring;
    }

    TransferResult controlTransfer(const ControlRequest &request, unsigned char *data,
                                   int length, int timeoutMs) override
    {
        // wLength is 16 bits, so longer data cannot be sent. A zero length with null data is
        // allowed. After this check the casts below cannot wrap.
        if (length < 0 || length > 0xFFFF || (length > 0 && !data) || timeoutMs < 0)
            return {Status::InvalidParam, 0};
        const int done = libusb_control_transfer(handle->get(), request.requestType,
                                                 request.request, request.value, request.index,
                                                 data, static_cast<uint16_t>(length),
                                                 static_cast<unsigned>(timeoutMs));
        // A non-negative result is the number of bytes moved, which may be fewer than `length`.
        if (done < 0)
            return {fromLibusb(done), 0};
        return {Status::Ok, done};
    }

    Status claimInterface() override { return handle->claim(); }

    TransferResult bulkTransfer(quint8 endpoint, unsigned char *data, int length,
                                int timeoutMs) override
    {
        const Status check =
            checkBulkRequest(endpoints(currentSetting), endpoint, data, length, timeoutMs);
        if (check != Status::Ok)
            return {check, 0};
        // libusb also reports the bytes moved when the transfer fails, for example on a time-out,
        // so the partial count is returned with the error status.
        int moved = 0;
        const int result = libusb_bulk_transfer(handle->get(), endpoint, data, length, &moved,
                                                static_cast<unsigned>(timeoutMs));
        return {fromLibusb(result), moved};
    }

private:
    // The caller owns the descriptor through ConfigPtr. The result is null when the device has no
    // active configuration or the read fails.
    ConfigPtr activeConfig() const
    {
        libusb_config_descriptor *raw = nullptr;
        if (libusb_get_active_config_descriptor(libusb_get_device(handle->get()), &raw) != 0)
            return nullptr;
        return ConfigPtr(raw);
    }

    std::shared_ptr<OpenHandle> handle;
    DeviceInfo deviceInfo;
    int currentSetting = 0;
};

std::shared_ptr<LibusbContext> startContext(LibusbBackend::Starter start)
{
    auto context = std::make_shared<LibusbContext>(start);
    // A failed start is only logged. The context is still returned, so callers see the failure
    // through initStatus() and a null get().
    if (context->initStatus() != Status::Ok)
        qCWarning(usbLog, "libusb could not be started: %s",
                  qUtf8Printable(statusText(context->initStatus())));
    return context;
}

} // namespace

LibusbBackend::LibusbBackend() : LibusbBackend(libusb_init) {}

LibusbBackend::LibusbBackend(Starter start) : start(start), context(startContext(start)) {}

LibusbBackend::~LibusbBackend() = default;

// The lock serialises the retries, so two threads cannot both start a context. Only a context
// whose start failed is replaced. Each caller gets its own shared_ptr, so a context it holds stays
// alive.
std::shared_ptr<LibusbContext> LibusbBackend::started() const
{
    std::lock_guard<std::mutex> lock(startLock);
    if (context->initStatus() != Status::Ok)
        context = startContext(start);
    return context;
}

Status LibusbBackend::initStatus() const
{
    return started()->initStatus();
}

QVector<DeviceInfo> LibusbBackend::listDevices(Status *status)
{
    const std::shared_ptr<LibusbContext> running = started();
    QVector<DeviceInfo> devices;
    // A failed start reports its own status; otherwise enumerate() overwrites this value.
    Status listed = running->initStatus();
    if (running->get()) {
        // The holder lives until the end of this block, and only the copied DeviceInfo leaves it.
        DeviceList holder;
        for (const auto &entry : enumerate(running->get(), holder, &listed))
            devices.append(entry.info);
    }
    if (status)
        *status = listed;
    return devices;
}

std::unique_ptr<Device> LibusbBackend::open(int index, Status *status)
{
    auto fail = [status](Status why) {
        if (status)
            *status = why;
        return std::unique_ptr<Device>();
    };
    const std::shared_ptr<LibusbContext> running = started();
    if (!running->get())
        return fail(running->initStatus());
    DeviceList holder;
    // enumerate() writes this on every path; Other only covers the case where it would not.
    Status listed = Status::Other;
    const auto entries = enumerate(running->get(), holder, &listed);
    if (listed != Status::Ok)
        return fail(listed);
    // The list is built again on every call, so `index` counts the devices present now, not those
    // of an earlier listDevices().
    if (index < 0 || index >= static_cast<int>(entries.size()))
        return fail(Status::NotFound);
    libusb_device_handle *raw = nullptr;
    // libusb_open keeps its own reference to the device, so the handle stays valid after `holder`
    // frees the list on return.
    const int opened = libusb_open(entries[index].device, &raw);
    if (opened != 0)
        return fail(fromLibusb(opened));
    if (status)
        *status = Status::Ok;
    // The OpenHandle holds `running`, so the context lives as long as this device and any ring it
    // opens.
    return std::make_unique<LibusbDevice>(std::make_shared<OpenHandle>(running, raw),
                                          entries[index].info);
}

} // namespace usb
