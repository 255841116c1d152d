/*
 * Keeps the bytes bound for one QIODevice within a limit. push() queues whole arrays, first
 * dropping the oldest queued ones and then the new one itself, while the bytes here plus those in
 * the socket's buffer would pass the limit. feed() moves arrays to the device while its buffer
 * holds less than kSocketShare, each through write(), which tries a non-blocking send() first.
 * Each array written or dropped moves to spent until takeSpent() returns it.
 */
#include "tcpsendqueue.h"

#include <QAbstractSocket>
#include <QIODevice>

#include <sys/socket.h>

#include <utility>

void TcpSendQueue::attach(QIODevice *device)
{
    detach();
    socket = device;
    sentBytes = 0;
}

void TcpSendQueue::detach()
{
    chunks.clear();
    spent.clear();
    queuedHere = 0;
    socket = nullptr;
}

qint64 TcpSendQueue::pending() const
{
    return queuedHere + (socket ? socket->bytesToWrite() : 0);
}

qint64 TcpSendQueue::push(QByteArray chunk)
{
    if (chunk.isEmpty())
        return 0;
    const qint64 inSocket = socket ? socket->bytesToWrite() : 0;
    qint64 droppedNow = 0;
    // Example: limit 10 MiB, 4 MiB in the socket, one 5 MiB array queued, 2 MiB pushed: 11 MiB
    // passes the limit, so the queued array goes and the push fits at 6 MiB.
    while (!chunks.empty() && inSocket + queuedHere + chunk.size() > limit) {
        droppedNow += chunks.front().size();
        queuedHere -= chunks.front().size();
        spent.push_back(std::move(chunks.front()));
        chunks.pop_front();
        ++droppedCount;
    }
    if (inSocket + queuedHere + chunk.size() > limit) {
        droppedNow += chunk.size();
        ++droppedCount;
        spent.push_back(std::move(chunk));
    } else {
        queuedHere += chunk.size();
        chunks.push_back(std::move(chunk));
    }
    dropped += droppedNow;
    peak = qMax(peak, pending());
    return droppedNow;
}

bool TcpSendQueue::feed()
{
    if (!socket)
        return true;
    while (!chunks.empty() && socket->bytesToWrite() < kSocketShare) {
        QByteArray chunk = std::move(chunks.front());
        chunks.pop_front();
        queuedHere -= chunk.size();
        const bool whole = write(chunk);
        spent.push_back(std::move(chunk));
        if (!whole)
            return false;
    }
    return true;
}

bool TcpSendQueue::write(const QByteArray &chunk)
{
    // The socket copies what it is given into a buffer of its own before the system copies it
    // again. While that buffer is empty, the bytes go to the system directly; only what it does
    // not take at once goes through the socket, after them.
    qint64 done = 0;
    const auto *tcp = qobject_cast<QAbstractSocket *>(socket);
    // send() is used only while the socket's own buffer is empty, so no byte overtakes one still
    // waiting there.
    if (tcp && tcp->state() == QAbstractSocket::ConnectedState && tcp->bytesToWrite() == 0
        && tcp->socketDescriptor() >= 0) {
        const ssize_t n = ::send(int(tcp->socketDescriptor()), chunk.constData(), size_t(chunk.size()),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            done = n;
    }
    sentBytes += done;
    const qint64 rest = chunk.size() - done;
    return rest == 0 || socket->write(chunk.constData() + done, rest) == rest;
}

std::vector<QByteArray> TcpSendQueue::takeSpent()
{
    return std::exchange(spent, {});
}
