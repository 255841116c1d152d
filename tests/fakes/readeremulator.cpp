/*
 * Emulates the reader board's side of the serial line. The SerialEmulator set up in the
 * constructor cuts the incoming bytes into frames by the length in each header and hands every
 * frame to answer(). answer() records the command, applies the per-command knobs and picks a reply
 * for that command, and replyFrame() wraps the reply with the checksum, status and truncation
 * knobs. All state is shared under `lock` with the thread that sends the endless inventory's
 * frames. The destructor stops that thread before any member goes.
 */
#include "readeremulator.h"

#include <QRegularExpression>

namespace {

// A header is five big-endian 16-bit fields, as frame() writes them: flags at 0, status at 4,
// command at 6, payload length at 8 (bytes 2 and 3 stay zero).
constexpr int kHeader = 10;
constexpr quint16 kGetParam = 0x100;
constexpr quint16 kSetParam = 0x101;
constexpr quint16 kTune = 0x103;
constexpr quint16 kInventory = 0x203;
constexpr quint16 kSelect = 0x204;
constexpr quint16 kGeneric = 0x209;
constexpr quint16 kInventoryStop = 0x301;
constexpr quint16 kInventoryData = 0x302;
constexpr quint8 kTxRxCfgTag = 0x0E;

// Header fields are big-endian, while the Select and generic blocks hold little-endian fields read
// by le16; the caller keeps `at + 1` inside `bytes`.
quint16 be16(const QByteArray &bytes, int at)
{
    return quint16((quint8(bytes.at(at)) << 8) | quint8(bytes.at(at + 1)));
}

quint16 le16(const QByteArray &bytes, int at)
{
    return quint16(quint8(bytes.at(at)) | (quint8(bytes.at(at + 1)) << 8));
}

// The items of a payload, as (tag, value); stops at the first item that does not fit.
QList<QPair<quint8, QByteArray>> items(const QByteArray &payload)
{
    QList<QPair<quint8, QByteArray>> list;
    int at = 0;
    while (at + 2 <= payload.size()) {
        const quint8 tag = quint8(payload.at(at));
        // A length byte with its top bit set starts a two-byte length: 81 2C gives (0x01 << 8) |
        // 0x2C = 300, the form tlv() writes for values longer than 127.
        int length = quint8(payload.at(at + 1));
        int header = 2;
        if (length & 0x80) {
            if (at + 3 > payload.size())
                break;
            length = ((length & 0x7F) << 8) | quint8(payload.at(at + 2));
            header = 3;
        }
        if (at + header + length > payload.size())
            break;
        list.append({tag, payload.mid(at + header, length)});
        at += header + length;
    }
    return list;
}

// A value set for the command itself wins; otherwise the entry under command 0 applies to every
// command; otherwise `fallback`. So corrupt {0: true, 0x100: false} spoils every checksum but the
// get's.
template <typename Value>
Value knob(const QMap<quint16, Value> &map, quint16 command, Value fallback)
{
    if (map.contains(command))
        return map.value(command);
    return map.value(0, fallback);
}

} // namespace

ReaderEmulator::ReaderEmulator()
{
    parameters.insert(kTxRxCfgTag, QByteArray::fromHex("FE0300010003"));
    serial.setPacketLength([](const QByteArray &pending) {
        // Returns 0 until a whole frame is pending: a header whose length field is 5 makes a frame
        // of 15 bytes.
        if (pending.size() < kHeader)
            return 0;
        const int total = kHeader + be16(pending, 8);
        return pending.size() >= total ? total : 0;
    });
    serial.setResponder([this](const QByteArray &request) { return answer(request); });
}

ReaderEmulator::~ReaderEmulator()
{
    {
        // `closing` is set under the lock, so the endless thread sees it whenever it wakes and
        // ends its loop before join().
        std::lock_guard<std::mutex> guard(lock);
        closing = true;
    }
    endlessChanged.notify_all();
    if (endless.joinable())
        endless.join();
}

void ReaderEmulator::setTags(const QList<QByteArray> &epcs)
{
    std::lock_guard<std::mutex> guard(lock);
    tags = epcs;
}

void ReaderEmulator::setSilent(bool on)
{
    std::lock_guard<std::mutex> guard(lock);
    silent = on;
}

void ReaderEmulator::setDropReply(quint16 command, bool on)
{
    std::lock_guard<std::mutex> guard(lock);
    drop[command] = on;
}

void ReaderEmulator::setCorruptChecksum(quint16 command, bool on)
{
    std::lock_guard<std::mutex> guard(lock);
    corrupt[command] = on;
}

void ReaderEmulator::setTruncatedReply(quint16 command, int missingBytes)
{
    std::lock_guard<std::mutex> guard(lock);
    truncated[command] = missingBytes;
}

void ReaderEmulator::setReplyStatus(quint16 command, qint16 status)
{
    std::lock_guard<std::mutex> guard(lock);
    statuses[command] = status;
}

void ReaderEmulator::setRawReply(quint16 command, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    if (bytes.isEmpty())
        raw.remove(command);
    else
        raw[command] = bytes;
}

void ReaderEmulator::setInventoryStopAfter(int dataFrames)
{
    std::lock_guard<std::mutex> guard(lock);
    stopAfter = dataFrames;
}

void ReaderEmulator::setInventoryNeverEnds(int periodMs)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        endlessPeriodMs = periodMs;
        // The thread is started once and then stays, waiting whenever the period is negative or no
        // inventory is running.
        if (periodMs < 0)
            inventorying = false;
        if (periodMs >= 0 && !endless.joinable())
            endless = std::thread([this] { runEndlessInventory(); });
    }
    endlessChanged.notify_all();
}

void ReaderEmulator::setIgnoresStop(bool ignores)
{
    std::lock_guard<std::mutex> guard(lock);
    ignoresStop = ignores;
}

void ReaderEmulator::runEndlessInventory()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!closing) {
        // With no inventory running, the thread waits with no time limit until a knob, a new
        // inventory or the destructor wakes it.
        if (!inventorying || endlessPeriodMs < 0) {
            endlessChanged.wait(guard);
            continue;
        }
        // An early wake only shortens this period; `closing` and `inventorying` are checked again
        // because a stop or the destructor may have come during the wait.
        endlessChanged.wait_for(guard, std::chrono::milliseconds(endlessPeriodMs));
        if (!closing && inventorying)
            serial.sendUnsolicited(replyFrame(kInventoryData, 0, tagReport(1)));
    }
}

void ReaderEmulator::setChecksums(bool on)
{
    std::lock_guard<std::mutex> guard(lock);
    checksums = on;
}

QList<quint16> ReaderEmulator::commands() const
{
    std::lock_guard<std::mutex> guard(lock);
    QList<quint16> list;
    // Copied into a new list under the lock, so the caller's list shares nothing with `received`.
    for (const quint16 command : received)
        list << command;
    return list;
}

QList<QByteArray> ReaderEmulator::tagRequests() const
{
    std::lock_guard<std::mutex> guard(lock);
    return requests;
}

QByteArray ReaderEmulator::parameter(quint8 tag) const
{
    std::lock_guard<std::mutex> guard(lock);
    return parameters.value(tag);
}

void ReaderEmulator::clearRecord()
{
    serial.clearReceived();
    std::lock_guard<std::mutex> guard(lock);
    requests.clear();
    received.clear();
}

QByteArray ReaderEmulator::frame(quint16 flags, qint16 status, quint16 command,
                                 const QByteArray &payload)
{
    QByteArray bytes(kHeader, 0);
    auto put = [&bytes](int at, quint16 value) {
        bytes[at] = char(value >> 8);
        bytes[at + 1] = char(value & 0xFF);
    };
    put(0, flags);
    put(4, quint16(status));
    put(6, command);
    put(8, quint16(payload.size()));
    return bytes + payload;
}

QByteArray ReaderEmulator::tlv(quint8 tag, const QByteArray &value)
{
    QByteArray item(1, char(tag));
    // Values longer than 127 bytes get a two-byte length with the top bit set: 300 bytes gives 81
    // 2C.
    if (value.size() > 127) {
        item += char(0x80 | (value.size() >> 8));
        item += char(value.size() & 0xFF);
    } else {
        item += char(value.size());
    }
    return item + value;
}

QByteArray ReaderEmulator::fromHexRuns(const QString &text)
{
    QByteArray bytes;
    const QStringList tokens = text.split(QRegularExpression(QStringLiteral("\\s+")),
                                          Qt::SkipEmptyParts);
    for (const QString &token : tokens) {
        // "00*3" gives 00 00 00; a token with no '*' counts once, and "*0" adds nothing.
        const QStringList run = token.split(QLatin1Char('*'));
        const QByteArray unit = QByteArray::fromHex(run.first().toLatin1());
        const int times = run.size() > 1 ? run.at(1).toInt() : 1;
        for (int i = 0; i < times; ++i)
            bytes += unit;
    }
    return bytes;
}

// Runs with `lock` held.
QByteArray ReaderEmulator::replyFrame(quint16 command, qint16 status,
                                      const QByteArray &payload) const
{
    QByteArray body = payload;
    quint16 flags = 0;
    // The checksum is the XOR of the payload's bytes, appended as one more payload byte; XOR with
    // 0x5A makes a corrupted sum always differ from the true one.
    if (checksums) {
        flags = 0x0001;
        char sum = 0;
        for (char c : payload)
            sum ^= c;
        if (knob(corrupt, command, false))
            sum ^= char(0x5A);
        body += sum;
    }
    QByteArray bytes = frame(flags, knob(statuses, command, status), command, body);
    const int missing = knob(truncated, command, 0);
    // Only the body is cut, never the header: a 5-byte body with 8 bytes missing loses all 5, and
    // the header still announces 5.
    if (missing > 0)
        bytes.chop(qMin(missing, body.size()));
    return bytes;
}

QByteArray ReaderEmulator::answer(const QByteArray &request)
{
    // The packet length set in the constructor ensures the request holds a whole header.
    const quint16 command = be16(request, 6);
    const QByteArray payload = request.mid(kHeader);

    std::lock_guard<std::mutex> guard(lock);
    // Recorded before the knobs, so frames that get no reply still show in commands().
    received.push_back(command);
    if (silent || knob(drop, command, false))
        return QByteArray();
    // A raw reply goes out as given, without checksum, status or truncation.
    if (raw.contains(command))
        return raw.value(command);

    switch (command) {
    case kSetParam:
        for (const auto &item : items(payload))
            parameters.insert(item.first, item.second);
        return replyFrame(command, 0, QByteArray());
    case kGetParam:
        return replyFrame(command, 0, answerGet(payload));
    case kTune: {
        const auto list = items(payload);
        return replyFrame(command, 0, list.isEmpty() ? QByteArray() : tlv(0x20, list.first().second));
    }
    case kSelect: {
        const auto list = items(payload);
        select = list.isEmpty() ? QByteArray() : list.first().second;
        return replyFrame(command, 0, QByteArray());
    }
    case kInventory:
        // In the endless mode the first reply reports every tag twice, and `inventorying` wakes
        // the thread that sends the later frames.
        if (endlessPeriodMs >= 0) {
            inventorying = true;
            endlessChanged.notify_all();
            return replyFrame(kInventoryData, 0, tagReport(2));
        }
        return answerInventory();
    case kInventoryStop:
        if (endlessPeriodMs < 0)
            return replyFrame(command, 0, QByteArray());
        if (!ignoresStop)
            inventorying = false;
        // Behind the data frames already queued, as a reader's answer comes after what it
        // sent before.
        serial.sendUnsolicited(replyFrame(command, 0, QByteArray()));
        // An empty answer sends nothing directly; the stop's reply has already been queued behind
        // the data frames.
        return QByteArray();
    case kGeneric: {
        qint16 status = 0;
        const QByteArray reply = answerGeneric(payload, &status);
        return replyFrame(command, status, reply);
    }
    default:
        return replyFrame(command, 0, QByteArray());
    }
}

QByteArray ReaderEmulator::answerGet(const QByteArray &payload)
{
    QByteArray reply;
    for (const auto &item : items(payload))
        reply += tlv(item.first, parameters.value(item.first));
    return reply;
}

QByteArray ReaderEmulator::answerInventory()
{
    QByteArray stream;
    int sent = 0;
    for (int i = 0; i < tags.size(); ++i) {
        // With three tags and stopAfter 2, two data frames go out and no final frame; stopAfter 0
        // sends nothing at all. With no tags and stopAfter negative, only the final frame goes.
        if (stopAfter >= 0 && sent >= stopAfter)
            return stream;
        QByteArray data;
        if (i == 0)
            data += tlv(0x02, QByteArray(58, char(0x11)));
        data += tagItems(i);
        stream += replyFrame(kInventoryData, 0, data);
        ++sent;
    }
    if (stopAfter >= 0 && sent >= stopAfter)
        return stream;
    return stream + replyFrame(kInventory, 0, QByteArray());
}

// Runs with `lock` held: a tag's header, its EPC and its end.
QByteArray ReaderEmulator::tagItems(int index) const
{
    QByteArray header(16, 0);
    // Byte 0 of the 16-byte header is the tag's index in `tags`; the other bytes stay zero.
    header[0] = char(index);
    return tlv(0x03, header) + tlv(0x04, tags.at(index)) + tlv(0xFF, QByteArray());
}

// Runs with `lock` held.
QByteArray ReaderEmulator::tagReport(int times) const
{
    QByteArray data;
    for (int round = 0; round < times; ++round)
        for (int i = 0; i < tags.size(); ++i)
            data += tagItems(i);
    return data;
}

bool ReaderEmulator::tagMatchesSelect(const QByteArray &epc) const
{
    // A Select block shorter than 42 bytes counts as no Select, so every tag matches.
    if (select.size() < 42)
        return true;
    const quint8 memoryBank = quint8(select.at(3));
    const QByteArray mask = select.mid(4, 32);
    // The pointer is two little-endian words, the low word first. A match needs memory bank 1 at
    // pointer 32, so the mask is compared with the EPC from its first byte.
    const quint32 pointer = quint32(le16(select, 36)) | (quint32(le16(select, 38)) << 16);
    const int bits = quint8(select.at(40));
    if (bits == 0)
        return true;
    if (memoryBank != 1 || pointer != 32 || bits > epc.size() * 8)
        return false;
    // Bits are compared most significant first: 12 bits cover all of byte 0 and the top four bits
    // of byte 1.
    for (int bit = 0; bit < bits; ++bit) {
        const int byte = bit / 8;
        const int shift = 7 - bit % 8;
        if (((quint8(mask.at(byte)) >> shift) & 1) != ((quint8(epc.at(byte)) >> shift) & 1))
            return false;
    }
    return true;
}

QByteArray ReaderEmulator::answerGeneric(const QByteArray &payload, qint16 *status)
{
    const auto list = items(payload);
    // Blocks under 125 bytes are refused, as the answer is written up to byte 124.
    if (list.isEmpty() || list.first().second.size() < 125) {
        *status = 1;
        return QByteArray();
    }
    QByteArray block = list.first().second;
    bool matched = false;
    for (const QByteArray &epc : qAsConst(tags))
        matched = matched || tagMatchesSelect(epc);
    if (!matched) {
        *status = NoTagStatus;
        return QByteArray();
    }

    const int expectedBits = le16(block, 6);
    // The sent bit count is capped at 48 bytes; the data starts at byte 11. With 12 bits, 2 bytes
    // are taken and the last is masked by quint8(0xFF << 4) = 0xF0.
    const int sentBits = qMin(int(le16(block, 8)), 48 * 8);
    QByteArray received = block.mid(11, (sentBits + 7) / 8);
    if (sentBits % 8 != 0)
        received[received.size() - 1] =
            char(quint8(received.back()) & quint8(0xFF << (8 - sentBits % 8)));
    requests.append(received);

    // A chip packet is 0x15, then a count equal to the bytes that follow: 15 02 AA BB.
    const bool packet = received.size() >= 3 && quint8(received.at(0)) == 0x15
        && quint8(received.at(1)) == received.size() - 2;
    QByteArray tagAnswer = packet ? serial.firmwareAnswer(received) : received;

    // The answer is cut to expectedBits / 8 bytes (at most 64) and padded to 64. The expected bit
    // count goes at byte 59, little-endian, and the answer at 61 to 124.
    tagAnswer = tagAnswer.left(qMin(expectedBits / 8, 64));
    tagAnswer += QByteArray(64 - tagAnswer.size(), 0);
    block.replace(59, 2, QByteArray(1, char(expectedBits & 0xFF)) + char(expectedBits >> 8));
    block.replace(61, 64, tagAnswer);
    return tlv(0x09, block);
}
