/*
 * Builds the reader's configuration, tag selection, generic Gen2 commands and inventory on top of
 * the single-block command wrappers. configure sends the transmit and receive settings first,
 * optionally as a probe with a shortened read time-out, then the other settings in a fixed order,
 * and ends with channel tuning. tagTransfer and inventoryTags each run configure before their own
 * command. A generic request is checked before anything is sent, and its reply length is derived
 * from the request's last bits. The inventory deadline is one atomic value for the whole process.
 */
#include "readertags.h"

#include "readercommands.h"
#include "readerparams.h"
#include "readerresult.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace reader {

namespace {

// Atomic, so it can be set from a thread other than the one running the inventory.
std::atomic<uint32_t> inventoryDeadline{DefaultInventoryDeadlineMs};

// Six values copied verbatim into one channel entry's caps.
struct Caps
{
    uint8_t values[6];
};

// Evenly spaced channels. For example, count 4, first 865700 and step 600 give 865700, 866300,
// 866900 and 867500.
void fillChannels(ChannelList &list, int count, uint32_t first, uint32_t step)
{
    list.numFrequencies = uint8_t(count);
    for (int i = 0; i < count; ++i)
        list.entries[i].frequency = first + step * uint32_t(i);
}

void setCaps(ChannelList &list, int index, const Caps &caps)
{
    std::memcpy(list.entries[index].caps, caps.values, sizeof caps.values);
}

// A reply that gives no usable frame at all: nothing that speaks the reader's protocol
// is behind the port.
bool noReader(int result)
{
    return result == ReaderIoError || result == ReaderNoReply || result == ReaderChecksum
        || result == ReaderInvalid;
}

TxRxCfg transmitAndReceive(uint8_t antenna)
{
    TxRxCfg value;
    value.txOutputLevel = -2;
    value.rxSensitivity = 3;
    value.usedAntenna = antenna;
    value.alternateAntennaInterval = 1;
    value.last = 3;
    return value;
}

int configure(int qStrategy, int profileSwitch, uint8_t antenna, uint32_t probeTimeoutMs,
              bool *givenUp)
{
    const TxRxCfg txRx = transmitAndReceive(antenna);
    // The probe swaps in the short read time-out only for the first command and restores the saved
    // one whether or not the reader answered, so later steps wait the full time-out.
    if (probeTimeoutMs > 0) {
        uint32_t saved = 0;
        getParam(ParamRdTimeout, &saved);
        setParam(ParamRdTimeout, &probeTimeoutMs);
        const int probed = Set_TxRxCfg(txRx);
        setParam(ParamRdTimeout, &saved);
        // A nonzero status from a reader that did answer does not give up; configuration carries
        // on.
        if (noReader(probed)) {
            *givenUp = true;
            return probed;
        }
    } else {
        // The results of the steps before tuning are discarded; only the tuning's result is
        // returned.
        Set_TxRxCfg(txRx);
    }

    Gen2InventoryCfg inventory;
    inventory.fast = 1;
    inventory.autoAck = 0;
    inventory.toggleTarget = 1;
    inventory.targetDepletionMode = 1;
    inventory.adaptiveRx = 0;
    inventory.adaptiveTx = 0;
    // qStrategy 0 gives adaptiveQ 1 with startQ 4; qStrategy 1 gives adaptiveQ 0 with startQ 0.
    inventory.adaptiveQ = uint8_t(qStrategy ^ 1);
    inventory.startQ = qStrategy == 0 ? 4 : 0;
    Set_Gen2_InventoryCfg(inventory);

    Gen2ProtocolCfg protocol;
    protocol.tari = 2;
    protocol.blf = 9;
    protocol.coding = 3;
    protocol.trext = 1;
    Set_Gen2_ProtocolCfg(protocol);

    FreqLBT lbt;
    lbt.rssiLogThreshold = 6;
    lbt.skipLBTcheck = 1;
    Set_FreqLBT(lbt);

    ChannelList channels;
    // Any nonzero profileSwitch picks ConfiguredProfile; zero gives the one-channel default list.
    channelListProfile(profileSwitch ? ConfiguredProfile : 0, channels);
    Set_ChannelList(channels);

    FreqHop hop;
    // Both bounds are HopSendingTimeMs, the per-channel time DefaultInventoryDeadlineMs is
    // computed from.
    hop.maxSendingTime = HopSendingTimeMs;
    hop.minSendingTime = HopSendingTimeMs;
    Set_FreqHop(hop);

    // Only the memory bank is set; the other Select fields keep their defaults.
    SelectBlock everyTag;
    everyTag.memoryBank = 1;
    Gen2_Select(everyTag);

    std::fputs("Tuning Profile frequencies: algo: STUHFL_D_TUNING_ALGO_EXACT\n", stdout);
    std::fflush(stdout);

    // Read back so the tuning uses the antenna the reader reports, not the one requested.
    TxRxCfg used = transmitAndReceive(0);
    Get_TxRxCfg(used);

    TuneChannelBlock tune;
    tune.falsePositiveDetection = 1;
    tune.persistent = 0;
    tune.channelListIdx = 0;
    tune.antenna = used.usedAntenna;
    tune.algo = 2;
    tune.tuneAll = 1;
    return TuneChannel(tune);
}

} // namespace

// For example, a request ending 0x01, 0x40 gives k = (4 | 1) & 0xFF = 5, so (5 + 1) * 16 = 96
// bits, or 97 for a command other than the custom one.
uint16_t genericReplyBits(uint8_t command, const uint8_t *request, size_t length)
{
    uint16_t bits = 16;
    // A request beginning with 0xC7 keeps 16 bits, even when it is only one byte long.
    if (length >= 2 && request[0] != 0xC7) {
        const unsigned k =
            ((unsigned(request[length - 2]) << 2) | (request[length - 1] >> 6)) & 0xFF;
        bits = uint16_t((k + 1) * 16);
    }
    return command == Gen2CustomCommand ? bits : uint16_t(bits + 1);
}

RequestProblem checkGenericRequest(uint8_t command, const uint8_t *request, size_t length)
{
    // The order matters: the length checks guard request[0] and the two last bytes that
    // genericReplyBits reads.
    if (length > GenericCmdBlock::SendRoom)
        return RequestProblem::TooLong;
    if (length == 0 || !request || (length < 2 && request[0] != 0xC7))
        return RequestProblem::TooShort;
    if (genericReplyBits(command, request, length) / 8 > GenericCmdBlock::ReceiveRoom)
        return RequestProblem::ReplyTooLong;
    return RequestProblem::None;
}

void channelListProfile(int profile, ChannelList &list)
{
    // Reset first, so every entry a profile does not set is that of a default-constructed list.
    list = ChannelList();
    switch (profile) {
    case ConfiguredProfile:
        fillChannels(list, ConfiguredProfileChannels, 865700, 600);
        setCaps(list, 0, {{12, 12, 14, 12, 9, 16}});
        setCaps(list, 1, {{12, 12, 14, 11, 9, 16}});
        setCaps(list, 2, {{11, 12, 14, 11, 9, 16}});
        setCaps(list, 3, {{11, 12, 14, 11, 9, 16}});
        break;
    case 2:
        fillChannels(list, 50, 902750, 500);
        setCaps(list, 0, {{13, 24, 12, 9, 19, 15}});
        break;
    case 3:
        fillChannels(list, 9, 920500, 200);
        break;
    case 4:
        fillChannels(list, 16, 840625, 250);
        setCaps(list, 0, {{15, 21, 15, 13, 15, 18}});
        break;
    case 5:
        fillChannels(list, 9, 920500, 200);
        list.numFrequencies = 16; // the last seven stay on 865700
        for (int i = 0; i < 8; ++i)
            setCaps(list, i, {{10, 16, 12, 9, 29, 15}});
        setCaps(list, 8, {{10, 16, 12, 9, 30, 15}});
        break;
    default:
        list.numFrequencies = 1;
        break;
    }
}

int configureReader(int qStrategy, int profileSwitch, uint8_t antenna, uint32_t probeTimeoutMs)
{
    bool givenUp = false;
    return configure(qStrategy, profileSwitch, antenna, probeTimeoutMs, &givenUp);
}

int selectByEpc(const uint8_t *epc, size_t length)
{
    SelectBlock select;
    select.mode = 2;
    select.target = 4;
    select.action = 0;
    select.memoryBank = 1;
    select.maskBitPointer = 32;
    // At most sizeof mask bytes are copied. The bit length saturates at 255 from 32 bytes up,
    // since 8 * 32 would not fit a uint8_t; 12 bytes give 96 bits.
    const size_t maskBytes = length < sizeof select.mask ? length : sizeof select.mask;
    if (epc && maskBytes > 0)
        std::memcpy(select.mask, epc, maskBytes);
    select.maskBitLength = length < 32 ? uint8_t(8 * length) : 255;
    select.truncation = 0;
    return Gen2_Select(select);
}

int genericCommand(uint8_t command, const uint8_t *request, size_t length,
                   uint8_t reply[GenericCmdBlock::ReceiveRoom], uint16_t *replyLength)
{
    if (!reply || !replyLength
        || checkGenericRequest(command, request, length) != RequestProblem::None)
        return ReaderInvalid;
    GenericCmdBlock block;
    block.pwd = 0;
    block.cmd = command;
    block.noResponseTime = 255;
    block.flags = 1;
    std::memcpy(block.sndData, request, length);
    // The tag's framing: the last six bits of the last byte are not sent.
    block.sndDataBitLength = uint16_t(8 * length - 6);
    block.expectedRcvDataBitLength = genericReplyBits(command, request, length);
    const int result = Gen2_GenericCmd(block);
    if (result != ReaderOk)
        return result;
    // The length comes back in the reader's reply block, not as it was sent: one that
    // names more than the block carries is no reply to be read.
    const uint16_t named = uint16_t(block.expectedRcvDataBitLength / 8);
    if (named > GenericCmdBlock::ReceiveRoom)
        return ReaderIoError;
    // All ReceiveRoom bytes are copied, whatever length the reply names.
    std::memcpy(reply, block.rcvData, GenericCmdBlock::ReceiveRoom);
    *replyLength = named;
    return ReaderOk;
}

int tagTransfer(const uint8_t *request, size_t length,
                uint8_t reply[GenericCmdBlock::ReceiveRoom], uint16_t *replyLength,
                const uint8_t *tagId, size_t tagIdLength)
{
    if (tagIdLength > TagIdRoom
        || checkGenericRequest(Gen2CustomCommand, request, length) != RequestProblem::None)
        return ReaderInvalid;
    // The configuration and selection results are ignored; only the generic command's result is
    // returned.
    configureReader(0, 1, 0);
    selectByEpc(tagId, tagIdLength);
    return genericCommand(Gen2CustomCommand, request, length, reply, replyLength);
}

void setInventoryDeadlineMs(uint32_t ms)
{
    inventoryDeadline = ms;
}

uint32_t inventoryDeadlineMs()
{
    return inventoryDeadline;
}

bool inventoryTags(InventoryData &data, TagRecord storage[InventoryRoom], uint32_t probeTimeoutMs,
                   int *result)
{
    bool givenUp = false;
    // The clearing below runs after configure whatever it did, so the caller's data and storage
    // are reset even when the probe gives up.
    configure(0, 1, 0, probeTimeoutMs, &givenUp);
    data = InventoryData();
    // Every record is cleared, so entries beyond tagListSize never hold a previous inventory's
    // tags.
    for (int i = 0; i < InventoryRoom; ++i)
        storage[i] = TagRecord();
    data.tagList = storage;
    data.tagListSizeMax = InventoryRoom;
    if (givenUp)
        return false;
    InventoryOption option;
    option.rssiMode = 6;
    // The deadline is read once here; a later change applies only to the next inventory.
    const int inventoried = Gen2_Inventory(option, data, inventoryDeadline);
    if (result)
        *result = inventoried;
    return true;
}

} // namespace reader
