#pragma once

// The worker over the chip's two maps, set to write whole maps and read them back, for tests
// that carry the worker's real chip commands through an adapter to a simulated chip.

#include "clerk.h"
#include "regmapclass.h"
#include "serialemulator.h"
#include "simboard.h"

#include <QString>

struct ChipWorker
{
    RegMapClass main{QStringLiteral("QZ7324v2"), 0, 8, 128};
    RegMapClass numSel{QStringLiteral("NumSelQZ7324"), 1, 16, 8};
    ClerkContext context;
    clerk worker;

    // The words the chip's indirect map holds, for setPagedEntries and the read-back.
    static QVector<quint16> pagedEntries() { return {0x1234, 0x5678, 0x9ABC, 0xDEF0}; }
    static QString pagedEntriesHex() { return QStringLiteral("12 34 56 78 9A BC DE F0"); }

    ChipWorker()
    {
        context.setSettings({{QStringLiteral("ReadStyle"), 1},
                             {QStringLiteral("WriteStyle"), 1},
                             {QStringLiteral("ChangesOnlyIC"), 0},
                             {QStringLiteral("InteractiveRefresh"), 1}});
        worker.context = &context;
        worker.maps = {{main.name, &main}, {numSel.name, &numSel}};
        worker.mapKinds = {{main.name, 'A'}, {numSel.name, 'D'}};
        worker.lastRegisters = {{main.name, 48}, {numSel.name, -1}};
    }

    // Fills the form buffer with values that differ from register to register.
    void fillForm(quint8 seed)
    {
        for (int r = 0; r < main.size; ++r)
            main.wr[r] = quint8(seed ^ (r * 7));
    }

    // Empty when `chip` holds every register of the form buffer and the read-back brought
    // each into rd; otherwise the first difference. The page register and the data
    // registers of the indirect map are passed over: reading that map moves them.
    QString differenceAfterWrite(const usb::sim::Chip &chip) const
    {
        for (int r = 0; r < main.size; ++r) {
            if (r == usb::sim::Chip::PageRegister || r == usb::sim::Chip::DataHighRegister
                || r == usb::sim::Chip::DataLowRegister)
                continue;
            if (chip.reg(r) != main.wr[r] || main.rd[r] != main.wr[r])
                return QStringLiteral("register %1: form %2, chip %3, read back %4")
                    .arg(r)
                    .arg(main.wr[r])
                    .arg(chip.reg(r))
                    .arg(main.rd[r]);
        }
        return QString();
    }

    QString numSelReadBack() const
    {
        return SerialEmulator::hex(QByteArray(reinterpret_cast<const char *>(numSel.rd), 8));
    }
};
