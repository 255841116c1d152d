/*
 * Checks the serial-line layer, made up of serialOpen, serialRead, serialWrite and related calls,
 * against a SerialEmulator peer on a pseudo-terminal. init gives each test a fresh peer that
 * swallows every byte and answers nothing. It also resets the peer's terminal to cooked settings
 * with cookLine, so the raw settings found later can only come from serialOpen. Read and write
 * time-outs are process-wide and survive closing a port, so setTimeouts applies them through a
 * short open, set and close, and cleanup restores the defaults. Ports open exclusively, so a
 * test's handle must be closed before its path is opened again.
 */
#include "readerresult.h"
#include "serialemulator.h"
#include "serialline.h"

#include <QElapsedTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace reader;

using PortCall = std::function<int(int handle)>;
// Registered so that closedPort_everyOperationRefused_data can store each port call as a column
// value.
Q_DECLARE_METATYPE(PortCall)

namespace {

// Puts the terminal into the state a fresh one is in (canonical, echoing, translating line
// ends, with software flow control), so that the tests see what the open itself changes.
bool cookLine(const QString &path)
{
    // O_NOCTTY keeps the test process from taking this terminal as its controlling terminal.
    const int fd = ::open(path.toUtf8().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return false;
    termios tio{};
    bool ok = ::tcgetattr(fd, &tio) == 0;
    tio.c_iflag |= IXON | IXOFF | ICRNL;
    tio.c_oflag |= OPOST | ONLCR;
    tio.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    // Parity and 9600 baud are set so that open_appliesRawLineAt3MBaud can see serialOpen clear
    // and replace them.
    tio.c_cflag |= PARENB;
    ok = ok && ::cfsetspeed(&tio, B9600) == 0 && ::tcsetattr(fd, TCSANOW, &tio) == 0;
    ::close(fd);
    return ok;
}

// Counts the bytes received on handle but not yet read, or -1 if the ioctl fails; tests poll it so
// they know data has arrived before they time a read.
int waitingBytes(int handle)
{
    int count = 0;
    return ::ioctl(handle, FIONREAD, &count) == 0 ? count : -1;
}

} // namespace

class tst_ReaderLine : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void open_missingPort_failsAndLeavesHandle();
    void open_appliesRawLineAt3MBaud();
    void open_portIsOursAlone();
    void bytes_passUnchangedBothWays();
    void timeouts_keptAcrossOpens_andRefusedOnClosedPort();
    void read_partial_returnsWhatCameAfterTimeout();
    void reset_kinds();
    void write_purgesUnreadBytesFirst();
    void write_notAllOutWithinTimeout_fails();
    void closedPort_everyOperationRefused_data();
    void closedPort_everyOperationRefused();
    void delayMicroseconds_blocksForTheDuration();

private:
    int openLine();
    void setTimeouts(uint32_t readMs, uint32_t writeMs);

    std::unique_ptr<SerialEmulator> peer;
    // The port a test opened, if any; cleanup closes it whenever it is not negative.
    int handle = SerialNotOpen;
};

void tst_ReaderLine::init()
{
    peer = std::make_unique<SerialEmulator>();
    QVERIFY(peer->isValid());
    // The peer takes whatever arrives as one packet and answers nothing.
    peer->setPacketLength([](const QByteArray &pending) { return int(pending.size()); });
    peer->setResponder([](const QByteArray &) { return QByteArray(); });
    QVERIFY(cookLine(peer->slavePath()));
    handle = SerialNotOpen;
}

// The test's port is closed first, because setTimeouts opens the same path and that open fails
// while another handle holds it.
void tst_ReaderLine::cleanup()
{
    if (handle >= 0)
        serialClose(&handle);
    // The time-outs belong to the process: leave the defaults for the next test.
    setTimeouts(DefaultReadTimeoutMs, DefaultWriteTimeoutMs);
    peer.reset();
}

// Opens the peer's path at 3000000 baud and returns the handle, or SerialNotOpen on any failure.
int tst_ReaderLine::openLine()
{
    int opened = SerialNotOpen;
    const int result = serialOpen(&opened, peer->slavePath().toUtf8().constData(), 3000000);
    return result == ReaderOk ? opened : SerialNotOpen;
}

// Time-outs set on a port stay in force after it closes, so a short-lived port is enough. A
// failing QVERIFY or QCOMPARE here returns only from this helper, not from the calling test.
void tst_ReaderLine::setTimeouts(uint32_t readMs, uint32_t writeMs)
{
    int port = openLine();
    QVERIFY(port >= 0);
    QCOMPARE(serialSetTimeouts(port, readMs, writeMs), ReaderOk);
    QCOMPARE(serialClose(&port), ReaderOk);
}

// A failed open leaves the caller's handle as it was, 42 here.
void tst_ReaderLine::open_missingPort_failsAndLeavesHandle()
{
    int port = 42;
    QCOMPARE(serialOpen(&port, "/dev/ttyQZ-no-such-port", 3000000), ReaderIoError);
    QCOMPARE(port, 42);
}

// Reads back the settings the peer sees. These are 3 Mbaud both ways, 8 data bits, no parity and
// one stop bit, with no hardware or software flow control and no input, output or local
// processing.
void tst_ReaderLine::open_appliesRawLineAt3MBaud()
{
    handle = openLine();
    QVERIFY(handle >= 0);
    const termios tio = peer->lineSettings();
    QCOMPARE(int(cfgetospeed(&tio)), int(B3000000));
    QCOMPARE(int(cfgetispeed(&tio)), int(B3000000));
    QCOMPARE(int(tio.c_cflag & CSIZE), int(CS8));
    QCOMPARE(int(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS)), 0);
    QCOMPARE(int(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK)), 0);
    QCOMPARE(int(tio.c_oflag & OPOST), 0);
    QCOMPARE(int(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)), 0);
}

// The superuser can open an exclusive terminal anyway, so the test is skipped for it. Reopening
// after the close shows that exclusivity ends with the handle.
void tst_ReaderLine::open_portIsOursAlone()
{
    if (::geteuid() == 0)
        QSKIP("an exclusive terminal still opens for the superuser");
    handle = openLine();
    QVERIFY(handle >= 0);
    int second = SerialNotOpen;
    QCOMPARE(serialOpen(&second, peer->slavePath().toUtf8().constData(), 3000000), ReaderIoError);
    QCOMPARE(serialClose(&handle), ReaderOk);
    handle = openLine();
    QVERIFY(handle >= 0);
}

void tst_ReaderLine::bytes_passUnchangedBothWays()
{
    // Flow-control characters, line ends, end-of-file and NUL are frame bytes like any other.
    const QByteArray bytes = QByteArray::fromHex("11130D0A0400FF1A7F03");
    handle = openLine();
    QVERIFY(handle >= 0);

    QCOMPARE(serialWrite(handle, reinterpret_cast<const uint8_t *>(bytes.constData()),
                         uint16_t(bytes.size())),
             ReaderOk);
    QTRY_COMPARE_WITH_TIMEOUT(SerialEmulator::hex(peer->receivedBytes()), SerialEmulator::hex(bytes),
                              5000);

    peer->sendUnsolicited(bytes);
    uint8_t buffer[16] = {};
    // Asks for exactly the 10 bytes that were sent.
    uint16_t length = uint16_t(bytes.size());
    QCOMPARE(serialRead(handle, buffer, &length), ReaderOk);
    QCOMPARE(SerialEmulator::hex(QByteArray(reinterpret_cast<char *>(buffer), length)),
             SerialEmulator::hex(bytes));
}

// Setting time-outs needs an open port but reading them does not: on SerialNotOpen the kept values
// come back, and at this point they are the defaults that cleanup restored.
void tst_ReaderLine::timeouts_keptAcrossOpens_andRefusedOnClosedPort()
{
    uint32_t readMs = 0;
    uint32_t writeMs = 0;
    QCOMPARE(serialSetTimeouts(SerialNotOpen, 100, 200), ReaderInvalid);
    QCOMPARE(serialGetTimeouts(SerialNotOpen, &readMs, &writeMs), ReaderOk);
    QCOMPARE(readMs, DefaultReadTimeoutMs);
    QCOMPARE(writeMs, DefaultWriteTimeoutMs);

    setTimeouts(300, 700);
    handle = openLine();
    QVERIFY(handle >= 0);
    QCOMPARE(serialGetTimeouts(handle, &readMs, &writeMs), ReaderOk);
    QCOMPARE(readMs, 300u);
    QCOMPARE(writeMs, 700u);

    // The next open reads with the kept time-out, not the default.
    QElapsedTimer timer;
    timer.start();
    uint8_t buffer[4] = {};
    uint16_t length = sizeof buffer;
    QCOMPARE(serialRead(handle, buffer, &length), ReaderOk);
    QCOMPARE(length, uint16_t(0));
    // An empty read still returns ReaderOk with length 0, after waiting the kept 300 ms; the 280
    // allows 20 ms of slack.
    QVERIFY2(timer.elapsed() >= 280, qPrintable(QString::number(timer.elapsed())));
}

// With 10 bytes asked for and only 4 waiting, the read waits the full 300 ms for more, then
// returns the 4 it has instead of failing.
void tst_ReaderLine::read_partial_returnsWhatCameAfterTimeout()
{
    setTimeouts(300, DefaultWriteTimeoutMs);
    handle = openLine();
    QVERIFY(handle >= 0);
    peer->sendUnsolicited(QByteArray::fromHex("01020304"));
    QTRY_COMPARE_WITH_TIMEOUT(waitingBytes(handle), 4, 5000);

    QElapsedTimer timer;
    timer.start();
    uint8_t buffer[10] = {};
    uint16_t length = sizeof buffer;
    QCOMPARE(serialRead(handle, buffer, &length), ReaderOk);
    QCOMPARE(length, uint16_t(4));
    QCOMPARE(SerialEmulator::hex(QByteArray(reinterpret_cast<char *>(buffer), length)),
             QStringLiteral("01 02 03 04"));
    QVERIFY(timer.elapsed() >= 280);
}

// Kind 1 is refused and leaves the 3 waiting bytes in place; ResetPurge succeeds and drops them.
void tst_ReaderLine::reset_kinds()
{
    handle = openLine();
    QVERIFY(handle >= 0);
    peer->sendUnsolicited(QByteArray::fromHex("AABBCC"));
    QTRY_COMPARE_WITH_TIMEOUT(waitingBytes(handle), 3, 5000);

    QCOMPARE(serialReset(handle, 1), ReaderInvalid);
    QCOMPARE(waitingBytes(handle), 3);
    QCOMPARE(serialReset(handle, ResetPurge), ReaderOk);
    QCOMPARE(waitingBytes(handle), 0);
}

// DEAD is waiting before the write, and the peer answers nothing, so the empty read afterwards
// shows that the write discarded it. The 200 ms read time-out keeps that empty read short.
void tst_ReaderLine::write_purgesUnreadBytesFirst()
{
    setTimeouts(200, DefaultWriteTimeoutMs);
    handle = openLine();
    QVERIFY(handle >= 0);
    peer->sendUnsolicited(QByteArray::fromHex("DEAD"));
    QTRY_COMPARE_WITH_TIMEOUT(waitingBytes(handle), 2, 5000);

    const uint8_t request[] = {0x01};
    QCOMPARE(serialWrite(handle, request, 1), ReaderOk);
    uint8_t buffer[2] = {};
    uint16_t length = sizeof buffer;
    QCOMPARE(serialRead(handle, buffer, &length), ReaderOk);
    QCOMPARE(length, uint16_t(0));
}

void tst_ReaderLine::write_notAllOutWithinTimeout_fails()
{
    // A terminal whose other end nobody reads takes a few kilobytes, then no more.
    int master = -1;
    int slave = -1;
    char name[256] = {};
    // name receives the path of the slave side, which serialOpen opens while the master side goes
    // unread.
    QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    setTimeouts(DefaultReadTimeoutMs, 200);
    int port = SerialNotOpen;
    QCOMPARE(serialOpen(&port, name, 3000000), ReaderOk);

    // 60000 still fits the uint16_t length, whose top is 65535, and is far more than the terminal
    // takes. The write therefore stalls until the 200 ms write time-out and reports ReaderIoError.
    const QByteArray request(60000, char(0x55));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(serialWrite(port, reinterpret_cast<const uint8_t *>(request.constData()),
                         uint16_t(request.size())),
             ReaderIoError);
    QVERIFY(timer.elapsed() >= 180);
    QCOMPARE(serialClose(&port), ReaderOk);
    ::close(slave);
    ::close(master);
}

void tst_ReaderLine::closedPort_everyOperationRefused_data()
{
    QTest::addColumn<PortCall>("call");
    // byte is captured by value because the lambdas run in the test slot, after this function's
    // locals are gone.
    uint8_t byte = 0;
    // serialClose gets the address of the lambda's own copy of the handle.
    QTest::newRow("close") << PortCall([](int h) { return serialClose(&h); });
    QTest::newRow("purge") << PortCall([](int h) { return serialPurge(h); });
    QTest::newRow("reset") << PortCall([](int h) { return serialReset(h, ResetPurge); });
    QTest::newRow("write") << PortCall([byte](int h) { return serialWrite(h, &byte, 1); });
    QTest::newRow("read") << PortCall([](int h) {
        uint8_t b = 0;
        uint16_t n = 1;
        return serialRead(h, &b, &n);
    });
    QTest::newRow("set DTR") << PortCall([](int h) { return serialSetDtr(h, 1); });
    QTest::newRow("get RTS") << PortCall([](int h) {
        uint8_t v = 0;
        return serialGetRts(h, &v);
    });
    QTest::newRow("set time-outs") << PortCall([](int h) { return serialSetTimeouts(h, 1, 1); });
}

// Each call receives SerialNotOpen and must refuse it with ReaderInvalid.
void tst_ReaderLine::closedPort_everyOperationRefused()
{
    QFETCH(PortCall, call);
    QCOMPARE(call(SerialNotOpen), ReaderInvalid);
}

void tst_ReaderLine::delayMicroseconds_blocksForTheDuration()
{
    QElapsedTimer timer;
    timer.start();
    // 600000 microseconds is 600 ms, the least time that may have passed.
    delayMicroseconds(600000);
    QVERIFY(timer.elapsed() >= 600);
}

QTEST_GUILESS_MAIN(tst_ReaderLine)
#include "tst_readerline.moc"
