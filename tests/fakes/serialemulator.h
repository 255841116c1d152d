#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <termios.h>

// Emulated adapter firmware on the master side of a pseudo-terminal pair. The code under
// test opens slavePath() through the real serial-port code; the emulator answers every
// command packet [cmd][len][len bytes] as the chip adapters do:
//  - the packet is read as address/value pairs; a pair whose address has bit 7 set is a
//    read of register (address & 0x7F), any other pair writes its value into the register;
//  - the reply is the packet echoed with byte 0 replaced by the status (0) and every read
//    filler replaced by the register's value.
// Knobs make it misbehave: silence, a non-zero status, a reply split into two bursts, a
// short reply, a late reply, unsolicited bytes and an endless stream.
class SerialEmulator
{
public:
    SerialEmulator();
    ~SerialEmulator();
    SerialEmulator(const SerialEmulator &) = delete;
    SerialEmulator &operator=(const SerialEmulator &) = delete;

    bool isValid() const { return masterFd >= 0; }
    // "/dev/pts/N": what QSerialPort opens.
    QString slavePath() const { return slaveName; }
    // The line settings in force on the slave side, as the code under test left them.
    termios lineSettings() const;

    // Register file (256 bytes).
    void setRegister(int address, quint8 value);
    quint8 registerValue(int address) const;
    void fillRegisters(const QByteArray &values, int from = 0);

    // Paged entries: when set, a write of register 5 loads entry (value >> 4) of the table
    // into registers 9 (high byte) and 10 (low byte), as the chip's indirect map does.
    void setPagedEntries(const QVector<quint16> &entries);

    // --- Knobs (take effect from the next packet) ---
    void setSilent(bool silent);
    void setStatus(quint8 status);
    // Reply in two bursts: the first `firstBytes` bytes, then the rest after `gapMs`.
    void setBurstSplit(int firstBytes, int gapMs);
    // Drop the last `missingBytes` bytes of every reply.
    void setShortReply(int missingBytes);
    // Wait `delayMs` before replying.
    void setReplyDelay(int delayMs);
    // Replace the firmware: the returned bytes are sent as the reply (empty: no reply). Runs
    // on the emulator's thread; it may call firmwareAnswer() for the usual reply.
    void setResponder(std::function<QByteArray(const QByteArray &packet)> responder);
    // Where a packet ends, for a peer with framing of its own: given the bytes received and
    // not yet taken, the length of the whole packet at their head, or 0 while it is not
    // complete. Runs on the emulator's thread with the emulator locked: it must not call
    // the emulator. Unset: [cmd][len][len bytes].
    void setPacketLength(std::function<int(const QByteArray &pending)> packetLength);
    // What the firmware answers to `packet`, with its register writes carried out.
    QByteArray firmwareAnswer(const QByteArray &packet);
    // Bytes pushed to the port at once, as if the adapter had sent them on its own.
    void sendUnsolicited(const QByteArray &bytes);
    // While on, the adapter keeps sending and never pauses.
    void setStreaming(bool streaming);

    // --- What the emulator received ---
    QByteArray receivedBytes() const;
    QList<QByteArray> receivedPackets() const;
    // Monotonic reception time of each packet, in milliseconds.
    QList<qint64> packetTimesMs() const;
    void clearReceived();
    // Waits (bounded) until at least `count` packets have arrived.
    bool waitForPackets(int count, int timeoutMs = 2000) const;

    // Holds the caller until the firmware has taken in every byte written to the line before
    // the call and answered each whole packet among them; a reply it was told to delay or to
    // split is released at its pause. The kernel hands bytes between the two sides of a
    // pseudo-terminal through shared workers, which a busy machine may leave waiting longer
    // than an adapter's reply budget of about 10 ms, whatever this thread's precedence: a
    // host held here starts its reply wait with the answer already on its side of the line,
    // as it would with a real adapter on an idle machine.
    bool catchUp(int timeoutMs = 10000);
    // catchUp() for a host on the calling thread that writes through QSerialPort: what the
    // port has taken and not yet written goes out at the thread's next turn of its event
    // loop, so that turn comes first.
    bool catchUpAfterEvents(int timeoutMs = 10000);
    // From now on every request that `host` (an adapter, or the worker that relays its log)
    // logs as sent is answered before the host starts to wait for the reply: the log of a
    // sent request comes between the request and the wait, on the host's thread. The slot
    // holds no state of its own, so a host already running in another thread may be joined;
    // it catches up every emulator that keeps up with some host.
    template <typename Host>
    void keepUpWith(Host *host)
    {
        joinPacing();
        QObject::connect(
            host, &Host::WRITE_LOG, host,
            [](const QString &, const QString &, int typeOfLog, bool) {
                if (typeOfLog == 0)
                    catchUpPacing();
            },
            Qt::DirectConnection);
    }

    // Hex string of bytes, "15 02 03 5A", for byte-exact expectations.
    static QString hex(const QByteArray &bytes);
    // One hex string per packet, e.g. of receivedPackets().
    static QStringList hexList(const QList<QByteArray> &packets);

private:
    void run();
    // `ticket`: the catch-up requests that this pass of the firmware serves.
    void handleInput(quint64 ticket);
    void writeAll(const QByteArray &bytes);
    void wake();
    void releaseCatchUps(quint64 ticket);
    void joinPacing();
    static void catchUpPacing();

    int masterFd = -1;
    int slaveFd = -1; // kept open so that the pair lives while the test opens and closes it
    int wakeFd[2] = {-1, -1};
    QString slaveName;
    std::thread worker;
    std::atomic<bool> stopping{false};

    mutable std::mutex lock;
    std::condition_variable started;
    bool running = false;
    std::condition_variable caughtUp;
    quint64 catchUpsAsked = 0;
    quint64 catchUpsServed = 0;
    std::array<quint8, 256> registers{};
    QVector<quint16> pagedEntries;
    bool silent = false;
    quint8 status = 0;
    int burstFirst = 0;
    int burstGapMs = 0;
    int missing = 0;
    int delayMs = 0;
    bool streaming = false;
    std::function<QByteArray(const QByteArray &)> responder;
    std::function<int(const QByteArray &)> packetLength;
    QByteArray pending;
    QByteArray unsolicited;
    QByteArray received;
    QList<QByteArray> packets;
    QList<qint64> times;
};
