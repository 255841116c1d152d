#pragma once

#include <QList>
#include <QSignalSpy>
#include <QString>

// The WRITE_LOG records an adapter emitted, as a spy caught them (tests link Qt5::Test).
struct LogRecord
{
    QString command;
    QString regMapName;
    int typeOfLog;
};

inline QList<LogRecord> records(const QSignalSpy &spy)
{
    QList<LogRecord> list;
    for (const auto &args : spy)
        list.append({args.at(0).toString(), args.at(1).toString(), args.at(2).toInt()});
    return list;
}
