/*
 * Converts between bytes and their text forms: zero-padded upper-case hex that QString::arg widens
 * but never truncates, and one QChar per byte, where a code above 255 reads back as 0.
 */
#include "bytetext.h"

QString hexNumber(quint64 value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

QString hexByte(unsigned int value)
{
    return hexNumber(value & 0xFFu, 2);
}

QString hexBytes(const unsigned char *bytes, int count)
{
    QString text;
    text.reserve(2 * qMax(0, count));
    for (int i = 0; i < count; ++i)
        text += hexByte(bytes[i]);
    return text;
}

QChar byteChar(int value)
{
    return QChar(static_cast<ushort>(value & 0xFF));
}

unsigned char charByte(QChar c)
{
    return c.unicode() > 0xFF ? 0 : static_cast<unsigned char>(c.unicode());
}
