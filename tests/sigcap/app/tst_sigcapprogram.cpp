// The capture program itself, started as a user starts it (with no board attached), and ended
// from outside: Ctrl+C in its terminal, a shutdown, its terminal closing.
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Every thread of the process is stopped (a signal's stop has taken all of them).
bool allThreadsStopped(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return false;
    for (const QString &id : ids) {
        QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // "pid (name) state ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const int afterName = line.lastIndexOf(')');
        if (afterName < 0 || line.mid(afterName + 2, 1) != "T")
            return false;
    }
    return true;
}

// The signals the process has a handler for, or ignores: the "SigCgt" or "SigIgn" line of its
// status.
quint64 signalMask(qint64 pid, const char *line)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(line) + ':';
    for (const QByteArray &row : status.readAll().split('\n'))
        if (row.startsWith(prefix))
            return row.mid(prefix.size()).trimmed().toULongLong(nullptr, 16);
    return 0;
}

quint64 bit(int signal)
{
    return quint64(1) << (signal - 1);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

quint64 maskOf(const QList<int> &signalList)
{
    quint64 mask = 0;
    for (int s : signalList)
        mask |= bit(s);
    return mask;
}

// A named pipe for the program's standard error, with a reader that the test holds and that
// reads only when told to.
class StandardErrorPipe
{
public:
    StandardErrorPipe()
    {
        path = QFile::encodeName(dir.filePath(QStringLiteral("stderr.fifo")));
        if (::mkfifo(path.constData(), 0600) != 0)
            return;
        reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader >= 0)
            forProgram = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    }
    ~StandardErrorPipe()
    {
        programStarted();
        closeReader();
    }
    StandardErrorPipe(const StandardErrorPipe &) = delete;
    StandardErrorPipe &operator=(const StandardErrorPipe &) = delete;

    bool isOpen() const { return forProgram >= 0; }
    // The end the program writes to; its own copy once it has started.
    int programEnd() const { return forProgram; }
    void programStarted()
    {
        if (forProgram >= 0)
            ::close(std::exchange(forProgram, -1));
    }
    void closeReader()
    {
        if (reader >= 0)
            ::close(std::exchange(reader, -1));
    }
    // Fills the pipe to the brim: the program's next line to standard error waits until the
    // test reads. Written through an opening of its own, so that the program's end stays
    // blocking.
    bool fill()
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        const QByteArray chunk(4096, '#');
        for (int size : {4096, 1})
            while (::write(fd, chunk.constData(), size_t(size)) == size) {
            }
        const bool full = errno == EAGAIN;
        ::close(fd);
        return full;
    }
    // What the pipe holds and what comes, until the program's end closes.
    QByteArray readToEnd()
    {
        QByteArray got;
        char buffer[65536];
        pollfd wait{reader, POLLIN, 0};
        while (::poll(&wait, 1, 60000) > 0) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                break;
            got.append(buffer, int(n));
        }
        return got;
    }

private:
    QTemporaryDir dir;
    QByteArray path;
    int reader = -1;
    int forProgram = -1;
};

// The program as a user starts it, with no board and its files out of the user's: the ending
// signals at their defaults, except those given, which it is started with ignored (as nohup
// does), and its standard error into the test's pipe if one is given. Ended at once if a test
// leaves it running.
class ProgramRun : public QProcess
{
public:
    explicit ProgramRun(QList<int> ignored, StandardErrorPipe *standardError = nullptr)
        : ignored(std::move(ignored)), standardError(standardError)
    {
    }
    ~ProgramRun() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(60000);
        }
    }

    // The program runs on one CPU only, the first this test may use: as on a one-CPU machine,
    // one thread at a time takes what is pending.
    void confineToOneCpu()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_ZERO(&oneCpu);
                CPU_SET(cpu, &oneCpu);
                confined = true;
                return;
            }
    }

    // Starts it and waits until it has taken over each ending signal that it was not started
    // with ignored.
    void startUntilReady()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        setProcessEnvironment(environment);
        setWorkingDirectory(home.path());
        start(QStringLiteral(SIGCAP_PROGRAM), QStringList());
        QVERIFY2(waitForStarted(60000), qPrintable(errorString()));
        if (standardError)
            standardError->programStarted();
        const qint64 pid = processId();
        QList<int> taken;
        for (int s : kEndingSignals)
            if (!ignored.contains(s))
                taken << s;
        QTRY_VERIFY2_WITH_TIMEOUT((signalMask(pid, "SigCgt") & maskOf(taken)) == maskOf(taken)
                                      || state() == QProcess::NotRunning,
                                  "the program never took over Ctrl+C, SIGTERM and SIGHUP", 60000);
        QVERIFY2(state() == QProcess::Running, readAllStandardError().constData());
        QCOMPARE(signalMask(pid, "SigIgn") & maskOf(ignored), maskOf(ignored));
    }

protected:
    void setupChildProcess() override
    {
        // In the child, between fork and exec: only what is safe there.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            ::signal(s, ignored.contains(s) ? SIG_IGN : SIG_DFL);
        if (standardError)
            ::dup2(standardError->programEnd(), STDERR_FILENO);
        if (confined)
            sched_setaffinity(0, sizeof oneCpu, &oneCpu);
    }

private:
    const QList<int> ignored;
    StandardErrorPipe *const standardError;
    cpu_set_t oneCpu;
    bool confined = false;
    QTemporaryDir home;
};

// The program ended by its own close, as its window's does, not by a signal; `told`: what it
// wrote on standard error.
void verifyClosedByItself(const QProcess &program, const QString &told)
{
    QVERIFY2(program.exitStatus() == QProcess::NormalExit,
             qPrintable(QStringLiteral("ended by signal %1").arg(program.exitCode())));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(told.count(QStringLiteral(" received: closing")), 1);
    QVERIFY2(told.contains(QStringLiteral("closeEvent")), qPrintable(told));
}

} // namespace

class tst_sigcapprogram : public QObject
{
    Q_OBJECT
private slots:
    void endingSignal_closesTheProgramAsItsWindowDoes_data();
    void endingSignal_closesTheProgramAsItsWindowDoes();
    void standardErrorWhoseReaderHasGone_theCloseStillEndsNormally_data();
    void standardErrorWhoseReaderHasGone_theCloseStillEndsNormally();
    void secondSignalWhileClosing_onlyCtrlCOrSigtermEndsAtOnce_data();
    void secondSignalWhileClosing_onlyCtrlCOrSigtermEndsAtOnce();
    void shutdownsSignalsSentTogether_closeTheProgramAsOne();
};

void tst_sigcapprogram::endingSignal_closesTheProgramAsItsWindowDoes_data()
{
    QTest::addColumn<QList<int>>("ignoredAtStart");
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<QString>("announcement");
    // With no dump running, the answer speaks of none.
    const QString further = QStringLiteral(" A further Ctrl+C or SIGTERM ends the program at once.");
    QTest::newRow("Ctrl+C") << QList<int>{} << QList<int>{SIGINT}
                            << "SIGINT received: closing as the window's close does." + further;
    QTest::newRow("shutdown") << QList<int>{} << QList<int>{SIGTERM}
                              << "SIGTERM received: closing as the window's close does." + further;
    QTest::newRow("terminal closed") << QList<int>{} << QList<int>{SIGHUP}
                                     << "SIGHUP received: closing as the window's close does." + further;
    // Started with nohup: the terminal's SIGHUP stays ignored; a shutdown still closes it.
    QTest::newRow("nohup, terminal closed, then a shutdown")
        << QList<int>{SIGHUP} << QList<int>{SIGHUP, SIGTERM}
        << "SIGTERM received: closing as the window's close does." + further;
    // A shell's background job: Ctrl+C does not reach it, and the answer does not promise it.
    QTest::newRow("background job, shutdown")
        << QList<int>{SIGINT} << QList<int>{SIGTERM}
        << QStringLiteral("SIGTERM received: closing as the window's close does. A further SIGTERM ends the "
                          "program at once.");
}

void tst_sigcapprogram::endingSignal_closesTheProgramAsItsWindowDoes()
{
    QFETCH(QList<int>, ignoredAtStart);
    QFETCH(QList<int>, sent);
    QFETCH(QString, announcement);
    ProgramRun program(ignoredAtStart);
    program.startUntilReady();
    if (QTest::currentTestFailed())
        return;

    for (int s : sent)
        QCOMPARE(::kill(pid_t(program.processId()), s), 0);
    QVERIFY(program.waitForFinished(120000));
    const QString told = QString::fromLocal8Bit(program.readAllStandardError());
    verifyClosedByItself(program, told);
    QVERIFY2(told.contains(QStringLiteral("sigcap: ") + announcement + QLatin1Char('\n')), qPrintable(told));
}

void tst_sigcapprogram::standardErrorWhoseReaderHasGone_theCloseStillEndsNormally_data()
{
    // As `sigcap 2>&1 | tee log` when the Ctrl+C or the shutdown has ended tee first.
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("shutdown") << int(SIGTERM);
}

void tst_sigcapprogram::standardErrorWhoseReaderHasGone_theCloseStillEndsNormally()
{
    QFETCH(int, signal);
    StandardErrorPipe standardError;
    QVERIFY(standardError.isOpen());
    ProgramRun program({}, &standardError);
    program.startUntilReady();
    if (QTest::currentTestFailed())
        return;

    standardError.closeReader();
    QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
    QVERIFY(program.waitForFinished(120000));
    // Every line the close wrote failed, and it went on to its end.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void tst_sigcapprogram::secondSignalWhileClosing_onlyCtrlCOrSigtermEndsAtOnce_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    // 0: the program ends by its own close; a signal: that signal ended it.
    QTest::addColumn<int>("endedBy");
    // A closed terminal: the shell's SIGHUP, then the system's.
    QTest::newRow("hang-up, hang-up") << int(SIGHUP) << int(SIGHUP) << 0;
    // A logout that sends SIGTERM and then SIGHUP.
    QTest::newRow("SIGTERM, hang-up") << int(SIGTERM) << int(SIGHUP) << 0;
    QTest::newRow("hang-up, SIGTERM") << int(SIGHUP) << int(SIGTERM) << int(SIGTERM);
    QTest::newRow("Ctrl+C, Ctrl+C") << int(SIGINT) << int(SIGINT) << int(SIGINT);
}

void tst_sigcapprogram::secondSignalWhileClosing_onlyCtrlCOrSigtermEndsAtOnce()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, endedBy);
    StandardErrorPipe standardError;
    QVERIFY(standardError.isOpen());
    ProgramRun program({}, &standardError);
    program.startUntilReady();
    if (QTest::currentTestFailed())
        return;
    const pid_t pid = pid_t(program.processId());

    // With its standard error full, the program's answer to the first signal waits: it is
    // still closing when the second one comes, however fast it would close otherwise.
    QVERIFY(standardError.fill());
    QCOMPARE(::kill(pid, first), 0);
    // The first one has been taken once none of them is caught any more.
    QTRY_VERIFY_WITH_TIMEOUT((signalMask(pid, "SigCgt") & maskOf({SIGINT, SIGTERM, SIGHUP})) == 0, 60000);
    QVERIFY(program.state() == QProcess::Running);
    QCOMPARE(::kill(pid, second), 0);

    if (endedBy != 0) {
        QVERIFY(program.waitForFinished(120000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), endedBy);
        return;
    }
    const QString told = QString::fromLocal8Bit(standardError.readToEnd());
    QVERIFY(program.waitForFinished(120000));
    verifyClosedByItself(program, told);
}

void tst_sigcapprogram::shutdownsSignalsSentTogether_closeTheProgramAsOne()
{
    // A shutdown ends a login session's programs with SIGTERM, SIGCONT and SIGHUP back to back.
    // Both ending signals are pending as the program next runs, and the lower number, SIGHUP,
    // is taken first; the SIGTERM that came with it must not end the program. Several runs, so
    // that one in which the SIGTERM happened to be taken first cannot pass for all.
    for (int run = 0; run < 5; ++run) {
        ProgramRun program({});
        program.confineToOneCpu();
        program.startUntilReady();
        if (QTest::currentTestFailed())
            return;
        const pid_t pid = pid_t(program.processId());

        // Held still while the signals arrive, so that both are pending when it goes on.
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QTRY_VERIFY_WITH_TIMEOUT(allThreadsStopped(pid), 60000);
        QCOMPARE(::kill(pid, SIGTERM), 0);
        QCOMPARE(::kill(pid, SIGHUP), 0);
        QCOMPARE(::kill(pid, SIGCONT), 0);

        QVERIFY(program.waitForFinished(120000));
        verifyClosedByItself(program, QString::fromLocal8Bit(program.readAllStandardError()));
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("run %1 of the program did not close by itself").arg(run)));
    }
}

QTEST_GUILESS_MAIN(tst_sigcapprogram)
#include "tst_sigcapprogram.moc"
