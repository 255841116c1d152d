#include "endingsignals.h"

#include "standarderror.h"

#include <QSocketNotifier>
#include <QStringList>

#include <cerrno>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCount = int(std::size(kEndingSignals));

// Read by the handler: only plain values that are set before it is installed and cleared after
// it is taken away. handled[i]: this program's handler is installed for kEndingSignals[i].
volatile sig_atomic_t wakeWrite = -1;
volatile sig_atomic_t handled[kCount] = {};

const char *signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

extern "C" void onEndingSignal(int signal)
{
    const int savedErrno = errno;
    // From now on a further Ctrl+C or SIGTERM ends the program by its default, and a further
    // hang-up is dropped. One that is already pending came with this one, as a shutdown sends
    // SIGTERM and SIGHUP back to back and the lower number is taken first: it stays with this
    // handler, which it reaches next, and gets its default there. sigpending() reports only
    // signals blocked in this thread: the handler's mask blocks all three while it runs.
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    struct sigaction next {};
    sigemptyset(&next.sa_mask);
    for (int i = 0; i < kCount; ++i) {
        const int s = kEndingSignals[i];
        if (!handled[i] || (s != SIGHUP && sigismember(&pending, s) == 1))
            continue;
        next.sa_handler = s == SIGHUP ? SIG_IGN : SIG_DFL;
        sigaction(s, &next, nullptr);
    }
    const unsigned char number = static_cast<unsigned char>(signal);
    // The pipe is not blocking: were it ever full, the signals already in it do the same job.
    if (wakeWrite >= 0)
        (void)!::write(wakeWrite, &number, 1);
    errno = savedErrno;
}

} // namespace

static_assert(EndingSignals::kSignalCount == kCount);

EndingSignals::EndingSignals(QObject *parent) : QObject(parent)
{
    Q_ASSERT(wakeWrite < 0);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        tellStandardError(QStringLiteral("Ctrl+C, SIGTERM and SIGHUP will end the program at once: %1")
                              .arg(qt_error_string(errno)));
        return;
    }
    wakeRead = ends[0];
    wakeWrite = ends[1];
    notifier = new QSocketNotifier(wakeRead, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &EndingSignals::readSignals);

    struct sigaction ours {};
    ours.sa_handler = onEndingSignal;
    sigemptyset(&ours.sa_mask);
    for (int s : kEndingSignals)
        sigaddset(&ours.sa_mask, s);
    ours.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        sigaction(kEndingSignals[i], nullptr, &before[i]);
        if (!(before[i].sa_flags & SA_SIGINFO) && before[i].sa_handler == SIG_IGN)
            continue;
        // Set first: the handler may run as soon as it is installed.
        handled[i] = 1;
        if (sigaction(kEndingSignals[i], &ours, nullptr) != 0)
            handled[i] = 0;
    }
}

EndingSignals::~EndingSignals()
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (!handled[i])
            continue;
        struct sigaction now {};
        sigaction(kEndingSignals[i], nullptr, &now);
        if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == onEndingSignal)
            sigaction(kEndingSignals[i], &before[i], nullptr);
        handled[i] = 0;
    }
    if (wakeRead >= 0) {
        const int write = wakeWrite;
        wakeWrite = -1;
        ::close(write);
        delete notifier;
        ::close(wakeRead);
    }
}

bool EndingSignals::handles(int signal) const
{
    for (int i = 0; i < kSignalCount; ++i)
        if (kEndingSignals[i] == signal)
            return handled[i] != 0;
    return false;
}

void EndingSignals::readSignals()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(wakeRead, numbers, sizeof numbers);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            emit received(numbers[i]);
    }
}

QString EndingSignals::announcement(int signal, bool dumpWriting) const
{
    QString text = QStringLiteral("%1 received: closing as the window's close does").arg(QLatin1String(signalName(signal)));
    text += dumpWriting ? QStringLiteral("; the dump writes all it has taken first.") : QStringLiteral(".");
    QStringList further;
    if (handles(SIGINT))
        further << QStringLiteral("Ctrl+C");
    if (handles(SIGTERM))
        further << QStringLiteral("SIGTERM");
    if (!further.isEmpty()) {
        text += QStringLiteral(" A further %1 ends the program at once").arg(further.join(QLatin1String(" or ")));
        text += dumpWriting ? QStringLiteral(", and what the dump has not yet written is then lost.") : QStringLiteral(".");
    }
    return text;
}

void EndingSignals::announce(int signal, bool dumpWriting)
{
    if (announced)
        return;
    announced = true;
    tellStandardError(announcement(signal, dumpWriting));
}
