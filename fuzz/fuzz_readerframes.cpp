// Reader replies as a hostile or broken reader could send them: the bytes are served to
// the frame layer through an in-memory port, and the decoders run on them with buffers of
// their exact sizes, so that the sanitizers see any read or write past one. Two modes go
// further, through the RFID adapter itself: its register transactions and raw exchanges,
// which take the tag's answer out of the generic command's reply, and its tag listing,
// which runs an inventory (stopped at a deadline of zero when asked) and reads the EPCs.
//
// Input: a mode byte, a byte that picks the receive buffer's size, then the replies. In the
// adapter modes the reader answers its configuration steps itself and the replies are a
// script of frames, each a selector byte, a length byte n and n bytes: selector bit 0 makes
// it an inventory-data frame with those bytes as payload, else it answers the command last
// sent (the bytes as the value of that command's item when the command returns a block);
// the selector's bits 1-3 are the frame's status.
#include "interface_api.h"
#include "readercommands.h"
#include "readerlink.h"
#include "readerparams.h"
#include "readerresult.h"
#include "readertags.h"
#include "tlv.h"
#include "transmitter_stuhfl.h"

#include <QLoggingCategory>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace reader;

namespace {

const uint8_t *input = nullptr;
size_t inputLeft = 0;

// A read of up to *length bytes from `from`, as a port hands them out.
int serve(const uint8_t *&from, size_t &left, uint8_t *buffer, uint16_t *length)
{
    const size_t count = *length < left ? *length : left;
    std::memcpy(buffer, from, count);
    from += count;
    left -= count;
    *length = uint16_t(count);
    return ReaderOk;
}

int memoryRead(int, uint8_t *buffer, uint16_t *length)
{
    return serve(input, inputLeft, buffer, length);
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

// The reader behind the adapter modes: its configuration steps answered as a good reader
// answers them, everything else from the script.
struct ScriptedReader
{
    uint16_t lastCommand = 0;
    bool fromScript = false;
    std::vector<uint8_t> frame;
    size_t at = 0;

    void setFrame(uint16_t flags, int16_t status, uint16_t command, const std::vector<uint8_t> &payload)
    {
        frame.assign(FrameHeaderSize, 0);
        const uint16_t fields[] = {flags, 0, uint16_t(status), command, uint16_t(payload.size())};
        for (int i = 0; i < 5; ++i) {
            frame[size_t(2 * i)] = uint8_t(fields[i] >> 8);
            frame[size_t(2 * i + 1)] = uint8_t(fields[i]);
        }
        frame.insert(frame.end(), payload.begin(), payload.end());
        at = 0;
    }

    static std::vector<uint8_t> item(uint8_t tag, const uint8_t *value, size_t length)
    {
        std::vector<uint8_t> bytes(tlvSize(uint16_t(length)));
        tlvEncodeBlob(bytes.data(), bytes.size(), tag, uint16_t(length), value);
        return bytes;
    }

    // The configuration's own replies: a parameter set, the TxRxCfg get, the tuning, a Select.
    bool answerConfiguration(uint16_t command)
    {
        static const uint8_t txRx[6] = {0xFE, 0x03, 0x00, 0x01, 0x00, 0x03};
        static const uint8_t tune[6] = {1, 0, 0, 0, 2, 1};
        switch (command) {
        case CmdSetParam:
        case CmdGen2Select:
            setFrame(0, 0, command, {});
            return true;
        case CmdGetParam:
            setFrame(0, 0, command, item(0x0E, txRx, sizeof txRx));
            return true;
        case CmdTuneChannel:
            setFrame(0, 0, command, item(0x20, tune, sizeof tune));
            return true;
        default:
            return false;
        }
    }

    bool nextFromScript()
    {
        if (!fromScript || inputLeft < 2)
            return false;
        const uint8_t selector = input[0];
        const size_t length = input[1] < inputLeft - 2 ? input[1] : inputLeft - 2;
        const uint8_t *bytes = input + 2;
        input += 2 + length;
        inputLeft -= 2 + length;
        const int16_t status = int16_t((selector >> 1) & 7);
        uint8_t tag = 0;
        uint16_t blockLength = 0;
        if (selector & 1)
            setFrame(0, status, CmdInventoryData, std::vector<uint8_t>(bytes, bytes + length));
        else if (commandPayload(lastCommand, &tag, &blockLength) && lastCommand != CmdGen2Inventory)
            setFrame(0, status, lastCommand, item(tag, bytes, length));
        else
            setFrame(0, status, lastCommand, std::vector<uint8_t>(bytes, bytes + length));
        return true;
    }
};

ScriptedReader scripted;

int scriptedWrite(int, const uint8_t *bytes, uint16_t length)
{
    // The serial line purges before every write: what was not read is gone.
    scripted.frame.clear();
    scripted.at = 0;
    scripted.lastCommand = length >= FrameHeaderSize ? uint16_t((bytes[6] << 8) | bytes[7]) : 0;
    scripted.fromScript = !scripted.answerConfiguration(scripted.lastCommand);
    return ReaderOk;
}

int scriptedRead(int, uint8_t *buffer, uint16_t *length)
{
    if (scripted.at >= scripted.frame.size() && !scripted.nextFromScript()) {
        *length = 0;
        return ReaderOk;
    }
    const uint8_t *from = scripted.frame.data() + scripted.at;
    size_t left = scripted.frame.size() - scripted.at;
    serve(from, left, buffer, length);
    scripted.at = scripted.frame.size() - left;
    return ReaderOk;
}

PortOperations scriptedOperations()
{
    PortOperations operations = memoryPort;
    operations.read = scriptedRead;
    operations.write = scriptedWrite;
    return operations;
}

const PortOperations scriptedPort = scriptedOperations();

struct Quiet
{
    Quiet()
    {
        // The configuration's progress line and the adapter's notes would only slow the
        // runs down.
        std::freopen("/dev/null", "w", stdout);
        QLoggingCategory::setFilterRules(QStringLiteral("qz.*=false"));
    }
};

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
    // A deadline of zero stops the inventory at its first data frame.
    executeCmd(CmdGen2Inventory, bytes, sizeof bytes, data.get(), (flags & 4) ? 0 : NoDeadline);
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

// Register reads and writes and raw requests through the adapter, each answered by the
// script's generic-command reply; the replies land in buffers of their exact sizes.
void adapterTransfers(uint8_t flags)
{
    Transmitter_STUHFL adapter(QStringList{QStringLiteral("STUHFL: fuzz(E2801160)")});
    Interface_API_Device registers;
    registers.adapter = &adapter;
    QString text = QStringLiteral("QZ7324v2");
    // A map of eight registers: a read of register 5, of registers 6 and 7, a write of 3.
    std::vector<unsigned char> map(8, 0xEE);
    unsigned char *at = map.data();
    registers.transaction(1, 'A', 5, &at, 1, text);
    registers.transaction(1, 'A', 6, &at, 2, text);
    registers.transaction(0, 'A', 3, &at, 1, text);

    // A terminal request naming the longest reply, one of 16 bits, and a write whose last
    // bits name a reply of any length.
    static const char *const requests[] = {"\x07\xC0", "\xC7\x01", "\x15\x02\x07\xC0"};
    QString reply;
    adapter.exchange(Transmitter::fromBytes(QByteArray(requests[flags % 3])), reply, 10, 1, text);
    for (const QChar c : reply)
        (void)c.unicode();
}

// The tags the adapter lists from one inventory, stopped at once when asked.
void adapterTags(uint8_t flags)
{
    setInventoryDeadlineMs((flags & 1) ? 0 : DefaultInventoryDeadlineMs);
    QStringList ids;
    Transmitter_STUHFL::collectTags(ids, QStringLiteral("fuzz"));
    for (const QString &id : ids)
        for (const QChar c : id)
            (void)c.unicode();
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

    static Quiet quiet;
    switch (mode % 8) {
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
    const bool throughAdapter = mode % 8 >= 6;
    if (throughAdapter)
        scripted = ScriptedReader();
    if (linkAttach(3, throughAdapter ? &scriptedPort : &memoryPort, transmit.get(), 1536,
                   receive.get(), receiveSize)
        != ReaderOk)
        return 0;
    switch (mode % 8) {
    case 3:
        inventoryStream(mode >> 3);
        break;
    case 4:
        singleFrame(mode >> 3);
        break;
    case 5:
        parameterReply();
        break;
    case 6:
        adapterTransfers(mode >> 3);
        break;
    default:
        adapterTags(mode >> 3);
        break;
    }
    linkDisconnect(3);
    return 0;
}
