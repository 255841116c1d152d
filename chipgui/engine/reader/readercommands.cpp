/*
 * Carries reader commands over the link. STUHFL_F_SendCmd looks a command up in a table of TLV
 * tags and block lengths, encodes the caller's block into the link's transmit payload and sends
 * one frame. The two STUHFL_F_ReceiveCmd overloads then take either a single reply frame or a
 * stream of inventory-data frames. The send sets the file-scope stopFlag and slotInformationFlag
 * and the stream receive reads them, so each receive must follow the send of its own command.
 * decodeInventoryFrame fills the caller's tag list record by record, and the named wrappers encode
 * a block, run executeCmd and decode the answer where one comes back.
 */
#include "readercommands.h"

#include "readerlink.h"
#include "readerparams.h"
#include "readerresult.h"
#include "serialline.h"
#include "tlv.h"

#include <cstring>

namespace reader {

namespace {

// One row per command that carries a parameter block: the TLV tag and the exact value length sent,
// which is also the length a data reply's item must reach.
struct CommandPayload
{
    uint16_t command;
    uint8_t tag;
    uint16_t length;
    bool returnsData; // the single-frame reply carries a block back
};

// The five inventory-style commands (0x203, 0x213, 0x220, 0x300, 0x303) share tag 0x01 and 138
// bytes, the size of InventoryOption. The stop, 0x301, has no row and so goes without payload.
constexpr CommandPayload kCommandPayloads[] = {
    {0x103, 0x20, 6, true},    {0x203, 0x01, 138, false}, {0x204, 0x04, 42, false},
    {0x205, 0x05, 75, true},   {0x206, 0x06, 12, true},   {0x207, 0x07, 8, false},
    {0x208, 0x08, 10, false},  {0x209, 0x09, 125, true},  {0x20A, 0x0A, 1285, true},
    {0x20B, 0x0B, 27, true},   {0x213, 0x01, 138, false}, {0x214, 0x14, 41, false},
    {0x215, 0x15, 75, true},   {0x216, 0x16, 12, true},   {0x217, 0x17, 7, false},
    {0x218, 0x18, 10, false},  {0x21A, 0x1A, 10, false},  {0x220, 0x01, 138, false},
    {0x221, 0x20, 12, false},  {0x222, 0x21, 9, true},    {0x223, 0x22, 3, true},
    {0x234, 0x31, 41, false},  {0x235, 0x32, 108, true},  {0x236, 0x33, 106, true},
    {0x237, 0x34, 107, true},  {0x238, 0x35, 108, true},  {0x239, 0x36, 78, true},
    {0x23A, 0x37, 75, true},   {0x23B, 0x38, 11, true},   {0x300, 0x01, 138, false},
    {0x303, 0x01, 138, false},
};

// Linear search where the first matching row wins. nullptr means the command is sent with an empty
// payload and any reply is taken as a status only.
const CommandPayload *findCommand(uint16_t command)
{
    for (const CommandPayload &entry : kCommandPayloads)
        if (entry.command == command)
            return &entry;
    return nullptr;
}

// Inventory state: nothing is decoded until an inventory starts.
bool stopFlag = true;
// Set by STUHFL_F_SendCmd from the inventory block it sends; tells the stream decoder whether to
// clear and fill each tag's slot-information area.
bool slotInformationFlag = false;

// Copies at most room bytes and reports the count in *storedLength, so an over-long value is cut
// instead of overflowing: a 70-byte EPC stores 64 bytes and epcLength 64. A zero-length value
// skips memcpy, so value need not point anywhere then.
void copyCut(uint8_t *destination, size_t room, const uint8_t *value, uint16_t length,
             uint8_t *storedLength = nullptr)
{
    const size_t copied = length < room ? length : room;
    if (copied > 0)
        std::memcpy(destination, value, copied);
    if (storedLength)
        *storedLength = uint8_t(copied);
}

// Ends an inventory the reader is still streaming. The stop's write discards what had
// arrived; the frames still under way are read, not decoded, so that the line is quiet
// again for the next command, but never for long: a reader that heeds no stop is left to
// the purge before the next write.
int stopInventory()
{
    // Sending the stop also raises stopFlag, so the inventory frames read below are dropped
    // undecoded.
    const int sent = STUHFL_F_SendCmd(CmdInventoryStop, nullptr, 0);
    if (sent != ReaderOk)
        return sent;
    // The grace period counts from the stop's send; unsigned subtraction keeps it right across a
    // tick-counter wrap.
    const uint32_t stopped = tickCount();
    for (;;) {
        uint16_t length = 0;
        if (receiveFrame(linkHandle(), &length) != ReaderOk
            || receivedCommand() != CmdInventoryData
            || uint32_t(tickCount() - stopped) >= StopGraceMs)
            return ReaderStoppedAtDeadline;
    }
}

// Whether another record counted in the list holds the EPC of `record`.
bool listedBefore(const InventoryData &data, const TagRecord *record)
{
    // Only records up to the smaller of tagListSize and tagListSizeMax are compared, so a stale
    // record past the counted ones never matches; the record itself is skipped by address.
    const uint16_t listed =
        data.tagListSize < data.tagListSizeMax ? data.tagListSize : data.tagListSizeMax;
    for (uint16_t i = 0; i < listed; ++i) {
        const TagRecord &other = data.tagList[i];
        if (&other != record && other.epcLength == record->epcLength
            && std::memcmp(other.epc, record->epc, record->epcLength) == 0)
            return true;
    }
    return false;
}

// Encodes into a stack buffer of exactly Block::Size bytes and hands those bytes to setParam under
// the parameter id.
template <typename Block>
int setBlock(uint32_t id, const Block &value)
{
    uint8_t bytes[Block::Size];
    value.encode(bytes);
    return setParam(id, bytes);
}

} // namespace

int STUHFL_F_Connect(int *device, uint8_t *transmitBuffer, uint16_t transmitSize,
                     uint8_t *receiveBuffer, uint16_t receiveSize)
{
    return linkConnect(device, transmitBuffer, transmitSize, receiveBuffer, receiveSize);
}

int STUHFL_F_Disconnect()
{
    return linkDisconnect(linkHandle());
}

// Fills only the outputs asked for; either pointer may be null.
bool commandPayload(uint16_t command, uint8_t *tag, uint16_t *length)
{
    const CommandPayload *entry = findCommand(command);
    if (!entry)
        return false;
    if (tag)
        *tag = entry->tag;
    if (length)
        *length = entry->length;
    return true;
}

bool isStreamCommand(uint16_t command)
{
    return command == 0x203 || command == 0x213 || command == 0x220;
}

// Refuses to send while not connected. A command with a table row must come with at least its
// block length; only that many bytes are encoded, so any excess in size is ignored.
int STUHFL_F_SendCmd(uint16_t command, const uint8_t *parameters, size_t size)
{
    if (!linkConnected())
        return ReaderInvalid;
    const CommandPayload *entry = findCommand(command);
    uint16_t payloadLength = 0;
    if (entry) {
        if (!parameters || size < entry->length)
            return ReaderInvalid;
        const int written = tlvEncodeBlob(transmitPayload(), transmitPayloadRoom(), entry->tag,
                                          entry->length, parameters);
        if (written < 0)
            return written;
        payloadLength = uint16_t(written);
    }
    // Byte 8 of the inventory block is read as the slot-information request. The table makes these
    // commands carry at least 138 bytes, so the index is in range. Starting an inventory clears
    // stopFlag so that its stream is decoded.
    if (command == 0x203 || command == 0x300 || command == 0x303) {
        stopFlag = false;
        slotInformationFlag = parameters[8] != 0;
    } else if (command == 0x213 || command == 0x220) {
        stopFlag = false;
        slotInformationFlag = false;
    } else if (command == CmdInventoryStop) {
        stopFlag = true;
        slotInformationFlag = false;
    }
    return sendFrame(linkHandle(), command, 0, payloadLength);
}

int STUHFL_F_ReceiveCmd(uint16_t command, uint8_t *reply, size_t size)
{
    // Stream commands must use the InventoryData overload, since their answer is more than one
    // frame.
    if (isStreamCommand(command))
        return ReaderInvalid;
    uint16_t length = 0;
    const int received = receiveFrame(linkHandle(), &length);
    if (received != ReaderOk)
        return received;
    // A frame for another command, such as an inventory frame still on the line, is reported as an
    // I/O error rather than passed off as this command's answer.
    if (receivedCommand() != command)
        return ReaderIoError;
    const int status = receivedStatus();
    const CommandPayload *entry = findCommand(command);
    // A failed status, a command without data or a null reply ends with the status alone and
    // leaves reply untouched.
    if (status != ReaderOk || !entry || !entry->returnsData || !reply)
        return status;

    // A reply that says "done" must carry its block: a missing or short one would leave
    // the caller's block as it was sent and pass that off as the reader's answer.
    uint8_t tag = 0;
    uint16_t valueLength = 0;
    // At most the block length is copied, even when the caller offers more room. For example, a
    // TuneChannel reply (length 6) whose item carries only 4 bytes gives valueLength 4 < 6 and so
    // ReaderIoError.
    const size_t room = size < entry->length ? size : entry->length;
    const int itemSize = tlvDecode(receivedPayload(), length, &tag, &valueLength, reply, room);
    if (itemSize < 0 || valueLength < entry->length)
        return ReaderIoError;
    return ReaderOk;
}

// Reads frames until one is not inventory data; that frame's status is the result. Each data frame
// before it is decoded into data while stopFlag is clear.
int STUHFL_F_ReceiveCmd(uint16_t command, InventoryData *data, uint32_t deadlineMs)
{
    if (!isStreamCommand(command) || !data)
        return ReaderInvalid;
    const uint32_t began = tickCount();
    for (;;) {
        uint16_t length = 0;
        const int received = receiveFrame(linkHandle(), &length);
        if (received != ReaderOk)
            return received;
        if (receivedCommand() != CmdInventoryData)
            return receivedStatus();
        if (!stopFlag) {
            const int decoded =
                decodeInventoryFrame(receivedPayload(), length, *data, slotInformationFlag);
            if (decoded != ReaderOk)
                return decoded;
        }
        // Checked after the frame is decoded, so the frame that crosses the deadline still counts.
        // Unsigned subtraction survives a tick wrap: began 0xFFFFFF00 and now 0x00000064 give 356
        // ms.
        if (deadlineMs != NoDeadline && uint32_t(tickCount() - began) >= deadlineMs)
            return stopInventory();
    }
}

// Send, then receive; a failed send returns at once, so no reply is waited for.
int executeCmd(uint16_t command, const uint8_t *parameters, size_t size, uint8_t *reply,
               size_t replySize)
{
    const int sent = STUHFL_F_SendCmd(command, parameters, size);
    if (sent != ReaderOk)
        return sent;
    return STUHFL_F_ReceiveCmd(command, reply, replySize);
}

int executeCmd(uint16_t command, const uint8_t *parameters, size_t size, InventoryData *data,
               uint32_t deadlineMs)
{
    const int sent = STUHFL_F_SendCmd(command, parameters, size);
    if (sent != ReaderOk)
        return sent;
    return STUHFL_F_ReceiveCmd(command, data, deadlineMs);
}

int decodeInventoryFrame(const uint8_t *payload, size_t length, InventoryData &data,
                         bool slotInformationRequested)
{
    // The record being filled is the one at tagListSize, or the last record once the list is full:
    // with tagListSizeMax 4 and tagListSize 4, record 3 is used and a new tag overwrites it. With
    // no list, or a zero-sized one, the result is nullptr and per-tag items are dropped.
    auto current = [&data]() -> TagRecord * {
        if (!data.tagList || data.tagListSizeMax == 0)
            return nullptr;
        const uint16_t last = uint16_t(data.tagListSizeMax - 1);
        return &data.tagList[data.tagListSize < last ? data.tagListSize : last];
    };
    // Each frame first clears the current record's 24-byte slot-information area, so a tag without
    // a slot item does not inherit an earlier tag's bytes.
    if (slotInformationRequested) {
        TagRecord *record = current();
        if (record && record->slotInformation)
            std::memset(record->slotInformation, 0, InventoryData::SlotRecordSize);
    }

    size_t at = 0;
    while (at < length) {
        uint8_t tag = 0;
        uint16_t valueLength = 0;
        // This first pass, with no output room, yields the item's total size and its value length.
        // The value is the item's last valueLength bytes and is read in place from the payload.
        const int size = tlvDecode(payload + at, length - at, &tag, &valueLength, nullptr, 0);
        if (size < 0)
            return ReaderIoError;
        const uint8_t *value = payload + at + (size_t(size) - valueLength);
        at += size_t(size);
        // Looked up again for each item, because an 0xFF item advances tagListSize and the later
        // items in the same frame belong to the next record.
        TagRecord *record = current();
        switch (tag) {
        case 2:
            copyCut(data.statistics, sizeof data.statistics, value, valueLength);
            break;
        case 3:
            if (record)
                copyCut(record->header, sizeof record->header, value, valueLength);
            break;
        case 4:
            if (record)
                copyCut(record->epc, sizeof record->epc, value, valueLength, &record->epcLength);
            break;
        case 5:
            if (record)
                copyCut(record->tid, sizeof record->tid, value, valueLength, &record->tidLength);
            break;
        case 6:
            if (record)
                copyCut(record->item6, sizeof record->item6, value, valueLength,
                        &record->item6Length);
            break;
        case 7:
            if (slotInformationRequested && record && record->slotInformation)
                copyCut(record->slotInformation, InventoryData::SlotRecordSize, value,
                        valueLength);
            break;
        // Item 10 restarts the slot-information records, so the item-11 records that follow fill
        // from record 0 again.
        case 10:
            copyCut(data.block10, sizeof data.block10, value, valueLength);
            data.slotInformationCount = 0;
            break;
        case 11:
            // The records end at 256; later ones have no place to go.
            if (data.slotInformationCount < InventoryData::SlotRecords) {
                copyCut(data.slotInformation[data.slotInformationCount],
                        InventoryData::SlotRecordSize, value, valueLength);
                ++data.slotInformationCount;
            }
            break;
        // Item 0xFF closes the current record.
        case 0xFF:
            // A reader left inventorying reports the same tags over and over: a repeat must
            // not crowd the other tags out of the list.
            if (record && listedBefore(data, record)) {
                // A repeat is wiped but keeps its slot-information pointer, which belongs to the
                // caller, so the record can take the next tag. On a full list, tagListSize drops
                // to tagListSizeMax - 1 and the last record is no longer counted.
                uint8_t *const slotInformation = record->slotInformation;
                *record = TagRecord();
                record->slotInformation = slotInformation;
                if (data.tagListSize >= data.tagListSizeMax)
                    data.tagListSize = uint16_t(data.tagListSizeMax - 1);
            } else if (data.tagListSize < data.tagListSizeMax) {
                // A new tag is counted only while there is room; once the list is full, later new
                // tags keep overwriting the last record, which stays counted.
                ++data.tagListSize;
            }
            break;
        default:
            break;
        }
    }
    return ReaderOk;
}

int TuneChannel(TuneChannelBlock &block)
{
    // The read time-out is raised to 60 s for tuning and put back afterwards. If reading the old
    // value fails, DefaultReadTimeoutMs is what gets restored.
    uint32_t saved = DefaultReadTimeoutMs;
    const int readSaved = getParam(ParamRdTimeout, &saved);
    const uint32_t tuningTimeoutMs = 60000;
    setParam(ParamRdTimeout, &tuningTimeoutMs);
    uint8_t bytes[TuneChannelBlock::Size];
    block.encode(bytes);
    // The same buffer carries the block out and the reply back. It is decoded only on success, so
    // a failed tuning leaves block as it was.
    const int tuned = executeCmd(CmdTuneChannel, bytes, sizeof bytes, bytes, sizeof bytes);
    if (tuned == ReaderOk)
        block.decode(bytes);
    const int restored = setParam(ParamRdTimeout, &saved);
    // The results of the three steps are passed to firstFailure in the order: read of the old
    // time-out, tuning, restore.
    return firstFailure(firstFailure(readSaved, tuned), restored);
}

int Gen2_Inventory(const InventoryOption &option, InventoryData &data, uint32_t deadlineMs)
{
    uint8_t bytes[InventoryOption::Size];
    option.encode(bytes);
    // The list is refilled from record 0 on every inventory; slotInformationCount is left for item
    // 10 to reset.
    data.tagListSize = 0;
    return executeCmd(CmdGen2Inventory, bytes, sizeof bytes, &data, deadlineMs);
}

int Gen2_Select(const SelectBlock &block)
{
    uint8_t bytes[SelectBlock::Size];
    block.encode(bytes);
    // A typed null pointer picks the single-frame executeCmd overload; a bare nullptr would match
    // both overloads.
    uint8_t *const noReply = nullptr;
    return executeCmd(CmdGen2Select, bytes, sizeof bytes, noReply, 0);
}

int Gen2_GenericCmd(GenericCmdBlock &block)
{
    // Cleared before encoding, so the block sent carries no receive length from an earlier call.
    block.rcvDataLength = 0;
    uint8_t bytes[GenericCmdBlock::Size];
    block.encode(bytes);
    const int result = executeCmd(CmdGen2GenericCmd, bytes, sizeof bytes, bytes, sizeof bytes);
    if (result == ReaderOk)
        block.decode(bytes);
    return result;
}

int Set_TxRxCfg(const TxRxCfg &value)
{
    return setBlock(ParamTxRxCfg, value);
}

int Set_Gen2_InventoryCfg(const Gen2InventoryCfg &value)
{
    return setBlock(ParamGen2InventoryCfg, value);
}

int Set_Gen2_ProtocolCfg(const Gen2ProtocolCfg &value)
{
    return setBlock(ParamGen2ProtocolCfg, value);
}

int Set_FreqLBT(const FreqLBT &value)
{
    return setBlock(ParamFreqLBT, value);
}

int Set_ChannelList(const ChannelList &value)
{
    return setBlock(ParamChannelList, value);
}

int Set_FreqHop(const FreqHop &value)
{
    return setBlock(ParamFreqHop, value);
}

int Get_TxRxCfg(TxRxCfg &value)
{
    uint8_t bytes[TxRxCfg::Size];
    // bytes starts as the current value's encoding, so every byte of the buffer is set before
    // getParam runs. value is decoded from the buffer whatever getParam returns.
    value.encode(bytes);
    const int result = getParam(ParamTxRxCfg, bytes);
    value.decode(bytes);
    return result;
}

} // namespace reader
