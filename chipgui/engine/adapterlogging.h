#pragma once

#include <QLoggingCategory>

// The adapters' own diagnostics, which go to the debug output and never to the transfer
// log: "qz.adapter.usb3" for the USB 3 board, "qz.adapter.atmel" for the Atmel adapter,
// "qz.adapter.reader" for the RFID reader.
Q_DECLARE_LOGGING_CATEGORY(usb3AdapterLog)
Q_DECLARE_LOGGING_CATEGORY(atmelAdapterLog)
Q_DECLARE_LOGGING_CATEGORY(readerAdapterLog)
