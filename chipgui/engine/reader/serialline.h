#pragma once

#include <cstdint>

// The reader's serial line on POSIX termios: raw 8N1 in both directions (binary frames
// carry 0x11 and 0x13, so no software flow control and no character translation), DTR and
// RTS asserted while open, and reads that return as soon as the wanted count has arrived or
// the read time-out has run out.
//
// A port handle is a file descriptor; SerialNotOpen (or any negative value) means closed.
// The time-outs belong to the process, not to a port: a value set on one open port is used
// by every later open. Worker thread only; no locks.
namespace reader {

constexpr int SerialNotOpen = -1;
constexpr uint32_t DefaultReadTimeoutMs = 4000;
constexpr uint32_t DefaultWriteTimeoutMs = 1000;
// serialReset kinds: only the purge is offered.
constexpr int ResetPurge = 2;

// Opens `path` (an existing device, for this process alone), applies the line settings
// and the current time-outs. -3 when the open or a line setting fails; the handle is then
// left as it was.
int serialOpen(int *handle, const char *path, uint32_t baudRate);
// -7 when not open; closes the port and sets the handle to SerialNotOpen.
int serialClose(int *handle);
// Discards everything not yet read and not yet sent.
int serialPurge(int handle);
// ResetPurge purges; any other kind is -7.
int serialReset(int handle, int kind);
// Purges first, so that a reply always belongs to the request just written, then writes
// all bytes within the write time-out (-3 when they do not all go out).
int serialWrite(int handle, const uint8_t *bytes, uint16_t length);
// *length: in the count wanted, out the count read (possibly fewer, or 0, once the read
// time-out has run out; the result is 0 all the same).
int serialRead(int handle, uint8_t *buffer, uint16_t *length);
int serialSetDtr(int handle, uint8_t on);
int serialGetDtr(int handle, uint8_t *value);
int serialSetRts(int handle, uint8_t on);
int serialGetRts(int handle, uint8_t *value);
// -7 when not open; on success both values become the current time-outs.
int serialSetTimeouts(int handle, uint32_t readMs, uint32_t writeMs);
// The current time-outs as the layer holds them; always 0.
int serialGetTimeouts(int handle, uint32_t *readMs, uint32_t *writeMs);

// Sleeps for the duration on the monotonic clock, resuming after signals.
void delayMicroseconds(uint64_t duration);
// Milliseconds on the monotonic clock (wrapping).
uint32_t tickCount();

} // namespace reader
