#include "simboard.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace usb {
namespace sim {

quint8 Chip::reg(int address) const
{
    QMutexLocker lock(&mutex);
    return registers.at(static_cast<size_t>(address));
}

void Chip::setReg(int address, quint8 value)
{
    QMutexLocker lock(&mutex);
    registers.at(static_cast<size_t>(address)) = value;
}

TransferResult Chip::answer(const ControlRequest &request, unsigned char *data, int length)
{
    QMutexLocker lock(&mutex);
    if (request.requestType == ControlRequest::VendorOut && request.request == SpiWrite) {
        if (length == 1 && request.index < RegisterCount) {
            registers[request.index] = data[0];
            return {Status::Ok, 1};
        }
        if (length >= 2 && data[1] < RegisterCount) {
            registers[data[1]] = data[0];
            return {Status::Ok, length};
        }
        return {Status::Stall, 0};
    }
    if (request.requestType == ControlRequest::VendorIn && request.request == SpiRead) {
        if (length > 0) {
            std::memset(data, 0, static_cast<size_t>(length));
            data[0] = registers[request.index & 0x7F];
        }
        return {Status::Ok, length};
    }
    return {Status::Stall, 0};
}

struct Backend::Shared
{
    struct Slot
    {
        DeviceSpec spec;
        DeviceInfo info;
        bool plugged = true;
        Status openFailure = Status::Ok;
        int openHandles = 0;
        int opens = 0;
        bool claimed = false;
        bool kernelDriverBound = false;
        int altSetting = -1;
        QVector<int> altHistory;
    };
    enum class FaultKind { Fail, Truncate };
    struct Fault
    {
        int remaining;  // requests still to pass before this one
        FaultKind kind;
        Status status;
        int bytes;
    };

    mutable QMutex mutex;
    QVector<Slot> slots;
    QVector<Fault> faults;
    QVector<ControlRecord> records;

    // Takes the fault that hits the current request, if any, and counts the others down.
    bool takeFault(Fault *hit)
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
};

namespace {

class SimDevice : public usb::Device
{
public:
    SimDevice(std::shared_ptr<Backend::Shared> s, int pos, DeviceInfo i)
        : shared(std::move(s)), position(pos), deviceInfo(std::move(i))
    {
    }

    ~SimDevice() override
    {
        QMutexLocker lock(&shared->mutex);
        auto &slot = shared->slots[position];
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
        QMutexLocker lock(&shared->mutex);
        const auto &slot = shared->slots[position];
        return slot.plugged ? slot.spec.alternateSettings : -1;
    }

    Status selectAlternateSetting(int setting) override
    {
        QMutexLocker lock(&shared->mutex);
        auto &slot = shared->slots[position];
        if (!slot.plugged)
            return Status::NoDevice;
        if (!claimed) {
            if (slot.claimed)
                return Status::Busy;
            if (slot.kernelDriverBound) {
                slot.kernelDriverBound = false;
                detached = true;
            }
            slot.claimed = claimed = true;
        }
        if (setting < 0 || setting >= slot.spec.alternateSettings)
            return Status::NotFound;
        slot.altSetting = setting;
        slot.altHistory.append(setting);
        return Status::Ok;
    }

    TransferResult controlTransfer(const ControlRequest &request, unsigned char *data,
                                   int length, int timeoutMs) override
    {
        if (length < 0 || length > 0xFFFF || (length > 0 && !data) || timeoutMs < 0)
            return {Status::InvalidParam, 0};
        std::shared_ptr<Chip> chip;
        Backend::Shared::Fault fault{};
        bool faulted = false;
        bool plugged = true;
        {
            QMutexLocker lock(&shared->mutex);
            const auto &slot = shared->slots[position];
            plugged = slot.plugged;
            chip = slot.spec.chip;
            if (plugged)
                faulted = shared->takeFault(&fault);
        }
        if (!plugged)
            return record(request, data, length, {Status::NoDevice, 0});
        if (faulted && fault.kind == Backend::Shared::FaultKind::Fail)
            return record(request, data, length, {fault.status, 0});
        const QByteArray before = length > 0
            ? QByteArray(reinterpret_cast<const char *>(data), length) : QByteArray();
        TransferResult result = chip ? chip->answer(request, data, length)
                                     : TransferResult{Status::Stall, 0};
        if (faulted && result.ok() && fault.bytes < result.transferred) {
            // A short reply leaves the caller's buffer untouched past the bytes it carried.
            result.transferred = std::max(fault.bytes, 0);
            if (request.isDeviceToHost())
                std::memcpy(data + result.transferred, before.constData() + result.transferred,
                            static_cast<size_t>(length - result.transferred));
        }
        return record(request, data, length, result);
    }

private:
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
        QMutexLocker lock(&shared->mutex);
        shared->records.append(entry);
        return result;
    }

    std::shared_ptr<Backend::Shared> shared;
    int position;
    DeviceInfo deviceInfo;
    bool claimed = false;
    bool detached = false;
};

} // namespace

Backend::Backend() : shared(std::make_shared<Shared>()) {}
Backend::~Backend() = default;

int Backend::addDevice(const DeviceSpec &spec)
{
    QMutexLocker lock(&shared->mutex);
    Shared::Slot slot;
    slot.spec = spec;
    slot.kernelDriverBound = spec.kernelDriverBound;
    const int position = shared->slots.size();
    slot.info.vendorId = spec.vendorId;
    slot.info.productId = spec.productId;
    slot.info.busNumber = 2;
    slot.info.deviceAddress = static_cast<quint8>(position + 1);
    slot.info.path = QStringLiteral("sim#%1#002-%2")
                         .arg(identityText(spec.vendorId, spec.productId))
                         .arg(position + 1);
    shared->slots.append(slot);
    return position;
}

int Backend::addBoard()
{
    DeviceSpec spec;
    spec.vendorId = BoardVendor;
    spec.productId = BoardProduct;
    spec.alternateSettings = 4;
    spec.chip = std::make_shared<Chip>();
    return addDevice(spec);
}

int Backend::addOtherDevice(quint16 vendorId, quint16 productId)
{
    DeviceSpec spec;
    spec.vendorId = vendorId;
    spec.productId = productId;
    return addDevice(spec);
}

std::shared_ptr<Chip> Backend::chip(int device) const
{
    QMutexLocker lock(&shared->mutex);
    return shared->slots.at(device).spec.chip;
}

void Backend::unplug(int device)
{
    QMutexLocker lock(&shared->mutex);
    shared->slots[device].plugged = false;
}

void Backend::failRequest(int n, Status status)
{
    QMutexLocker lock(&shared->mutex);
    shared->faults.append({n - 1, Shared::FaultKind::Fail, status, 0});
}

void Backend::truncateReply(int n, int bytes)
{
    QMutexLocker lock(&shared->mutex);
    shared->faults.append({n - 1, Shared::FaultKind::Truncate, Status::Ok, bytes});
}

void Backend::failOpen(int device, Status status)
{
    QMutexLocker lock(&shared->mutex);
    shared->slots[device].openFailure = status;
}

QVector<ControlRecord> Backend::requests() const
{
    QMutexLocker lock(&shared->mutex);
    return shared->records;
}

void Backend::clearRequests()
{
    QMutexLocker lock(&shared->mutex);
    shared->records.clear();
}

bool Backend::isOpen(int device) const
{
    QMutexLocker lock(&shared->mutex);
    return shared->slots.at(device).openHandles > 0;
}

int Backend::openCount(int device) const
{
    QMutexLocker lock(&shared->mutex);
    return shared->slots.at(device).opens;
}

bool Backend::isClaimed(int device) const
{
    QMutexLocker lock(&shared->mutex);
    return shared->slots.at(device).claimed;
}

bool Backend::kernelDriverBound(int device) const
{
    QMutexLocker lock(&shared->mutex);
    return shared->slots.at(device).kernelDriverBound;
}

int Backend::currentAlternateSetting(int device) const
{
    QMutexLocker lock(&shared->mutex);
    return shared->slots.at(device).altSetting;
}

QVector<int> Backend::alternateSettingHistory(int device) const
{
    QMutexLocker lock(&shared->mutex);
    return shared->slots.at(device).altHistory;
}

QVector<DeviceInfo> Backend::listDevices()
{
    QMutexLocker lock(&shared->mutex);
    QVector<DeviceInfo> devices;
    for (const auto &slot : qAsConst(shared->slots))
        if (slot.plugged)
            devices.append(slot.info);
    return devices;
}

std::unique_ptr<usb::Device> Backend::open(int index, Status *status)
{
    QMutexLocker lock(&shared->mutex);
    int seen = 0;
    for (int position = 0; position < shared->slots.size(); ++position) {
        auto &slot = shared->slots[position];
        if (!slot.plugged)
            continue;
        if (seen++ != index)
            continue;
        if (slot.openFailure != Status::Ok) {
            if (status)
                *status = slot.openFailure;
            return nullptr;
        }
        ++slot.openHandles;
        ++slot.opens;
        if (status)
            *status = Status::Ok;
        return std::make_unique<SimDevice>(shared, position, slot.info);
    }
    if (status)
        *status = Status::NotFound;
    return nullptr;
}

} // namespace sim
} // namespace usb
