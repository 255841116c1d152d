#pragma once

#include <cstddef>
#include <cstdint>

// Tag-length-value items of the reader's frames: one tag byte; the value length as one byte
// (0 to 127) or, above 127, as two bytes 0x80 | high seven bits, low eight bits (at most
// 32767); then the value, whose multi-byte numbers are little-endian.
//
// Every operation is told the room it may use, so that no item read from a reader can make
// it read or write past a buffer.
namespace reader {

constexpr uint16_t TlvMaxLength = 0x7FFF;

// Size of an item with a value of `length` bytes: length + 2, or + 3 with the long form.
size_t tlvSize(uint16_t length);

// Writes the item into `destination` (room bytes). Returns the item's size, or -7 when the
// length exceeds 32767 or the item does not fit.
int tlvEncodeBlob(uint8_t *destination, size_t room, uint8_t tag, uint16_t length,
                  const uint8_t *value);
int tlvEncodeU8(uint8_t *destination, size_t room, uint8_t tag, uint8_t value);
int tlvEncodeU16(uint8_t *destination, size_t room, uint8_t tag, uint16_t value);
int tlvEncodeU32(uint8_t *destination, size_t room, uint8_t tag, uint32_t value);

// Reads the item at `item` (available bytes). Sets *tag and *length (the value length the
// item declares), copies min(length, destinationRoom) value bytes to `destination` when one
// is given, and returns the item's total size. -3 when the header or the value runs past
// the available bytes.
int tlvDecode(const uint8_t *item, size_t available, uint8_t *tag, uint16_t *length,
              uint8_t *destination, size_t destinationRoom);

// The item's tag; its declared value length (0 when fewer than a whole header is
// available).
uint8_t tlvTag(const uint8_t *item);
uint16_t tlvLength(const uint8_t *item, size_t available);

} // namespace reader
