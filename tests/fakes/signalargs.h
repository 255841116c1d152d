/*
 * Turns the signals a QSignalSpy caught into plain lists of their first argument, as int, bool or
 * text, so that a test compares a whole sequence at once.
 */
#pragma once

#include <QSignalSpy>
#include <QStringList>

// The first argument of every signal a spy caught, in order.
inline QList<int> intArgs(const QSignalSpy &spy)
{
    QList<int> values;
    for (const auto &args : spy)
        values << args.at(0).toInt();
    return values;
}

inline QList<bool> boolArgs(const QSignalSpy &spy)
{
    QList<bool> values;
    // QVariant's conversion applies, so an int argument gives false only for 0.
    for (const auto &args : spy)
        values << args.at(0).toBool();
    return values;
}

inline QStringList signalTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const auto &args : spy)
        texts << args.at(0).toString();
    return texts;
}
