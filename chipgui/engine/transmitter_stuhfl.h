#pragma once

#include "transmitter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The chip reached through a UHF RFID reader board behind a USB serial converter (vendor
// 0x0403) and a Gen2 tag: every request travels to the tag named by the device string as
// the data of the custom generic command 0x91, and the tag's answer is the reply.
//
// Device string: "STUHFL: ttyUSB0(E2801160)": the port is the text after ": " up to "("
// (opened under /dev, or where the port catalog puts it), the tag's EPC the hexadecimal
// digits in parentheses. The reader library keeps one connection per process; this adapter
// hands it the frame buffers at connect and takes them back at disconnect. Worker thread
// only.
class Transmitter_STUHFL : public Transmitter
{
    Q_OBJECT
public:
    explicit Transmitter_STUHFL(const QStringList &desc);
    ~Transmitter_STUHFL() override;

    bool connectDevice() override;
    bool disconnectDevice() override;
    // Not offered by this kind: always false, nothing sent.
    bool transferBytes(const char *tx, int txLen, char *rx, int *rxLen) override;
    // Carries the request to the tag; waitRounds and minBytes are not used. rx is set to
    // this exchange's reply only (empty on failure). A read packet's reply is the tag's
    // answer cut to the packet's length, the form the transaction layer checks; a read whose
    // tag reply is shorter than the packet is refused before anything is sent.
    bool exchange(const QString &tx, QString &rx, int waitRounds, int minBytes,
                  const QString &regMapName) override;
    bool parseDeviceName(const QStringList &desc) override;

    // Opens the port, pulses RTS low with DTR high, and waits for the reader to start.
    bool connectReader(const QString &portName);

    // "STUHFL: <port>(<EPC hex>)" for every tag a reader on a converter port sees, in port
    // order and, per port, in the reader's order.
    static QStringList listDevices();
    // The EPCs (one character per byte) a reader on the port sees; false when the port does
    // not open or no reader answers within the probe time-out.
    static bool scanTags(QStringList &ids, const QString &portName);
    // scanTags on the reader the library is connected to already: each EPC once, in the
    // reader's order. An inventory the host had to stop at its deadline gives the tags seen
    // until then, and a line in the debug output that names `portName`.
    static bool collectTags(QStringList &ids, const QString &portName);

    QString getKind() const { return kind; }
    QString getPort() const { return port; }
    QByteArray getTagId() const { return tagId; }

    static constexpr int TransmitBufferSize = 1536;
    static constexpr int ReceiveBufferSize = 14038;
    static constexpr quint64 StartWaitUs = 600000;
    // How long a device search waits for a reader's first reply on a converter port.
    static constexpr quint32 ProbeTimeoutMs = 300;
    static constexpr quint16 ConverterVendor = 0x0403;

private:
    void logError(const QString &text, const QString &regMapName);
    bool resolvePortPath(const QString &portName, QByteArray *path) const;

    QString kind;
    QString port;
    QByteArray tagId;
    // A tag part longer than the library's field: refused at connect, never cut.
    bool tagIdTooLong = false;
    // Whether the library's connection runs on this adapter's buffers.
    bool ownsConnection = false;
    std::vector<quint8> transmitBuffer;
    std::vector<quint8> receiveBuffer;
};
