// The device list: one entry per attached adapter, its prefix naming the adapter kind.
#include "adapterkinds.h"
#include "serialportcatalog.h"
#include "transmitter_stm.h"
#include "transmitter_stuhfl.h"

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
        // The adapter is a USB serial port. A port without a USB vendor is one of the
        // machine's own (ttyS*), never an adapter; ports of the reader's serial converter
        // belong to the RFID reader's lister.
        if (port.vendorIdentifier == 0 || port.vendorIdentifier == kStmVendor
            || port.vendorIdentifier == kReaderConverterVendor)
            continue;
        entries << QStringLiteral("FPGA: ") + port.portName;
    }
    return entries;
}

QStringList Transmitter::listAllDevices()
{
    QStringList entries;
    for (const AdapterKind &kind : adapterKinds())
        entries += kind.listDevices();
    return entries;
}
