#pragma once

#include "usbtypes.h"

#include <QVector>

#include <memory>

namespace usb {

// A ring of transfers on one bulk IN endpoint, for a device that streams: every slot owns a
// buffer of transferLength() bytes, and each submitted slot is one transfer in flight. The
// caller keeps the ring busy by collecting the slots in the order it submitted them (wait)
// and submitting each one again.
//
// A slot counts as submitted from submit() until a wait() or drain() has collected its
// transfer. Its buffer belongs to the device meanwhile and must not be touched.
//
// Destroying the ring cancels what is still in flight and waits until the device has given
// every buffer back before freeing them. A ring keeps alive what it needs of its device, so
// it may outlive the Device object it came from; it is used from the thread that uses the
// device.
class InTransferRing
{
public:
    virtual ~InTransferRing();

    static constexpr int MaxDepth = 64;
    static constexpr int MaxTransferLength = 64 * 1024 * 1024;

    virtual quint8 endpoint() const = 0;
    virtual int depth() const = 0;
    virtual int transferLength() const = 0;
    virtual unsigned char *buffer(int slot) = 0;

    // Hands the slot's buffer to the device for one transfer of transferLength() bytes. Busy
    // when the slot is still submitted; NoDevice once the device is gone.
    virtual Status submit(int slot) = 0;
    virtual bool isSubmitted(int slot) const = 0;
    // Number of slots submitted and not yet collected.
    virtual int submittedCount() const = 0;

    // Handles the device's events until the slot's transfer has finished, for at most
    // timeoutMs. Timeout: the transfer is still in flight and the slot stays submitted.
    // Otherwise the slot is collected: Ok with the bytes received in its buffer, or why the
    // transfer failed (Cancelled, Stall, NoDevice, Overflow, Io). InvalidParam for a slot
    // that was not submitted.
    virtual TransferResult wait(int slot, int timeoutMs) = 0;

    // Asks the device to cancel every transfer in flight; they finish promptly as Cancelled
    // (one that had already finished keeps its result) and still have to be collected.
    virtual void cancelAll() = 0;

    // Waits, for at most timeoutMs, until no transfer is in flight, and collects every
    // submitted slot, discarding the results. False when some are still in flight; call
    // cancelAll() first so that they end promptly.
    virtual bool drain(int timeoutMs) = 0;

protected:
    InTransferRing() = default;
    InTransferRing(const InTransferRing &) = delete;
    InTransferRing &operator=(const InTransferRing &) = delete;
};

// One open device. Closing is destroying: the destructor releases a claimed interface, gives
// a detached kernel driver its interface back and closes the handle. An object whose device
// was unplugged stays valid; its operations then report Status::NoDevice.
//
// Not thread-safe: one thread uses a device at a time (the worker thread, or the capture
// program's device thread).
class Device
{
public:
    virtual ~Device();

    // The enumeration record of the device as it was when opened.
    virtual const DeviceInfo &info() const = 0;

    // Number of alternate settings of interface 0 in the active configuration; -1 when it
    // cannot be read.
    virtual int alternateSettingCount() = 0;

    // Selects an alternate setting of interface 0. The first call claims the interface,
    // detaching a kernel driver that is bound to it.
    virtual Status selectAlternateSetting(int setting) = 0;

    // The setting chosen by the last successful selection; 0, the default setting, before
    // any.
    virtual int currentAlternateSetting() const = 0;

    // The endpoints of an alternate setting of interface 0, in descriptor order; empty when
    // the setting does not exist or the descriptors cannot be read.
    virtual QVector<EndpointInfo> endpoints(int setting) = 0;

    // A ring of `depth` transfers of `transferLength` bytes on a bulk IN endpoint of the
    // selected alternate setting (claiming interface 0 if no selection did yet). Returns
    // nullptr and, when `status` is given, says why: NotFound for an endpoint the setting
    // lacks, NotSupported for one that is not bulk IN, InvalidParam for a length or depth out
    // of range (1 to 64 transfers of at most 64 MiB), NoDevice once the device is gone.
    virtual std::unique_ptr<InTransferRing> openInRing(quint8 endpoint, int transferLength,
                                                      int depth, Status *status = nullptr) = 0;

    // One control transfer on endpoint 0. The direction comes from request.requestType; data
    // holds `length` bytes to send, or room for `length` bytes to receive (length 0 gives a
    // transfer without data stage). On success `transferred` tells how many bytes moved.
    virtual TransferResult controlTransfer(const ControlRequest &request, unsigned char *data,
                                           int length, int timeoutMs) = 0;

    // Claims interface 0 for this handle, detaching a kernel driver bound to it first; Ok at
    // once when it is already claimed. Busy while another handle holds it.
    virtual Status claimInterface() = 0;

    // One bulk transfer on an endpoint of the selected alternate setting, waiting at most
    // timeoutMs (at least 1): bit 7 of `endpoint` set reads up to `length` bytes into data,
    // clear sends `length` bytes from it. `transferred` tells how many bytes moved, also when
    // the transfer timed out part-way. NotFound for an endpoint the setting lacks or one of
    // the other direction, NotSupported for one that is not bulk, Overflow when the device
    // sent more than `length`.
    virtual TransferResult bulkTransfer(quint8 endpoint, unsigned char *data, int length,
                                        int timeoutMs) = 0;

protected:
    Device() = default;
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
};

// The checks openInRing() makes before it allocates anything: Ok, or the status it reports.
// `endpoints` are those of the selected alternate setting.
Status checkInRingRequest(const QVector<EndpointInfo> &endpoints, quint8 endpoint,
                          int transferLength, int depth);

// The checks bulkTransfer() makes before anything moves: Ok, or the status it reports.
// `endpoints` are those of the selected alternate setting.
Status checkBulkRequest(const QVector<EndpointInfo> &endpoints, quint8 endpoint,
                        const unsigned char *data, int length, int timeoutMs);

// Access to the attached devices. The program uses the libusb-1.0 backend; tests install a
// simulated board in its place with setBackend().
class Backend
{
public:
    virtual ~Backend();

    // Ok, or why the backend could not start; one that did not start lists nothing.
    virtual Status initStatus() const { return Status::Ok; }

    // The attached devices in a stable order; an index into this list opens the device. When
    // `status` is given it tells whether the list could be read at all, so that a failure is
    // not taken for an empty bus.
    virtual QVector<DeviceInfo> listDevices(Status *status = nullptr) = 0;

    // Opens the device at `index` of the current listing. Returns nullptr on failure and,
    // when `status` is given, says why (NotFound for an index out of range).
    virtual std::unique_ptr<Device> open(int index, Status *status = nullptr) = 0;

protected:
    Backend() = default;
    Backend(const Backend &) = delete;
    Backend &operator=(const Backend &) = delete;
};

// The process-wide backend: the libusb one unless a test installed another. Callers keep the
// returned pointer while they use devices opened from it.
std::shared_ptr<Backend> backend();

// Installs `replacement` as the process-wide backend (nullptr restores the libusb one) and
// returns the one that was installed before.
std::shared_ptr<Backend> setBackend(std::shared_ptr<Backend> replacement);

} // namespace usb
