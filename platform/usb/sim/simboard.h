#pragma once

#include "usbbackend.h"

#include <QByteArray>
#include <QMutex>
#include <QVector>

#include <array>
#include <memory>

namespace usb {
namespace sim {

// The chip behind a simulated board: a register file of 128 eight-bit registers reached with
// the board's SPI vendor requests.
class Chip
{
public:
    static constexpr int RegisterCount = 128;
    static constexpr quint8 SpiWrite = 0xB3;
    static constexpr quint8 SpiRead = 0xB5;

    quint8 reg(int address) const;
    void setReg(int address, quint8 value);

    // Answers one control request as the board's firmware does; returns the data-stage bytes
    // moved, or a failure. Two request layouts are understood:
    //   0xB3 host to device, one data byte: wIndex is the register, the byte its new value;
    //   0xB3 host to device, two or more data bytes: byte 0 is the value, byte 1 the register;
    //   0xB5 device to host: register wIndex AND 0x7F, its value in data byte 0 (further
    //   requested bytes are zero).
    // Anything else stalls.
    TransferResult answer(const ControlRequest &request, unsigned char *data, int length);

private:
    mutable QMutex mutex;
    std::array<quint8, RegisterCount> registers{};
};

// One control request as the simulated bus saw it.
struct ControlRecord
{
    int device = -1;         // position in the backend's device table
    ControlRequest request;
    int length = 0;          // wLength
    QByteArray data;         // bytes sent (host to device) or returned (device to host)
    TransferResult result;
};

// Describes one attached device of the simulation.
struct DeviceSpec
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    int alternateSettings = 1;
    bool kernelDriverBound = false;
    std::shared_ptr<Chip> chip;  // null: the device answers no vendor request
};

// A backend with simulated devices, for tests. Devices are kept in a table in the order they
// were added; listDevices() shows those still plugged in, in that order.
//
// Fault injection: failRequest() makes a coming control request fail, truncateReply() makes
// one succeed with fewer bytes than asked, unplug() makes a device disappear (open devices
// then report NoDevice).
class Backend : public usb::Backend
{
public:
    Backend();
    ~Backend() override;

    static constexpr quint16 BoardVendor = 0x1209;
    static constexpr quint16 BoardProduct = 0xF010;

    // Adds a device and returns its position in the device table.
    int addDevice(const DeviceSpec &spec);
    // A streaming-mode board with four alternate settings and a new chip.
    int addBoard();
    // A device of another kind: no chip, one alternate setting.
    int addOtherDevice(quint16 vendorId, quint16 productId);

    std::shared_ptr<Chip> chip(int device) const;

    void unplug(int device);
    // The n-th control request from now on (1 = the next one) fails with `status`.
    void failRequest(int n, Status status = Status::Stall);
    // The n-th control request from now on succeeds but moves only `bytes` bytes.
    void truncateReply(int n, int bytes = 0);
    // Opening the device fails with `status` from now on (Status::Ok clears it).
    void failOpen(int device, Status status);

    QVector<ControlRecord> requests() const;
    void clearRequests();

    bool isOpen(int device) const;
    int openCount(int device) const;
    bool isClaimed(int device) const;
    bool kernelDriverBound(int device) const;
    // -1 before any selection.
    int currentAlternateSetting(int device) const;
    // Every selection made on the device, in order.
    QVector<int> alternateSettingHistory(int device) const;

    QVector<DeviceInfo> listDevices() override;
    std::unique_ptr<usb::Device> open(int index, Status *status = nullptr) override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared;
};

} // namespace sim
} // namespace usb
