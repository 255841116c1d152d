#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// One way of reaching the chip. An adapter is built by the worker from a device-list entry
// ("STM: ttyACM0", "USB3: 0", ...), lives in the worker thread, and only moves bytes:
// the transaction layer builds the requests and reads the replies.
//
// Requests and replies travel as QString with one character per byte (character code =
// byte value). Every request, reply and failure is reported through WRITE_LOG:
// typeOfLog 0 = request as sent, 1 = reply as received, 404 = an error text.
class Transmitter : public QObject
{
    Q_OBJECT
public:
    Transmitter();
    explicit Transmitter(const QString &name);
    ~Transmitter() override;

    void setName(const QString &name);
    QString getName() const;
    bool isConnected() const { return connected; }

    // The only way the worker opens and closes an adapter; both do nothing when the adapter
    // is already in the target state.
    bool open();
    bool close();

    // Opens the device described by the parsed fields.
    virtual bool connectDevice() = 0;
    // Closes it; a device that is already closed counts as closed (true).
    virtual bool disconnectDevice() = 0;
    // Sends txLen raw bytes and collects the reply into rx. *rxLen holds the capacity of rx
    // on entry and the number of reply bytes on return. Writes no log records.
    virtual bool transferBytes(const char *tx, int txLen, char *rx, int *rxLen) = 0;
    // The logged request/reply exchange. waitRounds and minBytes bound the wait for the reply
    // as each adapter describes; regMapName only labels the log records.
    virtual bool exchange(const QString &tx, QString &rx, int waitRounds, int minBytes,
                          const QString &regMapName) = 0;
    // Fills the adapter's own fields from desc, whose first element is the device string.
    virtual bool parseDeviceName(const QStringList &desc) = 0;
    // True for an adapter whose reply to a pair packet is one value character per pair,
    // without the status and header characters (the USB 3 board adapter). The transaction
    // layer asks this rather than the adapter's name.
    virtual bool repliesValuesOnly() const { return false; }

    // Every attached adapter as a device-list entry ("STM: ttyACM0", "Atmel: 0103", ...),
    // kind after kind in the order of adapterKinds().
    static QStringList listAllDevices();

    // --- Command-packet codec (static, on plain values) ---

    // [dev*32 + cmd][n + 1][rw*128 | addr][n data bytes from data[addr] for a write, or n x
    // 0xFF for a read], n = count * bits / 8. For a write the caller guarantees that
    // data[addr .. addr + n - 1] exists.
    static QString buildPacket(char cmd, int dev, int rw, int count, int addr,
                               const unsigned char *data, char bits);
    // True when answer has exactly count + 3 characters and status character 0 is 0; then
    // characters 3 .. count + 2 go to out[0 .. count - 1] (a code above 255 is stored as 0).
    static bool checkAnswer(const QString &answer, int count, unsigned char *out);
    // CRC-8/SMBUS (polynomial 0x07, init 0, no reflection, no final XOR) over the low byte
    // of the first `count` characters.
    static quint8 crc8(const QString &chars, int count);
    static QString buildTextCommand(QChar prefix, int number, int rw, int addr,
                                    const unsigned char *data, int offset, char bits,
                                    const QString &name, bool withCrc);
    static bool parseTextAnswer(const QString &answer, int unit, unsigned char *out);
    static QString buildLongAddressPacket(char cmd, int dev, int rw, int count, int addr,
                                          const unsigned char *data, char bits);
    static bool checkLongAnswer(const QString &answer, int count, unsigned char *out);
    static QString buildModePacket(char cmd, int dev, int rw, int addr, int value,
                                   const unsigned char *data);
    static QString buildSubaddressPacket(char cmd, int dev, int rw, int sub, int addr,
                                         const unsigned char *data, int offset, int n);
    static QString buildValuePacket(char cmd, int dev, int rw, int addr, int value);

    // Byte <-> character helpers shared by the adapters: a character above 255 becomes 0.
    static QByteArray toBytes(const QString &chars);
    static QString fromBytes(const QByteArray &bytes);

signals:
    void WRITE_LOG(QString command, QString regMapName, int typeOfLog, bool clear);

protected:
    QString name;
    bool connected = false;
};
