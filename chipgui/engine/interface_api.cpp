#include "interface_api.h"

#include "bytetext.h"
#include "constants.h"
#include "transmitter.h"

#include <QThread>

namespace {

constexpr char kCommand = 0x15;
constexpr int kWaitRounds = 10;
constexpr int kChunkRegisters = 10;
constexpr int kPageRegister = 5;
constexpr int kDataRegisterHigh = 9;
constexpr int kDataRegisterLow = 10;
constexpr unsigned long kSelectSettleMs = 10;

// One pair of a pair packet: [address (+0x80 for a read)][value, or the 0xFF filler].
QString pair(int rw, int address, int value)
{
    QString unit;
    unit += byteChar(rw ? (address | 0x80) : address);
    unit += byteChar(rw ? 0xFF : value);
    return unit;
}

} // namespace

Interface_API::Interface_API()
    : QObject(nullptr)
{
}

Interface_API::~Interface_API() = default;

Interface_API_Device::Interface_API_Device() = default;

bool Interface_API_Device::transaction(int rw, int mapKind, int start, unsigned char **data,
                                       int count, QString &text)
{
    if (!adapter || !data || !*data)
        return mapKind != 'A' && mapKind != 'D';
    if (mapKind == 'A')
        return transactionDirect(rw, start, *data, count, text);
    if (mapKind == 'D')
        return transactionIndirect(rw, start, *data, count, text);
    return true;
}

QString Interface_API_Device::adaptReply(const QString &reply, bool pairPacket) const
{
    if (adapter->repliesValuesOnly())
        return QString(3, QChar(0)) + reply;
    if (!pairPacket)
        return reply;
    QString compact = reply.left(3);
    for (int i = 3; i < reply.size(); i += 2)
        compact += reply.at(i);
    return compact;
}

// A reply that does not fit its request (wrong length, non-zero status) must not let the
// buffer's old value pass as a good read: the transaction fails and says so in the log.
static bool takeReply(Transmitter *adapter, const QString &reply, int count, unsigned char *out,
                      const QString &text)
{
    if (Transmitter::checkAnswer(reply, count, out))
        return true;
    emit adapter->WRITE_LOG(Constants_ex::error_transaction(), text, 404, false);
    return false;
}

bool Interface_API_Device::transactionDirect(int rw, int start, unsigned char *buffer, int count,
                                             const QString &text)
{
    QString reply;
    if (count <= kChunkRegisters) {
        const QString packet = Transmitter::buildPacket(kCommand, 0, rw, count, start, buffer, 8);
        if (!adapter->exchange(packet, reply, kWaitRounds, 1, text))
            return false;
        // What a write's reply holds is the firmware's own business: only a failed exchange
        // fails it. The read-back shows the user what the chip took.
        if (rw == 0)
            return true;
        return takeReply(adapter, adaptReply(reply, false), count, buffer + start, text);
    }

    int remaining = count;
    while (remaining > 0) {
        const int n = qMin(kChunkRegisters, remaining);
        // Built pair by pair from the chunk's own registers only, so the last chunk of a map
        // never touches bytes past the end of its buffer.
        QString chunk;
        chunk += byteChar(kCommand);
        chunk += byteChar(2 * n);
        for (int r = start; r < start + n; ++r)
            chunk += pair(rw, r, rw ? 0xFF : buffer[r]);
        if (!adapter->exchange(chunk, reply, kWaitRounds, n, text))
            return false;
        if (rw != 0 && !takeReply(adapter, adaptReply(reply, true), n, buffer + start, text))
            return false;
        start += n;
        remaining -= n;
    }
    return true;
}

bool Interface_API_Device::transactionIndirect(int rw, int start, unsigned char *buffer,
                                               int count, const QString &text)
{
    if (rw == 0)
        return true;

    QString reply;
    QString pageRead;
    pageRead += byteChar(kCommand);
    pageRead += byteChar(2);
    pageRead += pair(1, kPageRegister, 0);
    if (!adapter->exchange(pageRead, reply, kWaitRounds, 4, text))
        return false;
    unsigned char page = 0;
    if (!takeReply(adapter, adaptReply(reply, true), 1, &page, text))
        return false;
    const int keptBits = page & 0x0F;

    QString dataRead;
    dataRead += byteChar(kCommand);
    dataRead += byteChar(4);
    dataRead += pair(1, kDataRegisterHigh, 0);
    dataRead += pair(1, kDataRegisterLow, 0);

    for (int i = start; i < count / 2; ++i) {
        QString select;
        select += byteChar(kCommand);
        select += byteChar(2);
        select += pair(0, kPageRegister, ((i * 16) | keptBits) & 0xFF);
        if (!adapter->exchange(select, reply, kWaitRounds, 4, text))
            return false;
        // The chip needs this long to move the selected entry into the data registers.
        QThread::msleep(kSelectSettleMs);
        if (!adapter->exchange(dataRead, reply, kWaitRounds, 4, text))
            return false;
        if (!takeReply(adapter, adaptReply(reply, true), 2, buffer + 2 * i, text))
            return false;
    }
    return true;
}
