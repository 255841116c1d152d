#pragma once

#include "usbbackend.h"

#include <QByteArray>
#include <QList>
#include <QVector>

#include <array>
#include <functional>
#include <memory>
#include <mutex>

namespace usb {
namespace sim {

// The chip behind a simulated board or adapter: a register file of 128 eight-bit registers
// reached with the board's SPI vendor requests or an adapter's command packets.
class Chip
{
public:
    static constexpr int RegisterCount = 128;
    static constexpr quint8 SpiWrite = 0xB3;
    static constexpr quint8 SpiRead = 0xB5;
    // The chip's indirect map: writing the page register selects entry (value >> 4), whose
    // 16-bit word shows in the data registers, high byte first.
    static constexpr int PageRegister = 5;
    static constexpr int DataHighRegister = 9;
    static constexpr int DataLowRegister = 10;

    quint8 reg(int address) const;
    void setReg(int address, quint8 value);
    // The words of the indirect map; none (the default) leaves the data registers alone.
    void setPagedEntries(const QVector<quint16> &entries);

    // Answers one control request as the board's firmware does; returns the data-stage bytes
    // moved, or a failure. Two request layouts are understood:
    //   0xB3 host to device, one data byte: wIndex is the register, the byte its new value;
    //   0xB3 host to device, two or more data bytes: byte 0 is the value, byte 1 the register;
    //   0xB5 device to host: register wIndex AND 0x7F, its value in data byte 0 (further
    //   requested bytes are zero).
    // Anything else stalls.
    TransferResult answer(const ControlRequest &request, unsigned char *data, int length);

private:
    // A register write as the chip carries it out, page selection included; mutex held.
    void write(int address, quint8 value);

    mutable std::mutex mutex;
    std::array<quint8, RegisterCount> registers{};
    QVector<quint16> pagedEntries;
};

// The firmware of an adapter that carries command packets to its chip, as the Atmel-based
// USB adapter does: a packet [cmd][len][len bytes] is read as address/value pairs from byte
// 2 on; a pair whose address has bit 7 set reads register (address AND 0x7F), any other
// writes its value. The reply is the packet with byte 0 replaced by the status (0) and each
// read's filler by the register's value: as long as the request, the values where the
// transactions look for them. A packet whose length byte disagrees with its size changes
// nothing and is answered with status 0x01. Thread-safe.
class PacketFirmware
{
public:
    explicit PacketFirmware(std::shared_ptr<Chip> chip = std::make_shared<Chip>());

    std::shared_ptr<Chip> chip() const { return target; }

    // The reply to one packet, with its register writes carried out; empty while silent.
    QByteArray answer(const QByteArray &packet);

    // Packets are still carried out but never answered.
    void setSilent(bool silent);
    // The status byte of the coming replies.
    void setStatus(quint8 status);
    // Replaces the firmware: the returned bytes are the reply (empty: none). Runs on the
    // host's thread with the bus locked: it must not call the simulation.
    void setResponder(std::function<QByteArray(const QByteArray &packet)> responder);

    // Every packet received, in order.
    QList<QByteArray> packets() const;
    void clearPackets();

private:
    std::shared_ptr<Chip> target;
    mutable std::mutex mutex;
    bool silent = false;
    quint8 status = 0;
    std::function<QByteArray(const QByteArray &)> responder;
    QList<QByteArray> received;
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

// One bulk transfer as the simulated bus saw it.
struct BulkRecord
{
    int device = -1;         // position in the backend's device table
    quint8 endpoint = 0;
    int length = 0;          // bytes sent, or room for the reply
    int timeoutMs = 0;
    QByteArray data;         // bytes sent (OUT) or received (IN)
    TransferResult result;
};

// Describes one attached device of the simulation.
struct DeviceSpec
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    int alternateSettings = 1;
    bool kernelDriverBound = false;
    std::shared_ptr<Chip> chip;  // null: the device answers no SPI request
    quint16 usbVersion = 0x0200;
    Speed speed = Speed::High;
    // Endpoints of interface 0, one list per alternate setting; a setting beyond the lists
    // has none.
    QVector<QVector<EndpointInfo>> endpoints;
    // The bulk IN endpoint on which the board's firmware streams; 0: the device does not
    // stream and stalls the stream requests.
    quint8 streamEndpoint = 0;
    // An adapter's firmware: it answers every packet sent to a bulk OUT endpoint on the bulk
    // IN endpoint `replyEndpoint`. Null: OUT data goes nowhere and IN transfers time out.
    std::shared_ptr<PacketFirmware> firmware;
    quint8 replyEndpoint = 0;
    // Where the device sits; 0: bus 2, and the device's position in the table plus 1 as
    // its address.
    quint8 busNumber = 0;
    quint8 deviceAddress = 0;
};

// The sample stream of a simulated board, as the stream tests see it. The stream's bytes
// follow the counter pattern (below) from the last reset on.
struct StreamStats
{
    bool streaming = false;
    qint64 bytes = 0;           // delivered since the last reset
    int startRequests = 0;
    int stopRequests = 0;
    int resetRequests = 0;
    int submitted = 0;          // transfers submitted, over every ring of the device
    int delivered = 0;          // finished with data
    int cancelled = 0;
    int failed = 0;             // stalled, failed, or ended by the unplug
    int inFlight = 0;
    int maxInFlight = 0;
    // Calls that break the ring's rules: waiting for, or submitting again, a slot in the
    // wrong state. A correct stream makes none.
    int misuse = 0;
    int ringsOpened = 0;
    int ringsOpen = 0;
    // Length of the first transfer submitted on each slot of the last ring, and the byte
    // the whole buffer held at that moment (-1 when it was not one value throughout).
    QVector<int> firstLengths;
    QVector<int> firstFill;
};

// The stream's content: every 8-byte word of the stream, counted from the last reset, holds
// its own index as a 64-bit little-endian number. Any piece of the stream thus says where
// it belongs, so a consumer can tell lost, repeated or reordered bytes.
void fillCounterPattern(unsigned char *data, qint64 streamOffset, int length);

// A stream with a tone in it, for seeing a spectrum: one period of kTonePeriod bytes in the
// board's 2-bit layout (CH1 in bits 7-6, CH2 5-4, CH3 3-2, CH4 1-0; of each 2-bit code bit 0
// is the sign and bit 1 the magnitude, so codes 0 to 3 are the levels +1, -1, +3, -3).
// Channel `channel` (0 to 3) carries a sine of `cycles` periods in every 65536 instants under
// a little noise, quantised to the four levels; the other channels carry noise alone. Every
// 65536-point spectrum of that channel thus peaks at bin `cycles`. The noise repeats only
// every kTonePeriod instants, seventeen transforms long, so that the spectra of successive
// 2 MiB collections see different noise and their average settles.
constexpr int kToneTransform = 65536;
constexpr int kTonePeriod = 17 * kToneTransform;
QByteArray toneStream(int channel, int cycles);

// Checks pieces of a stream, fed in order, against the counter pattern.
class CounterPatternCheck
{
public:
    // False from the first byte that breaks the pattern on; error() then says where.
    bool feed(const unsigned char *data, qint64 length);
    qint64 bytesChecked() const { return offset; }
    bool ok() const { return failure.isEmpty(); }
    QString error() const { return failure; }

private:
    qint64 offset = 0;
    QString failure;
};

// A backend with simulated devices, for tests. Devices are kept in a table in the order they
// were added; listDevices() shows those still plugged in, in that order.
//
// Fault injection: failRequest() makes a coming control request fail, truncateReply() makes
// one succeed with fewer bytes than asked, failTransfer() makes a coming bulk transfer fail,
// unplug() makes a device disappear (open devices then report NoDevice, and transfers in
// flight end with it), failInit() and failListing() make the backend itself fail.
//
// An adapter takes packets on a bulk OUT endpoint and answers each on its bulk IN endpoint
// through its PacketFirmware. A bulk IN transfer with no reply waiting waits for one until
// its time-out, or until the device is unplugged.
//
// A board streams on its stream endpoint: request 0x30 starts the stream, 0x31 stops it and
// 0x32 stops it and restarts the counter pattern (each device to host, four reply bytes of
// zero). While the stream runs, every transfer submitted on the endpoint is filled in order,
// as fast as the reader takes them or at a set rate; while it does not, transfers wait.
// failStreamAfter() ends it with a stall, a failed transfer or an unplug mid-stream;
// refuseSubmit() makes the host's queueing of a transfer fail.
class Backend : public usb::Backend
{
public:
    Backend();
    ~Backend() override;

    static constexpr quint16 BoardVendor = 0x1209;
    static constexpr quint16 BoardProduct = 0xF010;
    static constexpr quint16 BootProduct = 0x00F3;
    static constexpr quint8 StreamStart = 0x30;
    static constexpr quint8 StreamStop = 0x31;
    static constexpr quint8 StreamReset = 0x32;

    // Adds a device and returns its position in the device table.
    int addDevice(const DeviceSpec &spec);
    // The board's description: a streaming-mode board on a SuperSpeed port (bcdUSB 0x0300),
    // a new chip, four alternate settings each with a bulk IN endpoint 0x81 and a bulk OUT
    // endpoint 0x01 of 1024-byte packets and bursts of 16, the stream on 0x81.
    static DeviceSpec boardSpec();
    int addBoard();
    // A device of another kind: no chip, one alternate setting.
    int addOtherDevice(quint16 vendorId, quint16 productId);

    static constexpr quint16 AtmelVendor = 0x2976;
    static constexpr quint16 AtmelProduct = 0x0003;
    // The Atmel-based adapter: a high-speed device (bcdUSB 0x0200) whose one alternate
    // setting has a bulk OUT endpoint 0x02 and a bulk IN endpoint 0x81 of 512-byte packets,
    // a PacketFirmware with a chip of its own answering on 0x81. Bus and address 0: the
    // defaults of DeviceSpec.
    static DeviceSpec atmelAdapterSpec(quint8 busNumber = 0, quint8 deviceAddress = 0);
    int addAtmelAdapter(quint8 busNumber = 0, quint8 deviceAddress = 0);
    std::shared_ptr<PacketFirmware> firmware(int device) const;

    std::shared_ptr<Chip> chip(int device) const;

    void unplug(int device);
    // The n-th control request from now on (1 = the next one) fails with `status`.
    void failRequest(int n, Status status = Status::Stall);
    // The n-th control request from now on succeeds but moves only `bytes` bytes.
    void truncateReply(int n, int bytes = 0);
    // Opening the device fails with `status` from now on (Status::Ok clears it).
    void failOpen(int device, Status status);
    // The n-th bulk transfer on the device from now on (1 = the next one) fails with
    // `status`, moving nothing.
    void failTransfer(int device, int n, Status status);
    // From now on the backend reports that it could not start, or could not read the device
    // list (Status::Ok clears it); either way it lists and opens nothing.
    void failInit(Status status);
    void failListing(Status status);

    QVector<ControlRecord> requests() const;
    void clearRequests();
    // Every bulk transfer that reached a device, refused ones included.
    QVector<BulkRecord> transfers() const;
    void clearTransfers();
    // Forgets everything recorded so far: control requests, bulk transfers, the packets of
    // every adapter's firmware and every device's alternate-setting history. For tests
    // that run for thousands of rounds and watch the program's memory, not the records'.
    void clearRecords();

    // Bytes per second of the stream; 0 (the default): as fast as the reader takes them.
    // The rate counts from the start request, or from this call while the stream runs: a
    // transfer is delivered once the clock has reached its last byte, so a reader that
    // comes late or falls behind gets what is due at once, and never more.
    void setStreamRate(int device, qint64 bytesPerSecond);
    // Holds the stream back while `open` says no: a transfer that could go waits until `open`
    // holds, or for `holdMs` at most, so that the reader's own time-out never strikes. A real
    // board would go on sending and its reader fall behind; this lets a test run a program
    // end to end at the pace the machine allows. `open` runs on the host's thread with the
    // bus locked: it must not call the simulation. Empty: no gate.
    void setStreamGate(int device, std::function<bool()> open, int holdMs);
    // Without the pattern (on by default) a transfer's buffer is delivered as it was: for
    // measuring what the host does with the stream, without the cost of making it.
    void setStreamPattern(int device, bool pattern);
    // From the next transfer on the stream carries toneStream(channel, cycles) over and over,
    // in step with the stream's position (byte i of the stream is byte i % kTonePeriod of the
    // period), in place of the counter pattern; a channel outside 0 to 3 brings the counter
    // pattern back.
    void setStreamTone(int device, int channel, int cycles);
    // The stream ends after `transfers` more transfers have been delivered: the next one
    // fails with `status`. Stall halts the endpoint (every later transfer stalls too),
    // NoDevice unplugs the board, anything else fails that one transfer.
    void failStreamAfter(int device, int transfers, Status status);
    // The n-th transfer submitted from now on (1 = the next one) is refused with `status`.
    void refuseSubmit(int device, int n, Status status);
    StreamStats streamStats(int device) const;

    bool isOpen(int device) const;
    int openCount(int device) const;
    // Handles open now, over every device of the table.
    int openHandleCount() const;
    // Transfers of any device blocked now in their wait, so that a test can act on a
    // waiting transfer (unplug the device under it) instead of guessing with a pause.
    int waitingTransferCount() const;
    bool isClaimed(int device) const;
    bool kernelDriverBound(int device) const;
    // -1 before any selection.
    int currentAlternateSetting(int device) const;
    // Every selection made on the device, in order.
    QVector<int> alternateSettingHistory(int device) const;

    Status initStatus() const override;
    QVector<DeviceInfo> listDevices(Status *status = nullptr) override;
    std::unique_ptr<usb::Device> open(int index, Status *status = nullptr) override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared;
};

} // namespace sim
} // namespace usb
