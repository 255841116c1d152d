/*
 * Keeps the one table of adapter kinds and resolves device-list entries against it: adapterKindOf
 * compares the text before the first ": " with each kind's prefix in table order, and
 * createAdapter builds that kind's adapter from the entry plus the kind's baud rate when it has
 * one.
 */
#include "adapterkinds.h"

#include "transmitter_atmel.h"
#include "transmitter_stm.h"
#include "transmitter_stuhfl.h"
#include "transmitter_usb3.h"

namespace {

// One instantiation per kind, so that each kind's builder fits the plain function pointer in
// AdapterKind.
template <typename Adapter>
std::unique_ptr<Transmitter> make(const QStringList &desc)
{
    return std::make_unique<Adapter>(desc);
}

} // namespace

const std::vector<AdapterKind> &adapterKinds()
{
    static const std::vector<AdapterKind> kinds = {
        {"STM", &Transmitter_STM::listDevices, &make<Transmitter_STM>, "38400"},
        {"Atmel", &Transmitter_atmel::listDevices, &make<Transmitter_atmel>, nullptr},
        {"FPGA", &Transmitter_FPGA::listDevices, &make<Transmitter_FPGA>, "460800"},
        {"USB3", &Transmitter_USB3::listDevices, &make<Transmitter_USB3>, nullptr},
        {"STUHFL", &Transmitter_STUHFL::listDevices, &make<Transmitter_STUHFL>, nullptr},
    };
    return kinds;
}

const AdapterKind *adapterKindOf(const QString &entry)
{
    const int colon = entry.indexOf(QStringLiteral(": "));
    if (colon < 0)
        return nullptr;
    const QString prefix = entry.left(colon);
    for (const AdapterKind &kind : adapterKinds())
        if (prefix == QLatin1String(kind.prefix))
            return &kind;
    return nullptr;
}

std::unique_ptr<Transmitter> createAdapter(const QString &entry)
{
    const AdapterKind *kind = adapterKindOf(entry);
    if (!kind)
        return nullptr;
    QStringList desc{entry};
    // "FPGA: ttyUSB0" gives {"FPGA: ttyUSB0", "460800"}; an Atmel entry gives the entry alone.
    if (kind->lineSettings)
        desc << QLatin1String(kind->lineSettings);
    return kind->create(desc);
}
