/*
 * Simulates a USB bus for tests. A Chip is a 128-register file that answers SPI vendor requests.
 * Backend adds slots to a device table in a Shared object guarded by one mutex, and open() returns
 * SimDevice handles bound to a slot's position. Each handle call locks that mutex to read plug
 * state, claim the interface, take queued faults and record what the bus saw. A control request
 * passes through fault injection, then the stream requests, then the slot's Chip. Backend's test
 * hooks set faults, stream parameters and failures that later transfers pick up.
 */
#include "simboard.h"
#include "simshared.h"

#include <algorithm>
#include <cstring>

namespace usb {
namespace sim {

quint8 Chip::reg(int address) const
{
    Lock lock(mutex);
    // std::array::at throws std::out_of_range for an address outside 0 to 127 instead of reading
    // past the file.
    return registers.at(static_cast<size_t>(address));
}

void Chip::setReg(int address, quint8 value)
{
    Lock lock(mutex);
    registers.at(static_cast<size_t>(address)) = value;
}

void Chip::setPagedEntries(const QVector<quint16> &entries)
{
    Lock lock(mutex);
    pagedEntries = entries;
}

// Callers already hold the chip's mutex, so this does not lock again.
void Chip::write(int address, quint8 value)
{
    registers.at(static_cast<size_t>(address)) = value;
    if (address != PageRegister || pagedEntries.isEmpty())
        return;
    // QVector::value yields 0 for an index past the list, so a page beyond the map clears both
    // data registers. Example: page value 0x23 selects entry 2; if that entry is 0x1234, DataHigh
    // becomes 0x12 and DataLow 0x34.
    const quint16 word = pagedEntries.value(value >> 4);
    registers[DataHighRegister] = static_cast<quint8>(word >> 8);
    registers[DataLowRegister] = static_cast<quint8>(word & 0xFF);
}

TransferResult Chip::answer(const ControlRequest &request, unsigned char *data, int length)
{
    Lock lock(mutex);
    if (request.requestType == ControlRequest::VendorOut && request.request == SpiWrite) {
        // One data byte: the register comes from wIndex and must be below 128, or the request
        // falls through to the checks below.
        if (length == 1 && request.index < RegisterCount) {
            write(request.index, data[0]);
            return {Status::Ok, 1};
        }
        // The reported count is the full length even though only bytes 0 and 1 are used. data[1]
        // is unsigned, so only the upper bound needs checking.
        if (length >= 2 && data[1] < RegisterCount) {
            write(data[1], data[0]);
            return {Status::Ok, length};
        }
        // Reached for a zero-length write, or a register number of 128 or more.
        return {Status::Stall, 0};
    }
    if (request.requestType == ControlRequest::VendorIn && request.request == SpiRead) {
        if (length > 0) {
            std::memset(data, 0, static_cast<size_t>(length));
            // Masking with 0x7F keeps any wIndex in range, so wIndex 0x85 reads register 5. A
            // zero-length read still succeeds, moving nothing.
            data[0] = registers[request.index & 0x7F];
        }
        return {Status::Ok, length};
    }
    return {Status::Stall, 0};
}

// Runs once per control request. Every queued fault counts down, and those already at zero fire
// and leave the queue. Walking backwards keeps removeAt from skipping entries. If several fire
// together, the one reported is the last appended. The others are dropped. Example: failRequest(2)
// queues remaining 1; the next request lowers it to 0, and the one after fires it.
bool Backend::Shared::takeFault(Fault *hit)
{
    bool found = false;
    for (int i = faults.size() - 1; i >= 0; --i) {
        if (faults[i].remaining == 0) {
            if (!found)
                *hit = faults[i];
            found = true;
            faults.removeAt(i);
        } else {
            --faults[i].remaining;
        }
    }
    return found;
}

// Returns false for any other request, so the caller passes it on to the chip. Returns true once
// `result` is set.
bool Backend::Shared::answerStreamRequest(Slot &slot, const ControlRequest &request,
                                          unsigned char *data, int length,
                                          TransferResult *result)
{
    if (request.request != StreamStart && request.request != StreamStop
        && request.request != StreamReset)
        return false;
    Stream &stream = slot.stream;
    // A device without a stream endpoint stalls these requests, and so does a host-to-device
    // direction.
    if (slot.spec.streamEndpoint == 0 || request.requestType != ControlRequest::VendorIn) {
        *result = {Status::Stall, 0};
        return true;
    }
    if (request.request == StreamStart) {
        ++stream.stats.startRequests;
        // A start while already streaming is only counted. The rate period restarts only when
        // streaming actually begins.
        if (!stream.stats.streaming) {
            stream.stats.streaming = true;
            stream.ratePeriodStartNs = clock.nsecsElapsed();
            stream.ratePeriodStartBytes = stream.stats.bytes;
        }
    } else if (request.request == StreamStop) {
        ++stream.stats.stopRequests;
        stream.stats.streaming = false;
    } else {
        ++stream.stats.resetRequests;
        stream.stats.streaming = false;
        // Zeroing the byte count restarts the counter pattern from offset 0. Clearing `halted`
        // lets the endpoint deliver again after a stall.
        stream.stats.bytes = 0;
        stream.halted = false;
    }
    if (length > 0)
        std::memset(data, 0, static_cast<size_t>(length));
    *result = {Status::Ok, length};
    // Wakes threads waiting on `changed`, so the new stream state reaches them at once.
    changed.notify_all();
    return true;
}

namespace {

// A handle on one slot, found by its position in the shared table. Holding the Shared through a
// shared_ptr keeps the table alive for as long as any handle exists.
class SimDevice : public usb::Device
{
public:
    SimDevice(std::shared_ptr<Backend::Shared> s, int pos, DeviceInfo i)
        : shared(std::move(s)), position(pos), deviceInfo(std::move(i))
    {
    }

    // Undoes what open() and claiming did. If this handle held the claim, the claim is released,
    // and a kernel driver detached by that claim is bound again.
    ~SimDevice() override
    {
        Lock lock(shared->mutex);
        auto &slot = shared->devices[position];
        --slot.openHandles;
        if (claimed) {
            slot.claimed = false;
            if (detached)
                slot.kernelDriverBound = true;
        }
    }

    const DeviceInfo &info() const override { return deviceInfo; }

    int alternateSettingCount() override
    {
        Lock lock(shared->mutex);
        const auto &slot = shared->devices[position];
        // -1 tells the caller the device is gone.
        return slot.plugged ? slot.spec.alternateSettings : -1;
    }

    Status selectAlternateSetting(int setting) override
    {
        Lock lock(shared->mutex);
        auto &slot = shared->devices[position];
        if (!slot.plugged)
            return Status::NoDevice;
        // The interface is claimed before the setting is range-checked. A busy interface therefore
        // returns the claim's status even for a bad setting.
        const Status claim = Backend::Shared::claim(slot, &claimed, &detached);
        if (claim != Status::Ok)
            return claim;
        if (setting < 0 || setting >= slot.spec.alternateSettings)
            return Status::NotFound;
        slot.altSetting = setting;
        slot.altHistory.append(setting);
        // Kept per handle; openInRing and bulkTransfer use it to pick the endpoint list.
        currentSetting = setting;
        return Status::Ok;
    }

    int currentAlternateSetting() const override { return currentSetting; }

    QVector<EndpointInfo> endpoints(int setting) override
    {
        Lock lock(shared->mutex);
        const auto &slot = shared->devices[position];
        if (!slot.plugged || setting < 0 || setting >= slot.spec.alternateSettings)
            return {};
        // A setting beyond the spec's endpoint lists yields an empty list.
        return slot.spec.endpoints.value(setting);
    }

    std::unique_ptr<InTransferRing> openInRing(quint8 endpoint, int transferLength, int depth,
                                               Status *status) override
    {
        Status check = Status::Ok;
        {
            Lock lock(shared->mutex);
            auto &slot = shared->devices[position];
            if (!slot.plugged)
                check = Status::NoDevice;
            else if (!claimed && slot.claimed)
                check = Status::Busy;
            else
                check = checkInRingRequest(
                    slot.spec.endpoints.value(currentSetting), endpoint, transferLength, depth);
            // Claiming happens only after every check passes, so a failed open leaves the claim as
            // it was.
            if (check == Status::Ok)
                check = Backend::Shared::claim(slot, &claimed, &detached);
        }
        if (status)
            *status = check;
        if (check != Status::Ok)
            return nullptr;
        // Built after the lock is released; openSimRing receives the shared state and locks it
        // itself when needed.
        return openSimRing(shared, position, endpoint, transferLength, depth);
    }

    TransferResult controlTransfer(const ControlRequest &request, unsigned char *data,
                                   int length, int timeoutMs) override
    {
        // 0xFFFF is the largest wLength a setup packet can carry. These argument errors return
        // without being recorded.
        if (length < 0 || length > 0xFFFF || (length > 0 && !data) || timeoutMs < 0)
            return {Status::InvalidParam, 0};
        std::shared_ptr<Chip> chip;
        Backend::Shared::Fault fault{};
        bool faulted = false;
        bool plugged = true;
        TransferResult streamResult;
        bool streamRequest = false;
        {
            Lock lock(shared->mutex);
            auto &slot = shared->devices[position];
            plugged = slot.plugged;
            chip = slot.spec.chip;
            // Faults are taken only while plugged, so requests to an unplugged device do not
            // advance the countdowns.
            if (plugged)
                faulted = shared->takeFault(&fault);
            // A Fail fault skips stream handling, so the stream's counters and state stay
            // untouched.
            if (plugged && !(faulted && fault.kind == Backend::Shared::FaultKind::Fail))
                streamRequest =
                    shared->answerStreamRequest(slot, request, data, length, &streamResult);
        }
        if (!plugged)
            return record(request, data, length, {Status::NoDevice, 0});
        if (faulted && fault.kind == Backend::Shared::FaultKind::Fail)
            return record(request, data, length, {fault.status, 0});
        if (streamRequest)
            return record(request, data, length, streamResult);
        // Snapshot of the caller's buffer, used to restore the bytes a truncated reply must not
        // have changed.
        const QByteArray before = length > 0
            ? QByteArray(reinterpret_cast<const char *>(data), length) : QByteArray();
        // Runs outside the shared mutex; the chip locks its own.
        TransferResult result = chip ? chip->answer(request, data, length)
                                     : TransferResult{Status::Stall, 0};
        // Example: truncateReply(1, 1) on a 4-byte read. The chip reports 4, transferred becomes
        // 1, and bytes 1 to 3 are copied back from the snapshot. A negative byte count becomes 0.
        if (faulted && result.ok() && fault.bytes < result.transferred) {
            // A short reply leaves the caller's buffer untouched past the bytes it carried.
            result.transferred = std::max(fault.bytes, 0);
            if (request.isDeviceToHost())
                std::memcpy(data + result.transferred, before.constData() + result.transferred,
                            static_cast<size_t>(length - result.transferred));
        }
        return record(request, data, length, result);
    }

    Status claimInterface() override
    {
        Lock lock(shared->mutex);
        auto &slot = shared->devices[position];
        if (!slot.plugged)
            return Status::NoDevice;
        return Backend::Shared::claim(slot, &claimed, &detached);
    }

    TransferResult bulkTransfer(quint8 endpoint, unsigned char *data, int length,
                                int timeoutMs) override
    {
        Lock lock(shared->mutex);
        auto &slot = shared->devices[position];
        // As usbfs does, a transfer on an interface nobody claimed claims it.
        const Status claim =
            slot.plugged ? Backend::Shared::claim(slot, &claimed, &detached) : Status::Ok;
        if (claim != Status::Ok)
            return {claim, 0};
        return shared->recordedBulkTransfer(lock, position, currentSetting, endpoint, data,
                                            length, timeoutMs);
    }

private:
    // Device-to-host data is kept only on success, and only the bytes transferred. Host-to-device
    // data is kept at full length whatever the result.
    TransferResult record(const ControlRequest &request, const unsigned char *data, int length,
                          TransferResult result)
    {
        ControlRecord entry;
        entry.device = position;
        entry.request = request;
        entry.length = length;
        entry.result = result;
        if (request.isDeviceToHost()) {
            if (result.ok())
                entry.data = QByteArray(reinterpret_cast<const char *>(data), result.transferred);
        } else if (length > 0) {
            entry.data = QByteArray(reinterpret_cast<const char *>(data), length);
        }
        Lock lock(shared->mutex);
        shared->records.append(entry);
        return result;
    }

    std::shared_ptr<Backend::Shared> shared;
    int position;
    DeviceInfo deviceInfo;
    // Whether this handle holds the slot's claim; set through Shared::claim and released in the
    // destructor.
    bool claimed = false;
    // Set through Shared::claim when claiming detached a kernel driver, so the destructor can
    // rebind it.
    bool detached = false;
    int currentSetting = 0;
};

} // namespace

Backend::Backend() : shared(std::make_shared<Shared>()) {}
Backend::~Backend() = default;

int Backend::addDevice(const DeviceSpec &spec)
{
    Lock lock(shared->mutex);
    Shared::Slot slot;
    slot.spec = spec;
    slot.kernelDriverBound = spec.kernelDriverBound;
    // The size before the append becomes the new device's stable index, used by every per-device
    // call.
    const int position = shared->devices.size();
    slot.info.vendorId = spec.vendorId;
    slot.info.productId = spec.productId;
    // A zero bus number means bus 2.
    slot.info.busNumber = spec.busNumber ? spec.busNumber : 2;
    // A zero address means position plus one, so the third device added gets address 3.
    slot.info.deviceAddress =
        spec.deviceAddress ? spec.deviceAddress : static_cast<quint8>(position + 1);
    // The bus number is zero-padded to three digits. Bus 2 at position 0 gives a path ending in
    // "#002-1".
    slot.info.path = QStringLiteral("sim#%1#%2-%3")
                         .arg(identityText(spec.vendorId, spec.productId))
                         .arg(slot.info.busNumber, 3, 10, QLatin1Char('0'))
                         .arg(position + 1);
    slot.info.usbVersion = spec.usbVersion;
    slot.info.speed = spec.speed;
    shared->devices.append(slot);
    return position;
}

DeviceSpec Backend::boardSpec()
{
    DeviceSpec spec;
    spec.vendorId = BoardVendor;
    spec.productId = BoardProduct;
    spec.alternateSettings = 4;
    spec.chip = std::make_shared<Chip>();
    spec.usbVersion = 0x0300;
    spec.speed = Speed::Super;
    EndpointInfo in;
    in.address = 0x81;
    in.attributes = 0x02;
    in.maxPacketSize = 1024;
    // bMaxBurst counts from zero in USB 3, so 15 means bursts of 16 packets.
    in.maxBurst = 15;
    EndpointInfo out = in;
    out.address = 0x01;
    // Every alternate setting gets the same IN/OUT pair.
    spec.endpoints = QVector<QVector<EndpointInfo>>(spec.alternateSettings, {in, out});
    spec.streamEndpoint = 0x81;
    return spec;
}

int Backend::addBoard()
{
    return addDevice(boardSpec());
}

int Backend::addOtherDevice(quint16 vendorId, quint16 productId)
{
    DeviceSpec spec;
    spec.vendorId = vendorId;
    spec.productId = productId;
    return addDevice(spec);
}

DeviceSpec Backend::atmelAdapterSpec(quint8 busNumber, quint8 deviceAddress)
{
    DeviceSpec spec;
    spec.vendorId = AtmelVendor;
    spec.productId = AtmelProduct;
    EndpointInfo out;
    out.address = 0x02;
    out.attributes = 0x02;
    out.maxPacketSize = 512;
    EndpointInfo in = out;
    in.address = 0x81;
    // A single alternate setting whose list holds OUT first, then IN.
    spec.endpoints = {{out, in}};
    spec.firmware = std::make_shared<PacketFirmware>();
    // Replies to OUT packets appear on the IN endpoint.
    spec.replyEndpoint = in.address;
    spec.busNumber = busNumber;
    spec.deviceAddress = deviceAddress;
    return spec;
}

int Backend::addAtmelAdapter(quint8 busNumber, quint8 deviceAddress)
{
    return addDevice(atmelAdapterSpec(busNumber, deviceAddress));
}

std::shared_ptr<PacketFirmware> Backend::firmware(int device) const
{
    Lock lock(shared->mutex);
    return shared->devices.at(device).spec.firmware;
}

std::shared_ptr<Chip> Backend::chip(int device) const
{
    Lock lock(shared->mutex);
    return shared->devices.at(device).spec.chip;
}

void Backend::unplug(int device)
{
    Lock lock(shared->mutex);
    shared->devices[device].plugged = false;
    shared->changed.notify_all();
}

void Backend::failRequest(int n, Status status)
{
    Lock lock(shared->mutex);
    // Stored as n-1 because takeFault fires at zero: n = 1 hits the very next request.
    shared->faults.append({n - 1, Shared::FaultKind::Fail, status, 0});
}

void Backend::truncateReply(int n, int bytes)
{
    Lock lock(shared->mutex);
    // The status stays Ok, so the request succeeds while controlTransfer caps its byte count at
    // `bytes`.
    shared->faults.append({n - 1, Shared::FaultKind::Truncate, Status::Ok, bytes});
}

void Backend::failOpen(int device, Status status)
{
    Lock lock(shared->mutex);
    shared->devices[device].openFailure = status;
}

void Backend::failTransfer(int device, int n, Status status)
{
    Lock lock(shared->mutex);
    auto &slot = shared->devices[device];
    // n of 1 or less both mean the next transfer. Each device holds one pending failure, and a
    // later call replaces it.
    slot.transferFailAfter = std::max(n - 1, 0);
    slot.transferFailStatus = status;
}

void Backend::failInit(Status status)
{
    Lock lock(shared->mutex);
    shared->initFailure = status;
}

void Backend::failListing(Status status)
{
    Lock lock(shared->mutex);
    shared->listFailure = status;
}

QVector<ControlRecord> Backend::requests() const
{
    Lock lock(shared->mutex);
    return shared->records;
}

void Backend::clearRequests()
{
    Lock lock(shared->mutex);
    shared->records.clear();
}

void Backend::setStreamRate(int device, qint64 bytesPerSecond)
{
    Lock lock(shared->mutex);
    auto &stream = shared->devices[device].stream;
    // A negative rate is treated as 0, which means unthrottled. The rate period restarts now, from
    // the current byte count, so bytes already delivered are not counted against the new rate.
    stream.rate = std::max<qint64>(bytesPerSecond, 0);
    stream.ratePeriodStartNs = shared->clock.nsecsElapsed();
    stream.ratePeriodStartBytes = stream.stats.bytes;
    shared->changed.notify_all();
}

void Backend::setStreamGate(int device, std::function<bool()> open, int holdMs)
{
    Lock lock(shared->mutex);
    auto &stream = shared->devices[device].stream;
    stream.gate = std::move(open);
    // Milliseconds are converted to nanoseconds. A gateHeldSinceNs of -1 means no hold has started
    // yet.
    stream.gateHoldNs = qint64(std::max(holdMs, 0)) * 1000000;
    stream.gateHeldSinceNs = -1;
    shared->changed.notify_all();
}

void Backend::setStreamPattern(int device, bool pattern)
{
    Lock lock(shared->mutex);
    shared->devices[device].stream.pattern = pattern;
}

void Backend::setStreamTone(int device, int channel, int cycles)
{
    // The period, kTonePeriod bytes, is built before locking so other bus users are not blocked
    // meanwhile. An out-of-range channel stores an empty period.
    const QByteArray period = channel >= 0 && channel < 4 ? toneStream(channel, cycles)
                                                          : QByteArray();
    Lock lock(shared->mutex);
    shared->devices[device].stream.tone = period;
}

void Backend::failStreamAfter(int device, int transfers, Status status)
{
    Lock lock(shared->mutex);
    auto &stream = shared->devices[device].stream;
    // A negative count is treated as 0, so the very next transfer fails. The notify wakes
    // transfers already waiting so they see the new limit.
    stream.failAfter = std::max(transfers, 0);
    stream.failStatus = status;
    shared->changed.notify_all();
}

void Backend::refuseSubmit(int device, int n, Status status)
{
    Lock lock(shared->mutex);
    auto &stream = shared->devices[device].stream;
    // As with failTransfer, n of 1 or less both mean the next submission.
    stream.refuseAfter = std::max(n - 1, 0);
    stream.refuseStatus = status;
}

StreamStats Backend::streamStats(int device) const
{
    Lock lock(shared->mutex);
    return shared->devices.at(device).stream.stats;
}

bool Backend::isOpen(int device) const
{
    Lock lock(shared->mutex);
    return shared->devices.at(device).openHandles > 0;
}

int Backend::openCount(int device) const
{
    Lock lock(shared->mutex);
    return shared->devices.at(device).opens;
}

int Backend::waitingTransferCount() const
{
    Lock lock(shared->mutex);
    return shared->waitingTransfers;
}

int Backend::openHandleCount() const
{
    Lock lock(shared->mutex);
    int count = 0;
    // Sums over every slot, unplugged ones included.
    for (const auto &slot : qAsConst(shared->devices))
        count += slot.openHandles;
    return count;
}

bool Backend::isClaimed(int device) const
{
    Lock lock(shared->mutex);
    return shared->devices.at(device).claimed;
}

bool Backend::kernelDriverBound(int device) const
{
    Lock lock(shared->mutex);
    return shared->devices.at(device).kernelDriverBound;
}

int Backend::currentAlternateSetting(int device) const
{
    Lock lock(shared->mutex);
    return shared->devices.at(device).altSetting;
}

QVector<int> Backend::alternateSettingHistory(int device) const
{
    Lock lock(shared->mutex);
    return shared->devices.at(device).altHistory;
}

Status Backend::initStatus() const
{
    Lock lock(shared->mutex);
    return shared->initFailure;
}

QVector<DeviceInfo> Backend::listDevices(Status *status)
{
    Lock lock(shared->mutex);
    QVector<DeviceInfo> devices;
    // A start failure takes precedence over a listing failure. Either way an empty list is
    // returned.
    const Status failure =
        shared->initFailure != Status::Ok ? shared->initFailure : shared->listFailure;
    if (status)
        *status = failure;
    if (failure != Status::Ok)
        return devices;
    // Only plugged devices are listed, in table order, which is the order open() counts indices
    // in.
    for (const auto &slot : qAsConst(shared->devices))
        if (slot.plugged)
            devices.append(slot.info);
    return devices;
}

std::unique_ptr<usb::Device> Backend::open(int index, Status *status)
{
    Lock lock(shared->mutex);
    const Status failure =
        shared->initFailure != Status::Ok ? shared->initFailure : shared->listFailure;
    if (failure != Status::Ok) {
        if (status)
            *status = failure;
        return nullptr;
    }
    int seen = 0;
    for (int position = 0; position < shared->devices.size(); ++position) {
        auto &slot = shared->devices[position];
        if (!slot.plugged)
            continue;
        // `index` counts plugged devices only, matching listDevices. Example: position 0
        // unplugged, positions 1 and 2 plugged; index 1 opens position 2.
        if (seen++ != index)
            continue;
        // The per-device open failure applies only once the index has matched this slot.
        if (slot.openFailure != Status::Ok) {
            if (status)
                *status = slot.openFailure;
            return nullptr;
        }
        // openHandles counts live handles and is decremented by the handle's destructor. opens
        // counts every open ever made.
        ++slot.openHandles;
        ++slot.opens;
        if (status)
            *status = Status::Ok;
        return std::make_unique<SimDevice>(shared, position, slot.info);
    }
    // Reached when the index is at or beyond the number of plugged devices.
    if (status)
        *status = Status::NotFound;
    return nullptr;
}

} // namespace sim
} // namespace usb
