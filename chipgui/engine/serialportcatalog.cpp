/*
 * Picks the port catalog for the process and lists the system's ports through QSerialPortInfo; an
 * installed catalog, held in an atomic pointer, wins over the built-in system one.
 */
#include "serialportcatalog.h"

#include <QSerialPortInfo>

#include <atomic>

namespace {
std::atomic<const SerialPortCatalog *> installedCatalog{nullptr};
}

const SerialPortCatalog &SerialPortCatalog::current()
{
    // Built once, on first use, and kept until the process ends.
    static const SystemSerialPortCatalog system;
    const SerialPortCatalog *catalog = installedCatalog.load();
    return catalog ? *catalog : system;
}

void SerialPortCatalog::install(const SerialPortCatalog *catalog)
{
    installedCatalog.store(catalog);
}

QList<SerialPortEntry> SystemSerialPortCatalog::availablePorts() const
{
    QList<SerialPortEntry> entries;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        SerialPortEntry entry;
        entry.portName = info.portName();
        entry.systemLocation = info.systemLocation();
        entry.vendorIdentifier = info.hasVendorIdentifier() ? info.vendorIdentifier() : 0;
        entries.append(entry);
    }
    return entries;
}
