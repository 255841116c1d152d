#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class Transmitter;

// One kind of adapter: how its device-list entries begin, who lists the attached ones and
// who builds an adapter from an entry. The worker's factory and the device search both walk
// adapterKinds(), so that a kind is declared in one place.
struct AdapterKind
{
    // The entry's text before ": " ("STM" for "STM: ttyACM0").
    const char *prefix;
    // The entries of every attached adapter of this kind, in the kind's own order.
    QStringList (*listDevices)();
    // Builds the adapter from its construction list: the entry, then the line settings.
    std::unique_ptr<Transmitter> (*create)(const QStringList &desc);
    // The baud rate a serial kind is built with, as text; nullptr for the others.
    const char *lineSettings;
};

// Every kind, in device-list order: STM, Atmel, FPGA, USB 3, RFID reader.
const std::vector<AdapterKind> &adapterKinds();

// The kind a device-list entry names by its prefix; nullptr for none. Only the prefix
// counts, never a text found elsewhere in the entry: a serial port may be called "ttyUSB3".
// "FTDI" entries, entries of unknown kinds and text without a prefix name no kind.
const AdapterKind *adapterKindOf(const QString &entry);

// The adapter an entry names, built with its kind's line settings; null when the entry
// names no kind.
std::unique_ptr<Transmitter> createAdapter(const QString &entry);
