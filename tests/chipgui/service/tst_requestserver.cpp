// The local request server with real clients on real local sockets: the greeting, a request
// per batch of text, clients that overlap, the socket's access rights, a stale socket file,
// a running server that is not taken over, clients freed when they leave, and a listener
// given up when the process ran out of descriptors, taken up again unless another server took
// the name meanwhile: that server's socket file stays, as it does when a start cannot look
// for it for want of a descriptor. The socket lives in a temporary folder of this test
// (TMPDIR), so runs on one machine never meet.
#include "exceptions.h"
#include "requestserver.h"
#include "signalargs.h"
#include "unwritabledirectory.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <QDirIterator>

#include <fcntl.h>
#include <memory>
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
    void leavingClient_isFreed();
    void acceptWithoutDescriptors_serverListensAgain_data();
    void acceptWithoutDescriptors_serverListensAgain();
    void givenUpListener_serverThatTookTheNameKeepsIt_data();
    void givenUpListener_serverThatTookTheNameKeepsIt();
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
        QVERIFY2(thrown.getMessage().startsWith(QStringLiteral("Не удалось запустить сервер: ")),
                 qPrintable(thrown.getMessage()));
    }
    QVERIFY(!second.server->isListening());
    QVERIFY(second.server->parent() == &second);

    auto client = connectedClient(running);
    QVERIFY(client);
    QVERIFY(sendAndAwait(*client, "still/running.tmf", requests, 1));
    QCOMPARE(requests.count(), 1);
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

void tst_requestserver::startWithoutDescriptors_leavesARunningServerAlone()
{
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
        QVERIFY_EXCEPTION_THROWN(server.startServer(), Exception_Failed_start_server);
    }
    QCOMPARE(inodeOf(socketPath()), othersFile);
    QVERIFY(reaches(other));
}

QTEST_GUILESS_MAIN(tst_requestserver)
#include "tst_requestserver.moc"
