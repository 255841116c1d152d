#pragma once

#include <QtGlobal>

// The stream's transfer rate, measured over periods of more than a given length.
class RateMeter
{
public:
    explicit RateMeter(qint64 periodMs) : period(periodMs) {}

    // Starts a new period at nowMs with nothing counted.
    void restart(qint64 nowMs);

    // Counts the bytes of one finished transfer at nowMs. When more than the period has
    // passed since the period started, returns the period's rate in bytes per second
    // (truncated; at most INT_MAX) and starts the next period; otherwise returns -1.
    int add(qint64 bytes, qint64 nowMs);

    qint64 bytesInPeriod() const { return bytes; }

private:
    qint64 period;
    qint64 start = 0;
    qint64 bytes = 0;
};
