#include "sampleformats.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Packing works on groups of four instants as 32-bit words (t0 in the low byte). Three steps turn
// a group into the packed bytes of all four channels at once:
// 1. every 2-bit code becomes its PackCodeTable value: with the code's bits b1 b0, the packed
//    value is (b0, b1 XOR b0);
// 2. the 4 x 4 matrix of 2-bit fields (rows the instants, columns the channels) is transposed
//    by two swaps of its off-diagonal parts, so byte p holds the fields at bits 2p+1..2p of
//    t0..t3 in bits 1-0, 3-2, 5-4, 7-6;
// 3. swapping the nibbles puts t1 t0 t3 t2 at bits 7-6, 5-4, 3-2, 1-0: the packed byte.
// Byte p of a group is then channel 3 - p's packed byte. Written here for 64-bit words (two
// groups); the constants repeat per 32-bit lane.
constexpr uint64_t kOdd = 0x5555555555555555ULL;
constexpr uint64_t kSwapA = 0x00CC00CC00CC00CCULL; // fields (even row, odd column)
constexpr uint64_t kSwapB = 0x0000F0F00000F0F0ULL; // block (rows 0-1, columns 2-3)
constexpr uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0FULL;

uint64_t packGroups(uint64_t w)
{
    const uint64_t low = w & kOdd;
    const uint64_t high = (w >> 1) & kOdd;
    w = (low << 1) | (high ^ low);
    uint64_t t = ((w >> 6) ^ w) & kSwapA;
    w ^= t ^ (t << 6);
    t = ((w >> 12) ^ w) & kSwapB;
    w ^= t ^ (t << 12);
    return ((w >> 4) & kLowNibbles) | ((w & kLowNibbles) << 4);
}

#if defined(__SSE2__)
// The same for four groups at a time, with the nibble swap of step 3 done as a swap of the
// instant pairs before step 1 (t2 t3 t0 t1 transposed is the packed byte), and then the 16 x 4
// bytes of each vector quadruple transposed, so that vector p holds byte p of all sixteen groups:
// the packed bytes of channel 3 - p, in order.
__m128i packGroupFields(__m128i v)
{
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    const __m128i odd = _mm_set1_epi8(0x55);
    const __m128i low = _mm_and_si128(v, odd);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 1), odd);
    v = _mm_or_si128(_mm_add_epi8(low, low), _mm_xor_si128(high, low));
    __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi32(v, 6), v), _mm_set1_epi32(0x00CC00CC));
    v = _mm_xor_si128(v, _mm_xor_si128(t, _mm_slli_epi32(t, 6)));
    t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi32(v, 12), v), _mm_set1_epi32(0x0000F0F0));
    return _mm_xor_si128(v, _mm_xor_si128(t, _mm_slli_epi32(t, 12)));
}

// Byte i of the 64 (vector i / 16) moves to 16 * (i % 4) + i / 4. Each round of interleaves
// rotates the byte index's bits; two rounds pairing vectors 0-2 and 1-3, alternating with two
// pairing 0-1 and 2-3, rotate them by two.
void transposeGroups(__m128i (&v)[4])
{
    for (int round = 0; round < 2; ++round) {
        __m128i a[4];
        for (int k = 0; k < 2; ++k) {
            a[k] = _mm_unpacklo_epi8(v[k], v[k + 2]);
            a[k + 2] = _mm_unpackhi_epi8(v[k], v[k + 2]);
        }
        for (int k = 0; k < 4; k += 2) {
            v[k] = _mm_unpacklo_epi8(a[k], a[k + 1]);
            v[k + 1] = _mm_unpackhi_epi8(a[k], a[k + 1]);
        }
    }
}
#endif

struct Target
{
    int byteInGroup; // 3 - channel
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

void countTwoBitCodes(const uint8_t *data, int64_t size, uint64_t (&counts)[kChannelCount][4])
{
    int64_t i = 0;
#if defined(__SSE2__)
    // Each code k of 1..3 has a bit mask per byte with one bit per channel (at bit 2p for channel
    // 3 - p). The masks are summed in fields that widen as they fill: 2-bit fields take three
    // vectors, 4-bit fields five such sums, bytes seventeen of those (255), and the bytes are then
    // added up across the vector.
    const __m128i odd = _mm_set1_epi8(0x55);
    const __m128i pairs = _mm_set1_epi8(0x33);
    const __m128i nibbles = _mm_set1_epi8(0x0F);
    const __m128i zero = _mm_setzero_si128();
    uint64_t perField[3][kChannelCount] = {};
    const int64_t vectorBytes = size / 16 * 16;
    while (i < vectorBytes) {
        __m128i bytes[3][kChannelCount];
        for (auto &code : bytes)
            for (auto &b : code)
                b = zero;
        for (int round = 0; round < 17 && i < vectorBytes; ++round) {
            __m128i even4[3] = {zero, zero, zero};
            __m128i odd4[3] = {zero, zero, zero};
            for (int sum = 0; sum < 5 && i < vectorBytes; ++sum) {
                __m128i two[3] = {zero, zero, zero};
                for (int n = 0; n < 3 && i < vectorBytes; ++n, i += 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
                    const __m128i low = _mm_and_si128(v, odd);
                    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 1), odd);
                    two[0] = _mm_add_epi8(two[0], _mm_andnot_si128(high, low)); // code 1
                    two[1] = _mm_add_epi8(two[1], _mm_andnot_si128(low, high)); // code 2
                    two[2] = _mm_add_epi8(two[2], _mm_and_si128(low, high));    // code 3
                }
                for (int k = 0; k < 3; ++k) {
                    even4[k] = _mm_add_epi8(even4[k], _mm_and_si128(two[k], pairs));
                    odd4[k] = _mm_add_epi8(odd4[k], _mm_and_si128(_mm_srli_epi16(two[k], 2), pairs));
                }
            }
            for (int k = 0; k < 3; ++k) {
                bytes[k][0] = _mm_add_epi8(bytes[k][0], _mm_and_si128(even4[k], nibbles));
                bytes[k][2] = _mm_add_epi8(bytes[k][2], _mm_and_si128(_mm_srli_epi16(even4[k], 4), nibbles));
                bytes[k][1] = _mm_add_epi8(bytes[k][1], _mm_and_si128(odd4[k], nibbles));
                bytes[k][3] = _mm_add_epi8(bytes[k][3], _mm_and_si128(_mm_srli_epi16(odd4[k], 4), nibbles));
            }
        }
        for (int k = 0; k < 3; ++k)
            for (int p = 0; p < kChannelCount; ++p) {
                const __m128i sums = _mm_sad_epu8(bytes[k][p], zero);
                perField[k][p] += uint64_t(_mm_cvtsi128_si64(sums))
                                  + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
            }
    }
    for (int c = 0; c < kChannelCount; ++c) {
        const int p = 3 - c;
        counts[c][0] += uint64_t(vectorBytes) - perField[0][p] - perField[1][p] - perField[2][p];
        for (int k = 0; k < 3; ++k)
            counts[c][k + 1] += perField[k][p];
    }
#endif
    for (; i < size; ++i)
        for (int c = 0; c < kChannelCount; ++c)
            ++counts[c][(data[i] >> codeShift(c)) & 3];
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
            targets[targetCount++] = {3 - c, out[c]};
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
        const uint64_t packed = packGroups(load64(group));
        for (int k = 0; k < targetCount; ++k)
            targets[k].out[0] = uint8_t(packed >> (8 * targets[k].byteInGroup));
        j = 1;
        data += missing;
        size -= missing;
        tail.clear();
    }

    int64_t i = 0;
#if defined(__SSE2__)
    // 64 instants give 16 packed bytes per channel.
    for (; i + 64 <= size && j + 16 <= maxOut; i += 64, j += 16) {
        __m128i g[4];
        for (int v = 0; v < 4; ++v)
            g[v] = packGroupFields(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 16 * v)));
        transposeGroups(g);
        for (int k = 0; k < targetCount; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(targets[k].out + j), g[targets[k].byteInGroup]);
    }
#endif
    for (; i + 8 <= size && j + 2 <= maxOut; i += 8, j += 2) {
        const uint64_t packed = packGroups(load64(data + i));
        for (int k = 0; k < targetCount; ++k) {
            targets[k].out[j] = uint8_t(packed >> (8 * targets[k].byteInGroup));
            targets[k].out[j + 1] = uint8_t(packed >> (32 + 8 * targets[k].byteInGroup));
        }
    }
    if (i + 4 <= size && j < maxOut) {
        uint8_t group[8] = {};
        std::memcpy(group, data + i, 4);
        const uint64_t packed = packGroups(load64(group));
        for (int k = 0; k < targetCount; ++k)
            targets[k].out[j] = uint8_t(packed >> (8 * targets[k].byteInGroup));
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
