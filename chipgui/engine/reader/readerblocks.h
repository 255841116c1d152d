#pragma once

#include <cstddef>
#include <cstdint>

// The parameter blocks the reader's commands and parameters carry as TLV values. Each block
// knows its wire size and lays itself out byte by byte (multi-byte numbers little-endian),
// so no compiler padding ever reaches the wire.
namespace reader {

struct TuneChannelBlock
{
    static constexpr size_t Size = 6;
    uint8_t falsePositiveDetection = 0;
    uint8_t persistent = 0;
    uint8_t channelListIdx = 0;
    uint8_t antenna = 0;
    uint8_t algo = 0;
    uint8_t tuneAll = 0;
    void encode(uint8_t *out) const;
    void decode(const uint8_t *in);
};

struct InventoryOption
{
    static constexpr size_t Size = 138;
    uint8_t rssiMode = 0;
    uint32_t roundCnt = 0;
    uint16_t inventoryDelay = 0;
    uint8_t options = 0;
    uint8_t slotInformation = 0; // nonzero: the reader reports slot information
    void encode(uint8_t *out) const;
};

struct SelectBlock
{
    static constexpr size_t Size = 42;
    uint8_t mode = 0;
    uint8_t target = 0;
    uint8_t action = 0;
    uint8_t memoryBank = 0;
    uint8_t mask[32] = {};
    uint32_t maskBitPointer = 0;
    uint8_t maskBitLength = 0;
    uint8_t truncation = 0;
    void encode(uint8_t *out) const;
};

struct GenericCmdBlock
{
    static constexpr size_t Size = 125;
    static constexpr size_t SendRoom = 48;
    static constexpr size_t ReceiveRoom = 64;
    uint32_t pwd = 0;
    uint8_t cmd = 0;
    uint8_t noResponseTime = 0;
    uint16_t expectedRcvDataBitLength = 0;
    uint16_t sndDataBitLength = 0;
    uint8_t flags = 0;
    uint8_t sndData[SendRoom] = {};
    uint16_t rcvDataLength = 0;
    uint8_t rcvData[ReceiveRoom] = {};
    void encode(uint8_t *out) const;
    void decode(const uint8_t *in);
};

struct TxRxCfg
{
    static constexpr size_t Size = 6;
    int8_t txOutputLevel = 0;
    int8_t rxSensitivity = 0;
    uint8_t usedAntenna = 0;
    uint16_t alternateAntennaInterval = 0;
    uint8_t last = 0;
    void encode(uint8_t *out) const;
    void decode(const uint8_t *in);
};

struct Gen2InventoryCfg
{
    static constexpr size_t Size = 149;
    uint8_t fast = 1, autoAck = 0, readTID = 0;
    uint8_t adaptiveQ = 1, startQ = 6, minQ = 2, maxQ = 15, options = 0;
    uint8_t C1[16];
    uint8_t C2[16];
    uint16_t autoTuningInterval = 7;
    uint8_t level = 20, algo = 1, autoTuningFalsePositiveDetection = 1;
    uint8_t querySel = 0, session = 0, target = 0, toggleTarget = 1, targetDepletionMode = 0;
    uint8_t adaptiveRx = 1;
    int8_t startRx = 3, minRx = -17, maxRx = 19;
    uint8_t unnamed = 0;
    int8_t incValues[10] = {0, 8, -1, -7, 0, 0, -7, 0, 0, 0};
    int16_t decThreshold[20];
    int16_t incThreshold[20];
    uint8_t adaptiveTx = 0;
    int8_t startTx = -2, minTx = 0, maxTx = -19;
    Gen2InventoryCfg();
    void encode(uint8_t *out) const;
};

struct Gen2ProtocolCfg
{
    static constexpr size_t Size = 4;
    uint8_t tari = 0, blf = 0, coding = 0, trext = 0;
    void encode(uint8_t *out) const;
};

struct FreqLBT
{
    static constexpr size_t Size = 6;
    uint16_t listeningTime = 0;
    uint16_t idleTime = 0;
    uint8_t rssiLogThreshold = 0;
    uint8_t skipLBTcheck = 0;
    void encode(uint8_t *out) const;
};

struct ChannelList
{
    static constexpr size_t Size = 639;
    static constexpr int Entries = 53;
    struct Entry
    {
        uint32_t frequency = 865700;
        // Tuning capacitors cin, clen, cout of antenna 1, then of antenna 2.
        uint8_t caps[6] = {15, 15, 15, 15, 15, 15};
    };
    uint8_t persistent = 0;
    uint8_t numFrequencies = 0;
    uint8_t channelListIdx = 0;
    Entry entries[Entries];
    void encode(uint8_t *out) const;
};

struct FreqHop
{
    static constexpr size_t Size = 6;
    uint16_t maxSendingTime = 0;
    uint16_t minSendingTime = 0;
    uint8_t mode = 0;
    uint8_t last = 0;
    void encode(uint8_t *out) const;
};

// One tag of an inventory, as the inventory stream fills it.
struct TagRecord
{
    uint8_t header[16] = {};
    uint8_t item6Length = 0;
    uint8_t item6[4] = {};
    uint8_t epcLength = 0; // bytes stored in epc, never more than its room
    uint8_t epc[64] = {};
    uint8_t tidLength = 0;
    uint8_t tid[12] = {};
    // Where this tag's slot information goes (24 bytes) when it was asked for; not owned.
    uint8_t *slotInformation = nullptr;
};

// What an inventory collects on the host side.
struct InventoryData
{
    static constexpr int SlotRecords = 256;
    static constexpr size_t SlotRecordSize = 24;
    uint8_t statistics[58] = {};
    TagRecord *tagList = nullptr; // the caller's storage, tagListSizeMax records
    uint16_t tagListSize = 0;
    uint16_t tagListSizeMax = 0;
    uint8_t block10[8] = {};
    uint8_t slotInformation[SlotRecords][SlotRecordSize] = {};
    uint16_t slotInformationCount = 0;
};

} // namespace reader
