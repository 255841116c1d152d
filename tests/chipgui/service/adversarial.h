#pragma once

#include <QString>

// Long lines built to make a backtracking pattern go back and forth: near misses repeated
// until the line is about a megabyte long.
namespace adversarial {

constexpr int lineLength = 1 << 20;

inline QString repeated(const QString &unit, int length = lineLength)
{
    QString line;
    line.reserve(length + unit.size());
    while (line.size() < length)
        line += unit;
    return line;
}

} // namespace adversarial
