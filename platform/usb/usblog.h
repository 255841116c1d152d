#pragma once

#include <QLoggingCategory>

namespace usb {

// The USB layer's own diagnostics ("qz.usb"): what the user can do nothing about in the
// program but may want to know, such as libusb failing to start.
Q_DECLARE_LOGGING_CATEGORY(usbLog)

} // namespace usb
