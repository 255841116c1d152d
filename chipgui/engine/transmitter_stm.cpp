#include "transmitter_stm.h"

#include "constants.h"
#include "serialportcatalog.h"

#include <QDeadlineTimer>

namespace {
// Wall-clock bound on a reply wait on top of the poll budget: the budget counts polls, and
// a loaded machine may stretch each 1 ms poll, so the bound leaves room for that while
// still ending a wait on a device that never pauses.
constexpr int kReplyGraceMs = 1000;
// Silence that ends a transferBytes reply.
constexpr int kTransferSilenceMs = 5000;
constexpr int kWriteTimeoutMs = 1000;
} // namespace

Transmitter_STM::Transmitter_STM(const QStringList &desc)
    : Transmitter(desc.value(0))
{
    parseDeviceName(desc);
}

Transmitter_STM::~Transmitter_STM() = default;

bool Transmitter_STM::parseDeviceName(const QStringList &desc)
{
    if (desc.size() == 2) {
        bool ok = false;
        baudRate = desc.at(1).toInt(&ok, 10);
        if (!ok) {
            baudRate = 0;
            return false;
        }
    }
    if (desc.size() != 1 && desc.size() != 2)
        return false;
    const QString device = desc.at(0);
    portName = device.mid(device.lastIndexOf(QLatin1Char(' ')) + 1);
    return true;
}

bool Transmitter_STM::connectDevice()
{
    QString location;
    bool found = false;
    const auto ports = SerialPortCatalog::current().availablePorts();
    for (const SerialPortEntry &entry : ports) {
        if (entry.portName == portName) {
            location = entry.systemLocation;
            found = true;
            break;
        }
    }
    if (!found)
        return false;

    serialPort.setPortName(location);
    if (!serialPort.open(QIODevice::ReadWrite))
        return false;

    const bool settingsApplied = serialPort.setBaudRate(baudRate, QSerialPort::AllDirections)
        && serialPort.setFlowControl(QSerialPort::NoFlowControl)
        && serialPort.setParity(QSerialPort::NoParity)
        && serialPort.setDataBits(QSerialPort::Data8)
        && serialPort.setStopBits(QSerialPort::OneStop);
    serialPort.flush();
    if (!settingsApplied) {
        // A port left open with refused settings would stay locked for every other user
        // while the adapter reports itself closed.
        serialPort.close();
        return false;
    }
    return true;
}

bool Transmitter_STM::disconnectDevice()
{
    // An unplugged port may already be closed: that is the state asked for, and reporting
    // failure would leave the adapter marked open with no port behind it.
    if (serialPort.isOpen())
        serialPort.close();
    return true;
}

bool Transmitter_STM::transferBytes(const char *tx, int txLen, char *rx, int *rxLen)
{
    if (!serialPort.isOpen() || txLen < 0 || !rxLen)
        return false;
    serialPort.clear(QSerialPort::Input);
    if (serialPort.write(tx, txLen) != txLen)
        return false;
    while (serialPort.bytesToWrite() > 0) {
        if (!serialPort.waitForBytesWritten(kWriteTimeoutMs))
            return false;
    }

    const int capacity = *rxLen;
    QByteArray reply = serialPort.readAll();
    // A reply that has already outgrown the caller's buffer is a failure whatever follows,
    // so a device that keeps sending cannot hold the worker here.
    while (reply.size() <= capacity && serialPort.waitForReadyRead(kTransferSilenceMs))
        reply += serialPort.readAll();
    if (reply.size() > capacity)
        return false;
    if (!reply.isEmpty())
        memcpy(rx, reply.constData(), static_cast<size_t>(reply.size()));
    *rxLen = reply.size();
    return true;
}

bool Transmitter_STM::exchange(const QString &tx, QString &rx, int waitRounds, int minBytes,
                               const QString &regMapName)
{
    const QByteArray bytes = toBytes(tx);

    // A reply that came after an earlier request gave up must not pass as this one's.
    if (serialPort.isOpen())
        serialPort.clear(QSerialPort::Input);

    qint64 written = serialPort.isOpen() ? serialPort.write(bytes) : -1;
    if (written == bytes.size()) {
        QDeadlineTimer writeDeadline(kWriteTimeoutMs);
        while (serialPort.bytesToWrite() > 0 && !writeDeadline.hasExpired())
            serialPort.waitForBytesWritten(int(qMax<qint64>(1, writeDeadline.remainingTime())));
        if (serialPort.bytesToWrite() > 0)
            written = bytes.size() - serialPort.bytesToWrite();
    }
    if (written != bytes.size()) {
        emit WRITE_LOG(Constants_template::packet_size_mismatch(), regMapName, 404, false);
        return false;
    }
    emit WRITE_LOG(tx, regMapName, 0, false);

    if (waitRounds >= 0) {
        QDeadlineTimer deadline(qint64(waitRounds) + 1 + kReplyGraceMs);
        QByteArray reply;
        // "Data arrived" also counts bytes that an earlier wait (e.g. the write) already
        // pulled into the port's buffer, which waitForReadyRead would not report again:
        // whatever is waiting when the wait starts came after the stale input was dropped.
        qint64 seen = 0;
        auto dataArrived = [&](int ms) {
            bool arrived = serialPort.bytesAvailable() > seen;
            if (!arrived)
                arrived = serialPort.waitForReadyRead(ms);
            seen = serialPort.bytesAvailable();
            return arrived;
        };

        int counter = 0;
        bool complete = false;
        // Once the counter has passed the budget the outcome is a time-out whatever comes,
        // so checking it (and the deadline) on every pass only ends the wait earlier.
        while (counter <= waitRounds && !deadline.hasExpired()) {
            if (!dataArrived(1)) {
                ++counter;
                continue;
            }
            if (serialPort.bytesAvailable() < minBytes) {
                ++counter;
                continue;
            }
            reply += serialPort.readAll();
            seen = 0;
            // More data is left unseen, so that the next pass takes it without waiting.
            if (serialPort.bytesAvailable() > 0 || serialPort.waitForReadyRead(1)) {
                ++counter;
                continue;
            }
            if (counter > waitRounds)
                break;
            complete = true;
            break;
        }
        if (complete) {
            rx = fromBytes(reply);
            emit WRITE_LOG(rx, regMapName, 1, false);
            return true;
        }
    }
    emit WRITE_LOG(Constants_template::timeout_exceeded(), regMapName, 404, false);
    return false;
}

Transmitter_FPGA::Transmitter_FPGA(const QStringList &desc)
    : Transmitter_STM(desc)
{
}
