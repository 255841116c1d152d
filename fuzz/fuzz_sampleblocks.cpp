// libFuzzer target over the decoding of the board's sample bytes: the word- and vector-wide
// packing and counting checked against their byte-by-byte definitions for any bytes, cut into
// passes at any points. The processor's collection of blocks has a target of its own
// (fuzz_collection).
#include "sampleformats.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// data = [selection byte][cut bytes...][0xFF][samples]; the cuts split the samples into passes.
void checkPackingAndCounts(const uint8_t *data, size_t size)
{
    if (size < 2)
        return;
    const int selected = data[0] & 15;
    std::vector<size_t> cuts;
    size_t at = 1;
    size_t position = 0;
    while (at < size && data[at] != 0xFF && cuts.size() < 16) {
        position += data[at++];
        cuts.push_back(position);
    }
    ++at;
    const uint8_t *samples = data + (at < size ? at : size);
    const size_t count = at < size ? size - at : 0;

    std::vector<std::vector<uint8_t>> out(kChannelCount, std::vector<uint8_t>(count / 4 + 1));
    std::vector<size_t> written(kChannelCount, 0);
    PackTail tail;
    size_t from = 0;
    cuts.push_back(count);
    for (size_t cut : cuts) {
        const size_t end = cut < count ? cut : count;
        if (end < from)
            continue;
        uint8_t *targets[kChannelCount] = {};
        for (int c = 0; c < kChannelCount; ++c)
            if (selected & (1 << c))
                targets[c] = out[size_t(c)].data() + written[0];
        const int64_t room = int64_t(out[0].size() - written[0]);
        const int64_t j = packChannels(samples + from, int64_t(end - from), tail, targets, room);
        check(j >= 0 && j <= room);
        for (auto &w : written)
            w += size_t(j);
        from = end;
    }
    check(written[0] == count / 4 || selected == 0);
    for (int c = 0; c < kChannelCount; ++c)
        if (selected & (1 << c))
            for (size_t g = 0; g < written[0]; ++g)
                check(out[size_t(c)][g] == packedByte(samples + 4 * g, c));

    uint64_t counts[kChannelCount][4] = {};
    countTwoBitCodes(samples, int64_t(count), counts);
    uint64_t expected[kChannelCount][4] = {};
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < kChannelCount; ++c)
            ++expected[c][(samples[i] >> (6 - 2 * c)) & 3];
    check(std::memcmp(counts, expected, sizeof counts) == 0);

    ByteHistogram histogram;
    histogram.add(samples, int64_t(count));
    int ch1[16] = {}, ch2[16] = {}, ch3[4] = {}, ch4[4] = {};
    check(addChannelCounts(histogram, ADC_4BIT, ch1, ch2, ch3, ch4));
    int nibbles1[16] = {}, nibbles2[16] = {};
    for (size_t i = 0; i < count; ++i) {
        ++nibbles1[(samples[i] >> 4) ^ 8];
        ++nibbles2[(samples[i] & 15) ^ 8];
    }
    check(std::memcmp(ch1, nibbles1, sizeof ch1) == 0 && std::memcmp(ch2, nibbles2, sizeof ch2) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkPackingAndCounts(data, size);
    return 0;
}
