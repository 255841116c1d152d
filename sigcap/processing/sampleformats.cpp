#include "sampleformats.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the word-wide packer loads eight instants with the first one in the low byte");

namespace {

constexpr int codeShift(int channel)
{
    return 6 - 2 * channel;
}

int signedNibble(int nibble)
{
    return nibble < 8 ? nibble : nibble - 16;
}

using LevelTables = std::array<std::array<std::array<double, 256>, kChannelCount>, 3>;

LevelTables makeLevelTables()
{
    LevelTables t{};
    for (int b = 0; b < 256; ++b) {
        for (int c = 0; c < kChannelCount; ++c)
            t[ADC_2BIT][c][b] = LevelTable[(b >> codeShift(c)) & 3];
        t[ADC_4BIT][0][b] = signedNibble(b >> 4);
        t[ADC_4BIT][1][b] = signedNibble(b & 15);
        t[ADC_8BIT][0][b] = static_cast<int8_t>(b);
    }
    return t;
}

uint64_t load64(const uint8_t *p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Every 2-bit code of the word replaced by its PackCodeTable value: with the code's bits b1 b0,
// the packed value is (b0, b1 XOR b0).
uint64_t packCodes(uint64_t w)
{
    const uint64_t low = w & 0x5555555555555555ULL;
    const uint64_t high = (w >> 1) & 0x5555555555555555ULL;
    return (low << 1) | (high ^ low);
}

// Two packed bytes of one channel from eight instants whose codes packCodes() has mapped: the
// result holds instants t0..t3 in bits 0-7 and t4..t7 in bits 32-39.
uint64_t gatherChannel(uint64_t packed, int shift)
{
    const uint64_t codes = (packed >> shift) & 0x0303030303030303ULL; // one code per byte
    // Each 16-bit lane: the earlier instant in bits 0-1, the later one in bits 2-3.
    const uint64_t nibbles = (codes | (codes >> 6)) & 0x000F000F000F000FULL;
    // Each 32-bit lane: the nibble of the earlier pair above the nibble of the later pair.
    return ((nibbles << 4) | (nibbles >> 16)) & 0x000000FF000000FFULL;
}

struct Target
{
    int shift;
    uint8_t *out;
};

} // namespace

bool channelCarried(int adcMode, int channel)
{
    if (channel < 0 || channel >= kChannelCount)
        return false;
    switch (adcMode) {
    case ADC_2BIT:
        return true;
    case ADC_4BIT:
        return channel < 2;
    case ADC_8BIT:
        return channel == 0;
    default:
        return false;
    }
}

const std::array<double, 256> &levelsOfChannel(int adcMode, int channel)
{
    static const LevelTables tables = makeLevelTables();
    static const std::array<double, 256> none{};
    if (!channelCarried(adcMode, channel))
        return none;
    return tables[adcMode][channel];
}

void ByteHistogram::add(const uint8_t *data, int64_t size)
{
    // Four partial tables so that runs of equal bytes do not wait on one counter.
    uint32_t part[4][256];
    while (size > 0) {
        const int64_t chunk = size < (int64_t(1) << 30) ? size : (int64_t(1) << 30);
        std::memset(part, 0, sizeof part);
        int64_t i = 0;
        for (; i + 8 <= chunk; i += 8) {
            const uint64_t w = load64(data + i);
            ++part[0][w & 0xFF];
            ++part[1][(w >> 8) & 0xFF];
            ++part[2][(w >> 16) & 0xFF];
            ++part[3][(w >> 24) & 0xFF];
            ++part[0][(w >> 32) & 0xFF];
            ++part[1][(w >> 40) & 0xFF];
            ++part[2][(w >> 48) & 0xFF];
            ++part[3][w >> 56];
        }
        for (; i < chunk; ++i)
            ++part[0][data[i]];
        for (int b = 0; b < 256; ++b)
            count[b] += uint64_t(part[0][b]) + part[1][b] + part[2][b] + part[3][b];
        data += chunk;
        size -= chunk;
    }
}

bool addChannelCounts(const ByteHistogram &histogram, int adcMode, int (&ch1)[16], int (&ch2)[16],
                      int (&ch3)[4], int (&ch4)[4])
{
    if (adcMode == ADC_2BIT) {
        for (int b = 0; b < 256; ++b) {
            const int n = static_cast<int>(histogram.count[b]);
            ch1[b >> 6] += n;
            ch2[(b >> 4) & 3] += n;
            ch3[(b >> 2) & 3] += n;
            ch4[b & 3] += n;
        }
        return true;
    }
    if (adcMode == ADC_4BIT) {
        // A nibble n read as two's complement is v = n - 16 for n >= 8; v + 8 is n XOR 8.
        for (int b = 0; b < 256; ++b) {
            const int n = static_cast<int>(histogram.count[b]);
            ch1[(b >> 4) ^ 8] += n;
            ch2[(b & 15) ^ 8] += n;
        }
        return true;
    }
    return false;
}

uint8_t packedByte(const uint8_t t[4], int channel)
{
    const int shift = codeShift(channel);
    const auto s = [&](int k) { return PackCodeTable[(t[k] >> shift) & 3]; };
    return static_cast<uint8_t>(s(1) << 6 | s(0) << 4 | s(3) << 2 | s(2));
}

int64_t packChannels(const uint8_t *data, int64_t size, PackTail &tail, uint8_t *const out[kChannelCount],
                     int64_t maxOut)
{
    Target targets[kChannelCount];
    int targetCount = 0;
    for (int c = 0; c < kChannelCount; ++c)
        if (out[c])
            targets[targetCount++] = {codeShift(c), out[c]};
    if (targetCount == 0 || maxOut <= 0) {
        tail.clear();
        return 0;
    }

    int64_t j = 0;
    if (tail.size > 0) {
        const int missing = 4 - tail.size;
        if (size < missing) {
            std::memcpy(tail.bytes + tail.size, data, size_t(size));
            tail.size += int(size);
            return 0;
        }
        uint8_t group[8] = {};
        std::memcpy(group, tail.bytes, size_t(tail.size));
        std::memcpy(group + tail.size, data, size_t(missing));
        const uint64_t packed = packCodes(load64(group));
        for (int k = 0; k < targetCount; ++k)
            targets[k].out[0] = static_cast<uint8_t>(gatherChannel(packed, targets[k].shift));
        j = 1;
        data += missing;
        size -= missing;
        tail.clear();
    }

    int64_t i = 0;
    for (; i + 8 <= size && j + 2 <= maxOut; i += 8, j += 2) {
        const uint64_t packed = packCodes(load64(data + i));
        for (int k = 0; k < targetCount; ++k) {
            const uint64_t pair = gatherChannel(packed, targets[k].shift);
            targets[k].out[j] = static_cast<uint8_t>(pair);
            targets[k].out[j + 1] = static_cast<uint8_t>(pair >> 32);
        }
    }
    if (i + 4 <= size && j < maxOut) {
        uint8_t group[8] = {};
        std::memcpy(group, data + i, 4);
        const uint64_t packed = packCodes(load64(group));
        for (int k = 0; k < targetCount; ++k)
            targets[k].out[j] = static_cast<uint8_t>(gatherChannel(packed, targets[k].shift));
        ++j;
        i += 4;
    }
    if (size - i >= 4) {
        // The output budget ran out first: what is left is not packed at all.
        tail.clear();
        return j;
    }
    tail.size = int(size - i);
    std::memcpy(tail.bytes, data + i, size_t(tail.size));
    return j;
}
