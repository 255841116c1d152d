/*
 * Holds an adapter's name and connection state, plus a static codec that packs register requests
 * into one-character-per-byte strings and unpacks the replies. open and close change the connected
 * flag only when the device calls succeed. The binary builders start with a header byte and a
 * length byte, followed by an address byte whose bit 7 is the read flag. The text builder writes a
 * readable command line, optionally closed by crc8.
 */
#include "transmitter.h"

#include "bytetext.h"

namespace {

int header(char cmd, int dev)
{
    // The device number sits above the command's low five bits: device 2 with command 0x05 gives
    // 0x45.
    return dev * 32 + static_cast<unsigned char>(cmd);
}

} // namespace

Transmitter::Transmitter()
    : QObject(nullptr)
{
}

Transmitter::Transmitter(const QString &name)
    : QObject(nullptr)
    , name(name)
{
}

Transmitter::~Transmitter() = default;

void Transmitter::setName(const QString &newName)
{
    name = newName;
}

QString Transmitter::getName() const
{
    return name;
}

bool Transmitter::open()
{
    if (connected)
        return true;
    // A failed connect leaves connected false, so the next open tries again.
    if (connectDevice())
        connected = true;
    return connected;
}

bool Transmitter::close()
{
    if (!connected)
        return true;
    if (disconnectDevice())
        connected = false;
    return !connected;
}

QString Transmitter::buildPacket(char cmd, int dev, int rw, int count, int addr,
                                 const unsigned char *data, char bits)
{
    // Two 16-bit registers give n = 4 and a length byte of 5; the qMax below keeps a negative n
    // out of reserve.
    const int n = count * (bits / 8);
    QString packet;
    packet.reserve(3 + qMax(n, 0));
    packet += byteChar(header(cmd, dev));
    packet += byteChar(n + 1);
    packet += byteChar((rw * 128) | addr);
    for (int i = 0; i < n; ++i)
        packet += byteChar(rw == 0 ? data[addr + i] : 0xFF);
    return packet;
}

bool Transmitter::checkAnswer(const QString &answer, int count, unsigned char *out)
{
    // The reply carries a status character and two more before the count values.
    if (count < 0 || answer.size() != count + 3 || answer.at(0).unicode() != 0)
        return false;
    for (int i = 0; i < count; ++i)
        out[i] = charByte(answer.at(3 + i));
    return true;
}

quint8 Transmitter::crc8(const QString &chars, int count)
{
    quint8 crc = 0;
    for (int i = 0; i < count && i < chars.size(); ++i) {
        crc ^= static_cast<quint8>(chars.at(i).unicode() & 0xFF);
        // A single byte 0x01 yields 0x07: it shifts up to 0x80, and the eighth step folds in the
        // polynomial.
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80) ? static_cast<quint8>((crc << 1) ^ 0x07) : static_cast<quint8>(crc << 1);
    }
    return crc;
}

QString Transmitter::buildTextCommand(QChar prefix, int number, int rw, int addr,
                                      const unsigned char *data, int offset, char bits,
                                      const QString &name, bool withCrc)
{
    QString line;
    line += prefix;
    line += QString::number(number);
    line += rw ? QLatin1Char('R') : QLatin1Char('W');
    line += QLatin1Char(' ');
    line += name;
    if (!name.contains(QLatin1Char(' ')))
        line += QLatin1Char(' ');
    if (rw == 0) {
        for (int i = 0; i < bits / 8; ++i)
            line += hexByte(data[offset + i]);
    } else {
        // A read sends the address instead of data, as hex of width max(2, bits / 4), which is
        // four for a 16-bit register.
        line += hexNumber(uint(addr), qMax(2, bits / 4));
    }
    if (withCrc) {
        // The CRC covers the whole line built so far, before the colon is appended.
        const quint8 crc = crc8(line, line.size());
        line += QLatin1Char(':') + hexByte(crc);
    } else {
        line += QStringLiteral(":XX");
    }
    line += QLatin1Char('\n');
    return line;
}

bool Transmitter::parseTextAnswer(const QString &answer, int unit, unsigned char *out)
{
    if (!answer.contains(QStringLiteral("OK\n")) || unit < 1)
        return false;
    const int colon = answer.indexOf(QLatin1Char(':'));
    const QString body = colon < 0 ? answer : answer.left(colon);
    // For "1A2B:OK\n" the body is "1A2B"; with unit 2 it divides evenly and yields 0x1A and 0x2B.
    // A trailing odd digit is skipped by the loop condition.
    if (body.size() % unit != 0)
        return false;
    for (int i = 0; i + 1 < body.size(); i += 2)
        out[i / 2] = static_cast<unsigned char>(body.midRef(i, 2).toUInt(nullptr, 16));
    return true;
}

QString Transmitter::buildLongAddressPacket(char cmd, int dev, int rw, int count, int addr,
                                            const unsigned char *data, char bits)
{
    const int n = count * (bits / 8);
    QString packet;
    packet += byteChar(header(cmd, dev));
    packet += byteChar(n + 2);
    // Reading two registers at 0x1234 gives 0x80 + 0x12 + 0x40 = 0xD2, then 0x34; 0x40 is added
    // only when count exceeds one.
    packet += byteChar(rw * 128 + ((addr >> 8) & 0x3F) + (count > 1 ? 0x40 : 0));
    packet += byteChar(addr & 0xFF);
    for (int i = 0; i < n; ++i)
        packet += byteChar(rw == 0 ? data[addr + i] : 0xFF);
    return packet;
}

bool Transmitter::checkLongAnswer(const QString &answer, int count, unsigned char *out)
{
    if (count < 0 || answer.size() != count + 4 || answer.at(0).unicode() != 0)
        return false;
    for (int i = 0; i < count; ++i)
        out[i] = charByte(answer.at(4 + i));
    return true;
}

QString Transmitter::buildModePacket(char cmd, int dev, int rw, int addr, int value,
                                     const unsigned char *data)
{
    Q_UNUSED(data)
    const int command = static_cast<unsigned char>(cmd);
    QString packet;
    // Keeps the command's low five bits and, of bits 5 to 7, only those also set in dev * 32.
    packet += byteChar(command & ((dev * 32) | 0x1F));
    // A command with bit 7 set is sent as this one byte alone.
    if (command & 0x80)
        return packet;
    // Bits 5 and 6 of the command pick the layout. For example, 0x25 gives 1: two address-value
    // pairs, the high byte at addr and the low byte at addr + 1.
    switch ((command >> 5) & 0x03) {
    case 0:
        packet += byteChar(2);
        packet += byteChar(rw * 128 + (addr & 0x3F));
        packet += byteChar(value & 0xFF);
        break;
    case 1:
        packet += byteChar(4);
        packet += byteChar(rw * 128 + (addr & 0x7F));
        packet += byteChar((value >> 8) & 0xFF);
        packet += byteChar(rw * 128 + ((addr + 1) & 0x7F));
        packet += byteChar(value & 0xFF);
        break;
    case 2:
        packet += byteChar(3);
        packet += byteChar(rw * 128 + ((addr >> 8) & 0x3F) + 0x40);
        packet += byteChar(addr & 0xFF);
        packet += byteChar(value & 0xFF);
        break;
    default:
        packet += byteChar(4);
        packet += byteChar(rw * 128 + ((addr >> 8) & 0x3F));
        packet += byteChar(addr & 0xFF);
        packet += byteChar((value >> 8) & 0xFF);
        packet += byteChar(value & 0xFF);
        break;
    }
    return packet;
}

QString Transmitter::buildSubaddressPacket(char cmd, int dev, int rw, int sub, int addr,
                                           const unsigned char *data, int offset, int n)
{
    QString packet;
    packet += byteChar(header(cmd, dev));
    // Subaddress 0x7A sends the offset itself as one 16-bit character instead of data bytes;
    // toBytes turns a character above 255 into 0.
    if (sub == 0x7A) {
        packet += byteChar(3);
        packet += byteChar(rw * 128 + ((addr >> 8) & 0x3F));
        packet += byteChar(0x7A);
        packet += QChar(static_cast<ushort>(offset & 0xFFFF)); // one 16-bit character
        return packet;
    }
    packet += byteChar(n + 2);
    packet += byteChar(rw * 128 + ((addr >> 8) & 0x3F) + 0x40);
    packet += byteChar(sub & 0xFF);
    for (int i = 0; i < n; ++i)
        packet += byteChar(data[offset + i]);
    return packet;
}

QString Transmitter::buildValuePacket(char cmd, int dev, int rw, int addr, int value)
{
    QString packet;
    packet += byteChar(header(cmd, dev));
    packet += byteChar(2);
    packet += byteChar(rw * 128 + (addr & 0x7F));
    // The value travels as one character of up to 16 bits, not as two byte characters.
    packet += QChar(static_cast<ushort>(value & 0xFFFF)); // one 16-bit character
    return packet;
}

QByteArray Transmitter::toBytes(const QString &chars)
{
    QByteArray bytes(chars.size(), '\0');
    for (int i = 0; i < chars.size(); ++i)
        bytes[i] = static_cast<char>(charByte(chars.at(i)));
    return bytes;
}

QString Transmitter::fromBytes(const QByteArray &bytes)
{
    QString chars;
    chars.reserve(bytes.size());
    for (char byte : bytes)
        chars += byteChar(byte);
    return chars;
}
