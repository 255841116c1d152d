/*
 * Holds the single board object shared by all USB 3 adapters and the device opened in it, tagged
 * with the adapter that opened it. acquire hands out the object, hold and release swap the device,
 * and deviceFor checks the owner on every access.
 */
#include "usb3sharedboard.h"

#include <mutex>

std::shared_ptr<Usb3SharedBoard> Usb3SharedBoard::acquire()
{
    static std::mutex mutex;
    static std::weak_ptr<Usb3SharedBoard> current;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<Usb3SharedBoard> board = current.lock();
    if (!board) {
        board = std::make_shared<Usb3SharedBoard>();
        current = board;
    }
    return board;
}

void Usb3SharedBoard::hold(const Transmitter_USB3 *adapter, std::shared_ptr<usb::Backend> from,
                           std::unique_ptr<usb::Device> opened)
{
    release();
    backend = std::move(from);
    device = std::move(opened);
    owner = adapter;
}

void Usb3SharedBoard::release()
{
    owner = nullptr;
    // Resetting the device before the backend keeps the backend alive until its device is gone.
    device.reset();
    backend.reset();
}

void Usb3SharedBoard::releaseFor(const Transmitter_USB3 *adapter)
{
    if (owner == adapter)
        release();
}

usb::Device *Usb3SharedBoard::deviceFor(const Transmitter_USB3 *adapter) const
{
    return owner == adapter ? device.get() : nullptr;
}
