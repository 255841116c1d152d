// The device list: one entry per attached adapter, its prefix naming the adapter kind.
#include "serialportcatalog.h"
#include "transmitter_stm.h"
#include "transmitter_stuhfl.h"
#include "transmitter_usb3.h"

namespace {
constexpr quint16 kStmVendor = 0x0483;
constexpr quint16 kReaderConverterVendor = Transmitter_STUHFL::ConverterVendor;
} // namespace

QStringList Transmitter_STM::listDevices()
{
    QStringList entries;
    const auto ports = SerialPortCatalog::current().availablePorts();
    for (const SerialPortEntry &port : ports) {
        if (port.vendorIdentifier == kStmVendor)
            entries << QStringLiteral("STM: ") + port.portName;
    }
    return entries;
}

QStringList Transmitter_FPGA::listDevices()
{
    QStringList entries;
    const auto ports = SerialPortCatalog::current().availablePorts();
    for (const SerialPortEntry &port : ports) {
        // Ports of the reader's serial converter belong to the RFID reader's lister; COM1 is
        // a machine's built-in port, never an adapter.
        if (port.vendorIdentifier == kStmVendor || port.vendorIdentifier == kReaderConverterVendor
            || port.portName == QLatin1String("COM1"))
            continue;
        entries << QStringLiteral("FPGA: ") + port.portName;
    }
    return entries;
}

QStringList Transmitter::listAllDevices()
{
    // The Atmel adapters' entries belong between the STM and FPGA ones once that adapter
    // exists.
    return Transmitter_STM::listDevices() + Transmitter_FPGA::listDevices()
        + Transmitter_USB3::listDevices() + Transmitter_STUHFL::listDevices();
}
