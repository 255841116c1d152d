// Reader replies as a hostile or broken reader could send them: the bytes are served to
// the frame layer through an in-memory port, and the decoders run on them with buffers of
// their exact sizes, so that the sanitizers see any read or write past one.
#include "readercommands.h"
#include "readerlink.h"
#include "readerparams.h"
#include "readerresult.h"
#include "tlv.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace reader;

namespace {

const uint8_t *input = nullptr;
size_t inputLeft = 0;

int memoryRead(int, uint8_t *buffer, uint16_t *length)
{
    const size_t count = *length < inputLeft ? *length : inputLeft;
    std::memcpy(buffer, input, count);
    input += count;
    inputLeft -= count;
    *length = uint16_t(count);
    return ReaderOk;
}

int memoryWrite(int, const uint8_t *, uint16_t)
{
    return ReaderOk;
}

int memoryGetTimeouts(int, uint32_t *readMs, uint32_t *writeMs)
{
    *readMs = 4000;
    *writeMs = 1000;
    return ReaderOk;
}

int memorySetTimeouts(int, uint32_t, uint32_t)
{
    return ReaderOk;
}

int memoryGetLine(int, uint8_t *value)
{
    *value = 1;
    return ReaderOk;
}

int memorySetLine(int, uint8_t)
{
    return ReaderOk;
}

int memoryClose(int *handle)
{
    *handle = -1;
    return ReaderOk;
}

int memoryReset(int, int)
{
    return ReaderOk;
}

const PortOperations memoryPort = {memoryGetTimeouts, memorySetTimeouts, memoryGetLine,
                                   memorySetLine,     memoryGetLine,     memorySetLine,
                                   memoryRead,        memoryWrite,       memoryClose,
                                   memoryReset};

constexpr uint16_t kReceiveSizes[] = {10, 11, 64, 300, 14038};

void walkItems(const uint8_t *data, size_t size)
{
    uint8_t value[16];
    size_t at = 0;
    while (at < size) {
        uint8_t tag = 0;
        uint16_t length = 0;
        const int item = tlvDecode(data + at, size - at, &tag, &length, value, sizeof value);
        if (item <= 0)
            break;
        at += size_t(item);
    }
}

void inventoryStream(uint8_t flags)
{
    std::vector<std::unique_ptr<uint8_t[]>> slotRecords;
    auto storage = std::make_unique<TagRecord[]>(32);
    for (int i = 0; i < 32; ++i) {
        slotRecords.push_back(std::make_unique<uint8_t[]>(InventoryData::SlotRecordSize));
        storage[i].slotInformation = (flags & 2) ? slotRecords.back().get() : nullptr;
    }
    auto data = std::make_unique<InventoryData>();
    data->tagList = storage.get();
    data->tagListSizeMax = uint16_t(1 + (flags >> 3) % 32);
    InventoryOption option;
    option.slotInformation = flags & 1;
    uint8_t bytes[InventoryOption::Size];
    option.encode(bytes);
    executeCmd(CmdGen2Inventory, bytes, sizeof bytes, data.get());
    for (uint16_t i = 0; i < data->tagListSize; ++i) {
        volatile uint8_t last = storage[i].epc[storage[i].epcLength ? storage[i].epcLength - 1 : 0];
        (void)last;
    }
}

void singleFrame(uint8_t flags)
{
    static const uint16_t commands[] = {CmdTuneChannel, CmdGen2GenericCmd, CmdGen2Select, 0x20A};
    const uint16_t command = commands[flags % 4];
    uint8_t tag = 0;
    uint16_t length = 0;
    commandPayload(command, &tag, &length);
    std::vector<uint8_t> parameters(length);
    auto reply = std::make_unique<uint8_t[]>(length);
    executeCmd(command, parameters.data(), parameters.size(), reply.get(), length);
}

void parameterReply()
{
    auto txRx = std::make_unique<uint8_t[]>(6);
    auto channels = std::make_unique<uint8_t[]>(639);
    auto regs = std::make_unique<uint8_t[]>(2);
    const uint32_t ids[] = {ParamTxRxCfg, ParamChannelList, 0x2000010};
    void *const values[] = {txRx.get(), channels.get(), regs.get()};
    STUHFL_F_GetMultipleParams(3, ids, values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const uint16_t receiveSize = kReceiveSizes[data[1] % 5];
    const uint8_t *bytes = data + 2;
    const size_t count = size - 2;

    switch (mode % 6) {
    case 0:
        walkItems(bytes, count);
        return 0;
    case 1: {
        auto inventory = std::make_unique<InventoryData>();
        auto storage = std::make_unique<TagRecord[]>(3);
        inventory->tagList = storage.get();
        inventory->tagListSizeMax = 3;
        decodeInventoryFrame(bytes, count, *inventory, mode & 0x40);
        return 0;
    }
    case 2: {
        std::vector<uint8_t> copy(bytes, bytes + count);
        FrameHeader header;
        if (count >= FrameHeaderSize
            && parseFrameHeader(copy.data(), uint16_t(count - FrameHeaderSize), &header) == ReaderOk) {
            uint16_t length = header.payloadLength;
            checkFramePayload(header.flags, copy.data() + FrameHeaderSize, &length);
        }
        return 0;
    }
    default:
        break;
    }

    // Whole replies through the frame layer, into buffers of their exact sizes.
    auto transmit = std::make_unique<uint8_t[]>(1536);
    auto receive = std::make_unique<uint8_t[]>(receiveSize);
    input = bytes;
    inputLeft = count;
    if (linkAttach(3, &memoryPort, transmit.get(), 1536, receive.get(), receiveSize) != ReaderOk)
        return 0;
    if (mode % 6 == 3)
        inventoryStream(mode >> 3);
    else if (mode % 6 == 4)
        singleFrame(mode >> 3);
    else
        parameterReply();
    linkDisconnect(3);
    return 0;
}
