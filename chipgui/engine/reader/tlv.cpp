/*
 * Encodes and decodes the reader's tag-length-value items within bounds the caller gives. The
 * encoders all go through tlvEncodeBlob, which checks the length limit and the room before writing
 * anything. The number encoders lay their values out little-endian. tlvDecode checks the header
 * and the declared value against the available bytes, and reads the length through tlvLength only
 * once the header is known to be complete. It returns the total item size, so a caller can step to
 * the next item.
 */
#include "tlv.h"

#include "readerresult.h"

#include <cstring>

namespace reader {

namespace {

// Size of the length field of an item whose first length byte is `first`.
size_t lengthFieldSize(uint8_t first)
{
    // Bit 7 of the first length byte marks the long form, whose length field takes two bytes.
    return (first & 0x80) ? 2 : 1;
}

} // namespace

size_t tlvSize(uint16_t length)
{
    // A 300-byte value needs the long form and gives 300 + 3 = 303; a 127-byte value still fits
    // the short form and gives 129.
    return size_t(length) + (length > 127 ? 3 : 2);
}

int tlvEncodeBlob(uint8_t *destination, size_t room, uint8_t tag, uint16_t length,
                  const uint8_t *value)
{
    if (!destination || length > TlvMaxLength || (length > 0 && !value))
        return ReaderInvalid;
    const size_t size = tlvSize(length);
    if (size > room)
        return ReaderInvalid;
    size_t at = 0;
    destination[at++] = tag;
    if (length > 127) {
        // 300 is 0x012C, written as 0x81 then 0x2C; the limit of 0x7FFF keeps the high part within
        // the seven bits beside the marker.
        destination[at++] = uint8_t(0x80 | (length >> 8));
        destination[at++] = uint8_t(length & 0xFF);
    } else {
        destination[at++] = uint8_t(length);
    }
    if (length > 0)
        std::memcpy(destination + at, value, length);
    return int(size);
}

int tlvEncodeU8(uint8_t *destination, size_t room, uint8_t tag, uint8_t value)
{
    return tlvEncodeBlob(destination, room, tag, 1, &value);
}

int tlvEncodeU16(uint8_t *destination, size_t room, uint8_t tag, uint16_t value)
{
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    return tlvEncodeBlob(destination, room, tag, 2, bytes);
}

int tlvEncodeU32(uint8_t *destination, size_t room, uint8_t tag, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    return tlvEncodeBlob(destination, room, tag, 4, bytes);
}

int tlvDecode(const uint8_t *item, size_t available, uint8_t *tag, uint16_t *length,
              uint8_t *destination, size_t destinationRoom)
{
    if (!item || available < 2)
        return ReaderIoError;
    const size_t header = 1 + lengthFieldSize(item[1]);
    if (available < header)
        return ReaderIoError;
    const uint16_t declared = tlvLength(item, available);
    // Subtracting from available, rather than adding to header, cannot overflow, since header is
    // already known to fit.
    if (available - header < declared)
        return ReaderIoError;
    if (tag)
        *tag = item[0];
    if (length)
        *length = declared;
    if (destination) {
        // A short destination receives only its room, yet the returned size still covers the whole
        // item.
        const size_t copied = declared < destinationRoom ? declared : destinationRoom;
        if (copied > 0)
            std::memcpy(destination, item + header, copied);
    }
    return int(header + declared);
}

uint8_t tlvTag(const uint8_t *item)
{
    return item ? item[0] : 0;
}

uint16_t tlvLength(const uint8_t *item, size_t available)
{
    if (!item || available < 2)
        return 0;
    if (!(item[1] & 0x80))
        return item[1];
    if (available < 3)
        return 0;
    return uint16_t(((item[1] & 0x7F) << 8) | item[2]);
}

} // namespace reader
