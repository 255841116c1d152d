/*
 * Guards the three settings tables with one mutex: each setter locks it for a single insert or
 * replacement, and snapshot returns a copy of all three taken under that same lock.
 */
#include "clerkcontext.h"

ClerkContext::Snapshot ClerkContext::snapshot() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return tables;
}

void ClerkContext::setSetting(const QString &key, int value)
{
    std::lock_guard<std::mutex> locker(mutex);
    tables.settings.insert(key, value);
}

void ClerkContext::setSettings(const QMap<QString, int> &settings)
{
    std::lock_guard<std::mutex> locker(mutex);
    // Replaces the whole table, so keys missing from the argument disappear, unlike setSetting.
    tables.settings = settings;
}

void ClerkContext::setRamFlag(const QString &map, int value)
{
    std::lock_guard<std::mutex> locker(mutex);
    tables.ramFlags.insert(map, value);
}

void ClerkContext::setExcludedRegs(const QString &map, const QVector<int> &registers)
{
    std::lock_guard<std::mutex> locker(mutex);
    tables.excludedRegs.insert(map, registers);
}
