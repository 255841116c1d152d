/*
 * Strips a trailing comment from one line; "#" is cut first, so "a # b // c" yields "a".
 */
#include "linecomment.h"

QString withoutLineComment(QString line)
{
    const int hash = line.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        line.truncate(hash);
    const int slashes = line.indexOf(QLatin1String("//"));
    if (slashes >= 0)
        line.truncate(slashes);
    return line.trimmed();
}
