// The TCP stream: the server, its one client, the TCP pass and the bounded queue behind it.
#include "dataprocessor.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

namespace {

// The stream only sends. Whatever a client sends is read and dropped through a buffer this
// small, so that a client (or anything else on the network that reaches the port) costs no more
// memory however much it sends.
constexpr qint64 kClientInputBuffer = 65536;

} // namespace

bool DataProcessor::enableTCPStream(bool Enable, long port, int format, bool ch1, bool ch2, bool ch3, bool ch4)
{
    if (Enable == tcpStreamEnabled.load())
        return Enable;

    if (!Enable) {
        QTcpSocket *client;
        qint64 count;
        {
            std::lock_guard<std::mutex> lock(mutex);
            tcpStreamEnabled.store(false);
            client = tcpClient;
            // What is still queued is thrown away by the abort below; it never entered the count.
            count = tcpQueue.sent();
        }
        // Aborting runs the disconnected slot at once (it takes the lock itself).
        if (client)
            client->abort();
        tcpServer->close();
        emit ProcessorMessage(QStringLiteral("Streaming finished with byte count %1.").arg(count));
        return false;
    }

    const bool channels[kChannelCount] = {ch1, ch2, ch3, ch4};
    const bool anyChannel = ch1 || ch2 || ch3 || ch4;
    if ((format != FORMAT_ALL_CHANNELS && format != FORMAT_ONE_CHANNEL) || (format == FORMAT_ONE_CHANNEL && !anyChannel))
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        tcpQueue.clearCount();
        tcpFormat = format;
        for (int c = 0; c < kChannelCount; ++c)
            tcpChannel[c] = channels[c];
        tcpTail.clear();
    }
    // A port outside 16 bits is refused rather than wrapped round to some other port.
    if (port < 0 || port > 65535 || !tcpServer->listen(QHostAddress::Any, quint16(port))) {
        emit ProcessorMessage(QStringLiteral("Server NOT started"));
        emit ProcessorMessage(port < 0 || port > 65535
                                  ? QStringLiteral("Port %1 is not a TCP port").arg(port)
                                  : QStringLiteral("Port %1: %2").arg(port).arg(tcpServer->errorString()));
        return false;
    }
    tcpStreamEnabled.store(true);
    emit ProcessorMessage(QStringLiteral("Server started at port %1").arg(tcpServer->serverPort()));
    return true;
}

void DataProcessor::newConnection()
{
    QStringList lines;
    while (tcpServer->hasPendingConnections()) {
        QTcpSocket *socket = tcpServer->nextPendingConnection();
        std::unique_lock<std::mutex> lock(mutex);
        if (tcpClient || !tcpStreamEnabled.load()) {
            // One client at a time: the one being served keeps its stream, a newcomer is closed
            // at once instead of waiting unserved in the server.
            lock.unlock();
            socket->abort();
            socket->deleteLater();
            lines << QStringLiteral("TCP client refused: another client is being served");
            continue;
        }
        tcpClient = socket;
        connect(socket, &QTcpSocket::disconnected, this, &DataProcessor::disconnected, Qt::DirectConnection);
        // Every write of the socket's buffer counts; bytesWritten would leave out a nested one.
        connect(socket, &QTcpSocket::channelBytesWritten, this,
                [this](int, qint64 written) { feedClient(written); });
        socket->setReadBufferSize(kClientInputBuffer);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { dropClientInput(socket); });
        tcpTail.clear();
        tcpDropReported = false;
        tcpInputReported = false;
        tcpQueue.attach(socket);
        lines << QStringLiteral("New TCP client connected");
    }
    for (const QString &line : lines)
        emit ProcessorMessage(line);
}

void DataProcessor::disconnected()
{
    QTcpSocket *client;
    {
        std::lock_guard<std::mutex> lock(mutex);
        client = tcpClient;
        tcpClient = nullptr;
        tcpQueue.detach();
    }
    tcpPendingNow.store(0);
    if (!client)
        return;
    client->disconnect(this);
    client->deleteLater();
    emit ProcessorMessage(QStringLiteral("TCP client disconnected"));
}

void DataProcessor::dropClientInput(QTcpSocket *socket)
{
    // Reading until nothing is left also lets the socket take more from the system: with its
    // buffer full it stops reading, and would no longer see the client leave.
    char scrap[4096];
    qint64 got = 0;
    qint64 n;
    while ((n = socket->read(scrap, sizeof scrap)) > 0)
        got += n;
    if (got == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (socket != tcpClient || tcpInputReported)
            return;
        tcpInputReported = true;
    }
    emit ProcessorMessage(QStringLiteral("TCP client sends data: the stream only sends, what comes in is dropped"));
}

void DataProcessor::feedClient(qint64 written)
{
    bool ok;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!tcpClient)
            return;
        tcpQueue.socketWrote(written);
        ok = tcpQueue.feed();
        pool.giveBackAll(tcpQueue.takeSpent());
        tcpPendingNow.store(tcpQueue.pending());
    }
    if (!ok)
        emit ProcessorMessage(QStringLiteral("Error while write"));
}

void DataProcessor::TCPStream(QByteArray &raw)
{
    QStringList lines;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!tcpStreamEnabled.load() || !tcpClient)
            return;
        QByteArray chunk =
            tcpFormat == FORMAT_ALL_CHANNELS ? rawBytes(raw, dataSize) : packOne(tcpTail, tcpChannel, dataSize);
        const qint64 dropped = tcpQueue.push(std::move(chunk));
        if (dropped > 0 && !tcpDropReported) {
            tcpDropReported = true;
            lines << QStringLiteral("TCP client too slow: the oldest data is being dropped");
        }
        if (!tcpQueue.feed())
            lines << QStringLiteral("Error while write");
        pool.giveBackAll(tcpQueue.takeSpent());
        tcpPendingNow.store(tcpQueue.pending());
    }
    for (const QString &line : lines)
        emit ProcessorMessage(line);
}
