#pragma once

// Result codes of the reader library. Every operation returns one of these, or, for a
// command the reader carried out, the nonzero status of the reader's reply as it came.
namespace reader {

constexpr int ReaderOk = 0;
// A system call failed, or a reply cannot be used (unknown command, short or malformed
// payload, a frame longer than the receive buffer, the reply to another command).
constexpr int ReaderIoError = -3;
// No reply frame within the read time-out.
constexpr int ReaderNoReply = -4;
// An invalid parameter, nothing connected, or an operation the reader does not offer.
constexpr int ReaderInvalid = -7;
// The reply's checksum byte does not make the payload's exclusive-or zero.
constexpr int ReaderChecksum = -8;
// An inventory still streaming at its deadline, which the host stopped: the tags decoded
// until then are in the record.
constexpr int ReaderStoppedAtDeadline = -9;

// Steps whose results the library reports together give the first failure as it came:
// OR-ing results would turn, say, a checksum failure and a status into a third code.
inline int firstFailure(int earlier, int later)
{
    return earlier != ReaderOk ? earlier : later;
}

} // namespace reader
