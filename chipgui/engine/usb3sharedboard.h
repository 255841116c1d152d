#pragma once

#include "usbbackend.h"

#include <memory>

class Transmitter_USB3;

// The board that all USB 3 adapters share: at most one board is open at a time, held for
// the adapter whose connect opened it. Another adapter that still counts itself open must
// not reach that board: it was told to open a board of its own. Worker thread only.
class Usb3SharedBoard
{
public:
    // The one board object of the process: made when the first adapter asks for it, gone
    // with the last adapter that holds it, so nothing of it outlives the adapters.
    static std::shared_ptr<Usb3SharedBoard> acquire();

    // Takes over `opened`, a device of `from`, for `adapter`.
    void hold(const Transmitter_USB3 *adapter, std::shared_ptr<usb::Backend> from,
              std::unique_ptr<usb::Device> opened);
    // Closes the open board, whoever holds it.
    void release();
    // Closes it only when `adapter` holds it: a newer adapter may hold the board.
    void releaseFor(const Transmitter_USB3 *adapter);
    // The open board when `adapter` holds it, else null.
    usb::Device *deviceFor(const Transmitter_USB3 *adapter) const;

private:
    // Declared first so that it outlives what was opened from it.
    std::shared_ptr<usb::Backend> backend;
    std::unique_ptr<usb::Device> device;
    const Transmitter_USB3 *owner = nullptr;
};
