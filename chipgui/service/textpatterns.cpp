#include "textpatterns.h"

#include <QRegularExpression>

namespace textpatterns {

namespace {

// No Unicode properties: \w, \d and \s are the ASCII classes, as the firmware's replies are.
//
// The second alternative is "\w:" where a reply reads "\w+:": a text holds a run of word
// characters before the colon exactly when it holds one, and the run form costs a scan to
// the end of every run of word characters, from every position in it (quadratic on a long
// run without the rest of the reply).
const QRegularExpression &textReplyPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\D\d\D\s\w{2}\s\w{4}:\w{2}\n|\w:\w{2}\nOK\n|OK\n)"));
    return pattern;
}

// A path: a first character, up to the first later slash, then a name with a dot that is
// neither its first nor its last character. Taking the first slash and the first dot is
// what any split of "(\S+/)+\S+\.\S+" could find, and the possessive runs never go back.
const QRegularExpression &filePathPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\A\s*+\S[^\s/]*+/\S[^\s.]*+\.\S++\s*+\z)"));
    return pattern;
}

const QRegularExpression &hexEndingPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\.hex\s*+\z)"));
    return pattern;
}

const char hexDigits[] = "0123456789ABCDEF";

} // namespace

bool looksLikeTextReply(const QString &command)
{
    return textReplyPattern().match(command).hasMatch();
}

QString hexBytes(const QString &command)
{
    if (command.isEmpty())
        return QString();
    QString text(command.size() * 3 - 1, QLatin1Char(' '));
    QChar *out = text.data();
    for (const QChar ch : command) {
        const unsigned byte = ch.unicode() & 0xFFu;
        *out++ = QLatin1Char(hexDigits[byte >> 4]);
        *out++ = QLatin1Char(hexDigits[byte & 0xFu]);
        ++out; // the blank that the fill left
    }
    return text;
}

QString visibleLineFeeds(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

QString logLine(const QString &command, const QString &regMapName, int typeOfLog)
{
    QString text = command;
    if (typeOfLog < 300 && !looksLikeTextReply(command))
        text = hexBytes(command);
    text = visibleLineFeeds(text);
    switch (typeOfLog) {
    case Sent:
        return QLatin1String("[d] <<< [") + regMapName + QLatin1String("] ") + text;
    case Received:
        return QLatin1String("[d] >>> ") + text;
    default:
        return QLatin1String("[Error] >>> ") + text;
    }
}

QString normalisedRequest(QString request)
{
    request.replace(QLatin1Char('\\'), QLatin1Char('/'));
    request.remove(QLatin1Char('"'));
    return request.trimmed();
}

bool isFilePath(const QString &request)
{
    return filePathPattern().match(request).hasMatch();
}

bool endsWithHex(const QString &path)
{
    return hexEndingPattern().match(path).hasMatch();
}

} // namespace textpatterns
