#pragma once

#include <QList>
#include <QString>

// Where the serial adapters look ports up. Production lists the system's ports
// (QSerialPortInfo); tests install a catalog of their own, because pseudo-terminals never
// appear in the system's listing.
struct SerialPortEntry
{
    QString portName;       // the name the device list shows ("ttyACM0")
    QString systemLocation; // what QSerialPort opens ("/dev/ttyACM0", "/dev/pts/7")
    quint16 vendorIdentifier = 0; // USB vendor, 0 for a port without one
};

class SerialPortCatalog
{
public:
    virtual ~SerialPortCatalog() = default;
    virtual QList<SerialPortEntry> availablePorts() const = 0;

    // The catalog in force for this process: the system's ports unless a test installed
    // another one. The installed catalog is not owned; pass nullptr to restore the system's.
    static const SerialPortCatalog &current();
    static void install(const SerialPortCatalog *catalog);
};

class SystemSerialPortCatalog : public SerialPortCatalog
{
public:
    QList<SerialPortEntry> availablePorts() const override;
};

// A fixed list, for tests and tools.
class StaticSerialPortCatalog : public SerialPortCatalog
{
public:
    QList<SerialPortEntry> ports;
    QList<SerialPortEntry> availablePorts() const override { return ports; }
};
