#include "tcpsendqueue.h"

#include <QIODevice>

void TcpSendQueue::attach(QIODevice *device)
{
    detach();
    socket = device;
}

void TcpSendQueue::detach()
{
    chunks.clear();
    queuedHere = 0;
    socket = nullptr;
}

qint64 TcpSendQueue::pending() const
{
    return queuedHere + (socket ? socket->bytesToWrite() : 0);
}

qint64 TcpSendQueue::push(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return 0;
    const qint64 inSocket = socket ? socket->bytesToWrite() : 0;
    qint64 droppedNow = 0;
    while (!chunks.empty() && inSocket + queuedHere + chunk.size() > limit) {
        droppedNow += chunks.front().size();
        queuedHere -= chunks.front().size();
        chunks.pop_front();
        ++droppedCount;
    }
    if (inSocket + queuedHere + chunk.size() > limit) {
        droppedNow += chunk.size();
        ++droppedCount;
    } else {
        chunks.push_back(chunk);
        queuedHere += chunk.size();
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
        const QByteArray chunk = chunks.front();
        chunks.pop_front();
        queuedHere -= chunk.size();
        // Written whole: a write of a large shared array keeps the array instead of copying it.
        if (socket->write(chunk) != chunk.size())
            return false;
    }
    return true;
}
