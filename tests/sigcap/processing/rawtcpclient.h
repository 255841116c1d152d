#pragma once

// A client of the TCP stream on a plain socket, for what a Qt socket in the test's thread cannot
// do while the processor serves from that same thread: send from a thread of its own for as
// long as the test likes, read only when the test asks, and keep its kernel buffer small so that
// what the kernel holds for it is known.

#include <QByteArray>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace testing {

class RawTcpClient
{
public:
    // receiveBuffer: SO_RCVBUF, set before connecting; 0 leaves the system's own.
    explicit RawTcpClient(quint16 port, int receiveBuffer = 0)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        if (receiveBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        isConnected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawTcpClient() { close(); }
    RawTcpClient(const RawTcpClient &) = delete;
    RawTcpClient &operator=(const RawTcpClient &) = delete;

    bool connected() const { return isConnected; }

    // The receive buffer as the system reports it: an upper bound of the bytes it holds.
    qint64 receiveBufferSize() const
    {
        int size = 0;
        socklen_t length = sizeof size;
        return ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) == 0 ? size : -1;
    }

    // Sends `total` bytes from a thread of its own. A send that the server leaves blocked for
    // `stallMs` ends the sending, short: a program that stopped reading shows as sentAll() false
    // instead of a hung test.
    void startSending(qint64 total, int stallMs = 60000)
    {
        timeval stall{stallMs / 1000, (stallMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
        sender = std::thread([this, total] {
            const std::vector<char> piece(65536, 'q');
            qint64 left = total;
            while (left > 0) {
                const ssize_t n = ::send(fd, piece.data(), size_t(qMin<qint64>(left, qint64(piece.size()))),
                                         MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                left -= n;
                sentCount.fetch_add(n);
            }
            sendingDone.store(true);
        });
    }
    bool sendingEnded() const { return sendingDone.load(); }
    qint64 sent() const { return sentCount.load(); }

    // Takes what has arrived, without waiting. Returns the bytes received so far.
    qint64 readAvailable()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got.append(buffer, int(n));
        }
        return got.size();
    }
    const QByteArray &received() const { return got; }

    // Leaves: whatever the kernel still holds for this client is thrown away.
    void close()
    {
        if (fd < 0)
            return;
        if (sender.joinable()) {
            ::shutdown(fd, SHUT_RDWR);
            sender.join();
        }
        ::close(fd);
        fd = -1;
    }

private:
    int fd = -1;
    bool isConnected = false;
    QByteArray got;
    std::thread sender;
    std::atomic<qint64> sentCount{0};
    std::atomic<bool> sendingDone{false};
};

} // namespace testing
