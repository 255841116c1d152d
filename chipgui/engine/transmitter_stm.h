#pragma once

#include "transmitter.h"

#include <QSerialPort>

// The STM-based serial adapter (38400 baud); Transmitter_FPGA is the same adapter at
// 460800 baud. Built from desc = [device string, baud text]; the port name is the part of
// the device string after its last blank, looked up in SerialPortCatalog::current().
class Transmitter_STM : public Transmitter
{
    Q_OBJECT
public:
    explicit Transmitter_STM(const QStringList &desc);
    ~Transmitter_STM() override;

    bool connectDevice() override;
    bool disconnectDevice() override;
    bool transferBytes(const char *tx, int txLen, char *rx, int *rxLen) override;
    bool exchange(const QString &tx, QString &rx, int waitRounds, int minBytes,
                  const QString &regMapName) override;
    bool parseDeviceName(const QStringList &desc) override;

    // "STM: " + port name for every port of USB vendor 0x0483.
    static QStringList listDevices();

    QString getPortName() const { return portName; }
    int getBaudRate() const { return baudRate; }
    // The port object, for tests that check the line settings it reports or pull the plug.
    QSerialPort &port() { return serialPort; }

protected:
    QSerialPort serialPort;
    QString portName;
    int baudRate = 0;
};

class Transmitter_FPGA : public Transmitter_STM
{
    Q_OBJECT
public:
    explicit Transmitter_FPGA(const QStringList &desc);

    // "FPGA: " + port name for every USB serial port that is neither an STM adapter (vendor
    // 0x0483) nor the reader's converter (0x0403); ports without a USB vendor are the
    // machine's own and never listed.
    static QStringList listDevices();
};
