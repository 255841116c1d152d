#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// Ctrl+C in the terminal (SIGINT), a shutdown (SIGTERM) and a closed terminal (SIGHUP) ask the
// program to end; by their default they would end it at once and lose what the dump has taken
// and not yet written. While this object lives, the first of them is handed to the event loop
// as received(), for the program to close as its window's close does. From then on a Ctrl+C or
// a SIGTERM has its default again and ends the program at once, while a further hang-up is
// dropped: a closed terminal sends one from the shell and one from the system, and a logout
// may send a SIGTERM and then a SIGHUP, all meaning the first. Signals that are already pending
// when the first is handled came with it (a shutdown sends SIGTERM and SIGHUP together) and are
// handled as it is. A signal that the program was started with ignored (nohup, or a shell's
// background job for SIGINT) stays ignored.
//
// The handler only writes the signal's number to a pipe that a socket notifier watches: the
// rest runs in the thread of this object, with the events. One object at a time.
class EndingSignals : public QObject
{
    Q_OBJECT

public:
    explicit EndingSignals(QObject *parent = nullptr);
    // Gives each signal back what it had before, unless one has come: the program is ending
    // then, and keeps what the first one left.
    ~EndingSignals() override;

    // The signals this object has taken over: those not ignored when it was made.
    bool handles(int signal) const;

    // Tells on standard error, the first time only, what the program does about `signal` and
    // what a further one does; `dumpWriting`: a dump is running or still has bytes to write.
    void announce(int signal, bool dumpWriting);

    // SIGINT, SIGTERM and SIGHUP.
    static constexpr int kSignalCount = 3;

signals:
    void received(int signal);

private:
    void readSignals();
    QString announcement(int signal, bool dumpWriting) const;

    struct sigaction before[kSignalCount] = {};
    int wakeRead = -1;
    QSocketNotifier *notifier = nullptr;
    bool announced = false;
};
