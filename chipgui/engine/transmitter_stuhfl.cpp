/*
 * Drives a UHF reader library over a serial port and carries each request to one tag as a custom
 * generic command. parseDeviceName splits the device string into kind, port and tag EPC;
 * connectDevice resolves the port to a path, hands the library this object's frame buffers and
 * starts the reader with a line pulse. exchange checks the request and the expected reply length
 * before tagTransfer sends anything. listDevices builds a short-lived adapter per converter port,
 * runs an inventory and disconnects again. ownsConnection is the shared state that decides whether
 * disconnectDevice and the destructor call the library's disconnect.
 */
#include "transmitter_stuhfl.h"

#include "adapterlogging.h"
#include "bytetext.h"
#include "constants.h"
#include "readercommands.h"
#include "readerparams.h"
#include "readerresult.h"
#include "readertags.h"
#include "serialline.h"
#include "serialportcatalog.h"

#include <QRegularExpression>

namespace {

const QString kEntryPrefix = QStringLiteral("STUHFL: ");

// Known library failures get their own text; any other code gives the status text with the number
// appended, so 7 becomes the status text followed by "7".
QString resultText(int result)
{
    switch (result) {
    case reader::ReaderNoReply:
        return Constants_template::reader_no_reply();
    case reader::ReaderIoError:
        return Constants_template::reader_unusable_reply();
    case reader::ReaderChecksum:
        return Constants_template::reader_checksum_mismatch();
    case reader::ReaderInvalid:
        return Constants_template::reader_invalid_request();
    default:
        return Constants_template::reader_status() + QString::number(result);
    }
}

// None yields an empty string; exchange only calls this when a problem was found.
QString problemText(reader::RequestProblem problem)
{
    switch (problem) {
    case reader::RequestProblem::TooLong:
        return Constants_template::reader_request_too_long();
    case reader::RequestProblem::TooShort:
        return Constants_template::reader_request_too_short();
    case reader::RequestProblem::ReplyTooLong:
        return Constants_template::reader_reply_too_long();
    case reader::RequestProblem::None:
        break;
    }
    return QString();
}

// A read packet of the transaction layer: [0x15][number of bytes that follow][address +
// 0x80][...]; a write's address has no 0x80.
bool isReadPacket(const QByteArray &request)
{
    // Example: bytes 15 03 81 00 00 are five bytes, the count 3 equals 5 - 2, and 0x81 has bit 7
    // set, so this is a read.
    return request.size() >= 3 && quint8(request.at(0)) == 0x15
        && quint8(request.at(1)) == request.size() - 2 && (quint8(request.at(2)) & 0x80) != 0;
}

} // namespace

Transmitter_STUHFL::Transmitter_STUHFL(const QStringList &desc)
    : Transmitter()
{
    parseDeviceName(desc);
}

Transmitter_STUHFL::~Transmitter_STUHFL()
{
    // The library must never be left working on buffers that are gone.
    if (ownsConnection)
        disconnectDevice();
}

bool Transmitter_STUHFL::parseDeviceName(const QStringList &desc)
{
    if (desc.size() != 1)
        return false;
    QString device = desc.first();

    QByteArray id;
    bool tooLong = false;
    // Only a parenthesised run of word characters counts as the tag part; the matched text is cut
    // out of `device` so the port parsing below never sees it.
    static const QRegularExpression tagWord(QStringLiteral("\\(\\w+\\)"));
    const QRegularExpressionMatch match = tagWord.match(device);
    if (match.hasMatch()) {
        QString tagText = device.mid(device.indexOf(QLatin1Char('(')));
        tagText.remove(QLatin1Char('('));
        tagText.remove(QLatin1Char(')'));
        tagText = tagText.trimmed();
        device.remove(match.capturedStart(), match.capturedLength());
        // Two hex digits per byte, and an odd last digit is dropped: "(E2801160)" gives the four
        // bytes E2 80 11 60. A pair that is not hex becomes 0x00.
        const int count = tagText.size() / 2;
        tooLong = size_t(count) > reader::TagIdRoom;
        for (int i = 0; i < count && !tooLong; ++i) {
            bool ok = false;
            const uint value = tagText.mid(2 * i, 2).toUInt(&ok, 16);
            id.append(char(ok ? value : 0));
        }
    }

    // With no colon, left(-1) keeps the whole string, so a bare port name also becomes the kind.
    kind = device.left(device.indexOf(QLatin1Char(':')));
    const int colon = device.indexOf(QStringLiteral(": "));
    // "STUHFL: ttyUSB0" leaves "ttyUSB0"; a '(' the pattern did not match still ends the port
    // name.
    QString rest = colon < 0 ? device : device.mid(colon + 2);
    const int paren = rest.indexOf(QLatin1Char('('));
    if (paren >= 0)
        rest.truncate(paren);
    port = rest.trimmed();
    tagIdTooLong = tooLong;
    // A too-long tag leaves the id empty and makes the parse fail, and connectDevice then refuses
    // to connect.
    tagId = tooLong ? QByteArray() : id;
    return !tooLong;
}

void Transmitter_STUHFL::logError(const QString &text, const QString &regMapName)
{
    emit WRITE_LOG(text, regMapName, 404, false);
}

bool Transmitter_STUHFL::resolvePortPath(const QString &portName, QByteArray *path) const
{
    // A name that could leave the device folder is no port of ours.
    if (portName.isEmpty() || portName.contains(QLatin1Char('/'))
        || portName == QLatin1String(".") || portName == QLatin1String(".."))
        return false;
    // /dev/<name> is the default; a catalog entry of the same name replaces it with its system
    // location.
    QString location = QStringLiteral("/dev/") + portName;
    const auto ports = SerialPortCatalog::current().availablePorts();
    for (const SerialPortEntry &entry : ports) {
        if (entry.portName == portName) {
            location = entry.systemLocation;
            break;
        }
    }
    *path = location.toUtf8();
    // The UTF-8 length must stay strictly below PortPathRoom.
    return path->size() < int(reader::PortPathRoom);
}

bool Transmitter_STUHFL::connectDevice()
{
    // Refused before the library is touched, so no connection is opened with a cut tag id.
    if (tagIdTooLong) {
        logError(Constants_template::reader_tag_id_too_long(), QString());
        return false;
    }
    return connectReader(port);
}

bool Transmitter_STUHFL::connectReader(const QString &portName)
{
    QByteArray path;
    if (!resolvePortPath(portName, &path)
        || reader::setParam(reader::ParamPort, path.constData()) != reader::ReaderOk) {
        logError(Constants_template::reader_invalid_port() + portName, QString());
        return false;
    }
    // The buffers are sized and zeroed before the library gets their addresses; they must outlive
    // the connection, which is why the destructor disconnects first.
    transmitBuffer.assign(TransmitBufferSize, 0);
    receiveBuffer.assign(ReceiveBufferSize, 0);
    int device = reader::SerialNotOpen;
    // On failure ownsConnection stays false, so a later disconnect leaves the library alone.
    if (reader::STUHFL_F_Connect(&device, transmitBuffer.data(), TransmitBufferSize,
                                 receiveBuffer.data(), ReceiveBufferSize)
        != reader::ReaderOk)
        return false;
    ownsConnection = true;

    // The port opened with both lines up: a falling edge on RTS while DTR stays high
    // starts the reader, which then needs a while before it listens.
    const quint8 high = 1;
    const quint8 low = 0;
    // The setParam results are not checked; the order DTR up, RTS up, then RTS down makes the
    // falling edge, and StartWaitUs is 0.6 s.
    reader::setParam(reader::ParamDtr, &high);
    reader::setParam(reader::ParamRts, &high);
    reader::setParam(reader::ParamRts, &low);
    reader::delayMicroseconds(StartWaitUs);
    return true;
}

bool Transmitter_STUHFL::disconnectDevice()
{
    // Calling this twice is harmless: the flag is cleared and the result is always true.
    if (ownsConnection)
        reader::STUHFL_F_Disconnect();
    ownsConnection = false;
    return true;
}

bool Transmitter_STUHFL::transferBytes(const char *tx, int txLen, char *rx, int *rxLen)
{
    Q_UNUSED(tx)
    Q_UNUSED(txLen)
    Q_UNUSED(rx)
    Q_UNUSED(rxLen)
    return false;
}

bool Transmitter_STUHFL::exchange(const QString &tx, QString &rx, int waitRounds, int minBytes,
                                  const QString &regMapName)
{
    Q_UNUSED(waitRounds)
    Q_UNUSED(minBytes)
    emit WRITE_LOG(tx, regMapName, 0, false);
    // Cleared first, so every failure path logs and returns an empty reply.
    rx.clear();

    QByteArray request;
    request.reserve(tx.size());
    // Only the low 8 bits of each character are kept: U+0141 is sent as 0x41.
    for (const QChar c : tx)
        request.append(char(c.unicode() & 0xFF));
    const auto *bytes = reinterpret_cast<const quint8 *>(request.constData());

    // Logs the reason with code 404, then the empty reply, and returns false.
    auto fail = [&](const QString &why) {
        logError(why, regMapName);
        emit WRITE_LOG(rx, regMapName, 1, false);
        return false;
    };
    const size_t length = size_t(request.size());
    const reader::RequestProblem problem =
        reader::checkGenericRequest(reader::Gen2CustomCommand, bytes, length);
    if (problem != reader::RequestProblem::None)
        return fail(problemText(problem));
    // The tag answers in whole words, padded past the chip's own reply, and its last bits
    // sent name how many: a read's reply, status first, must fit in them, or the values
    // would never arrive. A write's reply is not examined, so a write goes out whatever
    // its reply's length.
    const bool read = isReadPacket(request);
    // The bit count is divided by 8 and rounded down: 40 bits give 5 bytes, enough for a 5-byte
    // read packet, while 32 bits give 4 and the read is refused.
    const int replyBytes = reader::genericReplyBits(reader::Gen2CustomCommand, bytes, length) / 8;
    if (read && replyBytes < request.size())
        return fail(Constants_template::reader_reply_too_short());

    // tagId may be empty, in which case a size of 0 is passed.
    quint8 reply[reader::GenericCmdBlock::ReceiveRoom] = {};
    quint16 replyLength = 0;
    const int result = reader::tagTransfer(bytes, length, reply, &replyLength,
                                           reinterpret_cast<const quint8 *>(tagId.constData()),
                                           size_t(tagId.size()));
    if (result != reader::ReaderOk)
        return fail(resultText(result));

    QByteArray answer(reinterpret_cast<const char *>(reply), replyLength);
    // The transaction layer checks exactly a read packet's length.
    if (read)
        answer.truncate(request.size());
    rx = Transmitter::fromBytes(answer);
    emit WRITE_LOG(rx, regMapName, 1, false);
    return true;
}

QStringList Transmitter_STUHFL::listDevices()
{
    QStringList entries;
    const auto ports = SerialPortCatalog::current().availablePorts();
    for (const SerialPortEntry &entry : ports) {
        // Every matching port is opened and started in turn, so each probe costs at least
        // StartWaitUs.
        if (entry.vendorIdentifier != ConverterVendor)
            continue;
        QStringList ids;
        if (!scanTags(ids, entry.portName))
            continue;
        for (const QString &id : qAsConst(ids)) {
            QString hex;
            for (const QChar c : id)
                hex += hexByte(charByte(c));
            entries << kEntryPrefix + entry.portName + QLatin1Char('(') + hex + QLatin1Char(')');
        }
    }
    return entries;
}

bool Transmitter_STUHFL::scanTags(QStringList &ids, const QString &portName)
{
    // A bare port name has no ": " or tag part, so the probe's port is the name itself and its tag
    // id is empty.
    Transmitter_STUHFL probe(QStringList{portName});
    if (!probe.connectDevice())
        return false;
    // Runs on the library's current connection, which is the one the probe has just opened.
    const bool answered = collectTags(ids, portName);
    probe.disconnectDevice();
    return answered;
}

bool Transmitter_STUHFL::collectTags(QStringList &ids, const QString &portName)
{
    reader::InventoryData data;
    // Records go into this stack array of InventoryRoom entries; only the first tagListSize are
    // read below.
    reader::TagRecord storage[reader::InventoryRoom];
    int result = reader::ReaderOk;
    const bool answered = reader::inventoryTags(data, storage, ProbeTimeoutMs, &result);
    if (answered && result == reader::ReaderStoppedAtDeadline)
        qCWarning(readerAdapterLog,
                  "%s: the reader's inventory was still running after %u ms and was stopped; "
                  "%d tags seen until then",
                  qUtf8Printable(portName), unsigned(reader::inventoryDeadlineMs()),
                  int(data.tagListSize));
    for (int i = 0; i < data.tagListSize; ++i) {
        const reader::TagRecord &tag = storage[i];
        QString id;
        // Each EPC byte becomes one character from 0 to 255, and listDevices turns each one back
        // into a hex pair.
        for (int b = 0; b < tag.epcLength; ++b)
            id += QChar(ushort(tag.epc[b]));
        ids << id;
    }
    return answered;
}
