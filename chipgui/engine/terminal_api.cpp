/*
 * Turns a typed terminal line into a request for the adapter and emits the reply. transaction
 * first lets binaryToHex rewrite bit strings, then uses looksLikeHexBytes to choose a form. In the
 * byte form, separators become blanks and each token becomes one character. In the text-line form,
 * a newline is appended. Both forms use the same wait bound and log label, and only the byte
 * form's reply is turned into hex before it is emitted.
 */
#include "terminal_api.h"

#include "bytetext.h"
#include "transmitter.h"

#include <QRegularExpression>

namespace {

const QString kLogName = QStringLiteral("Terminal");
constexpr int kWaitRounds = 2000;
constexpr int kTextMinBytes = 3;

bool looksLikeHexBytes(const QString &text)
{
    // Each pattern needs two hex pairs joined by blanks, a dollar sign or a hyphen, with the
    // second pair not followed by another hex digit; one match anywhere in the text is enough.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral(
            "[\\dABCDEFabcdef]{2}\\s+[\\dABCDEFabcdef]{2}(?![\\dABCDEFabcdef])")),
        QRegularExpression(QStringLiteral(
            "[\\dABCDEFabcdef]{2}\\$[\\dABCDEFabcdef]{2}(?![\\dABCDEFabcdef])")),
        QRegularExpression(QStringLiteral(
            "[\\dABCDEFabcdef]{2}\\-[\\dABCDEFabcdef]{2}(?![\\dABCDEFabcdef])")),
    };
    for (const auto &pattern : patterns)
        if (pattern.match(text).hasMatch())
            return true;
    return false;
}

QString replaceAndTrim(QString text, QChar separator)
{
    if (text.contains(separator))
        text = text.replace(separator, QLatin1Char(' ')).trimmed();
    return text;
}

QString toHexText(const QString &reply)
{
    QString shown;
    shown.reserve(reply.size() * 2);
    for (const QChar c : reply)
        shown += hexByte(charByte(c));
    return shown;
}

} // namespace

Terminal_API::Terminal_API() = default;

bool Terminal_API::binaryToHex(QString &text)
{
    if (text.isEmpty())
        return false;
    text = text.trimmed();
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    for (const QChar c : qAsConst(digits))
        if (c != QLatin1Char('0') && c != QLatin1Char('1'))
            return false;
    // Pads to whole bytes: "101001011" has 9 digits and gains 7 zeros, which gives "a5 80".
    while (digits.size() % 8 != 0)
        digits += QLatin1Char('0');
    QString hex;
    for (int at = 0; at < digits.size(); at += 4) {
        int nibble = 0;
        for (int bit = 0; bit < 4; ++bit)
            nibble = nibble * 2 + (digits.at(at + bit) == QLatin1Char('1') ? 1 : 0);
        hex += QString::number(nibble, 16);
        // A blank after every second nibble separates the bytes; the trailing blank is trimmed
        // below.
        if ((at / 4) % 2 == 1)
            hex += QLatin1Char(' ');
    }
    text = hex.trimmed();
    return true;
}

bool Terminal_API::transaction(int rw, int mapKind, int start, unsigned char **data, int count,
                               QString &text)
{
    Q_UNUSED(rw)
    Q_UNUSED(mapKind)
    Q_UNUSED(start)
    Q_UNUSED(data)
    Q_UNUSED(count)
    if (!adapter)
        return false;
    // A bit string becomes hex pairs first; like a typed request it goes out as bytes only
    // when it makes at least two of them ("10100101" is the text line "a5").
    binaryToHex(text);
    if (looksLikeHexBytes(text)) {
        text = replaceAndTrim(text, QLatin1Char('$'));
        text = replaceAndTrim(text, QLatin1Char('-'));
        const QStringList tokens =
            text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QString request;
        for (const QString &token : tokens) {
            bool ok = false;
            const uint value = token.toUInt(&ok, 16);
            // A character holds at most 16 bits; a longer token cannot be sent as it was
            // typed.
            if (!ok || value > 0xFFFF)
                return false;
            request += QChar(static_cast<ushort>(value));
        }
        QString reply;
        // minBytes is the request's own length.
        adapter->exchange(request, reply, kWaitRounds, request.size(), kLogName);
        emit TERMINAL_ANSWER(toHexText(reply));
        return true;
    }
    // Removes a backslash-n typed literally, so it does not double the line end appended below.
    text.remove(QStringLiteral("\\n"));
    text = text.trimmed();
    text += QLatin1Char('\n');
    QString reply;
    adapter->exchange(text, reply, kWaitRounds, kTextMinBytes, kLogName);
    emit TERMINAL_ANSWER(reply);
    return true;
}
