/*
 * Writes one prefixed line to standard error with SIGPIPE blocked in the calling thread, looping
 * over partial writes and retrying on EINTR. If the write fails with EPIPE and no SIGPIPE was
 * pending before, the one the write raised is taken back with a zero-timeout sigtimedwait; the
 * thread's old signal mask is then restored.
 */
#include "standarderror.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>

void tellStandardError(const QString &line)
{
    const QByteArray bytes = QStringLiteral("sigcap: %1\n").arg(line).toLocal8Bit();

    // A SIGPIPE raised by a write is sent to the thread that wrote: blocked here, it is taken
    // back below rather than delivered.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    // A SIGPIPE pending before this call is left pending, so it is delivered as usual once the
    // mask is restored.
    const bool alreadyPending = [&] {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }();

    bool brokenPipe = false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            brokenPipe = errno == EPIPE;
            break;
        }
        done += n;
    }

    if (brokenPipe && !alreadyPending) {
        const timespec none = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
