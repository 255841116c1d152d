#include "macro_reader.h"

#include "linecomment.h"
#include "userfiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <sys/stat.h>

namespace {

// Thrown by the bounded reads of readFile, which names the file in its refusal.
struct LineTooLong
{
    qint64 number;
};

// The next line of `stream` into `line`; false at the end of the text. `number` counts the
// lines read. With `maxLine` above 0 no more than one character past it is taken from the
// stream, so that a file without line breaks never grows a line beyond the bound.
bool nextLine(QTextStream &stream, QString &line, int maxLine, qint64 &number)
{
    if (!stream.readLineInto(&line, maxLine > 0 ? maxLine + 1 : 0))
        return false;
    ++number;
    if (maxLine > 0 && line.size() > maxLine)
        throw LineTooLong{number};
    return true;
}

const QRegularExpression &tmfEnding()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\.tmf\s*+\z)"));
    return pattern;
}

const QRegularExpression &txtEnding()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\.txt\s*+\z)"));
    return pattern;
}

// "pause(ms)" followed by a blank, the end of the line or "|".
const QRegularExpression &pausePattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(pause\(\d+\)((?!\S)|\|))"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// "[" and a digit, then numbers separated by blanks and commas, then "]" followed by a blank,
// the end of the line or "|". Each separator is blanks, commas, blanks, as in "1 , 2"; a
// separator may close the list ("[3,]"). The runs are possessive and cannot overlap (digits,
// blanks and commas are disjoint), so the scan from a "[" never goes back: a long run of
// digits without its "]" costs its length, not a choice of ways to split it.
const QRegularExpression &indexListPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\[\d++(?:\s*+,*+\s*+\d++)*+\s*+,*+\s*+\]((?!\S)|\|))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

qint32 pauseOf(const QString &nameLine)
{
    const QRegularExpressionMatch match = pausePattern().match(nameLine);
    if (!match.hasMatch())
        return 0;
    const QString text = match.captured(0);
    const int open = text.indexOf(QLatin1Char('('));
    const int close = text.indexOf(QLatin1Char(')'), open);
    bool ok = false;
    const qint32 value = text.mid(open + 1, close - open - 1).toInt(&ok, 10);
    return ok ? value : 0;
}

// The list text holds only brackets, "|", digits, ASCII blanks and commas, so cutting at the
// commas and trimming each piece splits it as "\s*,\s*" would.
QVector<qint32> indexesOf(const QString &nameLine)
{
    QVector<qint32> indexes;
    const QRegularExpressionMatch match = indexListPattern().match(nameLine);
    if (!match.hasMatch())
        return indexes;
    QString list = match.captured(0);
    list.remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1Char('|'));
    for (const QString &piece : list.trimmed().split(QLatin1Char(','))) {
        bool ok = false;
        const qint32 index = piece.trimmed().toInt(&ok, 10);
        if (ok)
            indexes.append(index);
    }
    return indexes;
}

} // namespace

void macro_item::clear()
{
    name.clear();
    command.clear();
    pause = 0;
    indexes.clear();
}

Exception_macro_index::Exception_macro_index(qint32 index, const QString &itemName)
{
    message = QCoreApplication::translate(
                  "service_block", "Недопустимый индекс %1 в макросе \"%2\": допустимы индексы от 0 до %3")
                  .arg(QString::number(index), itemName, QString::number(macro_reader::maxIndex));
}

Exception_file_refused::Exception_file_refused(const QString &path, const QString &reason)
{
    message = QCoreApplication::translate("service_block", "Файл %1 не прочитан: %2").arg(path, reason);
}

int macro_reader::fileType(const QString &path)
{
    if (tmfEnding().match(path).hasMatch())
        return 1;
    if (txtEnding().match(path).hasMatch())
        return 2;
    return 0;
}

bool macro_reader::readFile(const QString &path, int type)
{
    const bool parsed = type == 1 || type == 2;
    // A file of another type is only opened and closed, so its size does not matter; what is
    // no regular file is never opened, as a pipe without a writer would hold the window.
    QByteArray bytes;
    QFile other;
    const userfiles::Refusal refusal =
        parsed ? userfiles::readWithin(path, maxFileBytes, &bytes) : userfiles::openForReading(other, path);
    const bool folder = refusal.kind == userfiles::Refusal::NotRegularFile && refusal.fileType == S_IFDIR;
    if (refusal.kind == userfiles::Refusal::SystemError || folder)
        throw Exception_file_not_available(path);
    if (refusal)
        throw Exception_file_refused(path, refusal.text());
    if (!parsed)
        return false;
    const int before = items.size();
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly | QIODevice::Text);
    try {
        if (type == 1)
            readTmf(file, maxLineLength);
        else
            readTxt(file, maxLineLength);
    } catch (const LineTooLong &line) {
        items.resize(before);
        throw Exception_file_refused(
            path, QCoreApplication::translate("service_block", "строка %1 длиннее %2 символов")
                      .arg(line.number)
                      .arg(maxLineLength));
    }
    return true;
}

void macro_reader::parseTmf(QIODevice &file)
{
    readTmf(file, 0);
}

void macro_reader::parseTxt(QIODevice &file)
{
    readTxt(file, 0);
}

void macro_reader::readTmf(QIODevice &file, int maxLine)
{
    QTextStream stream(&file);
    macro_item item;
    bool expectingCommand = false;
    QString line;
    qint64 number = 0;
    while (nextLine(stream, line, maxLine, number)) {
        line = withoutLineComment(line);
        if (line.isEmpty()) {
            // A separator: a name line still waiting for its command is dropped.
            item.clear();
            expectingCommand = false;
        } else if (!expectingCommand) {
            item.pause = pauseOf(line);
            item.indexes = indexesOf(line);
            const int bar = line.indexOf(QLatin1Char('|'));
            item.name = bar >= 0 ? line.left(bar) : line;
            expectingCommand = true;
        } else {
            item.command = line;
            items.append(item);
            item.clear();
            expectingCommand = false;
        }
    }
}

void macro_reader::readTxt(QIODevice &file, int maxLine)
{
    QTextStream stream(&file);
    QString line;
    qint64 number = 0;
    while (nextLine(stream, line, maxLine, number)) {
        if (line.isEmpty())
            continue;
        macro_item item;
        item.command = line.trimmed();
        items.append(item);
    }
}

QVector<macro_item> macro_reader::commands() const
{
    QVector<macro_item> sequence;
    for (const macro_item &item : items) {
        for (const qint32 position : item.indexes) {
            if (position < 0 || position > maxIndex)
                throw Exception_macro_index(position, item.name);
            if (sequence.size() <= position)
                sequence.resize(position + 1);
            sequence[position] = item;
        }
    }

    // No slot below `hole` (from 1 on) is a hole; filling never opens one below it, so the
    // search goes on from there instead of from 1 for every item.
    int hole = 1;
    for (const macro_item &item : items) {
        if (!item.indexes.isEmpty())
            continue;
        if (sequence.size() < 2) {
            sequence.append(item);
            continue;
        }
        while (hole < sequence.size() && !sequence.at(hole).command.isEmpty())
            ++hole;
        if (hole < sequence.size())
            sequence[hole] = item;
        else
            sequence.append(item);
    }
    return sequence;
}
