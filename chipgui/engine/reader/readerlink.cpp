/*
 * Keeps the process's single reader connection in the file-scope link and moves frames over it.
 * linkConnect reads the Port and BaudRate parameters, opens the serial line and attaches the
 * caller's buffers. Callers place a payload at transmitPayload, and sendFrame then writes the
 * 10-byte header in front of it. receiveFrame reads a header, checks it, reads the payload and
 * checks its checksum; the received* accessors then read that frame in place until the next
 * receive. linkDisconnect closes the port and returns link to its defaults.
 */
#include "readerlink.h"

#include "readerparams.h"
#include "readerresult.h"
#include "serialline.h"

namespace reader {

namespace {

// The buffers are the caller's and are not owned. A negative device means nothing is connected.
struct Connection
{
    int device = SerialNotOpen;
    const PortOperations *operations = nullptr;
    uint8_t *transmitBuffer = nullptr;
    uint16_t transmitSize = 0;
    uint8_t *receiveBuffer = nullptr;
    uint16_t receiveSize = 0;
    uint16_t transmitFlags = HostFlags;
    // Counts the frames sent and wraps from 65535 to 0; each attach resets it to 0.
    uint16_t sequence = 0;
};

Connection link;

// The caller must name the connected handle, so a handle from an earlier connection is refused.
bool connectedTo(int handle)
{
    return link.device >= 0 && handle == link.device && link.operations;
}

// Example: 0x8000 is written as 0x80, 0x00.
void putU16be(uint8_t *at, uint16_t value)
{
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

uint16_t getU16be(const uint8_t *at)
{
    return uint16_t((at[0] << 8) | at[1]);
}

// Whether buffers of these sizes can be taken: nothing else is connected, and each buffer
// has room for a frame header at least. A second connection would leave the first port open
// with nobody to close it.
bool canAttach(const uint8_t *transmitBuffer, uint16_t transmitSize,
               const uint8_t *receiveBuffer, uint16_t receiveSize)
{
    return link.device < 0 && transmitBuffer && receiveBuffer
        && transmitSize >= FrameHeaderSize && receiveSize >= FrameHeaderSize;
}

} // namespace

const PortOperations &serialPortOperations()
{
    static const PortOperations table = {
        serialGetTimeouts, serialSetTimeouts, serialGetRts, serialSetRts, serialGetDtr,
        serialSetDtr,      serialRead,        serialWrite,  serialClose,  serialReset,
    };
    return table;
}

// *out is filled even when the header is then rejected. Example: command 0x23B passes, while 0x13C
// (low byte 0x3C) and 0x500 fail.
int parseFrameHeader(const uint8_t *header, uint16_t payloadRoom, FrameHeader *out)
{
    if (!header || !out)
        return ReaderInvalid;
    FrameHeader frame;
    frame.flags = getU16be(header);
    frame.sequence = getU16be(header + 2);
    frame.status = int16_t(getU16be(header + 4));
    frame.command = getU16be(header + 6);
    frame.payloadLength = getU16be(header + 8);
    *out = frame;
    if (frame.command >= 0x500 || (frame.command & 0xFF) >= 0x3C)
        return ReaderIoError;
    if (frame.payloadLength > payloadRoom)
        return ReaderIoError;
    return ReaderOk;
}

int checkFramePayload(uint16_t flags, const uint8_t *payload, uint16_t *payloadLength)
{
    if (!payloadLength)
        return ReaderInvalid;
    if (!(flags & ChecksumFlag))
        return ReaderOk;
    // A flagged payload needs at least its checksum byte. Example: 12 34 26 XORs to zero (0x12 ^
    // 0x34 = 0x26), so it passes and the length drops from 3 to 2.
    if (*payloadLength == 0 || !payload)
        return ReaderChecksum;
    uint8_t sum = 0;
    for (uint16_t i = 0; i < *payloadLength; ++i)
        sum ^= payload[i];
    if (sum != 0)
        return ReaderChecksum;
    *payloadLength = uint16_t(*payloadLength - 1);
    return ReaderOk;
}

int linkAttach(int handle, const PortOperations *operations, uint8_t *transmitBuffer,
               uint16_t transmitSize, uint8_t *receiveBuffer, uint16_t receiveSize)
{
    // Fails without touching link when the handle, the table or the buffers are unusable, or while
    // something is already connected.
    if (handle < 0 || !operations
        || !canAttach(transmitBuffer, transmitSize, receiveBuffer, receiveSize))
        return ReaderInvalid;
    link.device = handle;
    link.operations = operations;
    link.transmitBuffer = transmitBuffer;
    link.transmitSize = transmitSize;
    link.receiveBuffer = receiveBuffer;
    link.receiveSize = receiveSize;
    link.transmitFlags = HostFlags;
    link.sequence = 0;
    return ReaderOk;
}

int linkConnect(int *handle, uint8_t *transmitBuffer, uint16_t transmitSize,
                uint8_t *receiveBuffer, uint16_t receiveSize)
{
    // Checked before the port is opened, so that a refused connect leaves no port open.
    if (!handle || !canAttach(transmitBuffer, transmitSize, receiveBuffer, receiveSize))
        return ReaderInvalid;
    char port[PortPathRoom] = {};
    uint32_t baud = 0;
    int result = getParam(ParamPort, port);
    if (result == ReaderOk)
        result = getParam(ParamBaudRate, &baud);
    if (result != ReaderOk)
        return result;
    // The port is opened only after both parameters have been read.
    int opened = SerialNotOpen;
    result = serialOpen(&opened, port, baud);
    if (result != ReaderOk)
        return result;
    linkAttach(opened, &serialPortOperations(), transmitBuffer, transmitSize, receiveBuffer,
               receiveSize);
    *handle = opened;
    return ReaderOk;
}

int linkDisconnect(int handle)
{
    if (!connectedTo(handle))
        return ReaderInvalid;
    // close takes a pointer to the handle, so a local copy is passed. link is reset whatever close
    // returns, so the connection is dropped even when closing fails.
    int device = link.device;
    const int result = link.operations->close(&device);
    link = Connection();
    return result;
}

bool linkConnected()
{
    return link.device >= 0 && link.operations;
}

int linkHandle()
{
    return link.device;
}

const PortOperations *linkOperations()
{
    return link.operations;
}

int sendFrame(int handle, uint16_t command, int16_t status, uint16_t payloadLength)
{
    if (!connectedTo(handle))
        return ReaderInvalid;
    // Example: with a 256-byte transmit buffer, a 247-byte payload makes a 257-byte frame and is
    // refused.
    if (FrameHeaderSize + payloadLength > link.transmitSize)
        return ReaderInvalid;
    uint8_t *header = link.transmitBuffer;
    putU16be(header, link.transmitFlags);
    putU16be(header + 2, link.sequence);
    putU16be(header + 4, uint16_t(status));
    putU16be(header + 6, command);
    putU16be(header + 8, payloadLength);
    // The sequence advances before the write, so a failed write still uses up its number.
    link.sequence = uint16_t(link.sequence + 1);
    return link.operations->write(handle, link.transmitBuffer,
                                  uint16_t(FrameHeaderSize + payloadLength));
}

int receiveFrame(int handle, uint16_t *payloadLength)
{
    if (!payloadLength)
        return ReaderInvalid;
    *payloadLength = 0;
    if (!connectedTo(handle))
        return ReaderInvalid;

    // The header is read on its own first, so that its payload length decides how much more to
    // read.
    uint16_t got = FrameHeaderSize;
    int result = link.operations->read(handle, link.receiveBuffer, &got);
    if (result != ReaderOk || got < FrameHeaderSize)
        return ReaderNoReply;

    FrameHeader header;
    // The payload room is the receive buffer less the header; canAttach's minimum buffer size
    // keeps this subtraction from wrapping.
    result = parseFrameHeader(link.receiveBuffer,
                              uint16_t(link.receiveSize - FrameHeaderSize), &header);
    if (result != ReaderOk)
        return result;

    uint8_t *payload = link.receiveBuffer + FrameHeaderSize;
    got = header.payloadLength;
    if (got > 0) {
        result = link.operations->read(handle, payload, &got);
        if (result != ReaderOk || got < header.payloadLength)
            return ReaderIoError;
    }
    // A copy is checked so that *payloadLength is set only on success, and then without the
    // checksum byte.
    uint16_t length = header.payloadLength;
    result = checkFramePayload(header.flags, payload, &length);
    if (result != ReaderOk)
        return result;
    *payloadLength = length;
    return ReaderOk;
}

uint8_t *transmitPayload()
{
    // Null before the first connect, and again after disconnect resets link.
    return link.transmitBuffer ? link.transmitBuffer + FrameHeaderSize : nullptr;
}

size_t transmitPayloadRoom()
{
    return link.transmitBuffer ? size_t(link.transmitSize) - FrameHeaderSize : 0;
}

// Read straight from the receive buffer, so these show whatever header bytes the last read left
// there.
int16_t receivedStatus()
{
    return link.receiveBuffer ? int16_t(getU16be(link.receiveBuffer + 4)) : 0;
}

uint16_t receivedCommand()
{
    return link.receiveBuffer ? getU16be(link.receiveBuffer + 6) : 0;
}

const uint8_t *receivedPayload()
{
    return link.receiveBuffer ? link.receiveBuffer + FrameHeaderSize : nullptr;
}

} // namespace reader
