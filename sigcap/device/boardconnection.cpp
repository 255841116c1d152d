/*
 * Opens the first listed device whose vendor and product match the board's streaming or boot
 * identity, and stops at that match even if its open fails, leaving the open's status for
 * openStatus. Without a backend or a match the status stays NotFound. The getters read the open
 * device's info, or give 0 and Unknown when none is open.
 */
#include "boardconnection.h"

BoardConnection::BoardConnection(std::shared_ptr<usb::Backend> b) : backend(std::move(b))
{
    if (!backend)
        return;
    const auto devices = backend->listDevices();
    for (int i = 0; i < devices.size(); ++i) {
        const auto &info = devices[i];
        if (info.vendorId != Vendor
            || (info.productId != StreamProduct && info.productId != BootProduct))
            continue;
        device = backend->open(i, &status);
        return;
    }
}

BoardConnection::~BoardConnection() = default;

quint16 BoardConnection::vendorId() const
{
    return device ? device->info().vendorId : 0;
}

quint16 BoardConnection::productId() const
{
    return device ? device->info().productId : 0;
}

quint16 BoardConnection::usbVersion() const
{
    return device ? device->info().usbVersion : 0;
}

usb::Speed BoardConnection::speed() const
{
    return device ? device->info().speed : usb::Speed::Unknown;
}
