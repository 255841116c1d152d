/*
 * Builds the fixed map order: the two named maps first, where present, then every remaining name
 * once, in the order given.
 */
#include "maporder.h"

QStringList orderedMapNames(const QStringList &names)
{
    static const char *const fixedOrder[] = {"QZ7324v2", "NumSelQZ7324"};
    QStringList ordered;
    for (const char *fixed : fixedOrder) {
        const QString name = QLatin1String(fixed);
        if (names.contains(name))
            ordered << name;
    }
    for (const QString &name : names)
        if (!ordered.contains(name))
            ordered << name;
    return ordered;
}
