// The simulated adapters' side of the bus: the claim of interface 0, bulk transfers, and the
// firmware that answers command packets.
#include "simshared.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cstring>

namespace usb {
namespace sim {

PacketFirmware::PacketFirmware(std::shared_ptr<Chip> chip) : target(std::move(chip)) {}

// Every packet is recorded first. Then either the responder answers it, with the firmware's lock
// held, or the built-in firmware does. The built-in firmware reads byte 1 as the count of bytes
// that follow and byte 0 as the status slot. From byte 2 on come address and value pairs: an
// address with bit 7 set reads that register into the value byte of the echoed reply, and any
// other address writes the register. For example, {0x00, 0x02, 0x85, 0x00} returns the status and
// reg(5) in byte 3.
QByteArray PacketFirmware::answer(const QByteArray &packet)
{
    Lock lock(mutex);
    received.append(packet);
    if (responder)
        return responder(packet);
    QByteArray reply = packet;
    // A packet is malformed when it is shorter than 2 bytes or its length byte disagrees with its
    // size. For example, {0x10, 0x03, 0x01} has a size of 3, not 5, so it is echoed with byte 0
    // set to 0x01.
    if (packet.size() < 2 || packet.size() != 2 + quint8(packet.at(1))) {
        if (!reply.isEmpty())
            reply[0] = char(0x01);
        return silent ? QByteArray() : reply;
    }
    reply[0] = char(status);
    QByteArray writes;
    // An odd last byte has no value byte and is ignored.
    for (int at = 2; at + 1 < packet.size(); at += 2) {
        const quint8 address = quint8(packet.at(at));
        const int reg = address & 0x7F;
        if (address & 0x80) {
            reply[at + 1] = char(target->reg(reg));
        } else {
            // Through the chip's SPI write, so that a page selection takes effect.
            unsigned char value = quint8(packet.at(at + 1));
            target->answer(ControlRequest::vendorOut(Chip::SpiWrite, 0, quint16(reg)), &value, 1);
        }
    }
    // While silent, nothing is returned, and bulkTransfer then queues no reply.
    return silent ? QByteArray() : reply;
}

void PacketFirmware::setSilent(bool on)
{
    Lock lock(mutex);
    silent = on;
}

void PacketFirmware::setResponder(std::function<QByteArray(const QByteArray &)> function)
{
    Lock lock(mutex);
    responder = std::move(function);
}

void PacketFirmware::setStatus(quint8 value)
{
    Lock lock(mutex);
    status = value;
}

QList<QByteArray> PacketFirmware::packets() const
{
    Lock lock(mutex);
    return received;
}

void PacketFirmware::clearPackets()
{
    Lock lock(mutex);
    received.clear();
}

// `*claimed` belongs to one handle and `slot.claimed` to the device. The same handle may claim
// again and gets Ok, while another handle on the same device gets Busy. A bound kernel driver is
// unbound once, and `*detached` tells this handle that it unbound it.
Status Backend::Shared::claim(Slot &slot, bool *claimed, bool *detached)
{
    if (*claimed)
        return Status::Ok;
    if (slot.claimed)
        return Status::Busy;
    if (slot.kernelDriverBound) {
        slot.kernelDriverBound = false;
        *detached = true;
    }
    slot.claimed = *claimed = true;
    return Status::Ok;
}

// Called with the shared lock held; the lock is released only while an IN transfer waits on
// `changed`.
TransferResult Backend::Shared::bulkTransfer(Lock &lock, int position, int setting,
                                             quint8 endpoint, unsigned char *data, int length,
                                             int timeoutMs)
{
    Slot *slot = &devices[position];
    if (!slot->plugged)
        return {Status::NoDevice, 0};
    const Status check = checkBulkRequest(slot->spec.endpoints.value(setting), endpoint, data,
                                          length, timeoutMs);
    if (check != Status::Ok)
        return {check, 0};
    // transferFailAfter counts down the transfers that may pass. At 0 this transfer fails once
    // with transferFailStatus and the count is disarmed to -1. For example, 2 lets two transfers
    // through and fails the third; a negative count never fails.
    if (slot->transferFailAfter == 0) {
        slot->transferFailAfter = -1;
        return {slot->transferFailStatus, 0};
    }
    if (slot->transferFailAfter > 0)
        --slot->transferFailAfter;

    // An OUT transfer completes at once with its full length. A reply from the firmware is queued
    // for a later IN transfer, and waiting transfers are woken.
    if (!(endpoint & 0x80)) {
        const std::shared_ptr<PacketFirmware> firmware = slot->spec.firmware;
        if (firmware) {
            const QByteArray reply =
                firmware->answer(QByteArray(reinterpret_cast<const char *>(data), length));
            if (!reply.isEmpty()) {
                slot->replies.push_back(reply);
                changed.notify_all();
            }
        }
        return {Status::Ok, length};
    }

    // With a time-out of 0 the timer has already expired, so an IN transfer finds a queued reply
    // or returns Timeout after one check.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The table may grow while the lock is released: look the slot up again.
        slot = &devices[position];
        if (!slot->plugged)
            return {Status::NoDevice, 0};
        // Replies are delivered only on the spec's reply endpoint. An IN transfer on any other
        // endpoint waits until its deadline or until the device is unplugged.
        if (endpoint == slot->spec.replyEndpoint && !slot->replies.empty())
            break;
        if (deadline.hasExpired())
            return {Status::Timeout, 0};
        // The counter is raised only around the wait, so it counts the transfers blocked here.
        ++waitingTransfers;
        const auto woken = changed.wait_for(lock, deadline.remainingTimeAsDuration());
        --waitingTransfers;
        if (woken == std::cv_status::timeout)
            return {Status::Timeout, 0};
    }
    const QByteArray reply = slot->replies.front();
    // The reply is removed before its size is checked, so a reply too long for the buffer is lost
    // along with the Overflow.
    slot->replies.pop_front();
    // The device sent a packet longer than the host asked for.
    if (reply.size() > length)
        return {Status::Overflow, 0};
    std::memcpy(data, reply.constData(), size_t(reply.size()));
    return {Status::Ok, reply.size()};
}

// The request is recorded together with its result. OUT data is copied before the transfer, and IN
// data only for the bytes actually received.
TransferResult Backend::Shared::recordedBulkTransfer(Lock &lock, int position,
                                                     int setting, quint8 endpoint,
                                                     unsigned char *data, int length,
                                                     int timeoutMs)
{
    BulkRecord entry;
    entry.device = position;
    entry.endpoint = endpoint;
    entry.length = length;
    entry.timeoutMs = timeoutMs;
    const bool in = (endpoint & 0x80) != 0;
    if (!in && data && length > 0)
        entry.data = QByteArray(reinterpret_cast<const char *>(data), length);
    entry.result = bulkTransfer(lock, position, setting, endpoint, data, length, timeoutMs);
    if (in && entry.result.transferred > 0)
        entry.data = QByteArray(reinterpret_cast<const char *>(data), entry.result.transferred);
    // A record is added when the transfer returns, so a blocked IN transfer appears in the order
    // of completion, not of start.
    bulkRecords.append(entry);
    return entry.result;
}

QVector<BulkRecord> Backend::transfers() const
{
    Lock lock(shared->mutex);
    return shared->bulkRecords;
}

void Backend::clearTransfers()
{
    Lock lock(shared->mutex);
    shared->bulkRecords.clear();
}

// This clears control and bulk records, each device's history of alternate settings and each
// firmware's received packets. Queued replies and armed transfer failures stay as they are.
void Backend::clearRecords()
{
    Lock lock(shared->mutex);
    shared->records = {};
    shared->bulkRecords = {};
    for (auto &slot : shared->devices) {
        slot.altHistory = {};
        if (slot.spec.firmware)
            slot.spec.firmware->clearPackets();
    }
}

} // namespace sim
} // namespace usb
