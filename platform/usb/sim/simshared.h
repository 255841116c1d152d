#pragma once

// The state behind a simulated backend, shared by the backend, its devices and their rings;
// not part of the simulation's interface. Every field is guarded by `mutex`.

#include "simboard.h"

#include <QElapsedTimer>
#include <QWaitCondition>

namespace usb {
namespace sim {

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
    // Woken when something a waiting ring may be waiting for has changed.
    QWaitCondition changed;
    QElapsedTimer clock;
    QVector<Slot> devices;
    QVector<Fault> faults;
    QVector<ControlRecord> records;

    Shared() { clock.start(); }

    // Takes the fault that hits the current request, if any, and counts the others down.
    bool takeFault(Fault *hit);
    // The board firmware's side of the stream requests; false for a request it does not know.
    bool answerStreamRequest(Slot &slot, const ControlRequest &request, unsigned char *data,
                             int length, TransferResult *result);
};

// A ring on a simulated device; created by the device's openInRing().
std::unique_ptr<InTransferRing> openSimRing(std::shared_ptr<Backend::Shared> shared,
                                            int position, quint8 endpoint, int transferLength,
                                            int depth);

} // namespace sim
} // namespace usb
