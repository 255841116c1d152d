#pragma once

#include "transmitter.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

class Usb3SharedBoard;

// The evaluation board reached through its own USB 3 controller: every register access is
// one vendor request on the control endpoint, which the board's firmware carries out on the
// chip. Command packets are read as address/value pairs from their third byte on; a pair
// whose address has bit 7 set is a read (request 0xB5), any other a write (request 0xB3).
//
// Built from desc = [device string]; the device string ends in the board's number among the
// attached boards ("USB3: 1" is the second board). All USB 3 adapters share one open board
// (Usb3SharedBoard), used from the worker thread only: a connect takes it over, and from
// then on only the adapter that connected sends requests through it.
class Transmitter_USB3 : public Transmitter
{
    Q_OBJECT
public:
    explicit Transmitter_USB3(const QStringList &desc);
    ~Transmitter_USB3() override;

    bool connectDevice() override;
    bool disconnectDevice() override;
    bool transferBytes(const char *tx, int txLen, char *rx, int *rxLen) override;
    bool exchange(const QString &tx, QString &rx, int waitRounds, int minBytes,
                  const QString &regMapName) override;
    bool parseDeviceName(const QStringList &desc) override;
    bool repliesValuesOnly() const override { return true; }

    // Reads registers first .. last - 1 into data at the same indexes; unlogged.
    virtual bool readRegisters(int first, int last, unsigned char *data);
    // Writes data[first .. last - 1] to the registers of the same numbers; unlogged.
    virtual bool writeRegisters(int first, int last, const unsigned char *data);

    // One entry "USB3: k" for the k-th attached board, k counting from 0.
    static QStringList listDevices();
    // Whether a device path names the board (vendor 0x1209, product 0xF010).
    static bool isBoardPath(const QString &path);

    int getDeviceIndex() const { return deviceIndex; }

    static constexpr quint8 RequestWrite = 0xB3;
    static constexpr quint8 RequestRead = 0xB5;
    static constexpr int RequestTimeoutMs = 1000;

private:
    // Runs the pair requests of a request's bytes; one result byte per pair goes to
    // `results`. Stops after the first failed request, whose result byte still counts.
    bool runPairs(const QByteArray &request, QByteArray &results);
    bool readRegister(quint16 address, quint16 value, unsigned char *result);
    bool writeRegister(quint16 address, unsigned char value);

    std::shared_ptr<Usb3SharedBoard> board;
    int deviceIndex = 0;
    // A device string that does not end in a board number must not open board 0.
    bool deviceIndexValid = false;
};
