/*
 * Routes parameter reads and writes by the identifier's class. Host parameters go to the port path
 * and baud rate stored here, or through the link's port operations to the open port's time-outs
 * and modem lines. Reader parameters are looked up in a fixed table of tag, length and key length
 * and packed as TLV items into one parameter frame. Set and get share one path: check every
 * identifier and value pointer, apply the host items in order, then send a single frame only when
 * a reader identifier is present and the link is connected. A get then decodes the reply's items
 * back into the values in identifier order.
 */
#include "readerparams.h"

#include "readerlink.h"
#include "readerresult.h"
#include "serialline.h"
#include "tlv.h"

#include <cstring>

namespace reader {

namespace {

// One row per reader parameter: the identifier, the TLV tag its item carries, and the fixed value
// length that a set sends and a get decodes.
struct ReaderParameter
{
    uint32_t id;
    uint8_t tag;
    uint16_t length;
    // Leading bytes of the caller's value that a get request carries as its key.
    uint8_t keyLength;
};

// Searched linearly by identifier. A get item carries only keyLength leading bytes. For example,
// FreqRSSI's get sends the first 4 bytes of the caller's 6-byte block, and the reply fills all 6.
constexpr ReaderParameter kReaderParameters[] = {
    {0x2000010, 0x01, 2, 1},   // Register: the register address
    {0x2000011, 0x02, 2, 1},   // RwdCfg: the configuration id
    {0x2000012, 0x03, 7, 0},   // AntennaPower
    {0x2000013, 0x04, 6, 4},   // FreqRSSI (read only): the frequency
    {0x2000014, 0x05, 7, 5},   // FreqReflectedPower (read only)
    {0x2000018, 0x09, 6, 0},   // FreqHop
    {0x2000019, 0x0A, 6, 0},   // FreqLBT
    {0x200001a, 0x0B, 8, 0},   // FreqContMod
    {0x200001b, 0x0E, 6, 0},   // TxRxCfg
    {0x200001c, 0x0F, 1, 0},   // PowerAmplifierCfg
    {0x200001d, 0x22, 639, 1}, // ChannelList
    {0x2000020, 0x0C, 4, 0},   // Gen2ProtocolCfg
    {0x2000021, 0x10, 149, 0}, // Gen2InventoryCfg
    {0x2000022, 0x19, 2, 0},   // Gen2 timings
    {0x2000026, 0x1A, 1, 0},   // Iso6bProtocolCfg
    {0x2000027, 0x1B, 5, 0},   // Iso6bInventoryCfg
    {0x2000028, 0x0D, 4, 0},   // Gb29768ProtocolCfg
    {0x2000029, 0x11, 17, 0},  // Gb29768InventoryCfg
    {0x200002a, 0x33, 3, 2},   // RxGen2Filter
    {0x200002b, 0x34, 3, 2},   // RxGb29768Filter
    {0x200002c, 0x35, 4, 2},   // Gen2FilterCalibration
    {0x200002d, 0x36, 4, 2},   // Gb29768FilterCalibration
    {0x2000037, 0x21, 7, 1},   // TuningCaps
};

constexpr uint32_t kHostClass = 0x01;
constexpr uint32_t kReaderClass = 0x02;
// Host numbers 1 to 6 are known (0x1000001 to 0x1000006); isKnown accepts no other host number.
constexpr uint32_t kHostParameterCount = 6;

// Stored here, not on the port: a get returns what a set stored whether or not a port is open.
char portPath[PortPathRoom] = {};
uint32_t baudRate = DefaultBaudRate;

const ReaderParameter *findReaderParameter(uint32_t id)
{
    for (const ReaderParameter &parameter : kReaderParameters)
        if (parameter.id == id)
            return &parameter;
    return nullptr;
}

bool isHost(uint32_t id)
{
    // For example, 0x2000010 >> 24 is 2, the reader class.
    return (id >> 24) == kHostClass;
}

bool isKnown(uint32_t id)
{
    // The low 24 bits number a host parameter; a reader identifier must instead match a table row
    // exactly.
    const uint32_t number = id & 0xFFFFFF;
    if (isHost(id))
        return number >= 1 && number <= kHostParameterCount;
    return (id >> 24) == kReaderClass && findReaderParameter(id);
}

// Checks the whole request before any step runs. An unknown identifier or a null value in any slot
// means nothing is applied, not even the host items before it.
bool allKnown(uint32_t count, const uint32_t *ids, const void *const *values)
{
    // An empty request is refused rather than treated as nothing to do.
    if (count == 0 || !ids || !values)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!isKnown(ids[i]) || !values[i])
            return false;
    return true;
}

int setHost(uint32_t id, const void *value)
{
    // With no port operations, the time-out, DTR and RTS sets are accepted but do nothing.
    const int device = linkHandle();
    const PortOperations *port = linkOperations();
    switch (id) {
    case ParamPort: {
        const char *text = static_cast<const char *>(value);
        // strnlen stops at PortPathRoom, so a text with no NUL in its first 64 bytes counts as
        // length 64 and is refused. The copy includes the terminator.
        const size_t length = ::strnlen(text, PortPathRoom);
        if (length >= PortPathRoom)
            return ReaderInvalid;
        std::memcpy(portPath, text, length + 1);
        return ReaderOk;
    }
    case ParamBaudRate:
        // Only stored; nothing here applies it to an open port.
        std::memcpy(&baudRate, value, sizeof baudRate);
        return ReaderOk;
    case ParamRdTimeout:
    case ParamWdTimeout: {
        if (!port)
            return ReaderOk;
        uint32_t readMs = 0;
        uint32_t writeMs = 0;
        // Read-modify-write: the port takes both time-outs at once, so the current pair is read
        // first and only the named one is replaced.
        port->getTimeouts(device, &readMs, &writeMs);
        std::memcpy(id == ParamRdTimeout ? &readMs : &writeMs, value, sizeof(uint32_t));
        port->setTimeouts(device, readMs, writeMs);
        return ReaderOk;
    }
    case ParamDtr:
        if (port)
            port->setDtr(device, *static_cast<const uint8_t *>(value));
        return ReaderOk;
    case ParamRts:
        if (port)
            port->setRts(device, *static_cast<const uint8_t *>(value));
        return ReaderOk;
    default:
        return ReaderInvalid;
    }
}

int getHost(uint32_t id, void *value)
{
    const int device = linkHandle();
    const PortOperations *port = linkOperations();
    switch (id) {
    case ParamPort:
        // Copies the whole room, so the caller's buffer must hold PortPathRoom bytes, not just the
        // path.
        std::memcpy(value, portPath, PortPathRoom);
        return ReaderOk;
    case ParamBaudRate:
        std::memcpy(value, &baudRate, sizeof baudRate);
        return ReaderOk;
    case ParamRdTimeout:
    case ParamWdTimeout: {
        uint32_t readMs = 0;
        uint32_t writeMs = 0;
        // Without port operations, the serial module's stored time-outs are reported.
        if (port)
            port->getTimeouts(device, &readMs, &writeMs);
        else
            serialGetTimeouts(device, &readMs, &writeMs);
        std::memcpy(value, id == ParamRdTimeout ? &readMs : &writeMs, sizeof(uint32_t));
        return ReaderOk;
    }
    case ParamDtr:
        // With no port the caller's byte is left as it was, yet the result is still ReaderOk.
        if (port)
            port->getDtr(device, static_cast<uint8_t *>(value));
        return ReaderOk;
    case ParamRts:
        if (port)
            port->getRts(device, static_cast<uint8_t *>(value));
        return ReaderOk;
    default:
        return ReaderInvalid;
    }
}

// Sends the frame already in the transmit payload and receives its reply: the first failure
// of the two, else the reply's status.
int exchangeParameterFrame(uint16_t command, uint16_t payloadLength, uint16_t *replyLength)
{
    const int device = linkHandle();
    // The payload must already be in the transmit buffer; only its length is passed.
    int result = sendFrame(device, command, 0, payloadLength);
    if (result != ReaderOk)
        return result;
    result = receiveFrame(device, replyLength);
    if (result != ReaderOk)
        return result;
    return receivedStatus();
}

// Runs `step` on every host identifier; tells whether reader identifiers are there too.
template <typename Value, typename Step>
int applyHost(uint32_t count, const uint32_t *ids, Value *const *values, Step step,
              bool *anyReader)
{
    for (uint32_t i = 0; i < count; ++i) {
        // Reader identifiers are only flagged here; they go out later in one frame. The first
        // failing host step stops the loop, so later host items stay unapplied.
        if (!isHost(ids[i])) {
            *anyReader = true;
            continue;
        }
        const int result = step(ids[i], values[i]);
        if (result != ReaderOk)
            return result;
    }
    return ReaderOk;
}

// One item per reader identifier into the transmit payload: the whole value for a set, the
// value's leading key bytes for a get. False when they do not fit.
template <typename Value>
bool writeReaderItems(uint32_t count, const uint32_t *ids, Value *const *values, bool keysOnly,
                      size_t *length)
{
    uint8_t *payload = transmitPayload();
    const size_t room = transmitPayloadRoom();
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (isHost(ids[i]))
            continue;
        const ReaderParameter *parameter = findReaderParameter(ids[i]);
        // A negative size means the item does not fit the room left. The parameter cannot be null
        // here, because allKnown accepted every non-host identifier only through a table match.
        const int size = tlvEncodeBlob(payload + at, room - at, parameter->tag,
                                       keysOnly ? parameter->keyLength : parameter->length,
                                       static_cast<const uint8_t *>(values[i]));
        if (size < 0)
            return false;
        at += size_t(size);
    }
    *length = at;
    return true;
}

} // namespace

// Either out pointer may be null to skip it.
bool readerParameter(uint32_t id, uint8_t *tag, uint16_t *length)
{
    const ReaderParameter *parameter = findReaderParameter(id);
    if (!parameter)
        return false;
    if (tag)
        *tag = parameter->tag;
    if (length)
        *length = parameter->length;
    return true;
}

int STUHFL_F_SetMultipleParams(uint32_t count, const uint32_t *ids, const void *const *values)
{
    if (!allKnown(count, ids, values))
        return ReaderInvalid;
    bool anyReader = false;
    const int host = applyHost(count, ids, values, setHost, &anyReader);
    // Returns early with the host result when a host step failed, when every identifier was a host
    // one, or when no reader is connected. In the last two cases that result is ReaderOk.
    if (host != ReaderOk || !anyReader || !linkConnected())
        return host;
    size_t length = 0;
    if (!writeReaderItems(count, ids, values, false, &length))
        return ReaderInvalid;
    uint16_t replyLength = 0;
    // The length is narrowed to uint16_t. For a set, the reply's payload is not read.
    return exchangeParameterFrame(CmdSetParam, uint16_t(length), &replyLength);
}

int STUHFL_F_GetMultipleParams(uint32_t count, const uint32_t *ids, void *const *values)
{
    if (!allKnown(count, ids, values))
        return ReaderInvalid;
    bool anyReader = false;
    const int host = applyHost(count, ids, values, getHost, &anyReader);
    if (host != ReaderOk || !anyReader || !linkConnected())
        return host;
    size_t length = 0;
    // keysOnly: a get sends only each value's leading key bytes, such as the register address for
    // Register.
    if (!writeReaderItems(count, ids, values, true, &length))
        return ReaderInvalid;
    uint16_t replyLength = 0;
    const int result = exchangeParameterFrame(CmdGetParam, uint16_t(length), &replyLength);
    if (result != ReaderOk)
        return result;
    // All ids are passed, host ones included; those have no table row and are skipped while
    // decoding.
    return decodeParamReply(receivedPayload(), replyLength, count, ids, values);
}

int decodeParamReply(const uint8_t *payload, uint16_t length, uint32_t count,
                     const uint32_t *ids, void *const *values)
{
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ReaderParameter *parameter = findReaderParameter(ids[i]);
        if (!parameter)
            continue;
        // An item whose full length no longer remains is skipped without advancing, so the next
        // identifier is tried at the same position.
        if (length - at < parameter->length)
            continue;
        // Tag and length outputs are not requested: items are matched to identifiers by order, not
        // by tag.
        const int size = tlvDecode(payload + at, length - at, nullptr, nullptr,
                                   static_cast<uint8_t *>(values[i]), parameter->length);
        if (size < 0)
            return ReaderIoError;
        at += size_t(size);
    }
    return ReaderOk;
}

int setParam(uint32_t id, const void *value)
{
    // The single identifier and value are passed by address as one-element arrays.
    return STUHFL_F_SetMultipleParams(1, &id, &value);
}

int getParam(uint32_t id, void *value)
{
    return STUHFL_F_GetMultipleParams(1, &id, &value);
}

} // namespace reader
