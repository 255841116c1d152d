#pragma once

#include <QStringList>

// Register maps are always walked in one fixed order: QZ7324v2 first (map number 0, first
// tab, first section of a saved file), then NumSelQZ7324, then any other names in the
// order given. Tables keyed by map name (QMap) iterate alphabetically, which would put
// NumSelQZ7324 first; walk orderedMapNames(table.keys()) instead.
QStringList orderedMapNames(const QStringList &names);
