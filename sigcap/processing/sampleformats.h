#pragma once

// Byte layouts of the board's samples and the packed output format of the dumps and the TCP
// stream. Every routine here works on whole bytes (tables, or 64-bit words holding eight
// sample instants), never per sample with branches: the stream runs at up to 200 MB/s.

#include <array>
#include <cstdint>

// Index of the main form's ADC box: how one byte (one sample instant) carries the channels.
enum AdcMode {
    ADC_2BIT = 0, // four channels of 2-bit codes: CH1 bits 7-6, CH2 5-4, CH3 3-2, CH4 1-0
    ADC_4BIT = 1, // two channels of 4-bit two's-complement values: CH1 high nibble, CH2 low
    ADC_8BIT = 2, // one channel: the whole byte, 8-bit two's complement
};

// Index of the main form's format box.
enum OutputFormat {
    FORMAT_ALL_CHANNELS = 0, // the bytes as the board sent them
    FORMAT_ONE_CHANNEL = 1,  // one channel packed four instants to a byte
    FORMAT_GNSS_SDR = 2,     // the same packing, one file per selected channel (dump only)
};

constexpr int kChannelCount = 4;

// Sample level of a 2-bit code: bit 0 is the sign (set for negative), bit 1 the magnitude.
constexpr std::array<int, 4> LevelTable = {+1, -1, +3, -3};

// Packed value of a 2-bit code: the 2-bit two's-complement v of the level L = 2v + 1.
constexpr std::array<uint8_t, 4> PackCodeTable = {0, 3, 1, 2};

// True when the ADC mode carries channel `channel` (0 to 3 for CH1 to CH4).
bool channelCarried(int adcMode, int channel);

// Level of channel `channel` in every possible byte, for the spectrum's input; all zero for a
// channel the mode does not carry.
const std::array<double, 256> &levelsOfChannel(int adcMode, int channel);

// How often each byte value occurred. Counting whole bytes costs one increment per byte; the
// per-channel counts follow from the 256 totals.
struct ByteHistogram
{
    std::array<uint64_t, 256> count{};

    void add(const uint8_t *data, int64_t size);
    void clear() { count.fill(0); }
};

// Counts of each 2-bit code per channel: counts[channel][code], added to what is there. Counts
// whole vectors of bytes at a time, for the 2-bit layout that the stream normally carries.
void countTwoBitCodes(const uint8_t *data, int64_t size, uint64_t (&counts)[kChannelCount][4]);

// Per-channel counts derived from a histogram and added to the counters: in the 2-bit mode by
// code (entries 0-3 of all four channels), in the 4-bit mode by value v at index v + 8 (CH1
// and CH2). Any other mode adds nothing and returns false.
bool addChannelCounts(const ByteHistogram &histogram, int adcMode, int (&ch1)[16], int (&ch2)[16],
                      int (&ch3)[4], int (&ch4)[4]);

// The packed byte of one channel for four consecutive instants t0..t3 (read in the 2-bit
// layout whatever the ADC mode): bits 7-6 t1, 5-4 t0, 3-2 t3, 1-0 t2, each value taken from
// PackCodeTable. Defined byte by byte for tests and readers; the packer below is the fast form.
uint8_t packedByte(const uint8_t t[4], int channel);

// Bytes of a collection that did not fill a group of four; they start the next pass's first
// group, so that no instant is dropped between two passes.
struct PackTail
{
    uint8_t bytes[3] = {};
    int size = 0;

    void clear() { size = 0; }
};

// Packs the selected channels of `size` collected bytes: out[c] receives channel c's packed
// bytes (nullptr for a channel left out), one per group of four instants, the first group
// completed from `tail`. Packing stops after `maxOut` output bytes per channel (the remaining
// input is dropped and the tail cleared); otherwise the bytes that do not fill a group become
// the new tail. Returns the number of bytes written to each selected output.
int64_t packChannels(const uint8_t *data, int64_t size, PackTail &tail, uint8_t *const out[kChannelCount],
                     int64_t maxOut);
