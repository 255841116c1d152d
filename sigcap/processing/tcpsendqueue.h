#pragma once

#include <QByteArray>

#include <deque>
#include <vector>

class QIODevice;

// The bytes waiting for the TCP client. The socket itself is given only a few MiB at a time;
// the rest waits here as the shared arrays the passes produced, so that a client that reads
// slowly costs a bounded amount of memory: when the bytes waiting (here and in the socket)
// would pass the limit, the oldest arrays still here are dropped and counted, never a part of
// one, so the client's stream stays made of whole sample bytes.
//
// It also counts what left the program for the client: what the system took directly and what
// the socket reports it wrote from its own buffer. What is dropped here, or thrown away with the
// socket's buffer when the client goes, never enters the count.
//
// Used in the processor thread only, under the processor's lock.
class TcpSendQueue
{
public:
    static constexpr qint64 kSocketShare = 4 << 20;

    explicit TcpSendQueue(qint64 limit) : limit(limit) {}

    void setLimit(qint64 bytes) { limit = bytes; }
    // Starts the count afresh for the new device.
    void attach(QIODevice *device);
    // Drops what waits here; the count of the device it served stays until the next attach().
    void detach();

    // Queues `chunk`; returns how many bytes were dropped to make room (possibly the chunk).
    // The queue takes the caller's copy, so that a spent array is the last one and can be used
    // again.
    qint64 push(QByteArray chunk);
    // Hands queued arrays to the socket while it holds less than kSocketShare. False when the
    // socket refused a write.
    bool feed();

    // The arrays handed to the socket (which copies them) or dropped since the last call, for
    // the processor to use again.
    std::vector<QByteArray> takeSpent();

    // The socket wrote `bytes` of its buffer to the system (its bytesWritten).
    void socketWrote(qint64 bytes) { sentBytes += bytes; }
    // Bytes that left for the device since attach() or clearCount().
    qint64 sent() const { return sentBytes; }
    void clearCount() { sentBytes = 0; }

    // Bytes waiting here and in the socket.
    qint64 pending() const;
    qint64 peakPending() const { return peak; }
    qint64 droppedBytes() const { return dropped; }
    qint64 droppedChunks() const { return droppedCount; }

private:
    // Hands one array to the socket; false when it refused the bytes.
    bool write(const QByteArray &chunk);

    qint64 limit;
    QIODevice *socket = nullptr;
    std::deque<QByteArray> chunks;
    std::vector<QByteArray> spent;
    qint64 queuedHere = 0;
    qint64 sentBytes = 0;
    qint64 peak = 0;
    qint64 dropped = 0;
    qint64 droppedCount = 0;
};
