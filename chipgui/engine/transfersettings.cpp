/*
 * Builds a command's transfer settings from the settings table, reading each field by its key
 * name.
 */
#include "transfersettings.h"

TransferSettings TransferSettings::fromTable(const QMap<QString, int> &table)
{
    auto value = [&table](const char *key) { return table.value(QLatin1String(key), 0); };
    // Any non-zero entry counts as on, so both 1 and 2 set a flag.
    auto flag = [&value](const char *key) { return value(key) != 0; };

    TransferSettings s;
    s.readStyle = value("ReadStyle");
    s.writeStyle = value("WriteStyle");
    s.changesOnlyIC = flag("ChangesOnlyIC");
    s.interactiveRefresh = flag("InteractiveRefresh");
    s.readWriteRAM = flag("ReadWriteRAM");
    s.readWriteFLASH = flag("ReadWriteFLASH");
    s.mergeFile = flag("MergeFile");
    s.changesOnlyFile = flag("ChangesOnlyFile");
    s.hexComment = flag("HexComment");
    s.fileInversion = flag("FileInversion");
    return s;
}
