/*
 * Packs the reader's fixed-layout configuration blocks into byte buffers, and unpacks three of
 * them back, at fixed byte offsets with no padding between fields. Every multi-byte field goes
 * through the put/get helpers, so all of them are little-endian whatever the host's byte order.
 * Signed fields are stored in two's complement by casting to the unsigned type of the same width.
 * The caller supplies a buffer with room for the block's whole layout; no length is checked here.
 */
#include "readerblocks.h"

#include <cstring>

namespace reader {

namespace {

// Low byte first: 0x1234 is written as bytes 34 12.
void putU16(uint8_t *at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void putU32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint16_t getU16(const uint8_t *at)
{
    return uint16_t(at[0] | (at[1] << 8));
}

// Inverse of putU32: bytes 78 56 34 12 give 0x12345678.
uint32_t getU32(const uint8_t *at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16
        | uint32_t(at[3]) << 24;
}

} // namespace

void TuneChannelBlock::encode(uint8_t *out) const
{
    // The array's order is the wire order: byte 0 is falsePositiveDetection, byte 5 is tuneAll.
    const uint8_t bytes[Size] = {falsePositiveDetection, persistent, channelListIdx,
                                 antenna, algo, tuneAll};
    std::memcpy(out, bytes, Size);
}

void TuneChannelBlock::decode(const uint8_t *in)
{
    falsePositiveDetection = in[0];
    persistent = in[1];
    channelListIdx = in[2];
    antenna = in[3];
    algo = in[4];
    tuneAll = in[5];
}

void InventoryOption::encode(uint8_t *out) const
{
    // Zeroed first, so any byte of the block not set below goes out as 0.
    std::memset(out, 0, Size);
    out[0] = rssiMode;
    // The 32-bit count sits at the unaligned offset 1, so the delay follows at 5 and options at 7.
    putU32(out + 1, roundCnt);
    putU16(out + 5, inventoryDelay);
    out[7] = options;
    out[8] = slotInformation;
}

void SelectBlock::encode(uint8_t *out) const
{
    out[0] = mode;
    out[1] = target;
    out[2] = action;
    out[3] = memoryBank;
    std::memcpy(out + 4, mask, sizeof mask);
    // The bit pointer starts at 36, right after the mask's room, which begins at 4.
    putU32(out + 36, maskBitPointer);
    out[40] = maskBitLength;
    out[41] = truncation;
}

void GenericCmdBlock::encode(uint8_t *out) const
{
    putU32(out, pwd);
    out[4] = cmd;
    out[5] = noResponseTime;
    putU16(out + 6, expectedRcvDataBitLength);
    putU16(out + 8, sndDataBitLength);
    out[10] = flags;
    // The whole send room is copied whatever sndDataBitLength says; the receive length follows at
    // 59.
    std::memcpy(out + 11, sndData, SendRoom);
    putU16(out + 59, rcvDataLength);
    std::memcpy(out + 61, rcvData, ReceiveRoom);
}

void GenericCmdBlock::decode(const uint8_t *in)
{
    pwd = getU32(in);
    cmd = in[4];
    noResponseTime = in[5];
    expectedRcvDataBitLength = getU16(in + 6);
    sndDataBitLength = getU16(in + 8);
    flags = in[10];
    std::memcpy(sndData, in + 11, SendRoom);
    rcvDataLength = getU16(in + 59);
    std::memcpy(rcvData, in + 61, ReceiveRoom);
}

void TxRxCfg::encode(uint8_t *out) const
{
    out[0] = uint8_t(txOutputLevel);
    out[1] = uint8_t(rxSensitivity);
    out[2] = usedAntenna;
    putU16(out + 3, alternateAntennaInterval);
    out[5] = last;
}

void TxRxCfg::decode(const uint8_t *in)
{
    // The byte is read back as signed: 0xF6 becomes -10.
    txOutputLevel = int8_t(in[0]);
    rxSensitivity = int8_t(in[1]);
    usedAntenna = in[2];
    alternateAntennaInterval = getU16(in + 3);
    last = in[5];
}

Gen2InventoryCfg::Gen2InventoryCfg()
{
    // Defaults: every C1 byte is 5, every C2 byte 35, and all 20 entries of each threshold table
    // -120 and 100.
    std::memset(C1, 5, sizeof C1);
    std::memset(C2, 35, sizeof C2);
    for (int i = 0; i < 20; ++i) {
        decThreshold[i] = -120;
        incThreshold[i] = 100;
    }
}

void Gen2InventoryCfg::encode(uint8_t *out) const
{
    const uint8_t head[8] = {fast, autoAck, readTID, adaptiveQ, startQ, minQ, maxQ, options};
    std::memcpy(out, head, sizeof head);
    std::memcpy(out + 8, C1, sizeof C1);
    std::memcpy(out + 24, C2, sizeof C2);
    putU16(out + 40, autoTuningInterval);
    const uint8_t middle[13] = {level,
                                algo,
                                autoTuningFalsePositiveDetection,
                                querySel,
                                session,
                                target,
                                toggleTarget,
                                targetDepletionMode,
                                adaptiveRx,
                                uint8_t(startRx),
                                uint8_t(minRx),
                                uint8_t(maxRx),
                                unnamed};
    std::memcpy(out + 42, middle, sizeof middle);
    for (int i = 0; i < 10; ++i)
        out[55 + i] = uint8_t(incValues[i]);
    for (int i = 0; i < 20; ++i) {
        // A negative threshold goes out in two's complement: -120 becomes 0xFF88, written as bytes
        // 88 FF.
        putU16(out + 65 + 2 * i, uint16_t(decThreshold[i]));
        putU16(out + 105 + 2 * i, uint16_t(incThreshold[i]));
    }
    out[145] = adaptiveTx;
    out[146] = uint8_t(startTx);
    out[147] = uint8_t(minTx);
    out[148] = uint8_t(maxTx);
}

void Gen2ProtocolCfg::encode(uint8_t *out) const
{
    out[0] = tari;
    out[1] = blf;
    out[2] = coding;
    out[3] = trext;
}

void FreqLBT::encode(uint8_t *out) const
{
    putU16(out, listeningTime);
    putU16(out + 2, idleTime);
    out[4] = rssiLogThreshold;
    out[5] = skipLBTcheck;
}

void ChannelList::encode(uint8_t *out) const
{
    out[0] = persistent;
    out[1] = numFrequencies;
    out[2] = channelListIdx;
    // All Entries slots are written whatever numFrequencies says; entry i starts at 3 + 12·i
    // (entry 2 at 27): frequency, six caps bytes, two zero bytes.
    for (int i = 0; i < Entries; ++i) {
        uint8_t *entry = out + 3 + 12 * i;
        putU32(entry, entries[i].frequency);
        std::memcpy(entry + 4, entries[i].caps, 6);
        entry[10] = 0;
        entry[11] = 0;
    }
}

void FreqHop::encode(uint8_t *out) const
{
    putU16(out, maxSendingTime);
    putU16(out + 2, minSendingTime);
    out[4] = mode;
    out[5] = last;
}

} // namespace reader
