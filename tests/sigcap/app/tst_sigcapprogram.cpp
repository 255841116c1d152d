// The capture program itself, started as a user starts it (with no board attached), and ended
// from outside: Ctrl+C in its terminal, a shutdown, its terminal closing.
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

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

// Starts the program with the ending signals at their defaults, except those given, which it
// is started with ignored (as nohup does).
class ProgramRun : public QProcess
{
public:
    explicit ProgramRun(QList<int> ignored) : ignored(std::move(ignored)) {}

protected:
    void setupChildProcess() override
    {
        // In the child, between fork and exec: only what is safe there.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            ::signal(s, ignored.contains(s) ? SIG_IGN : SIG_DFL);
    }

private:
    const QList<int> ignored;
};

} // namespace

class tst_sigcapprogram : public QObject
{
    Q_OBJECT
private slots:
    void endingSignal_closesTheProgramAsItsWindowDoes_data();
    void endingSignal_closesTheProgramAsItsWindowDoes();
};

void tst_sigcapprogram::endingSignal_closesTheProgramAsItsWindowDoes_data()
{
    QTest::addColumn<QList<int>>("ignoredAtStart");
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<QString>("answered");
    QTest::newRow("Ctrl+C") << QList<int>{} << QList<int>{SIGINT} << "SIGINT";
    QTest::newRow("shutdown") << QList<int>{} << QList<int>{SIGTERM} << "SIGTERM";
    QTest::newRow("terminal closed") << QList<int>{} << QList<int>{SIGHUP} << "SIGHUP";
    // Started with nohup: the terminal's SIGHUP stays ignored; a shutdown still closes it.
    QTest::newRow("nohup, terminal closed, then a shutdown")
        << QList<int>{SIGHUP} << QList<int>{SIGHUP, SIGTERM} << "SIGTERM";
}

void tst_sigcapprogram::endingSignal_closesTheProgramAsItsWindowDoes()
{
    QFETCH(QList<int>, ignoredAtStart);
    QFETCH(QList<int>, sent);
    QFETCH(QString, answered);
    QTemporaryDir home;
    ProgramRun program(ignoredAtStart);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program's settings and runtime files stay out of the user's.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(home.path());
    program.start(QStringLiteral(SIGCAP_PROGRAM), QStringList());
    QVERIFY2(program.waitForStarted(60000), qPrintable(program.errorString()));
    const qint64 pid = program.processId();
    const auto killLeftOver = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(60000);
        }
    });

    // Ready once it has taken over each signal it was not started with ignored.
    quint64 handled = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        if (!ignoredAtStart.contains(s))
            handled |= bit(s);
    QTRY_VERIFY2_WITH_TIMEOUT((signalMask(pid, "SigCgt") & handled) == handled || program.state() == QProcess::NotRunning,
                              "the program never took over Ctrl+C, SIGTERM and SIGHUP", 60000);
    QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());
    for (int s : ignoredAtStart)
        QVERIFY(signalMask(pid, "SigIgn") & bit(s));

    for (int s : sent)
        QCOMPARE(::kill(pid_t(pid), s), 0);
    QVERIFY(program.waitForFinished(120000));
    const QString told = QString::fromLocal8Bit(program.readAllStandardError());
    // Ended by its own close, not by the signal.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(told.contains(QStringLiteral("sigcap: %1 received: closing as the window's close does").arg(answered)),
             qPrintable(told));
    QCOMPARE(told.count(QStringLiteral(" received: closing")), 1);
    QVERIFY2(told.contains(QStringLiteral("closeEvent")), qPrintable(told));
}

QTEST_GUILESS_MAIN(tst_sigcapprogram)
#include "tst_sigcapprogram.moc"
