/*
 * Defines the three declared adapter logging categories under their dotted names.
 */
#include "adapterlogging.h"

Q_LOGGING_CATEGORY(usb3AdapterLog, "qz.adapter.usb3")
Q_LOGGING_CATEGORY(atmelAdapterLog, "qz.adapter.atmel")
Q_LOGGING_CATEGORY(readerAdapterLog, "qz.adapter.reader")
