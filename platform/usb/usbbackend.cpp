/*
 * Turns statuses and device identities into text, checks ring and bulk requests before a device
 * acts on them, and keeps the process-wide backend. One mutex guards the installed pointer.
 * backend() creates the libusb backend whenever none is installed, so after setBackend(nullptr)
 * the next call builds a fresh one.
 */
#include "usbbackend.h"

#include "libusbbackend.h"
#include "usblog.h"

#include <mutex>

namespace usb {

Q_LOGGING_CATEGORY(usbLog, "qz.usb")

InTransferRing::~InTransferRing() = default;
Device::~Device() = default;
Backend::~Backend() = default;

QString statusText(Status status)
{
    // Status::Other, and any value not listed, falls through to the generic text.
    switch (status) {
    case Status::Ok: return QStringLiteral("success");
    case Status::Timeout: return QStringLiteral("time-out");
    case Status::Stall: return QStringLiteral("request refused by the device (stall)");
    case Status::NoDevice: return QStringLiteral("device disconnected");
    case Status::NotFound: return QStringLiteral("device not found");
    case Status::Access: return QStringLiteral("access denied (is the udev rule installed?)");
    case Status::Busy: return QStringLiteral("device busy");
    case Status::Overflow: return QStringLiteral("device sent more data than requested");
    case Status::InvalidParam: return QStringLiteral("invalid parameter");
    case Status::NotSupported: return QStringLiteral("operation not supported");
    case Status::Io: return QStringLiteral("input/output error");
    case Status::Cancelled: return QStringLiteral("transfer cancelled");
    case Status::Other: break;
    }
    return QStringLiteral("USB error");
}

// Four zero-padded lowercase hex digits each: vendor 0x0ABC and product 0x12 give
// vid_0abc&pid_0012.
QString identityText(quint16 vendorId, quint16 productId)
{
    return QStringLiteral("vid_%1&pid_%2")
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'))
        .toLower();
}

Status checkInRingRequest(const QVector<EndpointInfo> &endpoints, quint8 endpoint,
                          int transferLength, int depth)
{
    // Ranges come before the endpoint lookup, so depth 0 gives InvalidParam even for an endpoint
    // the setting lacks.
    if (transferLength < 1 || transferLength > InTransferRing::MaxTransferLength || depth < 1
        || depth > InTransferRing::MaxDepth)
        return Status::InvalidParam;
    for (const auto &candidate : endpoints) {
        if (candidate.address != endpoint)
            continue;
        // The first endpoint with this address decides; it must be bulk and IN.
        if (!candidate.isIn() || candidate.type() != EndpointType::Bulk)
            return Status::NotSupported;
        return Status::Ok;
    }
    return Status::NotFound;
}

Status checkBulkRequest(const QVector<EndpointInfo> &endpoints, quint8 endpoint,
                        const unsigned char *data, int length, int timeoutMs)
{
    // A zero-length transfer may pass null data; the timeout must be at least 1.
    if (length < 0 || (length > 0 && !data) || timeoutMs < 1)
        return Status::InvalidParam;
    for (const auto &candidate : endpoints) {
        if (candidate.address != endpoint)
            continue;
        // Only the type is checked here; the first endpoint with this address decides.
        return candidate.type() == EndpointType::Bulk ? Status::Ok : Status::NotSupported;
    }
    return Status::NotFound;
}

namespace {
std::mutex backendMutex;
std::shared_ptr<Backend> installed;
} // namespace

std::shared_ptr<Backend> backend()
{
    std::lock_guard<std::mutex> lock(backendMutex);
    if (!installed)
        installed = std::make_shared<LibusbBackend>();
    return installed;
}

std::shared_ptr<Backend> setBackend(std::shared_ptr<Backend> replacement)
{
    std::lock_guard<std::mutex> lock(backendMutex);
    // The previous backend is returned, nullptr when backend() was never called; whoever holds it
    // keeps it alive.
    std::shared_ptr<Backend> previous = std::move(installed);
    installed = std::move(replacement);
    return previous;
}

} // namespace usb
