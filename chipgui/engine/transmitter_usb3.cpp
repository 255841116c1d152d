/*
 * Drives the evaluation board through USB control transfers. connectDevice finds the device whose
 * rank among matching devices equals the index parsed from the device string, opens it and hands
 * it to the shared board object. Every later register access asks that object for the device, and
 * gets none once another adapter has connected. Packets from transferBytes and exchange go through
 * runPairs, which issues one readRegister or writeRegister call per address/value pair.
 * readRegisters and writeRegisters call those two methods directly, with no packet and no log.
 */
#include "transmitter_usb3.h"

#include "adapterlogging.h"
#include "usb3sharedboard.h"
#include "usbbackend.h"

#include <memory>

namespace {

const QString kBoardIdentity = QStringLiteral("vid_1209&pid_f010");
const QString kEntryPrefix = QStringLiteral("USB3: ");
constexpr int kPathChars = 128;

} // namespace

Transmitter_USB3::Transmitter_USB3(const QStringList &desc)
    : Transmitter(desc.value(0)), board(Usb3SharedBoard::acquire())
{
    parseDeviceName(desc);
}

Transmitter_USB3::~Transmitter_USB3()
{
    board->releaseFor(this);
}

bool Transmitter_USB3::parseDeviceName(const QStringList &desc)
{
    // Any other count of entries leaves deviceIndexValid at its default false, so connectDevice
    // refuses to open anything.
    if (desc.size() != 1)
        return false;
    const QString &device = desc.first();
    bool ok = false;
    // Takes the text after the last blank: "USB3: 1" gives "1" and index 1. A string with no blank
    // is parsed whole, and a non-number leaves index 0.
    deviceIndex = device.mid(device.lastIndexOf(QLatin1Char(' ')) + 1).toInt(&ok, 10);
    if (!ok)
        deviceIndex = 0;
    // A negative number parses but is marked invalid; the return value reports only whether the
    // parse succeeded.
    deviceIndexValid = ok && deviceIndex >= 0;
    return ok;
}

bool Transmitter_USB3::isBoardPath(const QString &path)
{
    QString text;
    // Each character is cut to its low byte, and the scan stops at the first zero byte or after
    // kPathChars characters. The lower-casing makes a path containing "VID_1209&PID_F010" match
    // too.
    for (int i = 0; i < path.size() && i < kPathChars; ++i) {
        const ushort low = path.at(i).unicode() & 0xFF;
        if (low == 0)
            break;
        text += QChar(low);
    }
    return text.toLower().contains(kBoardIdentity);
}

QStringList Transmitter_USB3::listDevices()
{
    QStringList entries;
    int boards = 0;
    // Only matching devices are counted, the same count connectDevice makes, so "USB3: k" selects
    // the k-th board of a fresh listing.
    for (const auto &device : usb::backend()->listDevices())
        if (isBoardPath(device.path))
            entries << kEntryPrefix + QString::number(boards++);
    return entries;
}

bool Transmitter_USB3::connectDevice()
{
    // Every open enumerates afresh, so a board plugged into another socket is found again.
    board->release();
    // The board was closed just above, so every failed connect leaves this adapter without a
    // board.
    if (!deviceIndexValid)
        return false;
    auto backend = usb::backend();
    const auto devices = backend->listDevices();
    int boardsSeen = 0;
    for (int i = 0; i < devices.size(); ++i) {
        if (!isBoardPath(devices[i].path))
            continue;
        // The post-increment compares the rank before counting it: with deviceIndex 1, the first
        // board (rank 0) is skipped and the second is opened.
        if (boardsSeen++ != deviceIndex)
            continue;
        usb::Status status = usb::Status::Other;
        // open takes the index into the full device list, not the board's rank.
        auto device = backend->open(i, &status);
        if (!device) {
            qCWarning(usb3AdapterLog, "cannot open %s: %s", qUtf8Printable(devices[i].path),
                     qUtf8Printable(usb::statusText(status)));
            return false;
        }
        // The bus may have changed between the listing and the open.
        if (device->info().path != devices[i].path)
            return false;
        // Walking every alternate setting leaves the last one, the board's working one,
        // selected.
        const int settings = device->alternateSettingCount();
        if (settings < 1)
            return false;
        for (int setting = 0; setting < settings; ++setting) {
            status = device->selectAlternateSetting(setting);
            if (status != usb::Status::Ok) {
                qCWarning(usb3AdapterLog, "cannot select alternate setting %d: %s", setting,
                         qUtf8Printable(usb::statusText(status)));
                return false;
            }
        }
        // From here on deviceFor(this) returns this device, until another adapter connects or any
        // adapter disconnects.
        board->hold(this, std::move(backend), std::move(device));
        return true;
    }
    return false;
}

bool Transmitter_USB3::disconnectDevice()
{
    // Closes the board whoever holds it, not only when this adapter does.
    board->release();
    return true;
}

bool Transmitter_USB3::readRegister(quint16 address, quint16 value, unsigned char *result)
{
    // Null once another adapter holds the board, so this request fails without reaching the
    // device.
    usb::Device *device = board->deviceFor(this);
    if (!device)
        return false;
    unsigned char byte = 0;
    const auto done = device->controlTransfer(
        usb::ControlRequest::vendorIn(RequestRead, value, address), &byte, 1, RequestTimeoutMs);
    // Only a reply of exactly one byte carries the register's value.
    if (!done.ok() || done.transferred != 1)
        return false;
    *result = byte;
    return true;
}

bool Transmitter_USB3::writeRegister(quint16 address, unsigned char value)
{
    usb::Device *device = board->deviceFor(this);
    if (!device)
        return false;
    unsigned char byte = value;
    const auto done = device->controlTransfer(
        usb::ControlRequest::vendorOut(RequestWrite, 0, address), &byte, 1, RequestTimeoutMs);
    return done.ok() && done.transferred == 1;
}

bool Transmitter_USB3::runPairs(const QByteArray &request, QByteArray &results)
{
    // A last byte without a partner is ignored.
    for (int at = 2; at + 1 < request.size(); at += 2) {
        // (0x85, v) reads register 5 with v as filler, and (0x05, v) writes v to register 5; with
        // this encoding no register above 0x7F can be addressed.
        const quint8 address = static_cast<quint8>(request.at(at));
        const quint8 value = static_cast<quint8>(request.at(at + 1));
        // A failed read reports the filler it was sent with, never an unset byte.
        unsigned char result = value;
        const bool ok = (address & 0x80) ? readRegister(address & 0x7F, value, &result)
                                         : writeRegister(address, value);
        // The byte is appended before the check, so results has one byte for each pair that ran,
        // the failed pair included.
        results.append(static_cast<char>(result));
        if (!ok)
            return false;
    }
    return true;
}

bool Transmitter_USB3::transferBytes(const char *tx, int txLen, char *rx, int *rxLen)
{
    if (!tx || txLen < 0 || !rx || !rxLen)
        return false;
    const QByteArray request(tx, txLen);
    // For txLen 7: pairs is 2 and needed is 6, because the last value position is index 5.
    const int pairs = txLen > 2 ? (txLen - 2) / 2 : 0;
    const int needed = pairs > 0 ? 2 + 2 * pairs : 0;
    // Each result lands at its pair's value position: the buffer must reach the last one.
    if (*rxLen < needed)
        return false;
    QByteArray results;
    const bool ok = runPairs(request, results);
    // Counts the header plus every pair that ran: if the second of three pairs fails, reached is
    // 6.
    const int reached = results.isEmpty() ? 0 : 2 + 2 * results.size();
    // rx first echoes tx up to reached, then value positions 3, 5, … are overwritten with the
    // results.
    for (int i = 0; i < reached; ++i)
        rx[i] = tx[i];
    for (int k = 0; k < results.size(); ++k)
        rx[3 + 2 * k] = results.at(k);
    *rxLen = reached;
    return ok;
}

bool Transmitter_USB3::exchange(const QString &tx, QString &rx, int waitRounds, int minBytes,
                                const QString &regMapName)
{
    // These two arguments are not used by this adapter.
    Q_UNUSED(waitRounds)
    Q_UNUSED(minBytes)
    QByteArray request;
    request.reserve(tx.size());
    for (const QChar c : tx)
        request.append(static_cast<char>(c.unicode() & 0xFF));
    // The request is logged with 0 and the reply with 1; the reply holds only the result bytes,
    // one per pair.
    emit WRITE_LOG(tx, regMapName, 0, false);
    QByteArray results;
    const bool ok = runPairs(request, results);
    const QString reply = fromBytes(results);
    emit WRITE_LOG(reply, regMapName, 1, false);
    rx = reply;
    return ok;
}

bool Transmitter_USB3::readRegisters(int first, int last, unsigned char *data)
{
    // Capping last at 0x10000 keeps every register number within quint16. When first >= last,
    // nothing is done and the call succeeds.
    if (!data || first < 0 || last > 0x10000)
        return false;
    // data[r] is both the filler sent and the destination, so data needs at least last bytes.
    for (int r = first; r < last; ++r)
        if (!readRegister(static_cast<quint16>(r), data[r], &data[r]))
            return false;
    return true;
}

bool Transmitter_USB3::writeRegisters(int first, int last, const unsigned char *data)
{
    if (!data || first < 0 || last > 0x10000)
        return false;
    for (int r = first; r < last; ++r)
        if (!writeRegister(static_cast<quint16>(r), data[r]))
            return false;
    return true;
}
