// The local request server with real clients on real local sockets: the greeting, a request
// per batch of text, clients that overlap, the socket's access rights, a stale socket file,
// a running server that is not taken over, of two started at once only one, another user's
// server that holds the name only while it runs, clients freed when they leave, and a
// listener given up when the process ran out of descriptors, taken up again unless another
// server took the name meanwhile: that server's socket file stays, as it does when a start
// cannot look for it for want of a descriptor. Neither a round that could not listen nor new
// times on its socket file make the server take its own file for another's. The socket and
// its lock file live in a temporary folder of this test (TMPDIR), so runs on one machine never
// meet.
#include "exceptions.h"
#include "requestserver.h"
#include "signalargs.h"
#include "unwritabledirectory.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <QDirIterator>
#include <QEventLoop>
#include <QThread>

#include <array>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int deadline = 10000;

// Reads from `client` until `expected` bytes came, running the event loop meanwhile: the
// server lives in this thread and accepts and greets only from the loop.
QByteArray readAtLeast(QLocalSocket &client, int expected)
{
    QSignalSpy ready(&client, &QLocalSocket::readyRead);
    QByteArray bytes = client.readAll();
    while (bytes.size() < expected && (client.bytesAvailable() > 0 || ready.wait(deadline)))
        bytes += client.readAll();
    return bytes;
}

// A client connected and greeted.
std::unique_ptr<QLocalSocket> connectedClient(RequestServer &server)
{
    auto client = std::make_unique<QLocalSocket>();
    client->connectToServer(QString::fromLatin1(RequestServer::serverName));
    if (!client->waitForConnected(deadline))
        return nullptr;
    const QByteArray expected = server.server->fullServerName().toLocal8Bit();
    if (readAtLeast(*client, expected.size()) != expected)
        return nullptr;
    return client;
}

// Sends `text` and waits until the server has made `count` requests in all.
bool sendAndAwait(QLocalSocket &client, const QByteArray &text, QSignalSpy &requests, int count)
{
    client.write(text);
    client.flush();
    return requests.count() >= count || requests.wait(deadline) || requests.count() >= count;
}

QString socketPath()
{
    return QDir::tempPath() + QStringLiteral("/mLocalServer");
}

// The address of the socket file at the server's name.
sockaddr_un socketAddress()
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(socketPath()).constData(), sizeof(address.sun_path));
    return address;
}

// A socket file at the server's name that nobody listens on, as a crashed run leaves it.
bool makeStaleSocketFile()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_un address = socketAddress();
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(socketPath());
}

// True when a new client that connects by the name is accepted by `other`, which then hears
// what it sends. Connections that came before it (a probe's) are let go first.
bool reaches(QLocalServer &other)
{
    while (other.waitForNewConnection(0))
        delete other.nextPendingConnection();
    QLocalSocket client;
    client.connectToServer(QString::fromLatin1(RequestServer::serverName));
    if (!client.waitForConnected(deadline) || !other.waitForNewConnection(deadline))
        return false;
    std::unique_ptr<QLocalSocket> accepted(other.nextPendingConnection());
    client.write("heard");
    if (!client.waitForBytesWritten(deadline))
        return false;
    QByteArray heard;
    while (heard.size() < 5 && (accepted->bytesAvailable() > 0 || accepted->waitForReadyRead(deadline)))
        heard += accepted->readAll();
    return heard == "heard";
}

// While it lives the process runs short of file descriptors: the limit is lowered to a few
// above the highest one open, and every free one below it is taken. release() gives some
// back; the destructor gives all back and restores the limit.
class DescriptorShortage
{
public:
    DescriptorShortage()
    {
        getrlimit(RLIMIT_NOFILE, &previous);
        int highest = 0;
        QDirIterator open(QStringLiteral("/proc/self/fd"));
        while (open.hasNext())
            highest = qMax(highest, open.next().section(QLatin1Char('/'), -1).toInt());
        rlimit lowered = previous;
        lowered.rlim_cur = rlim_t(highest) + 8;
        applied = lowered.rlim_cur < previous.rlim_cur && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        applied = applied && takeFree();
    }
    ~DescriptorShortage()
    {
        release(int(taken.size()));
        setrlimit(RLIMIT_NOFILE, &previous);
    }
    DescriptorShortage(const DescriptorShortage &) = delete;
    DescriptorShortage &operator=(const DescriptorShortage &) = delete;

    void release(int count)
    {
        for (; count > 0 && !taken.empty(); --count) {
            ::close(taken.back());
            taken.pop_back();
        }
    }

    // Takes every descriptor that has come free since; false if it could not tell that none is
    // left.
    bool takeFree()
    {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        return errno == EMFILE;
    }

    bool applied = false;

private:
    rlimit previous{};
    std::vector<int> taken;
};

// Runs the process short of descriptors and lets a client connect whose accept then fails,
// so that the toolkit gives the listener up and removes its socket file. The client's socket
// is made beforehand, and the accept is made here, not in the event loop, so that no check
// round of the server runs meanwhile. The descriptors that the client and the given-up
// listener leave are taken again: the process stays short until the result goes.
std::unique_ptr<DescriptorShortage> giveUpListener(RequestServer &server)
{
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto shortage = std::make_unique<DescriptorShortage>();
    const sockaddr_un address = socketAddress();
    const bool connected =
        client >= 0 && ::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    if (connected)
        server.server->waitForNewConnection(deadline);
    if (client >= 0)
        ::close(client);
    if (!connected || !shortage->applied || QFileInfo::exists(socketPath()) || !shortage->takeFree())
        return nullptr;
    return shortage;
}

// The timer of the server's check rounds: a function connected to it after the server is
// called once a round has run. Tests count rounds with such a function and await them by
// polling, not with a signal spy: while descriptors are short, the sanitizer's type check of
// an object it meets for the first time (the spy, or the event loop it waits in) needs a
// pipe, which cannot be had.
QTimer *checkRounds(RequestServer &server)
{
    return server.findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
}

// What a start is told when another server has the name.
QString nameTakenMessage()
{
    return Exception_Failed_start_server(QStringLiteral("QLocalServer::listen: Address in use")).getMessage();
}

// The time of the last status change of the file at `path`, in nanoseconds; -1 when it cannot
// be had.
qint64 changeTimeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

// Does to the file at `path` what a user or a backup tool may do to it: "chmod" gives it the
// rights it may well have had, "touch" new access and change times.
bool changeStatus(const QString &path, const QString &how)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (how == QLatin1String("chmod"))
        return ::chmod(encoded.constData(), S_IRUSR | S_IWUSR) == 0;
    return ::utimensat(AT_FDCWD, encoded.constData(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
}

// How many local sockets listen on an address under the test's temporary folder, as the
// kernel lists them; -1 when the list cannot be read. The toolkit binds a socket under a
// folder beside its name and renames it there, so the bound address is not the name itself.
int listenersUnderTempFolder()
{
    QFile list(QStringLiteral("/proc/net/unix"));
    if (!list.open(QIODevice::ReadOnly))
        return -1;
    constexpr quint32 listening = 0x10000;
    const QByteArray folder = QFile::encodeName(QDir::tempPath()) + '/';
    int count = 0;
    list.readLine();
    for (QByteArray line; !(line = list.readLine()).isEmpty();) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && (fields.at(3).toUInt(nullptr, 16) & listening)
            && fields.at(7).startsWith(folder))
            ++count;
    }
    return count;
}

// With one request `heard` so far: the server gives its listener up, listens again and hears a
// client; destroyed, it takes its own socket file away and leaves no listener behind.
void mendedAfterAGiveUpThenGoneWhole(std::unique_ptr<RequestServer> &server, QSignalSpy &requests,
                                     const QString &heard)
{
    QVERIFY(giveUpListener(*server));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Request server: the listener was given up"));
    std::unique_ptr<QLocalSocket> client;
    QTRY_VERIFY_WITH_TIMEOUT((client = connectedClient(*server)) != nullptr, deadline);
    QVERIFY(sendAndAwait(*client, "after/give-up.tmf", requests, 2));
    QCOMPARE(signalTexts(requests), (QStringList{heard, "after/give-up.tmf"}));
    server.reset();
    QVERIFY(!QFileInfo::exists(socketPath()));
    QCOMPARE(listenersUnderTempFolder(), 0);
}

// Two request servers that start at the same moment, each made, started, served by an event
// loop and destroyed in a thread of its own. startTogether() lets both threads call
// startServer at once; destruction ends the loops and waits until both servers are gone.
// What the threads share is kept under `lock`, and every change is told under it.
class StartRace
{
public:
    struct Outcome
    {
        bool started = false;
        QString refusal; // the message of a start that threw
        QStringList heard;
    };

    StartRace()
    {
        for (int index = 0; index < 2; ++index) {
            threads[index].reset(QThread::create([this, index] { run(index); }));
            threads[index]->start();
        }
    }
    ~StartRace()
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            released = true;
            changed.notify_all();
        }
        for (auto &thread : threads)
            thread->quit();
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait_for(hold, std::chrono::milliseconds(deadline), [this] { return gone == 2; });
        }
        for (auto &thread : threads)
            thread->wait(deadline);
    }
    StartRace(const StartRace &) = delete;
    StartRace &operator=(const StartRace &) = delete;

    // Once both threads have made their server, lets them start it; true once both have said
    // how their start went.
    bool startTogether()
    {
        std::unique_lock<std::mutex> hold(lock);
        if (!changed.wait_for(hold, std::chrono::milliseconds(deadline), [this] { return waiting == 2; }))
            return false;
        released = true;
        changed.notify_all();
        return changed.wait_for(hold, std::chrono::milliseconds(deadline), [this] { return reported == 2; });
    }

    Outcome outcome(int index)
    {
        const std::lock_guard<std::mutex> hold(lock);
        return outcomes[size_t(index)];
    }

private:
    void run(int index)
    {
        {
            RequestServer server;
            QObject::connect(&server, &RequestServer::sendRequest, [this, index](const QString &request) {
                const std::lock_guard<std::mutex> hold(lock);
                outcomes[size_t(index)].heard << request;
            });
            {
                std::unique_lock<std::mutex> hold(lock);
                ++waiting;
                changed.notify_all();
                changed.wait(hold, [this] { return released; });
            }
            Outcome result;
            try {
                server.startServer();
                result.started = true;
            } catch (const Exception_Failed_start_server &thrown) {
                result.refusal = thrown.getMessage();
            }
            {
                const std::lock_guard<std::mutex> hold(lock);
                outcomes[size_t(index)].started = result.started;
                outcomes[size_t(index)].refusal = result.refusal;
                ++reported;
                changed.notify_all();
            }
            // Serves until the thread is told to quit, also when that came first.
            QEventLoop serving;
            serving.exec();
        }
        // Told under the lock: once it is let go, the waiter may destroy all of this.
        const std::lock_guard<std::mutex> hold(lock);
        ++gone;
        changed.notify_all();
    }

    std::array<std::unique_ptr<QThread>, 2> threads;
    std::mutex lock;
    std::condition_variable changed;
    int waiting = 0;
    bool released = false;
    int reported = 0;
    int gone = 0;
    std::array<Outcome, 2> outcomes;
};

} // namespace

class tst_requestserver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void constructor_opensNothing();
    void client_isGreetedWithTheFullServerName();
    void client_eachBatchOfTextIsOneRequest();
    void client_zeroByteEndsTheRequest();
    void client_thatSendsNothingMakesNoRequest();
    void twoClients_areEachHeardFromTheirOwnSocket();
    void socketFile_isForItsOwnerOnly();
    void staleSocketFile_doesNotStopTheStart();
    void runningServer_isNotTakenOver();
    void serverWithoutLock_isNotTakenOver();
    void anotherUsersServer_holdsTheNameOnlyWhileItRuns_data();
    void anotherUsersServer_holdsTheNameOnlyWhileItRuns();
    void twoServersStartedAtOnce_exactlyOneServes();
    void leavingClient_isFreed();
    void acceptWithoutDescriptors_serverListensAgain_data();
    void acceptWithoutDescriptors_serverListensAgain();
    void givenUpListener_serverThatTookTheNameKeepsIt_data();
    void givenUpListener_serverThatTookTheNameKeepsIt();
    void roundThatCouldNotListen_laterGiveUpIsStillMended();
    void socketFileStatusChanged_laterGiveUpIsStillMended_data();
    void socketFileStatusChanged_laterGiveUpIsStillMended();
    void startWithoutDescriptors_leavesARunningServerAlone_data();
    void startWithoutDescriptors_leavesARunningServerAlone();

private:
    QTemporaryDir socketDir;
};

void tst_requestserver::initTestCase()
{
    QVERIFY(socketDir.isValid());
    qputenv("TMPDIR", QFile::encodeName(socketDir.path()));
    QCOMPARE(QDir::tempPath(), QDir(socketDir.path()).canonicalPath());
}

void tst_requestserver::constructor_opensNothing()
{
    RequestServer server;
    QCOMPARE(server.server, nullptr);
    QVERIFY(!server.socket);
    QVERIFY(!QFileInfo::exists(QDir::tempPath() + "/mLocalServer"));
}

void tst_requestserver::client_isGreetedWithTheFullServerName()
{
    RequestServer server;
    server.startServer();
    QCOMPARE(server.server->fullServerName(), QDir::tempPath() + "/mLocalServer");
    QLocalSocket client;
    client.connectToServer("mLocalServer");
    QVERIFY(client.waitForConnected(deadline));
    const QByteArray expected = QFile::encodeName(QDir::tempPath() + "/mLocalServer");
    const QByteArray greeting = readAtLeast(client, expected.size());
    QCOMPARE(greeting, expected);
}

void tst_requestserver::client_eachBatchOfTextIsOneRequest()
{
    RequestServer server;
    QSignalSpy requests(&server, &RequestServer::sendRequest);
    QVERIFY(requests.isValid());
    server.startServer();
    auto client = connectedClient(server);
    QVERIFY(client);
    QVERIFY(sendAndAwait(*client, "dir/first.tmf", requests, 1));
    QCOMPARE(requests.count(), 1);
    QVERIFY(sendAndAwait(*client, QStringLiteral("папка/второй.hex").toUtf8(), requests, 2));
    QCOMPARE(requests.count(), 2);
    QCOMPARE(signalTexts(requests), (QStringList{"dir/first.tmf", QStringLiteral("папка/второй.hex")}));
}

void tst_requestserver::client_zeroByteEndsTheRequest()
{
    RequestServer server;
    QSignalSpy requests(&server, &RequestServer::sendRequest);
    server.startServer();
    auto client = connectedClient(server);
    QVERIFY(client);
    QVERIFY(sendAndAwait(*client, QByteArray("kept\0dropped", 12), requests, 1));
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("kept"));
}

void tst_requestserver::client_thatSendsNothingMakesNoRequest()
{
    RequestServer server;
    QSignalSpy requests(&server, &RequestServer::sendRequest);
    server.startServer();
    auto client = connectedClient(server);
    QVERIFY(client);
    QPointer<QLocalSocket> accepted = server.socket;
    QVERIFY(accepted);
    client->disconnectFromServer();
    QTRY_VERIFY_WITH_TIMEOUT(!accepted, deadline);
    QCOMPARE(requests.count(), 0);
}

void tst_requestserver::twoClients_areEachHeardFromTheirOwnSocket()
{
    RequestServer server;
    QSignalSpy requests(&server, &RequestServer::sendRequest);
    server.startServer();
    auto first = connectedClient(server);
    QVERIFY(first);
    auto second = connectedClient(server);
    QVERIFY(second);
    // The first client writes after the second has become the current one.
    QVERIFY(sendAndAwait(*first, "from/first.tmf", requests, 1));
    QCOMPARE(requests.count(), 1);
    QVERIFY(sendAndAwait(*second, "from/second.tmf", requests, 2));
    QCOMPARE(requests.count(), 2);
    QVERIFY(sendAndAwait(*first, "again/first.tmf", requests, 3));
    QCOMPARE(requests.count(), 3);
    QCOMPARE(signalTexts(requests), (QStringList{"from/first.tmf", "from/second.tmf", "again/first.tmf"}));
    // The second leaving does not cut the first off.
    second->disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(server.server->findChildren<QLocalSocket *>().size(), 1, deadline);
    QVERIFY(sendAndAwait(*first, "last/first.tmf", requests, 4));
    QCOMPARE(requests.count(), 4);
    QCOMPARE(requests.last().at(0).toString(), QStringLiteral("last/first.tmf"));
}

void tst_requestserver::socketFile_isForItsOwnerOnly()
{
    RequestServer server;
    server.startServer();
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(server.server->fullServerName()).constData(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    QCOMPARE(info.st_mode & 0077, 0u);
    QCOMPARE(info.st_uid, ::geteuid());
}

void tst_requestserver::staleSocketFile_doesNotStopTheStart()
{
    QVERIFY(makeStaleSocketFile());

    RequestServer server;
    QSignalSpy requests(&server, &RequestServer::sendRequest);
    server.startServer();
    QVERIFY(server.server->isListening());
    auto client = connectedClient(server);
    QVERIFY(client);
    QVERIFY(sendAndAwait(*client, "after/stale.tmf", requests, 1));
    QCOMPARE(requests.count(), 1);
}

void tst_requestserver::runningServer_isNotTakenOver()
{
    RequestServer running;
    QSignalSpy requests(&running, &RequestServer::sendRequest);
    running.startServer();

    RequestServer second;
    try {
        second.startServer();
        QFAIL("a second server started under the same name");
    } catch (const Exception_Failed_start_server &thrown) {
        QCOMPARE(thrown.getMessage(), nameTakenMessage());
    }
    QVERIFY(!second.server->isListening());
    QVERIFY(second.server->parent() == &second);

    auto client = connectedClient(running);
    QVERIFY(client);
    QVERIFY(sendAndAwait(*client, "still/running.tmf", requests, 1));
    QCOMPARE(requests.count(), 1);
}

void tst_requestserver::serverWithoutLock_isNotTakenOver()
{
    // A server that answers at the name without the lock beside it, as an older build runs.
    QLocalServer other;
    QVERIFY(other.listen(QString::fromLatin1(RequestServer::serverName)));
    const quint64 othersFile = inodeOf(socketPath());
    QVERIFY(othersFile != 0);

    RequestServer second;
    try {
        second.startServer();
        QFAIL("a second server started under the same name");
    } catch (const Exception_Failed_start_server &thrown) {
        QCOMPARE(thrown.getMessage(), nameTakenMessage());
    }
    QVERIFY(!second.server->isListening());
    QCOMPARE(inodeOf(socketPath()), othersFile);
    QVERIFY(reaches(other));
}

void tst_requestserver::anotherUsersServer_holdsTheNameOnlyWhileItRuns_data()
{
    QTest::addColumn<bool>("stillRunning");
    QTest::newRow("gone: the name is free") << false;
    QTest::newRow("running: the name is in use") << true;
}

void tst_requestserver::anotherUsersServer_holdsTheNameOnlyWhileItRuns()
{
    QFETCH(bool, stillRunning);
    if (geteuid() != 0)
        QSKIP("acting as another user needs root");
    // The temporary folder as /tmp is: every user may make files there and remove their own.
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    QVERIFY(::chmod(folder.constData(), 01777) == 0);
    const auto restore = qScopeGuard([&folder] { ::chmod(folder.constData(), 0700); });
    // The first user, who keeps what it makes to itself, makes the lock file.
    QVERIFY(!QFileInfo::exists(socketPath()));
    QFile::remove(socketPath() + QStringLiteral(".lock"));
    const mode_t previousMask = ::umask(077);
    auto first = std::make_unique<RequestServer>();
    first->startServer();
    ::umask(previousMask);
    if (!stillRunning)
        first.reset();

    QVERIFY(::seteuid(65534) == 0);
    auto actAsRootAgain = qScopeGuard([] {
        if (::seteuid(0) != 0)
            qFatal("cannot return to the test's own user");
    });
    RequestServer second;
    QString refusal;
    try {
        second.startServer();
    } catch (const Exception_Failed_start_server &thrown) {
        refusal = thrown.getMessage();
    }
    QCOMPARE(refusal, stillRunning ? nameTakenMessage() : QString());
    QCOMPARE(second.server->isListening(), !stillRunning);
}

void tst_requestserver::twoServersStartedAtOnce_exactlyOneServes()
{
    const QString nameTaken = nameTakenMessage();
    for (int round = 1; round <= 20; ++round) {
        const QByteArray where = "round " + QByteArray::number(round);
        {
            StartRace race;
            QVERIFY2(race.startTogether(), where.constData());
            const StartRace::Outcome first = race.outcome(0);
            const StartRace::Outcome second = race.outcome(1);
            QVERIFY2(first.started != second.started, where.constData());
            const int winner = first.started ? 0 : 1;
            QCOMPARE(race.outcome(1 - winner).refusal, nameTaken);
            // A client that comes by the name is heard by the one that started.
            QLocalSocket client;
            client.connectToServer(QString::fromLatin1(RequestServer::serverName));
            QVERIFY2(client.waitForConnected(deadline), where.constData());
            client.write("race/heard.tmf");
            client.flush();
            QTRY_COMPARE_WITH_TIMEOUT(race.outcome(winner).heard, QStringList{"race/heard.tmf"}, deadline);
            QCOMPARE(race.outcome(1 - winner).heard, QStringList());
        }
        // The one that served took its socket file with it, and nobody listens any more.
        QVERIFY2(!QFileInfo::exists(socketPath()), where.constData());
        QCOMPARE(listenersUnderTempFolder(), 0);
    }
}

void tst_requestserver::leavingClient_isFreed()
{
    RequestServer server;
    server.startServer();
    for (int round = 0; round < 20; ++round) {
        auto client = connectedClient(server);
        QVERIFY(client);
        client->disconnectFromServer();
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.server->findChildren<QLocalSocket *>().size(), 0, deadline);
    QVERIFY(!server.socket);
}

void tst_requestserver::acceptWithoutDescriptors_serverListensAgain_data()
{
    QTest::addColumn<bool>("staleFileLeft");
    QTest::newRow("name left free") << false;
    QTest::newRow("dead socket file left at the name") << true;
}

void tst_requestserver::acceptWithoutDescriptors_serverListensAgain()
{
    QFETCH(bool, staleFileLeft);
    auto server = std::make_unique<RequestServer>();
    QSignalSpy requests(server.get(), &RequestServer::sendRequest);
    server->startServer();
    QVERIFY(giveUpListener(*server));
    if (staleFileLeft)
        QVERIFY(makeStaleSocketFile());
    // Once descriptors are to be had again, clients are heard as before.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Request server: the listener was given up"));
    std::unique_ptr<QLocalSocket> client;
    QTRY_VERIFY_WITH_TIMEOUT((client = connectedClient(*server)) != nullptr, deadline);
    QVERIFY(sendAndAwait(*client, "after/shortage.tmf", requests, 1));
    QCOMPARE(signalTexts(requests), QStringList{"after/shortage.tmf"});
    // The socket file made by listening again is the server's own, and goes with it.
    server.reset();
    QVERIFY(!QFileInfo::exists(socketPath()));
}

void tst_requestserver::givenUpListener_serverThatTookTheNameKeepsIt_data()
{
    QTest::addColumn<bool>("takenWhileShort");
    QTest::newRow("taken once descriptors are back") << false;
    QTest::newRow("taken while descriptors are short") << true;
}

void tst_requestserver::givenUpListener_serverThatTookTheNameKeepsIt()
{
    QFETCH(bool, takenWhileShort);
    auto server = std::make_unique<RequestServer>();
    QSignalSpy requests(server.get(), &RequestServer::sendRequest);
    server->startServer();
    int rounds = 0;
    QVERIFY(QObject::connect(checkRounds(*server), &QTimer::timeout, [&rounds] { ++rounds; }));
    QLocalServer other;
    quint64 othersFile = 0;
    const auto takeName = [&other, &othersFile] {
        if (other.listen(QString::fromLatin1(RequestServer::serverName)))
            othersFile = inodeOf(socketPath());
        return othersFile != 0;
    };
    auto shortage = giveUpListener(*server);
    QVERIFY(shortage);
    if (takenWhileShort) {
        // A round without a descriptor to spare, before and after the other server came.
        QTRY_VERIFY_WITH_TIMEOUT(rounds >= 1, deadline);
        shortage->release(1);
        QVERIFY(takeName());
        const int seen = rounds;
        QTRY_VERIFY_WITH_TIMEOUT(rounds > seen, deadline);
        QCOMPARE(inodeOf(socketPath()), othersFile);
    }
    shortage.reset();
    if (!takenWhileShort)
        QVERIFY(takeName());

    QTest::ignoreMessage(QtWarningMsg,
                         "Request server: another server answers under its name; this one stops");
    const int seen = rounds;
    QTRY_VERIFY_WITH_TIMEOUT(rounds > seen, deadline);
    QCOMPARE(inodeOf(socketPath()), othersFile);
    QVERIFY(reaches(other));
    // Nor does the request server's end take the other's file with it.
    QTest::ignoreMessage(QtWarningMsg,
                         "Request server: another file holds its name; the listener is left unclosed");
    server.reset();
    QCOMPARE(inodeOf(socketPath()), othersFile);
    QVERIFY(reaches(other));
    QCOMPARE(requests.count(), 0);
}

void tst_requestserver::roundThatCouldNotListen_laterGiveUpIsStillMended()
{
    auto server = std::make_unique<RequestServer>();
    QSignalSpy requests(server.get(), &RequestServer::sendRequest);
    server->startServer();
    int rounds = 0;
    QVERIFY(QObject::connect(checkRounds(*server), &QTimer::timeout, [&rounds] { ++rounds; }));
    // While a folder holds the name, no socket can be renamed over it: the round that takes
    // the given-up listener up fails to listen, and so do the rounds after it.
    QVERIFY(giveUpListener(*server));
    QVERIFY(QDir().mkdir(socketPath()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Request server: the listener was given up"));
    QTRY_VERIFY_WITH_TIMEOUT(!server->server->isListening(), deadline);
    QVERIFY(QDir().rmdir(socketPath()));
    std::unique_ptr<QLocalSocket> client;
    QTRY_VERIFY_WITH_TIMEOUT((client = connectedClient(*server)) != nullptr, deadline);
    QVERIFY(sendAndAwait(*client, "after/failed-round.tmf", requests, 1));
    // A round over the listener that now serves leaves it as it is.
    const int seen = rounds;
    QTRY_VERIFY_WITH_TIMEOUT(rounds > seen, deadline);

    // A later give-up is taken up again too.
    mendedAfterAGiveUpThenGoneWhole(server, requests, "after/failed-round.tmf");
}

void tst_requestserver::socketFileStatusChanged_laterGiveUpIsStillMended_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("rights set again (chmod)") << QStringLiteral("chmod");
    QTest::newRow("times set (touch)") << QStringLiteral("touch");
}

void tst_requestserver::socketFileStatusChanged_laterGiveUpIsStillMended()
{
    QFETCH(QString, how);
    auto server = std::make_unique<RequestServer>();
    QSignalSpy requests(server.get(), &RequestServer::sendRequest);
    server->startServer();
    int rounds = 0;
    QVERIFY(QObject::connect(checkRounds(*server), &QTimer::timeout, [&rounds] { ++rounds; }));
    // The change time moves on only at the file system's own grain: changed until it has.
    const qint64 made = changeTimeOf(socketPath());
    QVERIFY(made >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(changeStatus(socketPath(), how) && changeTimeOf(socketPath()) != made, deadline);
    const int seen = rounds;
    QTRY_VERIFY_WITH_TIMEOUT(rounds > seen, deadline);
    std::unique_ptr<QLocalSocket> client = connectedClient(*server);
    QVERIFY(client);
    QVERIFY(sendAndAwait(*client, "after/change.tmf", requests, 1));

    mendedAfterAGiveUpThenGoneWhole(server, requests, "after/change.tmf");
}

void tst_requestserver::startWithoutDescriptors_leavesARunningServerAlone_data()
{
    QTest::addColumn<int>("spare");
    QTest::newRow("none for the lock") << 0;
    QTest::newRow("one for the lock, none to ask the name with") << 1;
}

void tst_requestserver::startWithoutDescriptors_leavesARunningServerAlone()
{
    QFETCH(int, spare);
    QLocalServer other;
    QVERIFY(other.listen(QString::fromLatin1(RequestServer::serverName)));
    const quint64 othersFile = inodeOf(socketPath());
    QVERIFY(othersFile != 0);
    RequestServer server;
    // The sanitizer checks the type of an object met for the first time through a pipe, which
    // cannot be had while descriptors are short: the exception is met once before.
    QVERIFY(!Exception_Failed_start_server(QString()).getMessage().isEmpty());
    {
        DescriptorShortage shortage;
        QVERIFY(shortage.applied);
        shortage.release(spare);
        QVERIFY_EXCEPTION_THROWN(server.startServer(), Exception_Failed_start_server);
    }
    QCOMPARE(inodeOf(socketPath()), othersFile);
    QVERIFY(reaches(other));
    // The lock went with the failed start.
    other.close();
    RequestServer later;
    later.startServer();
    QVERIFY(later.server->isListening());
}

QTEST_GUILESS_MAIN(tst_requestserver)
#include "tst_requestserver.moc"
