#include "clerkcontext.h"

ClerkContext::Snapshot ClerkContext::snapshot() const
{
    QMutexLocker locker(&mutex);
    return tables;
}

void ClerkContext::setSetting(const QString &key, int value)
{
    QMutexLocker locker(&mutex);
    tables.settings.insert(key, value);
}

void ClerkContext::setSettings(const QMap<QString, int> &settings)
{
    QMutexLocker locker(&mutex);
    tables.settings = settings;
}

void ClerkContext::setRamFlag(const QString &map, int value)
{
    QMutexLocker locker(&mutex);
    tables.ramFlags.insert(map, value);
}

void ClerkContext::setExcludedRegs(const QString &map, const QVector<int> &registers)
{
    QMutexLocker locker(&mutex);
    tables.excludedRegs.insert(map, registers);
}
