#pragma once

// The state behind a simulated backend, shared by the backend, its devices and their rings;
// not part of the simulation's interface. Every field is guarded by `mutex`.

#include "simboard.h"

#include <QElapsedTimer>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace usb {
namespace sim {

// Standard locks throughout, not Qt's: the race checker sees them, so a test run under it
// follows every hand-over between the host's threads and the simulated devices.
using Lock = std::unique_lock<std::mutex>;

struct Backend::Shared
{
    struct Stream
    {
        qint64 rate = 0;
        qint64 ratePeriodStartNs = 0;  // when the current start or rate change took effect
        qint64 ratePeriodStartBytes = 0;
        int failAfter = -1;            // deliveries still to come before the failure
        Status failStatus = Status::Io;
        int refuseAfter = -1;          // submissions still to pass before the refused one
        Status refuseStatus = Status::Io;
        bool halted = false;
        bool pattern = true;
        QByteArray tone;               // one period of the tone stream; empty: none
        std::function<bool()> gate;    // empty: none
        qint64 gateHoldNs = 0;
        qint64 gateHeldSinceNs = -1;   // when the gate began to hold the head; -1: it does not
        StreamStats stats;
    };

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
        Stream stream;
        // Replies of the adapter's firmware not yet read, oldest first.
        std::deque<QByteArray> replies;
        int transferFailAfter = -1;  // bulk transfers still to pass before the failing one
        Status transferFailStatus = Status::Io;
    };
    enum class FaultKind { Fail, Truncate };
    struct Fault
    {
        int remaining;  // requests still to pass before this one
        FaultKind kind;
        Status status;
        int bytes;
    };

    mutable std::mutex mutex;
    // Woken when something a waiting ring may be waiting for has changed.
    std::condition_variable changed;
    QElapsedTimer clock;
    QVector<Slot> devices;
    QVector<Fault> faults;
    QVector<ControlRecord> records;
    QVector<BulkRecord> bulkRecords;
    // Transfers blocked now, waiting for a reply, a stream block or their time-out.
    int waitingTransfers = 0;
    Status initFailure = Status::Ok;
    Status listFailure = Status::Ok;

    Shared() { clock.start(); }

    // Takes the fault that hits the current request, if any, and counts the others down.
    bool takeFault(Fault *hit);
    // The board firmware's side of the stream requests; false for a request it does not know.
    bool answerStreamRequest(Slot &slot, const ControlRequest &request, unsigned char *data,
                             int length, TransferResult *result);
    // Claims interface 0 of the slot for one handle, whose own flags say whether it holds
    // the claim and whether it detached the kernel driver. Busy when another handle holds it.
    static Status claim(Slot &slot, bool *claimed, bool *detached);
    // One bulk transfer of a handle that has claimed the interface, with `lock` held on
    // `mutex`; an IN transfer waits on `changed` for a reply.
    TransferResult bulkTransfer(Lock &lock, int position, int setting, quint8 endpoint,
                                unsigned char *data, int length, int timeoutMs);
    // bulkTransfer(), recorded in bulkRecords.
    TransferResult recordedBulkTransfer(Lock &lock, int position, int setting,
                                        quint8 endpoint, unsigned char *data, int length,
                                        int timeoutMs);
};

// A ring on a simulated device; created by the device's openInRing().
std::unique_ptr<InTransferRing> openSimRing(std::shared_ptr<Backend::Shared> shared,
                                            int position, quint8 endpoint, int transferLength,
                                            int depth);

} // namespace sim
} // namespace usb
