#include "hexfile.h"

#include "bytetext.h"
#include "constants.h"
#include "exceptions.h"
#include "linecomment.h"
#include "maporder.h"
#include "regmapclass.h"

#include <QIODevice>
#include <QTextStream>

namespace {

Exception_hex_file_not_available unexpectedValueAt(int lineNumber)
{
    return Exception_hex_file_not_available(Constants_ex::error_hex_value_at_line()
                                            + QString::number(lineNumber));
}

// Text files hold no control characters but tab and carriage return (which the writer puts
// inside a line between the comments of one register); anything else is a binary file.
bool holdsControlCharacters(const QString &line)
{
    for (const QChar c : line)
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\r'))
            return true;
    return false;
}

bool isDecimalDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool isHexDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

// Reads `file` line by line, counting every line from 1; `handle` gets each line with its
// number. Control characters, the line's length and the interrupt flag are checked for every
// line.
template <typename Handler>
void readLines(QIODevice &file, const std::atomic<bool> *interrupt, Handler handle)
{
    QTextStream stream(&file);
    QString line;
    int lineNumber = 0;
    // One character past the bound tells a line that is too long without reading all of it.
    while (stream.readLineInto(&line, maxHexLineChars + 1)) {
        ++lineNumber;
        if (interrupt && *interrupt)
            throw Exception_interrupt();
        if (line.size() > maxHexLineChars || holdsControlCharacters(line))
            throw unexpectedValueAt(lineNumber);
        handle(line, lineNumber);
    }
}

} // namespace

QString hexRegisterValue(const unsigned char *buffer, int width, int reg, bool fileInversion)
{
    if (width != 8 && width != 16 && width != 32)
        return QString();
    const int bytes = width / 8;
    const unsigned char *first = buffer + size_t(reg) * size_t(bytes);
    if (fileInversion || bytes == 1)
        return hexBytes(first, bytes);
    QString digits;
    for (int k = bytes - 1; k >= 0; --k)
        digits += hexByte(first[k]);
    return digits;
}

QString hexMapLine(const QString &mapName)
{
    return QLatin1Char(';') + QString(mapName).replace(QLatin1Char('v'), QLatin1Char('.'));
}

HexFormValues readHexForForms(QIODevice &file, const std::atomic<bool> *interrupt)
{
    HexFormValues loaded;
    QString mapName;
    readLines(file, interrupt, [&](const QString &text, int lineNumber) {
        const QString line = withoutLineComment(text);
        if (line.startsWith(QLatin1Char(';'))) {
            if (line.contains(QLatin1String("pause"), Qt::CaseInsensitive))
                return;
            mapName = QString(line).remove(QLatin1Char(';')).replace(QLatin1Char('.'), QLatin1Char('v')).trimmed();
        } else if (line.startsWith(QLatin1String("Reg"))) {
            // A register line before any map line belongs to the empty name, which the check
            // of the names refuses.
            QMap<quint32, quint32> &registers = loaded[mapName];
            QString fields = line;
            fields.replace(QLatin1String("Reg"), QLatin1String(" "))
                .replace(QLatin1Char('\t'), QLatin1Char(' '))
                .replace(QLatin1String("0x"), QLatin1String(" "))
                .replace(QLatin1Char('$'), QLatin1Char(' '))
                .replace(QLatin1Char('&'), QLatin1Char(' '));
            const QStringList pieces = fields.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (pieces.size() != 2)
                throw unexpectedValueAt(lineNumber);
            bool valueRead = false;
            bool indexRead = false;
            const quint32 value = pieces.at(1).toUInt(&valueRead, 16);
            const quint32 index = pieces.at(0).toUInt(&indexRead, 10);
            if (!valueRead || !indexRead)
                throw unexpectedValueAt(lineNumber);
            registers.insert(index, value);
        }
    });
    return loaded;
}

void checkHexForForms(const HexFormValues &values, const QMap<QString, RegMapClass *> &maps)
{
    const QStringList names = orderedMapNames(values.keys());
    for (const QString &name : names)
        if (!maps.value(name))
            throw Exception_reg_map_name(Constants_ex::error_reg_map_name_arg() + name);
    for (const QString &name : names) {
        const quint32 registers = quint32(maps.value(name)->registerCount());
        const QMap<quint32, quint32> &mapValues = values[name];
        for (auto it = mapValues.cbegin(); it != mapValues.cend(); ++it)
            if (it.key() >= registers)
                throw Exception_unexpected_reg_number(Constants_ex::error_unexpected_reg_number_arg()
                                                      + QString::number(it.key()));
    }
}

void storeHexMapValues(RegMapClass *map, const QMap<quint32, quint32> &values, bool fileInversion)
{
    const int width = map->width;
    if (width != 8 && width != 16 && width != 32)
        return;
    const int bytes = width / 8;
    const quint32 registers = quint32(map->registerCount());
    RegMapClass::Locker locker(&map->mutex);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key() >= registers)
            continue;
        const size_t first = size_t(it.key()) * size_t(bytes);
        for (int k = 0; k < bytes; ++k) {
            // Byte k of the register holds the value's byte k counted from the low end, or,
            // with fileInversion, counted from the high end of the register's width.
            const int shift = 8 * (fileInversion ? bytes - 1 - k : k);
            const auto byte = static_cast<unsigned char>((it.value() >> shift) & 0xFFu);
            map->cfg[first + size_t(k)] = byte;
            map->wr[first + size_t(k)] = byte;
        }
    }
}

HexPlay readHexForChip(QIODevice &file, const QMap<QString, RegMapClass *> &maps,
                       const std::atomic<bool> *interrupt)
{
    HexPlay play;
    HexPlayMap *current = nullptr;
    int bytesPerRegister = 0;
    readLines(file, interrupt, [&](const QString &text, int lineNumber) {
        QString line = text.trimmed();
        if (line.startsWith(QLatin1Char(';'))) {
            // The rest of the line is the name as it stands: a blank or a comment after the
            // ";" makes it no map's name.
            const QString name = line.mid(1).replace(QLatin1Char('.'), QLatin1Char('v'));
            RegMapClass *map = maps.value(name);
            if (!map)
                throw Exception_reg_map_name();
            current = &play[name];
            bytesPerRegister = map->width / 8;
        }
        if (line.startsWith(QLatin1String("Reg"))) {
            line.replace(QLatin1Char('\t'), QLatin1Char(' '))
                .remove(QLatin1Char('&'))
                .remove(QLatin1String("0x"))
                .remove(QLatin1String("Reg"));
            const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (pieces.size() >= 2) {
                if (!current)
                    throw Exception_reg_map_name();
                HexPlayLine played;
                bool indexRead = false;
                played.index = pieces.at(0).toUInt(&indexRead, 10);
                if (!indexRead || !isDecimalDigits(pieces.at(0)))
                    throw unexpectedValueAt(lineNumber);
                const QString &digits = pieces.at(1);
                for (int k = 0; k < bytesPerRegister; ++k) {
                    const QString pair = digits.mid(2 * k, 2);
                    if (!isHexDigits(pair))
                        throw unexpectedValueAt(lineNumber);
                    played.bytes.append(char(pair.toUInt(nullptr, 16)));
                }
                current->lines.append(played);
            }
        }
        if (line.contains(QLatin1String("pause"), Qt::CaseInsensitive)) {
            bool read = false;
            const int ms = QString(line).remove(QLatin1String("pause"), Qt::CaseInsensitive).trimmed().toInt(&read, 10);
            // A pause before the first map line belongs to no map.
            if (read && ms >= 0 && current) {
                if (current->lines.isEmpty())
                    current->leadingPauses.append(ms);
                else
                    current->lines.last().pauses.append(ms);
            }
        }
    });
    return play;
}
