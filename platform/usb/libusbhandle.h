#pragma once

// Shared by the libusb backend's device and its transfer rings; not part of the layer's
// interface.

#include "usbtypes.h"

#include <libusb.h>

#include <memory>

namespace usb {

Status fromLibusb(int code);

// One libusb context; every device opened from the backend shares it and keeps it alive.
class LibusbContext
{
public:
    // `start` is libusb_init, or a test's stand-in for it.
    explicit LibusbContext(int (*start)(libusb_context **));
    ~LibusbContext();
    LibusbContext(const LibusbContext &) = delete;
    LibusbContext &operator=(const LibusbContext &) = delete;

    libusb_context *get() const { return status == Status::Ok ? context : nullptr; }
    Status initStatus() const { return status; }

private:
    libusb_context *context = nullptr;
    Status status = Status::Other;
};

// An open handle with the interface claim it holds. The device and its rings share it, so
// the handle stays open while a ring still has transfers with the device; the last owner
// releases the interface, gives a detached kernel driver its interface back and closes it.
class OpenHandle
{
public:
    OpenHandle(std::shared_ptr<LibusbContext> context, libusb_device_handle *handle);
    ~OpenHandle();
    OpenHandle(const OpenHandle &) = delete;
    OpenHandle &operator=(const OpenHandle &) = delete;

    libusb_device_handle *get() const { return handle; }
    libusb_context *context() const { return ctx->get(); }

    // Claims interface 0 once, detaching a kernel driver bound to it.
    Status claim();
    bool isClaimed() const { return claimed; }

private:
    // Declared first so that it outlives the handle.
    std::shared_ptr<LibusbContext> ctx;
    libusb_device_handle *handle;
    bool claimed = false;
    bool detachedKernelDriver = false;
};

} // namespace usb
