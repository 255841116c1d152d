#pragma once

// A TCP client on this machine for the benchmarks: connects to a local port and reads in a
// thread of its own until the server closes, counting the bytes and handing each piece read
// to an optional reader (called in that thread).

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class LoopbackClient
{
public:
    using Reader = std::function<void(const unsigned char *data, qint64 length)>;

    explicit LoopbackClient(quint16 port, Reader take = {}) : take(std::move(take))
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        reader = std::thread([this] {
            std::vector<unsigned char> buffer(1 << 20);
            for (;;) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n <= 0)
                    return;
                if (this->take)
                    this->take(buffer.data(), n);
                received += n;
            }
        });
    }
    ~LoopbackClient()
    {
        ::shutdown(fd, SHUT_RDWR);
        waitForEnd();
        ::close(fd);
    }
    LoopbackClient(const LoopbackClient &) = delete;
    LoopbackClient &operator=(const LoopbackClient &) = delete;

    // Returns once the server has closed the connection.
    void waitForEnd()
    {
        if (reader.joinable())
            reader.join();
    }

    bool connected = false;
    std::atomic<qint64> received{0};

private:
    Reader take;
    int fd = -1;
    std::thread reader;
};
