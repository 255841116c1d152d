#include "requestserver.h"

#include "exceptions.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

const char *const RequestServer::serverName = "mLocalServer";

namespace {

// What a connection attempt tells of the socket file at a path.
enum class Probe {
    Answers, // a server listens there
    Nobody,  // no file, or one that no socket listens on
    Unknown, // no attempt could be made (the process out of descriptors) or it met another error
};

// The path of the socket file, as the toolkit forms it from a relative name.
QString fullNameOf(const QString &name)
{
    return QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/') + name;
}

// Connects without waiting: a listening local socket queues the connection at once, and
// refuses it with EAGAIN only while its queue is full. `error` tells why an attempt was not
// conclusive.
Probe probe(const QString &path, int &error)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(encoded.size()) >= sizeof(address.sun_path)) {
        error = ENAMETOOLONG;
        return Probe::Unknown;
    }
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()) + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return Probe::Unknown;
    }
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    error = connected ? 0 : errno;
    ::close(fd);
    if (connected || error == EAGAIN)
        return Probe::Answers;
    if (error == ECONNREFUSED || error == ENOENT)
        return Probe::Nobody;
    return Probe::Unknown;
}

// What a start is told when another server has the name, whether it holds the lock or answers
// at the name: the toolkit's own words for a name in use.
QString nameInUse()
{
    return QStringLiteral("QLocalServer::listen: Address in use");
}

// Opens the lock file at `path`, making it if need be. The name is one for every user of the
// folder, as the socket file's is, so any user may open the file to lock it, and the file that
// one leaves keeps no other from the name once its server has gone: another user's file is
// opened for reading, which is all a lock needs on a local disk (over NFS an exclusive lock
// needs writing, which the file's own user has). A folder shared by all (/tmp) may refuse to
// open another user's file for creation, so an existing file is opened as it is.
int openLockFile(const QByteArray &path)
{
    // Not held up by a pipe that someone put there.
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    for (;;) {
        int fd = ::open(path.constData(), flags | O_RDWR);
        if (fd < 0 && errno == EACCES)
            fd = ::open(path.constData(), flags | O_RDONLY);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.constData(), flags | O_RDWR | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            // Past the maker's umask.
            ::fchmod(fd, 0644);
            return fd;
        }
        if (errno != EEXIST)
            return fd;
    }
}

// Locks the file beside the socket file at `fullName` and returns the descriptor that holds
// the lock. Two open descriptions of the file exclude each other, also within one process.
int lockName(const QString &fullName)
{
    const int fd = openLockFile(QFile::encodeName(fullName + QLatin1String(".lock")));
    if (fd < 0)
        throw Exception_Failed_start_server(qt_error_string(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        throw Exception_Failed_start_server(error == EWOULDBLOCK ? nameInUse() : qt_error_string(error));
    }
    return fd;
}

bool sameFile(const struct stat &one, const struct stat &other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Listeners of request servers that went while another server's file held the name: deleting
// one would remove that file. Kept reachable, so that leak checkers pass over them.
void keepUnclosed(QLocalServer *listener)
{
    static std::mutex guard;
    static auto *const kept = new std::vector<QLocalServer *>;
    const std::lock_guard<std::mutex> lock(guard);
    kept->push_back(listener);
}

} // namespace

RequestServer::RequestServer(QObject *parent) : QObject(parent) {}

RequestServer::~RequestServer()
{
    if (server) {
        // The clients go with the listener; their last signals are not for this half-gone object.
        detachClients();
        // QLocalServer's destructor closes a listener that still counts as listening, and
        // closing removes the file at its full name, whoever made it.
        if (server->isListening() && fileAtName() == FileAtName::Other) {
            qWarning("Request server: another file holds its name; the listener is left unclosed");
            qDeleteAll(server->findChildren<QLocalSocket *>(QString(), Qt::FindDirectChildrenOnly));
            server->setParent(nullptr);
            keepUnclosed(server);
        } else {
            // Before the lock goes: once it has, another server may listen under the name, and
            // this one's closing would then remove that server's file.
            delete server;
        }
        server = nullptr;
    }
    forgetListener();
    if (nameLock >= 0)
        ::close(nameLock);
}

void RequestServer::detachClients()
{
    for (QLocalSocket *client : server->findChildren<QLocalSocket *>(QString(), Qt::FindDirectChildrenOnly))
        client->disconnect(this);
}

void RequestServer::startServer()
{
    const QString name = QString::fromLatin1(serverName);
    server = new QLocalServer(this);
    connect(server, &QLocalServer::newConnection, this, &RequestServer::slotNewConnection);
    nameLock = lockName(fullNameOf(name));
    try {
        // The listening socket is made in a private folder, given its access rights and then
        // renamed over whatever holds the name, and a listen that fails removes the file at the
        // name: so a running server that takes no lock (an older build) must be found
        // beforehand, and only a socket file that nobody answers on is taken over.
        int error = 0;
        switch (probe(fullNameOf(name), error)) {
        case Probe::Answers:
            throw Exception_Failed_start_server(nameInUse());
        case Probe::Unknown:
            throw Exception_Failed_start_server(qt_error_string(error));
        case Probe::Nobody:
            break;
        }
        QLocalServer::removeServer(name);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        QString failure;
        if (!listenUnder(name, failure))
            throw Exception_Failed_start_server(failure);
    } catch (...) {
        ::close(nameLock);
        nameLock = -1;
        throw;
    }
    watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, &RequestServer::keepListening);
    watch->start(RelistenIntervalMs);
}

bool RequestServer::listenUnder(const QString &name, QString &failure)
{
    forgetListener();
    if (!server->listen(name)) {
        failure = server->errorString();
        return false;
    }
    // Asked only now: a listener that the toolkit has given up has no descriptor to tell.
    const int descriptor = int(server->socketDescriptor());
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        failure = qt_error_string(errno);
        // Without the copy the file could not be told for its own later. The file at the name
        // is the one just made under the lock, so closing removes no other server's.
        server->close();
        return false;
    }
    ownListener = copy;
    listenerDescriptor = descriptor;
    struct stat made
    {
    };
    if (::lstat(QFile::encodeName(server->fullServerName()).constData(), &made) == 0) {
        ownDevice = quint64(made.st_dev);
        ownInode = quint64(made.st_ino);
    }
    return true;
}

void RequestServer::forgetListener()
{
    if (ownListener >= 0)
        ::close(ownListener);
    ownListener = listenerDescriptor = -1;
    ownDevice = ownInode = 0;
}

bool RequestServer::listenerServes() const
{
    // The copy keeps the socket open, so no other open file can be that socket: the toolkit's
    // descriptor number, once closed and given to another file, is told apart for certain.
    struct stat copy
    {
    };
    struct stat toolkits
    {
    };
    return ownListener >= 0 && ::fstat(ownListener, &copy) == 0 && ::fstat(listenerDescriptor, &toolkits) == 0
        && sameFile(copy, toolkits);
}

RequestServer::FileAtName RequestServer::fileAtName() const
{
    // The file itself, not what a link there points to: it is what a removal takes.
    struct stat there
    {
    };
    if (::lstat(QFile::encodeName(server->fullServerName()).constData(), &there) != 0)
        return errno == ENOENT ? FileAtName::None : FileAtName::Other;
    // While the copy of the listening descriptor is open, the inode of the file it was bound
    // to cannot be freed, so no other file can have its number.
    const bool own = ownListener >= 0 && ownInode != 0 && quint64(there.st_dev) == ownDevice
        && quint64(there.st_ino) == ownInode;
    return own ? FileAtName::Own : FileAtName::Other;
}

void RequestServer::keepListening()
{
    // A listener given up after a failed accept still counts as listening, but its descriptor
    // is closed and its socket file gone; a failed listen counts as not listening.
    const bool serves = listenerServes();
    const FileAtName there = fileAtName();
    if (serves && there == FileAtName::Own)
        return;
    const QString name = QString::fromLatin1(serverName);
    if (there != FileAtName::Own) {
        int error = 0;
        switch (probe(fullNameOf(name), error)) {
        case Probe::Unknown:
            // A server that answers cannot be told from a dead file: the name is left as it is
            // until a later round can tell.
            return;
        case Probe::Answers:
            // The listener stays as it is: closing it would remove that server's socket file.
            qWarning("Request server: another server answers under its name; this one stops");
            watch->stop();
            return;
        case Probe::Nobody:
            break;
        }
    }
    if (server->isListening()) {
        if (serves)
            qWarning("Request server: its socket file is gone; listening again");
        else
            qWarning("Request server: the listener was given up (%s); listening again",
                     qUtf8Printable(server->errorString()));
        // Nobody answers at the name, or the file there is this one's own, so closing removes
        // no server's file. Clients already accepted are the server's children and stay
        // connected.
        server->close();
    }
    forgetListener();
    QLocalServer::removeServer(name);
    QString failure;
    listenUnder(name, failure);
}

void RequestServer::slotNewConnection()
{
    QLocalSocket *client = server->nextPendingConnection();
    if (!client)
        return;
    socket = client;
    connect(client, &QLocalSocket::readyRead, this, &RequestServer::slotServerRead);
    connect(client, &QLocalSocket::disconnected, this, &RequestServer::slotClientDisconnected);
    client->write(server->fullServerName().toLocal8Bit());
}

QLocalSocket *RequestServer::clientOf(QObject *source) const
{
    if (auto *client = qobject_cast<QLocalSocket *>(source))
        return client;
    return socket;
}

void RequestServer::slotServerRead()
{
    QLocalSocket *client = clientOf(sender());
    if (!client)
        return;
    QByteArray bytes = client->readAll();
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    emit sendRequest(QString::fromUtf8(bytes));
}

void RequestServer::slotClientDisconnected()
{
    QLocalSocket *client = clientOf(sender());
    if (!client)
        return;
    client->close();
    client->deleteLater();
}
