/*
 * Emulates a USB device's usbfs node for libusb under umockdev. The constructor builds the device
 * and configuration descriptors, registers a sysfs record in one process-wide testbed and attaches
 * an ioctl handler to the device node. Every ioctl arrives on umockdev's thread at State::handle,
 * which takes the state mutex and answers claim, driver, alternate-setting and halt requests
 * itself. URBs go through submit into a queue per client; progress fills waiting IN transfers from
 * pushed data or the source, and reap hands finished ones back in queue order. The public methods
 * set handlers and read counters under the same mutex, and unplug ends everything in flight.
 */
#include "emulatedusb.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace fakes {

namespace {

// What usbfs offers: zero packets, continuation, no packet size limit, scatter-gather (so
// that libusb sends a bulk transfer as one URB) and reaping after a disconnect; no mmap.
constexpr quint32 Capabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION
    | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER
    | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

// Created on the first call and never freed, so every device of the process shares it; C++ makes
// the static's initialisation happen once even across threads.
UMockdevTestbed *testbed()
{
    static UMockdevTestbed *shared = umockdev_testbed_new();
    return shared;
}

// Writes a 16-bit value low byte first, as USB descriptors store it: 0x0200 becomes the bytes 00
// 02.
void appendLe16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

QByteArray buildDescriptors(const EmulatedUsbDescription &d)
{
    // Device descriptor per the USB standard: bLength 18, bDescriptorType 1, then bcdUSB.
    QByteArray device;
    device.append(char(18)).append(char(0x01));
    appendLe16(device, d.usbVersion);
    // bDeviceClass, bDeviceSubClass and bDeviceProtocol are 0, so the class is given per
    // interface.
    device.append(char(0)).append(char(0)).append(char(0));
    device.append(char(d.usbVersion >= 0x0300 ? 9 : 64));  // bMaxPacketSize0 (2^9 for USB 3)
    appendLe16(device, d.vendorId);
    appendLe16(device, d.productId);
    appendLe16(device, d.deviceVersion);
    // No manufacturer, product or serial string indices, and bNumConfigurations 1.
    device.append(char(0)).append(char(0)).append(char(0)).append(char(1));

    QByteArray interfaces;
    // Every alternate setting becomes its own interface descriptor for interface 0, followed by
    // its endpoint descriptors, in the order given.
    for (int alt = 0; alt < d.alternateSettings.size(); ++alt) {
        const auto &endpoints = d.alternateSettings[alt];
        // Interface descriptor: length 9, type 4, bInterfaceNumber 0, bAlternateSetting from the
        // index; class 0xFF follows with subclass, protocol and string index 0.
        interfaces.append(char(9)).append(char(0x04)).append(char(0)).append(char(alt));
        interfaces.append(char(endpoints.size())).append(char(0xFF)).append(char(0));
        interfaces.append(char(0)).append(char(0));
        for (const auto &ep : endpoints) {
            // Endpoint descriptor: length 7, type 5, address, bmAttributes, wMaxPacketSize and
            // bInterval.
            interfaces.append(char(7)).append(char(0x05)).append(char(ep.address));
            interfaces.append(char(ep.attributes));
            appendLe16(interfaces, ep.maxPacketSize);
            interfaces.append(char(ep.interval));
            // A companion descriptor (length 6, type 0x30) follows its endpoint only when maxBurst
            // is set; bmAttributes and wBytesPerInterval stay 0.
            if (ep.maxBurst >= 0) {
                interfaces.append(char(6)).append(char(0x30)).append(char(ep.maxBurst));
                interfaces.append(char(0)).append(char(0)).append(char(0));
            }
        }
    }
    QByteArray config;
    config.append(char(9)).append(char(0x02));
    // wTotalLength counts this header and everything after it: one alternate setting with two
    // plain endpoints gives 9 + (9 + 2 × 7) = 32.
    appendLe16(config, quint16(9 + interfaces.size()));
    // One interface, bConfigurationValue 1, no string, bmAttributes with only the reserved bit 7
    // set, bMaxPower 50 in 2 mA units.
    config.append(char(1)).append(char(1)).append(char(0)).append(char(0x80)).append(char(50));
    return device + config + interfaces;
}

// One submitted URB as the handler tracks it until a reap hands it back.
struct Urb
{
    // The URB's address in the client's memory: reap writes it back and discard matches on it.
    quint64 address = 0;
    int type = 0;
    quint8 endpoint = 0;
    int length = 0;
    // Set once the URB has a result; reap only takes done URBs.
    bool done = false;
    // Negative errno as usbfs reports it: -EPIPE for a stall, -ESHUTDOWN after an unplug, -ENOENT
    // after a discard.
    int status = 0;
    int actual = 0;
    QByteArray inData;  // written to the buffer at reap time
};

// Reference to data resolved from the client's memory, released at the end of the scope;
// what was written into it goes back to the client when the ioctl completes.
class Resolved
{
public:
    // Takes over the reference umockdev returned; a null pointer means the client memory could not
    // be resolved.
    explicit Resolved(UMockdevIoctlData *d) : data(d) {}
    ~Resolved()
    {
        if (data)
            umockdev_ioctl_data_unref(data);
    }
    // Not copyable, so each reference is released once; resolve returns it by value only through
    // C++17's guaranteed elision, as there is no move constructor either.
    Resolved(const Resolved &) = delete;
    Resolved &operator=(const Resolved &) = delete;
    UMockdevIoctlData *operator->() const { return data; }
    explicit operator bool() const { return data != nullptr; }
    UMockdevIoctlData *get() const { return data; }

private:
    UMockdevIoctlData *data;
};

Resolved resolve(UMockdevIoctlData *parent, size_t offset, size_t length)
{
    // Reads the client pointer stored at offset in parent and maps length bytes of what it points
    // to.
    return Resolved(umockdev_ioctl_data_resolve(parent, offset, length, nullptr));
}

} // namespace

// Shared by the device object and the signal closure, so it lives until both have let go; every
// field below the mutex is guarded by it.
struct EmulatedUsbDevice::State
{
    // A standard mutex, so that the race checker sees the hand-over to umockdev's thread.
    mutable std::mutex mutex;
    EmulatedUsbDescription description;
    QString syspath;
    QString devnode;
    QString error;
    QByteArray descriptorBytes;
    // Null when the device never reached the testbed, which tells the destructor there is nothing
    // to tear down.
    UMockdevIoctlBase *handler = nullptr;

    bool plugged = true;
    bool claimed = false;
    bool driverBound = false;
    int detaches = 0;
    // -1 until the host sends a SETINTERFACE.
    int altSetting = -1;
    int submitted = 0;
    int cancelled = 0;
    QVector<ControlRecord> records;
    // Endpoint address to stall flag; set by setHalted and cleared by a CLEAR_HALT.
    std::map<quint8, bool> halted;
    // Chunks queued with pushIn per IN endpoint, answered before the source is asked.
    std::map<quint8, std::deque<QByteArray>> pending;
    // Each client's URBs in submit order, done ones kept until reaped.
    std::map<UMockdevIoctlClient *, std::deque<Urb>> queues;
    ControlHandler control;
    InSource source;
    OutSink sink;

    gboolean handle(UMockdevIoctlClient *client);
    void submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    void reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    void discard(UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    void answerControl(Urb &urb, const QByteArray &buffer);
    void progress(std::deque<Urb> &queue);
    QByteArray takeIn(quint8 endpoint, int maxLength);
    bool hasAlternateSetting(unsigned setting) const
    {
        return setting < unsigned(description.alternateSettings.size());
    }
};

namespace {

// The closure data is a heap copy of the shared pointer, which keeps the state alive for as long
// as the signal is connected.
gboolean onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    return (*static_cast<std::shared_ptr<EmulatedUsbDevice::State> *>(data))->handle(client);
}

// GLib calls this when the handler is disconnected or the handler object goes away, dropping the
// closure's share of the state.
void releaseState(gpointer data, GClosure *)
{
    delete static_cast<std::shared_ptr<EmulatedUsbDevice::State> *>(data);
}

template <typename T>
bool readArg(UMockdevIoctlData *arg, T *value)
{
    // The ioctl argument is a pointer; resolving offset 0 reads the T it points to.
    Resolved data = resolve(arg, 0, sizeof(T));
    if (!data)
        return false;
    std::memcpy(value, data->data, sizeof(T));
    return true;
}

} // namespace

// Returns TRUE for every request, so umockdev passes none through to a real device; every path
// completes the client exactly once.
gboolean EmulatedUsbDevice::State::handle(UMockdevIoctlClient *client)
{
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    std::lock_guard<std::mutex> lock(mutex);
    auto fail = [client](int error) {
        umockdev_ioctl_client_complete(client, -1, error);
        return TRUE;
    };
    auto succeed = [client](long result = 0) {
        umockdev_ioctl_client_complete(client, result, 0);
        return TRUE;
    };

    // Reap and discard come before the plugged check so that after an unplug the host can still
    // collect what was in flight.
    if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
        reap(client, arg);
        return TRUE;
    }
    if (request == USBDEVFS_DISCARDURB) {
        discard(client, arg);
        return TRUE;
    }
    // Every other request fails with ENODEV once the device is unplugged.
    if (!plugged)
        return fail(ENODEV);

    if (request == USBDEVFS_GET_CAPABILITIES) {
        Resolved caps = resolve(arg, 0, sizeof(quint32));
        std::memcpy(caps->data, &Capabilities, sizeof Capabilities);
        return succeed();
    }
    if (request == USBDEVFS_GETDRIVER) {
        Resolved data = resolve(arg, 0, sizeof(usbdevfs_getdriver));
        auto *info = reinterpret_cast<usbdevfs_getdriver *>(data->data);
        QByteArray name;
        // Only interface 0 ever reports a driver: "usbfs" while the host has it claimed, else the
        // bound kernel driver; ENODATA means neither.
        if (info->interface == 0 && claimed)
            name = "usbfs";
        else if (info->interface == 0 && driverBound)
            name = description.kernelDriver.toLatin1();
        if (name.isEmpty())
            return fail(ENODATA);
        std::memset(info->driver, 0, sizeof info->driver);
        // The name is cut to one byte less than the field, so the zeroed field stays
        // NUL-terminated.
        std::memcpy(info->driver, name.constData(),
                    std::min<size_t>(size_t(name.size()), sizeof info->driver - 1));
        return succeed();
    }
    if (request == USBDEVFS_IOCTL) {
        Resolved data = resolve(arg, 0, sizeof(usbdevfs_ioctl));
        const auto *command = reinterpret_cast<const usbdevfs_ioctl *>(data->data);
        if (command->ifno != 0)
            return fail(EINVAL);
        // A disconnect detaches the bound kernel driver and counts the detach; with none bound it
        // fails like usbfs.
        if (command->ioctl_code == int(USBDEVFS_DISCONNECT)) {
            if (!driverBound)
                return fail(ENODATA);
            driverBound = false;
            ++detaches;
            return succeed();
        }
        // A reconnect rebinds the described kernel driver unless the interface is claimed; the
        // result is 1 when a driver is now bound.
        if (command->ioctl_code == int(USBDEVFS_CONNECT)) {
            if (claimed)
                return fail(EBUSY);
            if (!description.kernelDriver.isEmpty())
                driverBound = true;
            return succeed(driverBound ? 1 : 0);
        }
        return fail(ENOTTY);
    }
    // DISCONNECT_CLAIM's argument begins with the interface number, so both requests read an
    // unsigned first.
    if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_DISCONNECT_CLAIM) {
        unsigned interface = 0;
        if (!readArg(arg, &interface))
            return fail(EFAULT);
        if (interface != 0)
            return fail(ENOENT);
        // DISCONNECT_CLAIM detaches a bound driver before claiming; a plain claim with a driver
        // still bound fails with EBUSY.
        if (request == USBDEVFS_DISCONNECT_CLAIM && driverBound) {
            driverBound = false;
            ++detaches;
        }
        if (driverBound)
            return fail(EBUSY);
        claimed = true;
        return succeed();
    }
    if (request == USBDEVFS_RELEASEINTERFACE) {
        unsigned interface = 0;
        if (!readArg(arg, &interface) || interface != 0 || !claimed)
            return fail(EINVAL);
        claimed = false;
        return succeed();
    }
    if (request == USBDEVFS_SETINTERFACE) {
        usbdevfs_setinterface setting{};
        // The alternate setting must be one of the described ones: with two settings, 0 and 1 pass
        // and 2 fails with EINVAL.
        if (!readArg(arg, &setting) || setting.interface != 0
            || !hasAlternateSetting(setting.altsetting))
            return fail(EINVAL);
        if (driverBound)
            return fail(EBUSY);
        claimed = true;  // usbfs claims an interface that is used unclaimed
        altSetting = int(setting.altsetting);
        return succeed();
    }
    if (request == USBDEVFS_CLEAR_HALT) {
        unsigned endpoint = 0;
        if (!readArg(arg, &endpoint))
            return fail(EFAULT);
        // Clears the stall for later transfers; URBs already finished with -EPIPE keep that
        // status.
        halted[quint8(endpoint)] = false;
        return succeed();
    }
    // Claim, alternate setting and queues are left as they are.
    if (request == USBDEVFS_RESET)
        return succeed();
    if (request == USBDEVFS_SUBMITURB) {
        submit(client, arg);
        return TRUE;
    }
    return fail(ENOTTY);
}

// Completes the ioctl with 0 as soon as the URB is accepted; its result comes later through reap.
void EmulatedUsbDevice::State::submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
{
    Resolved urbData = resolve(arg, 0, sizeof(usbdevfs_urb));
    if (!urbData) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    const auto *urb = reinterpret_cast<const usbdevfs_urb *>(urbData->data);
    Urb entry;
    // The client address of the usbdevfs_urb, which is the value later written back by reap.
    entry.address = urbData->client_addr;
    entry.type = urb->type;
    entry.endpoint = urb->endpoint;
    entry.length = urb->buffer_length;
    // Isochronous transfers are not emulated.
    if (entry.type == USBDEVFS_URB_TYPE_ISO || entry.length < 0) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    const bool in = (entry.endpoint & 0x80) != 0;
    if (entry.type == USBDEVFS_URB_TYPE_CONTROL) {
        Resolved buffer = resolve(urbData.get(), offsetof(usbdevfs_urb, buffer),
                                  size_t(entry.length));
        // A control buffer begins with the 8-byte setup packet, so anything shorter is rejected.
        if (!buffer || entry.length < 8) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return;
        }
        answerControl(entry, QByteArray(reinterpret_cast<const char *>(buffer->data),
                                        entry.length));
    } else {
        // Only bulk and interrupt URBs are counted; control ones never reach this branch.
        ++submitted;
        // A halted endpoint ends the URB at once with a stall, in either direction.
        if (halted[entry.endpoint]) {
            entry.done = true;
            entry.status = -EPIPE;
        } else if (!in) {
            Resolved buffer = resolve(urbData.get(), offsetof(usbdevfs_urb, buffer),
                                      size_t(entry.length));
            if (sink && buffer)
                sink(entry.endpoint,
                     QByteArray(reinterpret_cast<const char *>(buffer->data), entry.length));
            entry.done = true;
            entry.actual = entry.length;
        }
    }
    // IN URBs are queued not done and get their data when progress runs at reap time.
    queues[client].push_back(entry);
    umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedUsbDevice::State::answerControl(Urb &urb, const QByteArray &buffer)
{
    ControlRecord record;
    const auto *raw = reinterpret_cast<const uchar *>(buffer.constData());
    record.setup.requestType = raw[0];
    record.setup.request = raw[1];
    // Setup fields are little-endian: bytes 00 01 at offsets 2 and 3 give wValue 0x0100.
    record.setup.value = quint16(raw[2] | raw[3] << 8);
    record.setup.index = quint16(raw[4] | raw[5] << 8);
    record.setup.length = quint16(raw[6] | raw[7] << 8);
    const bool in = (record.setup.requestType & 0x80) != 0;
    // The OUT data stage follows the setup packet, cut to wLength.
    const QByteArray out = in ? QByteArray() : buffer.mid(8, record.setup.length);
    // Without a handler every control transfer stalls.
    ControlReply reply = control ? control(record.setup, out) : ControlReply{true, {}};
    urb.done = true;
    if (reply.stall) {
        urb.status = -EPIPE;
        record.stalled = true;
        record.data = out;
    } else if (in) {
        // An IN reply longer than wLength is cut: 20 bytes for wLength 18 give actual 18.
        urb.inData = reply.data.left(record.setup.length);
        urb.actual = urb.inData.size();
        record.data = urb.inData;
    } else {
        urb.actual = out.size();
        record.data = out;
    }
    // Recorded after the reply, so the handler's data and the stall flag are what controls()
    // shows.
    records.append(record);
}

QByteArray EmulatedUsbDevice::State::takeIn(quint8 endpoint, int maxLength)
{
    // operator[] creates an empty queue for an endpoint seen for the first time.
    auto &queued = pending[endpoint];
    if (!queued.empty()) {
        QByteArray data = queued.front();
        // A chunk longer than the transfer is split: 1000 pushed bytes for a 512-byte transfer
        // give 512 now and leave 488 at the front for the next one.
        if (data.size() > maxLength) {
            queued.front() = data.mid(maxLength);
            data.truncate(maxLength);
        } else {
            queued.pop_front();
        }
        return data;
    }
    // An empty result, from an empty source or no source, leaves the transfer waiting.
    return source ? source(endpoint, maxLength).left(maxLength) : QByteArray();
}

// Completes what can be completed, keeping each endpoint's transfers in order.
void EmulatedUsbDevice::State::progress(std::deque<Urb> &queue)
{
    // Marks endpoints whose earliest pending URB found no data, so a later URB on the same
    // endpoint cannot overtake it.
    std::map<quint8, bool> waiting;
    for (Urb &urb : queue) {
        if (urb.done)
            continue;
        // After an unplug every unfinished URB ends with -ESHUTDOWN, waiting or not.
        if (!plugged) {
            urb.done = true;
            urb.status = -ESHUTDOWN;
            continue;
        }
        if (waiting[urb.endpoint])
            continue;
        if (halted[urb.endpoint]) {
            urb.done = true;
            urb.status = -EPIPE;
            continue;
        }
        QByteArray data = takeIn(urb.endpoint, urb.length);
        if (data.isEmpty()) {
            waiting[urb.endpoint] = true;
            continue;
        }
        urb.done = true;
        urb.actual = data.size();
        urb.inData = data;
    }
}

// Both reap requests answer at once; with nothing finished they fail with EAGAIN, or ENODEV once
// unplugged.
void EmulatedUsbDevice::State::reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
{
    auto &queue = queues[client];
    progress(queue);
    // The first done URB in submit order is taken, whichever endpoint it is on.
    auto found = std::find_if(queue.begin(), queue.end(), [](const Urb &u) { return u.done; });
    if (found == queue.end()) {
        // Once the device is gone and nothing is left to reap, usbfs says so.
        umockdev_ioctl_client_complete(client, -1, plugged ? EAGAIN : ENODEV);
        return;
    }
    const Urb urb = *found;
    queue.erase(found);
    // The reap argument points to a slot that receives the URB's client address.
    Resolved slot = resolve(arg, 0, sizeof(quint64));
    if (!slot) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    std::memcpy(slot->data, &urb.address, sizeof urb.address);
    // Resolves the address just written into the slot, reaching the client's usbdevfs_urb to fill
    // in status and length.
    Resolved urbData = resolve(slot.get(), 0, sizeof(usbdevfs_urb));
    auto *target = reinterpret_cast<usbdevfs_urb *>(urbData->data);
    target->status = urb.status;
    target->actual_length = urb.actual;
    if (!urb.inData.isEmpty()) {
        // A control URB's IN data goes after its 8-byte setup packet, as usbfs returns it.
        const int offset = urb.type == USBDEVFS_URB_TYPE_CONTROL ? 8 : 0;
        Resolved buffer = resolve(urbData.get(), offsetof(usbdevfs_urb, buffer),
                                  size_t(urb.length));
        std::memcpy(buffer->data + offset, urb.inData.constData(), size_t(urb.inData.size()));
    }
    umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedUsbDevice::State::discard(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
{
    quint64 address = 0;
    // DISCARDURB passes the URB's client address as the argument itself, so it is read straight
    // from the argument bytes.
    std::memcpy(&address, arg->data, std::min<size_t>(sizeof address, size_t(arg->data_len)));
    for (Urb &urb : queues[client]) {
        // Only an unfinished URB of the calling client can be discarded; an unknown or finished
        // one fails with EINVAL.
        if (urb.address != address || urb.done)
            continue;
        // The discarded URB stays queued as done with -ENOENT, so the host still reaps it.
        urb.done = true;
        urb.status = -ENOENT;
        urb.inData.clear();
        ++cancelled;
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
    }
    umockdev_ioctl_client_complete(client, -1, EINVAL);
}

EmulatedUsbDescription atmelAdapterDescription(int busNumber, int deviceNumber)
{
    EmulatedUsbDescription d;
    d.vendorId = 0x2976;
    d.productId = 0x0003;
    d.usbVersion = 0x0200;
    d.speed = QStringLiteral("480");
    d.busNumber = busNumber;
    d.deviceNumber = deviceNumber;
    // One alternate setting with a bulk OUT 0x02 and a bulk IN 0x81, both of 512 bytes; no kernel
    // driver is bound.
    d.alternateSettings = {{EmulatedEndpoint::bulk(0x02, 512), EmulatedEndpoint::bulk(0x81, 512)}};
    return d;
}

EmulatedUsbDevice::EmulatedUsbDevice(const EmulatedUsbDescription &d)
    : state(std::make_shared<State>())
{
    {
        // The ioctl handler reads these on umockdev's thread.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->description = d;
        // A described kernel driver starts out bound to interface 0.
        state->driverBound = !d.kernelDriver.isEmpty();
    }
    state->descriptorBytes = buildDescriptors(d);
    // Without the preload the device is never added and handler stays null, so the destructor
    // skips the teardown.
    if (!preloaded()) {
        state->error = QStringLiteral("not running under umockdev-wrapper");
        return;
    }
    // Zero-padded to three digits for the device node: bus 2 gives "002".
    const QString bus = QStringLiteral("%1").arg(d.busNumber, 3, 10, QLatin1Char('0'));
    const QString dev = QStringLiteral("%1").arg(d.deviceNumber, 3, 10, QLatin1Char('0'));
    // Bus 2, device 2 give ".../usb2/2-2".
    state->syspath = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb%1/%1-%2")
                         .arg(d.busNumber)
                         .arg(d.deviceNumber);
    state->devnode = QStringLiteral("/dev/bus/usb/%1/%2").arg(bus, dev);
    // A umockdev device record: P is the path without "/sys", E the uevent properties, A the sysfs
    // attributes ending in a newline as sysfs files do, H the descriptors in hex. Defaults give
    // PRODUCT=1209/f010/100 but idVendor=1209 and idProduct=f010.
    const QString record =
        QStringLiteral("P: %1\nN: bus/usb/%2/%3\nE: DEVNAME=%4\nE: DEVTYPE=usb_device\n"
                       "E: SUBSYSTEM=usb\nE: BUSNUM=%2\nE: DEVNUM=%3\n"
                       "E: PRODUCT=%5/%6/%7\n"
                       "A: busnum=%8\\n\nA: devnum=%9\\n\nA: speed=%10\\n\n"
                       "A: bConfigurationValue=1\\n\nA: bNumConfigurations=1\\n\n"
                       "A: idVendor=%11\\n\nA: idProduct=%12\\n\n"
                       "H: descriptors=%13\n")
            .arg(state->syspath.mid(4), bus, dev, state->devnode)
            .arg(d.vendorId, 0, 16)
            .arg(d.productId, 0, 16)
            .arg(d.deviceVersion, 0, 16)
            .arg(d.busNumber)
            .arg(d.deviceNumber)
            .arg(d.speed)
            .arg(d.vendorId, 4, 16, QLatin1Char('0'))
            .arg(d.productId, 4, 16, QLatin1Char('0'))
            .arg(QString::fromLatin1(state->descriptorBytes.toHex()));
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed(), record.toUtf8().constData(), &error)) {
        state->error = QString::fromUtf8(error ? error->message : "cannot add the device");
        g_clear_error(&error);
        return;
    }
    state->handler = umockdev_ioctl_base_new();
    // The closure holds its own share of the state, released through releaseState.
    g_signal_connect_data(state->handler, "handle-ioctl", G_CALLBACK(onIoctl),
                          new std::shared_ptr<State>(state), releaseState, GConnectFlags(0));
    if (!umockdev_testbed_attach_ioctl(testbed(), state->devnode.toUtf8().constData(),
                                       state->handler, &error)) {
        state->error = QString::fromUtf8(error ? error->message : "cannot attach the handler");
        g_clear_error(&error);
    }
}

// Unplugs first so unfinished transfers end and the removal uevent is sent before the node and
// sysfs entry disappear.
EmulatedUsbDevice::~EmulatedUsbDevice()
{
    if (!state->handler)
        return;
    unplug();
    umockdev_testbed_detach_ioctl(testbed(), state->devnode.toUtf8().constData(), nullptr);
    umockdev_testbed_remove_device(testbed(), state->syspath.toUtf8().constData());
    g_object_unref(state->handler);
}

bool EmulatedUsbDevice::preloaded()
{
    // Only the preload library name in LD_PRELOAD is checked.
    return qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("libumockdev-preload"));
}

bool EmulatedUsbDevice::isValid() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->error.isEmpty();
}

QString EmulatedUsbDevice::errorString() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->error;
}

QString EmulatedUsbDevice::sysfsPath() const
{
    // syspath, devnode and the descriptors are set only by the constructor, so these read them
    // without the lock.
    return state->syspath;
}

QString EmulatedUsbDevice::deviceNode() const
{
    return state->devnode;
}

QByteArray EmulatedUsbDevice::descriptors() const
{
    return state->descriptorBytes;
}

void EmulatedUsbDevice::setControlHandler(ControlHandler handler)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    // The ioctl handler calls it on umockdev's thread, hence the lock.
    state->control = std::move(handler);
}

void EmulatedUsbDevice::setInSource(InSource source)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->source = std::move(source);
}

void EmulatedUsbDevice::pushIn(quint8 endpoint, const QByteArray &data)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    // Appended after earlier chunks for the same endpoint; the data is taken at the host's next
    // reap.
    state->pending[endpoint].push_back(data);
}

void EmulatedUsbDevice::setOutSink(OutSink sink)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->sink = std::move(sink);
}

void EmulatedUsbDevice::setHalted(quint8 endpoint, bool halted)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    // Affects URBs submitted later and unfinished ones on their next progress.
    state->halted[endpoint] = halted;
}

void EmulatedUsbDevice::unplug()
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // A second call does nothing.
        if (!state->plugged)
            return;
        state->plugged = false;
        // No POLLERR can reach libusb: what is in flight ends as the kernel ends it on a
        // disconnect, and is reaped before the device answers ENODEV.
        for (auto &entry : state->queues)
            state->progress(entry.second);
    }
    // The removal uevent is sent only when the device was added to the testbed.
    if (state->handler)
        umockdev_testbed_uevent(testbed(), state->syspath.toUtf8().constData(), "remove");
}

bool EmulatedUsbDevice::isPlugged() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->plugged;
}

QVector<ControlRecord> EmulatedUsbDevice::controls() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    // A copy, so the caller can read it while the handler keeps appending.
    return state->records;
}

bool EmulatedUsbDevice::isClaimed() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->claimed;
}

bool EmulatedUsbDevice::kernelDriverBound() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->driverBound;
}

int EmulatedUsbDevice::kernelDriverDetaches() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->detaches;
}

int EmulatedUsbDevice::alternateSetting() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->altSetting;
}

int EmulatedUsbDevice::submittedTransfers() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->submitted;
}

int EmulatedUsbDevice::cancelledTransfers() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->cancelled;
}

int EmulatedUsbDevice::transfersInFlight() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    // Counts unfinished bulk and interrupt URBs of every client; control URBs are done at submit,
    // and finished but unreaped ones are not counted.
    int count = 0;
    for (const auto &entry : state->queues)
        for (const Urb &urb : entry.second)
            if (!urb.done && urb.type != USBDEVFS_URB_TYPE_CONTROL)
                ++count;
    return count;
}

} // namespace fakes
