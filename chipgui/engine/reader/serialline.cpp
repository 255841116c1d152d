/*
 * Runs a POSIX serial port in raw 8N1 mode. Opening configures termios and takes exclusive use of
 * the port. Reads and writes loop over non-blocking calls and wait in poll until a deadline
 * computed from process-wide time-outs, which serialSetTimeouts changes and each read or write
 * applies at its start. Small helpers drive DTR and RTS through modem ioctls, and a monotonic
 * millisecond tick and an absolute-deadline sleep complete the module.
 */
#include "serialline.h"

#include "readerresult.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace reader {

namespace {

// One pair for the whole process, shared by every handle.
uint32_t currentReadMs = DefaultReadTimeoutMs;
uint32_t currentWriteMs = DefaultWriteTimeoutMs;

struct BaudCode
{
    uint32_t rate;
    speed_t code;
};

constexpr BaudCode kBaudCodes[] = {
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {921600, B921600},   {1000000, B1000000}, {1500000, B1500000}, {2000000, B2000000},
    {3000000, B3000000}, {4000000, B4000000},
};

// Only listed rates are accepted; for any other, such as 250000, serialOpen fails with
// ReaderIoError.
bool speedFor(uint32_t rate, speed_t *code)
{
    for (const BaudCode &entry : kBaudCodes) {
        if (entry.rate == rate) {
            *code = entry.code;
            return true;
        }
    }
    return false;
}

int64_t nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Monotonic, so wall-clock changes neither stretch nor cut a time-out.
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until the port is ready for `events` or the deadline has passed. False on time-out;
// *failed is set when the port reports an error or hang-up instead.
bool waitReady(int handle, short events, int64_t deadline, bool *failed)
{
    for (;;) {
        // The time left is recomputed on each pass, so EINTR and empty wakeups do not extend the
        // total wait.
        const int64_t left = deadline - nowMs();
        if (left <= 0)
            return false;
        pollfd fd{handle, events, 0};
        // Each poll call is capped at 60000 ms; the loop continues until the deadline.
        const int ready = ::poll(&fd, 1, int(left > 60000 ? 60000 : left));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            *failed = true;
            return false;
        }
        if (ready == 0)
            continue;
        // Any revents without the wanted event, such as POLLERR, POLLHUP or POLLNVAL, counts as
        // failure.
        if (fd.revents & events)
            return true;
        *failed = true;
        return false;
    }
}

int setModemLine(int handle, int line, uint8_t on)
{
    if (handle < 0)
        return ReaderInvalid;
    int bits = line;
    // TIOCMBIS sets and TIOCMBIC clears only the given bits.
    return ::ioctl(handle, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? ReaderOk : ReaderIoError;
}

int getModemLine(int handle, int line, uint8_t *value)
{
    if (handle < 0 || !value)
        return ReaderInvalid;
    int bits = 0;
    if (::ioctl(handle, TIOCMGET, &bits) != 0)
        return ReaderIoError;
    *value = (bits & line) ? 1 : 0;
    return ReaderOk;
}

} // namespace

int serialOpen(int *handle, const char *path, uint32_t baudRate)
{
    if (!handle || !path)
        return ReaderInvalid;
    speed_t speed = B0;
    // An unsupported rate is refused before the port is opened.
    if (!speedFor(baudRate, &speed))
        return ReaderIoError;

    // Non-blocking, so that neither the open nor a read waits on modem lines; every wait is
    // bounded by poll with the current time-outs instead.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ReaderIoError;
    // On any later failure, releases exclusive use and closes the descriptor, so a failed open
    // leaves no descriptor behind.
    auto fail = [fd] {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return ReaderIoError;
    };
    // The port is ours alone while open.
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail();

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return fail();
    // Raw mode: no input translation, software flow control, parity check, output processing, echo
    // or signals. The port uses 8 data bits, no parity, one stop bit and no hardware flow control,
    // and CLOCAL ignores the modem status lines.
    tio.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON
                             | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~tcflag_t(OPOST);
    tio.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    // VMIN and VTIME only affect blocking reads; with O_NONBLOCK a read returns at once.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0
        || ::tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail();

    // Both lines asserted while open. A pseudo-terminal has no modem lines to drive, so
    // their absence is not a failure of the open.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIS, &lines);

    *handle = fd;
    return ReaderOk;
}

int serialClose(int *handle)
{
    if (!handle || *handle < 0)
        return ReaderInvalid;
    // The caller's handle is marked closed before close, so it is not reused even when close
    // fails.
    const int fd = *handle;
    *handle = SerialNotOpen;
    ::ioctl(fd, TIOCNXCL);
    return ::close(fd) == 0 ? ReaderOk : ReaderIoError;
}

int serialPurge(int handle)
{
    if (handle < 0)
        return ReaderInvalid;
    return ::tcflush(handle, TCIOFLUSH) == 0 ? ReaderOk : ReaderIoError;
}

int serialReset(int handle, int kind)
{
    // Only a purge is supported; any other kind gives ReaderInvalid.
    if (kind != ResetPurge)
        return ReaderInvalid;
    return serialPurge(handle);
}

int serialWrite(int handle, const uint8_t *bytes, uint16_t length)
{
    if (handle < 0)
        return ReaderInvalid;
    if (!bytes && length > 0)
        return ReaderInvalid;
    // Both queues are flushed before each write, so unread input from an earlier exchange cannot
    // be taken as this request's reply.
    const int purged = serialPurge(handle);
    if (purged != ReaderOk)
        return purged;

    // One deadline covers the whole write, however many partial writes it takes.
    const int64_t deadline = nowMs() + currentWriteMs;
    uint16_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(handle, bytes + done, size_t(length - done));
        if (n > 0) {
            done = uint16_t(done + n);
            continue;
        }
        // A zero return, EAGAIN or EINTR waits for room instead of failing.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return ReaderIoError;
        bool failed = false;
        // A request that does not go out whole within the write time-out is a failed
        // write, not a sent one.
        if (!waitReady(handle, POLLOUT, deadline, &failed))
            return ReaderIoError;
    }
    return ReaderOk;
}

int serialRead(int handle, uint8_t *buffer, uint16_t *length)
{
    if (!length)
        return ReaderInvalid;
    // *length is in/out: the room on entry and the bytes received on return. It is zeroed first,
    // so every failure reports how many bytes arrived.
    const uint16_t wanted = *length;
    *length = 0;
    if (handle < 0)
        return ReaderInvalid;
    if (!buffer && wanted > 0)
        return ReaderInvalid;

    const int64_t deadline = nowMs() + currentReadMs;
    uint16_t got = 0;
    while (got < wanted) {
        const ssize_t n = ::read(handle, buffer + got, size_t(wanted - got));
        if (n > 0) {
            got = uint16_t(got + n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            *length = got;
            return ReaderIoError;
        }
        bool failed = false;
        // A time-out gives ReaderOk with a short *length, so callers must check the count. Only an
        // error or hang-up gives ReaderIoError.
        if (!waitReady(handle, POLLIN, deadline, &failed)) {
            *length = got;
            return failed ? ReaderIoError : ReaderOk;
        }
    }
    *length = got;
    return ReaderOk;
}

int serialSetDtr(int handle, uint8_t on)
{
    return setModemLine(handle, TIOCM_DTR, on);
}

int serialGetDtr(int handle, uint8_t *value)
{
    return getModemLine(handle, TIOCM_DTR, value);
}

int serialSetRts(int handle, uint8_t on)
{
    return setModemLine(handle, TIOCM_RTS, on);
}

int serialGetRts(int handle, uint8_t *value)
{
    return getModemLine(handle, TIOCM_RTS, value);
}

int serialSetTimeouts(int handle, uint32_t readMs, uint32_t writeMs)
{
    if (handle < 0)
        return ReaderInvalid;
    // The time-outs are applied by each read and write; the port itself must still be
    // there for the set to count.
    if (::fcntl(handle, F_GETFL) < 0)
        return ReaderIoError;
    currentReadMs = readMs;
    currentWriteMs = writeMs;
    return ReaderOk;
}

int serialGetTimeouts(int handle, uint32_t *readMs, uint32_t *writeMs)
{
    (void)handle;
    // The handle is not consulted; the shared values are returned even with no port open.
    if (readMs)
        *readMs = currentReadMs;
    if (writeMs)
        *writeMs = currentWriteMs;
    return ReaderOk;
}

void delayMicroseconds(uint64_t duration)
{
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += time_t(duration / 1000000);
    // For example, tv_nsec 999500000 plus 1000 µs gives 1000500000, carried below to the next
    // second with 500000 ns.
    until.tv_nsec += long(duration % 1000000) * 1000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_nsec -= 1000000000;
        until.tv_sec += 1;
    }
    // An absolute sleep resumed after a signal still ends at the original deadline.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

uint32_t tickCount()
{
    // Truncated to 32 bits, so it wraps after about 49.7 days; ticks compare correctly only by
    // unsigned difference.
    return uint32_t(nowMs());
}

} // namespace reader
