#include "part.h"

#include <QStringList>

part *parseObjectName(const QString &objectName)
{
    if (objectName.isEmpty())
        return nullptr;
    QStringList tokens = objectName.split(QLatin1Char('_'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (tokens.first() != QLatin1String("QZ"))
        return nullptr;
    tokens.removeFirst();
    if (tokens.size() < 4)
        return nullptr;

    int p = tokens.size() - 1;
    bool inverted = false;
    if (tokens[p].contains(QLatin1Char('I'))) {
        inverted = true;
        --p;
    }
    if (tokens[p].contains(QLatin1Char('S')))
        --p;
    if (tokens[p].contains(QLatin1Char('N')))
        --p;
    // The markers may eat into the map and position tokens (QZ_A_1_S_I): without a map,
    // a position list and a width list there is no field to speak of.
    if (p < 2)
        return nullptr;

    auto *record = new part;
    record->inverted = inverted;
    const QString &widthToken = tokens[p];
    record->pieces = widthToken.contains(QLatin1Char('p'));
    for (const QString &piece : widthToken.split(QLatin1Char('p'), Qt::KeepEmptyParts)) {
        const unsigned int w = piece.toUInt(); // not a number reads as 0
        record->widths.push_back(w);
        record->width += static_cast<int>(w);
    }
    const QStringList positions = tokens[p - 1].split(QLatin1Char('p'), Qt::KeepEmptyParts);
    record->bit = positions.first().toInt();
    for (const QString &piece : positions)
        record->bits.push_back(piece.toUInt());
    record->regMap = tokens[p - 2];
    record->name = tokens.mid(0, p - 2).join(QLatin1Char('_'));
    return record;
}
