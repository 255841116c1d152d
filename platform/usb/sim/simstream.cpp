// The simulated board's stream: the counter pattern and the rings of transfers that carry it.
#include "simshared.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace usb {
namespace sim {

// Writes `length` bytes of the counter pattern from stream byte streamOffset. The stream is
// consecutive 64-bit little-endian words 0, 1, 2, …, so byte n is byte n % 8 of word n / 8. For
// streamOffset 5 and length 20, offsets 5 to 7 come from word 0 one at a time, words 1 and 2 are
// copied whole, and the last byte, offset 24, is byte 0 of word 3, that is 3.
void fillCounterPattern(unsigned char *data, qint64 streamOffset, int length)
{
    qint64 offset = streamOffset;
    int done = 0;
    // Bytes up to the next word boundary, then whole words, then the rest.
    auto byteAt = [](qint64 at) {
        return static_cast<unsigned char>(static_cast<quint64>(at / 8) >> (8 * (at % 8)));
    };
    while (done < length && offset % 8 != 0)
        data[done++] = byteAt(offset++);
    quint64 word = static_cast<quint64>(offset / 8);
    for (; done + 8 <= length; done += 8, ++word) {
        const quint64 le = qToLittleEndian(word);
        std::memcpy(data + done, &le, 8);
    }
    // Recomputed from the word count, so the trailing bytes start at the first offset not yet
    // written.
    offset = static_cast<qint64>(word) * 8;
    while (done < length)
        data[done++] = byteAt(offset++);
}

// Builds one period of kTonePeriod bytes, each packing four 2-bit channels, channel 0 in the top
// bits and channel 3 in the lowest. Every channel is quantised noise; only `channel` also carries
// a sine of amplitude 2 that completes `cycles` cycles every kToneTransform samples.
QByteArray toneStream(int channel, int cycles)
{
    // Codes of the levels -3, -1, +1, +3.
    static const unsigned char codeOfLevel[4] = {3, 1, 0, 2};
    // Index into codeOfLevel by thresholds at -2, 0 and 2: 1.5 gives index 2, level +1, code 0.
    const auto quantise = [](double v) { return v < -2.0 ? 0 : v < 0.0 ? 1 : v < 2.0 ? 2 : 3; };
    // A fixed seed: the same arguments give the same stream, so a test can compare with it.
    quint32 state = 0x9E3779B9u;
    // A 32-bit xorshift step, scaled to [-0.5, 0.5).
    const auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state / 4294967296.0 - 0.5;
    };
    QByteArray period(kTonePeriod, Qt::Uninitialized);
    for (int i = 0; i < kTonePeriod; ++i) {
        unsigned char byte = 0;
        // The draws run in channel order within each byte, so reordering these loops changes every
        // stream a test compares with.
        for (int c = 0; c < 4; ++c) {
            // The sum of four uniform values is noise of about the normal shape, spread 0.6.
            double v = 1.2 * (uniform() + uniform() + uniform() + uniform());
            if (c == channel)
                v += 2.0 * std::sin(2.0 * M_PI * double(cycles) * (i % kToneTransform) / kToneTransform);
            byte = static_cast<unsigned char>(byte | codeOfLevel[quantise(v)] << (6 - 2 * c));
        }
        period[i] = static_cast<char>(byte);
    }
    return period;
}

// Checks the next `length` bytes against the counter pattern at `offset`, 4096 bytes at a time.
// Until a mismatch, offset advances by what was checked, so successive calls may split the stream
// anywhere. The first mismatch stays in `failure` and makes this and every later call return
// false.
bool CounterPatternCheck::feed(const unsigned char *data, qint64 length)
{
    if (!failure.isEmpty())
        return false;
    unsigned char expected[4096];
    for (qint64 done = 0; done < length;) {
        const int piece = static_cast<int>(std::min<qint64>(sizeof expected, length - done));
        fillCounterPattern(expected, offset, piece);
        if (std::memcmp(expected, data + done, static_cast<size_t>(piece)) != 0) {
            int at = 0;
            // memcmp reported a difference within `piece`, so this scan stops inside it.
            while (expected[at] == data[done + at])
                ++at;
            failure = QStringLiteral("stream byte %1 is 0x%2, expected 0x%3 (word %4 of the "
                                     "pattern)")
                          .arg(offset + at)
                          .arg(data[done + at], 2, 16, QLatin1Char('0'))
                          .arg(expected[at], 2, 16, QLatin1Char('0'))
                          .arg((offset + at) / 8);
            return false;
        }
        done += piece;
        offset += piece;
    }
    return true;
}

namespace {

// Copies `length` bytes of a stream that repeats `period` endlessly, from streamOffset; the period
// must not be empty. For a 100-byte period, offset 250 and length 120: 50 bytes from position 50,
// then 70 from the start.
void fillFromPeriod(unsigned char *data, const QByteArray &period, qint64 streamOffset,
                    int length)
{
    const qint64 size = period.size();
    for (int done = 0; done < length;) {
        const qint64 at = (streamOffset + done) % size;
        const int piece = static_cast<int>(std::min<qint64>(size - at, length - done));
        std::memcpy(data + done, period.constData() + at, static_cast<size_t>(piece));
        done += piece;
    }
}

// Transfers finish in the order they were submitted, as on one endpoint of a real device.
// A transfer's data is produced when it finishes, at the stream position it reaches; with a
// rate set, the position has to have been reached by the clock first.
class SimInRing : public InTransferRing
{
public:
    // Each slot gets its own buffer. firstLengths and firstFill are cleared here, so they describe
    // only the newest ring on the device.
    SimInRing(std::shared_ptr<Backend::Shared> s, int pos, quint8 ep, int transferLength,
              int depth)
        : shared(std::move(s)), position(pos), address(ep), length(transferLength),
          transfers(static_cast<size_t>(depth))
    {
        for (Slot &slot : transfers)
            slot.buffer.reset(new unsigned char[static_cast<size_t>(length)]);
        Lock lock(shared->mutex);
        StreamStats &stats = stream().stats;
        ++stats.ringsOpened;
        ++stats.ringsOpen;
        stats.firstLengths.clear();
        stats.firstFill.clear();
    }

    // cancelAll() empties the queue, so drain(0) finds nothing in flight and only returns the
    // slots to Idle before the open-ring count drops.
    ~SimInRing() override
    {
        cancelAll();
        drain(0);
        Lock lock(shared->mutex);
        --stream().stats.ringsOpen;
    }

    quint8 endpoint() const override { return address; }
    int depth() const override { return static_cast<int>(transfers.size()); }
    int transferLength() const override { return length; }
    unsigned char *buffer(int slot) override
    {
        // nullptr for an out-of-range slot; `transfers` is never resized, so no lock is needed.
        return valid(slot) ? transfers[static_cast<size_t>(slot)].buffer.get() : nullptr;
    }

    Status submit(int index) override
    {
        Lock lock(shared->mutex);
        StreamStats &stats = stream().stats;
        // Misuse counts only the caller's own errors, a bad index or a slot still submitted;
        // unplugging and refusals are not misuse.
        if (!valid(index)) {
            ++stats.misuse;
            return Status::InvalidParam;
        }
        Slot &slot = transfers[static_cast<size_t>(index)];
        if (slot.state != State::Idle) {
            ++stats.misuse;
            return Status::Busy;
        }
        if (!shared->devices[position].plugged)
            return Status::NoDevice;
        Backend::Shared::Stream &s = stream();
        // refuseAfter counts submissions down: with 2, two pass and the third returns refuseStatus
        // without entering the queue, then refusal is off.
        if (s.refuseAfter == 0) {
            s.refuseAfter = -1;
            return s.refuseStatus;
        }
        if (s.refuseAfter > 0)
            --s.refuseAfter;
        // Records a slot's first submission only: its length and the byte its buffer was filled
        // with, or -1 when the bytes differ.
        if (!slot.everSubmitted) {
            slot.everSubmitted = true;
            stats.firstLengths.append(length);
            stats.firstFill.append(uniformByte(slot.buffer.get()));
        }
        slot.state = State::InFlight;
        // The queue keeps submission order, which is the order advance() finishes transfers in.
        queue.push_back(index);
        ++stats.submitted;
        ++stats.inFlight;
        stats.maxInFlight = std::max(stats.maxInFlight, stats.inFlight);
        return Status::Ok;
    }

    bool isSubmitted(int slot) const override
    {
        Lock lock(shared->mutex);
        return valid(slot) && transfers[static_cast<size_t>(slot)].state != State::Idle;
    }

    int submittedCount() const override
    {
        Lock lock(shared->mutex);
        return static_cast<int>(std::count_if(transfers.begin(), transfers.end(), [](const Slot &s) {
            return s.state != State::Idle;
        }));
    }

    TransferResult wait(int index, int timeoutMs) override
    {
        Lock lock(shared->mutex);
        if (!valid(index) || transfers[static_cast<size_t>(index)].state == State::Idle) {
            ++stream().stats.misuse;
            return {Status::InvalidParam, 0};
        }
        Slot &slot = transfers[static_cast<size_t>(index)];
        // Only the head finishes, so waiting for a later slot first finishes every slot queued
        // before it. On Timeout the slot stays InFlight and can be waited for again.
        if (!advanceUntil(lock, timeoutMs, [&slot] { return slot.state == State::Finished; }))
            return {Status::Timeout, 0};
        slot.state = State::Idle;
        return slot.result;
    }

    void cancelAll() override
    {
        Lock lock(shared->mutex);
        // Slots already Finished are no longer queued and keep their results.
        while (!queue.empty())
            finishHead({Status::Cancelled, 0});
    }

    bool drain(int timeoutMs) override
    {
        Lock lock(shared->mutex);
        // With timeoutMs 0 the deadline is now: one pass of advance(), then false if anything is
        // still queued.
        if (!advanceUntil(lock, timeoutMs, [this] { return queue.empty(); }))
            return false;
        // Finished slots nobody collected return to Idle too, losing their results.
        for (Slot &slot : transfers)
            slot.state = State::Idle;
        return true;
    }

private:
    enum class State { Idle, InFlight, Finished };
    struct Slot
    {
        std::unique_ptr<unsigned char[]> buffer;
        State state = State::Idle;
        TransferResult result;
        bool everSubmitted = false;
    };

    bool valid(int slot) const { return slot >= 0 && slot < static_cast<int>(transfers.size()); }
    Backend::Shared::Stream &stream() { return shared->devices[position].stream; }

    // data[0] when all `length` bytes are equal, otherwise -1.
    int uniformByte(const unsigned char *data) const
    {
        for (int i = 1; i < length; ++i)
            if (data[i] != data[0])
                return -1;
        return data[0];
    }

    // The queue must not be empty. Each result is counted once: Ok as delivered, Cancelled as
    // cancelled, anything else as failed.
    void finishHead(TransferResult result)
    {
        Slot &slot = transfers[static_cast<size_t>(queue.front())];
        queue.pop_front();
        slot.state = State::Finished;
        slot.result = result;
        StreamStats &stats = stream().stats;
        --stats.inFlight;
        if (result.status == Status::Ok)
            ++stats.delivered;
        else if (result.status == Status::Cancelled)
            ++stats.cancelled;
        else
            ++stats.failed;
    }

    // Finishes what falls due, sleeping until the head is due or something changes, until
    // done() holds; false when timeoutMs ran out first. Mutex held through `lock`; a sleeping
    // caller counts among the transfers blocked in their wait.
    template <typename Done>
    bool advanceUntil(Lock &lock, int timeoutMs, Done done)
    {
        // A negative timeout counts as 0; for 5 ms the deadline is 5,000,000 ns past now.
        const qint64 deadline = shared->clock.nsecsElapsed() + qint64(std::max(timeoutMs, 0))
            * 1000000;
        for (;;) {
            const qint64 nextDue = advance();
            if (done())
                return true;
            const qint64 now = shared->clock.nsecsElapsed();
            if (now >= deadline)
                return false;
            // Sleeps until the head falls due or the deadline, whichever comes first; an early or
            // spurious wake just runs another pass.
            const qint64 wake = nextDue >= 0 ? std::min(nextDue, deadline) : deadline;
            ++shared->waitingTransfers;
            shared->changed.wait_for(lock, std::chrono::nanoseconds(wake - now));
            --shared->waitingTransfers;
        }
    }

    // Finishes what has become due, in order; returns when the head will be due (steady
    // clock, ns), or -1 when it waits for something other than time.
    qint64 advance()
    {
        auto &device = shared->devices[position];
        Backend::Shared::Stream &s = device.stream;
        while (!queue.empty()) {
            // An unplugged device finishes everything still queued as NoDevice.
            if (!device.plugged) {
                finishHead({Status::NoDevice, 0});
                continue;
            }
            if (s.halted || address != device.spec.streamEndpoint) {
                // Only the stream endpoint carries data; a halted one stalls everything.
                if (s.halted)
                    finishHead({Status::Stall, 0});
                else
                    return -1;
                continue;
            }
            // Nothing is delivered before the stream is started; the ring waits for a change.
            if (!s.stats.streaming)
                return -1;
            // failAfter counts deliveries down: with 2, two deliver and the third meets
            // failStatus. NoDevice unplugs and Stall halts, and the next pass finishes the head
            // that way; any other status fails just the head.
            if (s.failAfter == 0) {
                s.failAfter = -1;
                if (s.failStatus == Status::NoDevice) {
                    device.plugged = false;
                } else if (s.failStatus == Status::Stall) {
                    s.halted = true;
                } else {
                    finishHead({s.failStatus, 0});
                }
                continue;
            }
            // The head is due once the stream, this transfer included, has been sent at `rate`
            // bytes per second since the period start. With rate 1,000,000, a period starting at 0
            // ns and 0 bytes, and 16,384-byte transfers, the first is due at 16,384,000 ns.
            if (s.rate > 0) {
                // In 128 bits: in 64, bytes times 10^9 overflows after 9.2 GB of stream, some
                // 46 s at 200 MB/s, and the board would then deliver as fast as it is read.
                const qint64 due = s.ratePeriodStartNs
                    + static_cast<qint64>(static_cast<__int128>(s.stats.bytes + length
                                                                - s.ratePeriodStartBytes)
                                          * 1000000000 / s.rate);
                if (due > shared->clock.nsecsElapsed())
                    return due;
            }
            if (s.gate && !s.gate()) {
                // Nothing tells the bus when the gate opens: look again within a millisecond.
                const qint64 now = shared->clock.nsecsElapsed();
                // The hold is timed from when the closed gate is first seen for this head. Once
                // gateHoldNs has passed, the head is delivered although the gate is still closed,
                // so a gateHoldNs of 0 never holds.
                if (s.gateHeldSinceNs < 0)
                    s.gateHeldSinceNs = now;
                const qint64 release = s.gateHeldSinceNs + s.gateHoldNs;
                if (release > now)
                    return std::min(release, now + 1000000);
            }
            // Reset so the next head's hold is timed afresh.
            s.gateHeldSinceNs = -1;
            Slot &slot = transfers[static_cast<size_t>(queue.front())];
            // A tone takes precedence over the pattern; with neither, the buffer keeps its old
            // bytes. Filling at the bytes delivered so far makes consecutive transfers continue
            // each other.
            if (!s.tone.isEmpty())
                fillFromPeriod(slot.buffer.get(), s.tone, s.stats.bytes, length);
            else if (s.pattern)
                fillCounterPattern(slot.buffer.get(), s.stats.bytes, length);
            s.stats.bytes += length;
            if (s.failAfter > 0)
                --s.failAfter;
            finishHead({Status::Ok, length});
        }
        return -1;
    }

    std::shared_ptr<Backend::Shared> shared;
    // Index of this ring's device in shared->devices.
    int position;
    quint8 address;
    int length;
    std::vector<Slot> transfers;
    // Slot indices in flight, oldest submission first; only the front can finish.
    std::deque<int> queue;
};

} // namespace

std::unique_ptr<InTransferRing> openSimRing(std::shared_ptr<Backend::Shared> shared,
                                            int position, quint8 endpoint, int transferLength,
                                            int depth)
{
    return std::make_unique<SimInRing>(std::move(shared), position, endpoint, transferLength,
                                       depth);
}

} // namespace sim
} // namespace usb
