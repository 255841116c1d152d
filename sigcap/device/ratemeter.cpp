/*
 * Sums transfer bytes and, once more than the period has passed since it began, turns them into a
 * bytes-per-second rate and starts a new period.
 */
#include "ratemeter.h"

#include <algorithm>
#include <climits>

void RateMeter::restart(qint64 nowMs)
{
    start = nowMs;
    bytes = 0;
}

int RateMeter::add(qint64 count, qint64 nowMs)
{
    bytes += count;
    const qint64 elapsed = nowMs - start;
    // With a 2000 ms period, 3000000 bytes at 2500 ms give 1200000 bytes per second; at exactly
    // 2000 ms the result is still -1.
    if (elapsed <= period)
        return -1;
    const double rate = double(bytes) / (double(elapsed) / 1000.0);
    restart(nowMs);
    return int(std::min(rate, double(INT_MAX)));
}
