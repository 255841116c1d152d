#pragma once

#include <QMap>
#include <QString>

// The transfer settings of one command, read from the settings table (the service window's
// Setting_ widgets, by the key after "Setting_") once, when the command starts; changes made
// while it runs take effect with the next command. A missing key reads as 0. A check box's
// entry is 1 or 0 when bound and 2 or 0 after a toggle, so a flag is on when its entry is
// not 0.
struct TransferSettings
{
    // 0 register by register; 1 and 2 one block per map.
    int readStyle = 0;
    int writeStyle = 0;
    // A register-by-register write sends only registers whose form value differs from the
    // last chip read.
    bool changesOnlyIC = false;
    // A write ends with a read-back of the chip.
    bool interactiveRefresh = false;
    // Maps whose names hold "RAM" or "FLASH" are transferred only when allowed here.
    bool readWriteRAM = false;
    bool readWriteFLASH = false;
    // Configuration files: append instead of replace, only registers that differ from the
    // last file, field comments, byte order of wide registers.
    bool mergeFile = false;
    bool changesOnlyFile = false;
    bool hexComment = false;
    bool fileInversion = false;

    static TransferSettings fromTable(const QMap<QString, int> &table);
};
