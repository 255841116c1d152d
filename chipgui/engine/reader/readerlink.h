#pragma once

#include <cstddef>
#include <cstdint>

// The connection to the reader and the frames on it. One connection per process, used from
// the worker thread only.
//
// A frame, the same both ways: a 10-byte big-endian header (flags, sequence, status,
// command, payload length) and the payload of TLV items. The host sends flags 0x8000 and
// its sequence counter; a reader frame with flag bit 0 ends its payload with a checksum byte
// that makes the exclusive-or of the payload zero.
namespace reader {

constexpr size_t FrameHeaderSize = 10;
constexpr uint16_t HostFlags = 0x8000;
constexpr uint16_t ChecksumFlag = 0x0001;

// The port as the link reaches it, in the order the link installs the operations. The
// serial line provides the table for a real port; tests and the fuzz target put other
// transports behind it.
struct PortOperations
{
    int (*getTimeouts)(int handle, uint32_t *readMs, uint32_t *writeMs);
    int (*setTimeouts)(int handle, uint32_t readMs, uint32_t writeMs);
    int (*getRts)(int handle, uint8_t *value);
    int (*setRts)(int handle, uint8_t on);
    int (*getDtr)(int handle, uint8_t *value);
    int (*setDtr)(int handle, uint8_t on);
    int (*read)(int handle, uint8_t *buffer, uint16_t *length);
    int (*write)(int handle, const uint8_t *bytes, uint16_t length);
    int (*close)(int *handle);
    int (*reset)(int handle, int kind);
};

// The serial line's operations.
const PortOperations &serialPortOperations();

// A reply header as the link reads it.
struct FrameHeader
{
    uint16_t flags = 0;
    uint16_t sequence = 0;
    int16_t status = 0;
    uint16_t command = 0;
    uint16_t payloadLength = 0;
};

// Reads a reply header. -3 for a command the reader never answers with (0x500 or more, or a
// low byte of 0x3C or more), and for a payload longer than `payloadRoom`: such a frame is
// too long for the receive buffer, which is no checksum matter.
int parseFrameHeader(const uint8_t *header, uint16_t payloadRoom, FrameHeader *out);
// Checks a received payload against its header's flags. With the checksum flag the last
// byte is the checksum: -8 when the payload's exclusive-or is not zero or there is no
// checksum byte at all; *payloadLength then no longer counts it.
int checkFramePayload(uint16_t flags, const uint8_t *payload, uint16_t *payloadLength);

// Opens the port named by the Port parameter at the BaudRate parameter and takes the two
// buffers (which must stay valid and in place until linkDisconnect). -7 while another
// connection is open, or when a buffer is too small for a frame header.
int linkConnect(int *handle, uint8_t *transmitBuffer, uint16_t transmitSize,
                uint8_t *receiveBuffer, uint16_t receiveSize);
// As linkConnect, over a port that is already open behind `operations`.
int linkAttach(int handle, const PortOperations *operations, uint8_t *transmitBuffer,
               uint16_t transmitSize, uint8_t *receiveBuffer, uint16_t receiveSize);
// Closes the port through the operation table; -7 when nothing is connected.
int linkDisconnect(int handle);
bool linkConnected();
// The connected port's handle, or SerialNotOpen.
int linkHandle();
const PortOperations *linkOperations();

// Sends the frame whose payload (payloadLength bytes) is already in the transmit payload
// area. -7 when not connected or when the frame does not fit the transmit buffer.
int sendFrame(int handle, uint16_t command, int16_t status, uint16_t payloadLength);
// Receives one frame into the receive buffer: -4 when no whole header comes within the
// read time-out, -3 for an unknown command, an over-long or a truncated payload, -8 for a
// checksum mismatch. On 0, *payloadLength is the payload's length without the checksum.
int receiveFrame(int handle, uint16_t *payloadLength);

// The transmit payload area and its room; the last received frame's parts.
uint8_t *transmitPayload();
size_t transmitPayloadRoom();
int16_t receivedStatus();
uint16_t receivedCommand();
const uint8_t *receivedPayload();

} // namespace reader
