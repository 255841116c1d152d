#include "serialemulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The emulators that keep up with a host, for the hosts' stateless log slots.
std::mutex pacingLock;
std::vector<SerialEmulator *> pacing;

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

SerialEmulator::SerialEmulator()
{
    char name[256] = {};
    if (::openpty(&masterFd, &slaveFd, name, nullptr, nullptr) != 0) {
        masterFd = slaveFd = -1;
        return;
    }
    slaveName = QString::fromLocal8Bit(name);

    // Raw from the start: no echo of our replies back to us, no newline translation.
    termios tio{};
    ::tcgetattr(slaveFd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slaveFd, TCSANOW, &tio);
    ::fcntl(masterFd, F_SETFL, ::fcntl(masterFd, F_GETFL) | O_NONBLOCK);

    if (::pipe(wakeFd) != 0) {
        ::close(masterFd);
        ::close(slaveFd);
        masterFd = slaveFd = -1;
        return;
    }
    worker = std::thread([this] { run(); });
    // A loaded machine may hold a new thread back for longer than an adapter's reply budget:
    // the test's first timed call must find the firmware already listening.
    std::unique_lock<std::mutex> guard(lock);
    started.wait(guard, [this] { return running; });
}

SerialEmulator::~SerialEmulator()
{
    {
        std::lock_guard<std::mutex> guard(pacingLock);
        pacing.erase(std::remove(pacing.begin(), pacing.end(), this), pacing.end());
    }
    if (worker.joinable()) {
        stopping = true;
        wake();
        worker.join();
        // Nobody should still wait, but nobody waits for a firmware that is gone either.
        releaseCatchUps(std::numeric_limits<quint64>::max());
    }
    for (int fd : {masterFd, slaveFd, wakeFd[0], wakeFd[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

termios SerialEmulator::lineSettings() const
{
    termios tio{};
    if (slaveFd >= 0)
        ::tcgetattr(slaveFd, &tio);
    return tio;
}

void SerialEmulator::setRegister(int address, quint8 value)
{
    std::lock_guard<std::mutex> guard(lock);
    registers[size_t(address & 0xFF)] = value;
}

quint8 SerialEmulator::registerValue(int address) const
{
    std::lock_guard<std::mutex> guard(lock);
    return registers[size_t(address & 0xFF)];
}

void SerialEmulator::fillRegisters(const QByteArray &values, int from)
{
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < values.size() && from + i < 256; ++i)
        registers[size_t(from + i)] = quint8(values.at(i));
}

void SerialEmulator::setPagedEntries(const QVector<quint16> &entries)
{
    std::lock_guard<std::mutex> guard(lock);
    pagedEntries = entries;
}

void SerialEmulator::setSilent(bool on)
{
    std::lock_guard<std::mutex> guard(lock);
    silent = on;
}

void SerialEmulator::setStatus(quint8 value)
{
    std::lock_guard<std::mutex> guard(lock);
    status = value;
}

void SerialEmulator::setBurstSplit(int firstBytes, int gapMs)
{
    std::lock_guard<std::mutex> guard(lock);
    burstFirst = firstBytes;
    burstGapMs = gapMs;
}

void SerialEmulator::setShortReply(int missingBytes)
{
    std::lock_guard<std::mutex> guard(lock);
    missing = missingBytes;
}

void SerialEmulator::setReplyDelay(int ms)
{
    std::lock_guard<std::mutex> guard(lock);
    delayMs = ms;
}

void SerialEmulator::setResponder(std::function<QByteArray(const QByteArray &)> fn)
{
    std::lock_guard<std::mutex> guard(lock);
    responder = std::move(fn);
}

void SerialEmulator::setPacketLength(std::function<int(const QByteArray &)> fn)
{
    std::lock_guard<std::mutex> guard(lock);
    packetLength = std::move(fn);
}

void SerialEmulator::sendUnsolicited(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        unsolicited += bytes;
    }
    wake();
}

void SerialEmulator::setStreaming(bool on)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        streaming = on;
    }
    wake();
}

QByteArray SerialEmulator::receivedBytes() const
{
    std::lock_guard<std::mutex> guard(lock);
    return received;
}

QList<QByteArray> SerialEmulator::receivedPackets() const
{
    std::lock_guard<std::mutex> guard(lock);
    return packets;
}

QList<qint64> SerialEmulator::packetTimesMs() const
{
    std::lock_guard<std::mutex> guard(lock);
    return times;
}

void SerialEmulator::clearReceived()
{
    std::lock_guard<std::mutex> guard(lock);
    received.clear();
    packets.clear();
    times.clear();
    pending.clear();
}

bool SerialEmulator::waitForPackets(int count, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (packets.size() >= count)
                return true;
        }
        QThread::msleep(1);
    }
    std::lock_guard<std::mutex> guard(lock);
    return packets.size() >= count;
}

bool SerialEmulator::catchUp(int timeoutMs)
{
    if (!worker.joinable())
        return false;
    quint64 ticket = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        ticket = ++catchUpsAsked;
    }
    wake();
    std::unique_lock<std::mutex> guard(lock);
    return caughtUp.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return catchUpsServed >= ticket; });
}

bool SerialEmulator::catchUpAfterEvents(int timeoutMs)
{
    QCoreApplication::processEvents();
    return catchUp(timeoutMs);
}

void SerialEmulator::joinPacing()
{
    std::lock_guard<std::mutex> guard(pacingLock);
    if (std::find(pacing.begin(), pacing.end(), this) == pacing.end())
        pacing.push_back(this);
}

void SerialEmulator::catchUpPacing()
{
    // Held while waiting, so that no emulator goes away under the wait.
    std::lock_guard<std::mutex> guard(pacingLock);
    for (SerialEmulator *emulator : pacing)
        emulator->catchUp();
}

void SerialEmulator::wake()
{
    const char byte = 1;
    (void)::write(wakeFd[1], &byte, 1);
}

void SerialEmulator::releaseCatchUps(quint64 ticket)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (catchUpsServed >= ticket)
            return;
        catchUpsServed = ticket;
    }
    caughtUp.notify_all();
}

QString SerialEmulator::hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QStringList SerialEmulator::hexList(const QList<QByteArray> &packets)
{
    QStringList list;
    for (const QByteArray &packet : packets)
        list << hex(packet);
    return list;
}

void SerialEmulator::writeAll(const QByteArray &bytes)
{
    int done = 0;
    while (done < bytes.size() && !stopping) {
        const ssize_t n = ::write(masterFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        // The pty's buffer is full while nobody reads the slave side: retry briefly.
        pollfd out{masterFd, POLLOUT, 0};
        if (::poll(&out, 1, 10) < 0)
            return;
    }
}

QByteArray SerialEmulator::firmwareAnswer(const QByteArray &packet)
{
    std::lock_guard<std::mutex> guard(lock);
    QByteArray reply = packet;
    reply[0] = char(status);
    for (int i = 2; i + 1 < packet.size(); i += 2) {
        const quint8 address = quint8(packet.at(i));
        const int reg = address & 0x7F;
        if (address & 0x80) {
            reply[i + 1] = char(registers[size_t(reg)]);
        } else {
            registers[size_t(reg)] = quint8(packet.at(i + 1));
            if (reg == 5 && !pagedEntries.isEmpty()) {
                const int entry = quint8(packet.at(i + 1)) >> 4;
                const quint16 word = entry < pagedEntries.size() ? pagedEntries.at(entry) : 0;
                registers[9] = quint8(word >> 8);
                registers[10] = quint8(word & 0xFF);
            }
        }
    }
    return reply;
}

void SerialEmulator::handleInput(quint64 ticket)
{
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        std::unique_lock<std::mutex> guard(lock);
        received.append(buffer, int(n));
        pending.append(buffer, int(n));
    }

    for (;;) {
        std::unique_lock<std::mutex> guard(lock);
        int length = 0;
        if (packetLength)
            length = packetLength(pending);
        else if (pending.size() >= 2 && pending.size() >= 2 + quint8(pending.at(1)))
            length = 2 + quint8(pending.at(1));
        if (length <= 0 || length > pending.size())
            return;
        const QByteArray packet = pending.left(length);
        pending.remove(0, packet.size());
        packets.append(packet);
        times.append(nowMs());
        const auto custom = responder;
        const bool quiet = silent;
        const int drop = missing;
        const int delay = delayMs;
        const int first = burstFirst;
        const int gap = burstGapMs;
        guard.unlock();

        QByteArray reply;
        if (custom)
            reply = custom(packet);
        else if (!quiet)
            reply = firmwareAnswer(packet);
        if (drop > 0)
            reply.chop(qMin(drop, reply.size()));

        if (reply.isEmpty())
            continue;
        if (delay > 0) {
            releaseCatchUps(ticket);
            QThread::msleep(ulong(delay));
        }
        if (first > 0 && first < reply.size()) {
            writeAll(reply.left(first));
            releaseCatchUps(ticket);
            QThread::msleep(ulong(gap));
            writeAll(reply.mid(first));
        } else {
            writeAll(reply);
        }
    }
}

void SerialEmulator::run()
{
    // A real adapter answers within a few milliseconds whatever the host is doing; the
    // code under test allows about ten. On a loaded test machine an ordinary thread may
    // wait longer than that for a core, so the firmware asks for precedence (best effort:
    // without the privilege it runs as an ordinary thread). The kernel's hand-over of the
    // bytes is not ours to hurry: a host that must be answered in time is held by
    // catchUp() instead.
    sched_param realtime{};
    realtime.sched_priority = 1;
    if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &realtime) != 0)
        (void)::setpriority(PRIO_PROCESS, 0, -10);
    {
        std::lock_guard<std::mutex> guard(lock);
        running = true;
    }
    started.notify_all();

    while (!stopping) {
        bool stream = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            stream = streaming;
        }
        // While streaming, also wake as soon as the terminal has room again.
        const short masterEvents = stream ? short(POLLIN | POLLOUT) : short(POLLIN);
        pollfd fds[2] = {{masterFd, masterEvents, 0}, {wakeFd[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, stream ? 1 : 100);
        if (ready < 0)
            break;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            (void)::read(wakeFd[0], drain, sizeof drain);
        }
        // Taken before the line is read: a read of the master side that finds nothing waits
        // for the kernel's hand-over of whatever the host had written by then, so every
        // catch-up asked so far sees its request taken in by the reads below.
        quint64 ticket = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            ticket = catchUpsAsked;
        }
        handleInput(ticket);

        QByteArray extra;
        {
            std::lock_guard<std::mutex> guard(lock);
            extra.swap(unsolicited);
            stream = streaming;
        }
        if (!extra.isEmpty())
            writeAll(extra);
        if (stream) {
            // Keep the terminal's buffer full, so that the reader finds more waiting on every
            // look however late this thread or the kernel's workers get to run.
            static const QByteArray burst(4096, char(0x55));
            for (int i = 0; i < 64; ++i) {
                if (::write(masterFd, burst.constData(), size_t(burst.size())) <= 0)
                    break;
            }
        }
        releaseCatchUps(ticket);
    }
}
