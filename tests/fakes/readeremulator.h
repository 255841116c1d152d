#pragma once

#include "serialemulator.h"

#include <QByteArray>
#include <QList>
#include <QMap>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// An emulated RFID reader board on a pseudo-terminal, with Gen2 tags in its field and the
// chip behind them. The code under test opens slavePath() through the real serial line;
// the board reads the host's frames (10-byte big-endian header, TLV payload) and answers:
//  - parameter frames: a set (0x101) keeps each item's value by its tag and answers with
//    status 0; a get (0x100) answers each requested item with the value kept for its tag
//    (TxRxCfg starts as FE 03 00 01 00 03);
//  - channel tuning (0x103): its block back; Select (0x204): kept for the generic command;
//  - inventory (0x203): one inventory-data frame (0x302) per tag, in the order of setTags,
//    the first with a statistics item, then the final frame 0x203 (but see
//    setInventoryNeverEnds);
//  - inventory stop (0x301): status 0, no payload; it ends an inventory that never ends
//    unless setIgnoresStop;
//  - generic command (0x209): the tag that matches the last Select receives the data's
//    first sndDataBitLength bits (the rest of the last byte as zeros). A command packet
//    [0x15][len][pairs] goes to the emulated chip (line()'s register file, answered as the
//    serial adapters' firmware answers); anything else is echoed. The tag's answer, padded
//    with zeros or cut to expectedRcvDataBitLength / 8 bytes, comes back in rcvData. With
//    no matching tag the reply has status NoTagStatus;
//  - any other command: status 0, no payload.
// Reply frames carry a checksum byte (flag bit 0) unless setChecksums(false).
class ReaderEmulator
{
public:
    static constexpr qint16 NoTagStatus = 0x0E;

    ReaderEmulator();
    ~ReaderEmulator();
    ReaderEmulator(const ReaderEmulator &) = delete;
    ReaderEmulator &operator=(const ReaderEmulator &) = delete;

    bool isValid() const { return serial.isValid(); }
    QString slavePath() const { return serial.slavePath(); }
    // The pseudo-terminal and the chip behind the tag (its registers).
    SerialEmulator &line() { return serial; }

    // The tags in the field, by EPC, in the order the board reports them.
    void setTags(const QList<QByteArray> &epcs);

    // --- Knobs (take effect from the next frame; command 0 means every command) ---
    void setSilent(bool silent);
    void setDropReply(quint16 command, bool drop);
    void setCorruptChecksum(quint16 command, bool corrupt);
    // The reply's header announces its whole payload, but the last `missingBytes` bytes
    // never come.
    void setTruncatedReply(quint16 command, int missingBytes);
    void setReplyStatus(quint16 command, qint16 status);
    // The reply to `command` is replaced by these bytes (empty: back to the usual reply).
    void setRawReply(quint16 command, const QByteArray &bytes);
    // The inventory stream stops after this many data frames, without its final frame
    // (negative: never).
    void setInventoryStopAfter(int dataFrames);
    // A reader left inventorying: the inventory is answered by one data frame that reports
    // every tag twice, then by a data frame with every tag once every `periodMs`, and never
    // by its final frame, until a stop (0x301) comes (negative: back to the usual inventory).
    void setInventoryNeverEnds(int periodMs);
    // Whether such an inventory goes on after the stop.
    void setIgnoresStop(bool ignores);
    void setChecksums(bool on);

    // --- What the board received ---
    QList<QByteArray> frames() const { return serial.receivedPackets(); }
    QList<quint16> commands() const;
    // What the tag received of each generic command, after the bit count was applied.
    QList<QByteArray> tagRequests() const;
    // The value last set for a parameter's TLV tag.
    QByteArray parameter(quint8 tag) const;
    void clearRecord();
    bool waitForFrames(int count, int timeoutMs = 5000) const
    {
        return serial.waitForPackets(count, timeoutMs);
    }

    // Frame and item builders, for raw replies.
    static QByteArray frame(quint16 flags, qint16 status, quint16 command,
                            const QByteArray &payload);
    static QByteArray tlv(quint8 tag, const QByteArray &value);
    // "80 00 00 00 ..." with runs written "00*137" expanded, for long expectations.
    static QByteArray fromHexRuns(const QString &text);

private:
    QByteArray answer(const QByteArray &request);
    QByteArray replyFrame(quint16 command, qint16 status, const QByteArray &payload) const;
    QByteArray answerGet(const QByteArray &payload);
    QByteArray answerInventory();
    QByteArray tagItems(int index) const;
    QByteArray tagReport(int times) const;
    void runEndlessInventory();
    QByteArray answerGeneric(const QByteArray &payload, qint16 *status);
    bool tagMatchesSelect(const QByteArray &epc) const;

    mutable std::mutex lock;
    QList<QByteArray> tags;
    QMap<quint8, QByteArray> parameters;
    QByteArray select;
    QList<QByteArray> requests;
    // The command of every frame received; a list of our own, so that a copy handed to the
    // test shares nothing with what this thread goes on appending to.
    std::vector<quint16> received;
    bool silent = false;
    bool checksums = true;
    int stopAfter = -1;
    QMap<quint16, bool> drop;
    QMap<quint16, bool> corrupt;
    QMap<quint16, int> truncated;
    QMap<quint16, qint16> statuses;
    QMap<quint16, QByteArray> raw;
    // The inventory that never ends: its frames go out from a thread of their own.
    int endlessPeriodMs = -1;
    bool ignoresStop = false;
    bool inventorying = false;
    bool closing = false;
    std::condition_variable endlessChanged;
    std::thread endless;
    // Last, so that it is destroyed first: its thread answers through the members above and
    // is joined before they go.
    SerialEmulator serial;
};
