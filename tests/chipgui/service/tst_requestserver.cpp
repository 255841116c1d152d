// The local request server with real clients on real local sockets: the greeting, a request
// per batch of text, clients that overlap, the socket's access rights, a stale socket file,
// a running server that is not taken over, clients freed when they leave, and a listener
// given up when the process ran out of descriptors, taken up again. The socket lives in a
// temporary folder of this test (TMPDIR), so runs on one machine never meet.
#include "exceptions.h"
#include "requestserver.h"
#include "signalargs.h"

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
        for (int fd; applied && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
        applied = applied && errno == EMFILE;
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

    bool applied = false;

private:
    rlimit previous{};
    std::vector<int> taken;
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
    void leavingClient_isFreed();
    void acceptWithoutDescriptors_serverListensAgain();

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
    // A socket file that nobody listens on, as a crashed run leaves it.
    const QByteArray path = QFile::encodeName(QDir::tempPath() + "/mLocalServer");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(QString::fromLocal8Bit(path)));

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

void tst_requestserver::acceptWithoutDescriptors_serverListensAgain()
{
    RequestServer server;
    QSignalSpy requests(&server, &RequestServer::sendRequest);
    server.startServer();
    const QString path = server.server->fullServerName();
    {
        DescriptorShortage shortage;
        QVERIFY(shortage.applied);
        // Room for the client's end, none for the server's: its accept fails.
        shortage.release(1);
        QLocalSocket refused;
        refused.connectToServer(QString::fromLatin1(RequestServer::serverName));
        QVERIFY(refused.waitForConnected(deadline));
        // The toolkit's server gives its listener up and removes the socket file.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(path), deadline);
    }
    // Once descriptors are to be had again, clients are heard as before.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Request server: the listener was given up"));
    std::unique_ptr<QLocalSocket> client;
    QTRY_VERIFY_WITH_TIMEOUT((client = connectedClient(server)) != nullptr, deadline);
    QVERIFY(sendAndAwait(*client, "after/shortage.tmf", requests, 1));
    QCOMPARE(signalTexts(requests), QStringList{"after/shortage.tmf"});
}

QTEST_GUILESS_MAIN(tst_requestserver)
#include "tst_requestserver.moc"
