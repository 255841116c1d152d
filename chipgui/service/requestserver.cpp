#include "requestserver.h"

#include "exceptions.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

const char *const RequestServer::serverName = "mLocalServer";

namespace {

// True when a server answers under `name`; a socket file that nobody listens on refuses.
bool serverAnswers(const QString &name)
{
    QLocalSocket probe;
    probe.connectToServer(name);
    const bool answered = probe.waitForConnected(1000);
    probe.abort();
    return answered;
}

} // namespace

RequestServer::RequestServer(QObject *parent) : QObject(parent) {}

void RequestServer::startServer()
{
    const QString name = QString::fromLatin1(serverName);
    server = new QLocalServer(this);
    connect(server, &QLocalServer::newConnection, this, &RequestServer::slotNewConnection);
    // The listening socket is made in a private folder, given its access rights and then
    // renamed over whatever holds the name, so a running server must be found beforehand:
    // only a socket file that nobody answers on is taken over.
    if (serverAnswers(name))
        throw Exception_Failed_start_server(QStringLiteral("QLocalServer::listen: Address in use"));
    QLocalServer::removeServer(name);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name))
        throw Exception_Failed_start_server(server->errorString());
    watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, &RequestServer::keepListening);
    watch->start(RelistenIntervalMs);
}

void RequestServer::keepListening()
{
    // A listener given up after a failed accept still counts as listening, but its error
    // text is set and its socket file gone; a failed listen counts as not listening.
    const bool given = !server->isListening() || !server->errorString().isEmpty()
        || !QFileInfo::exists(server->fullServerName());
    if (!given)
        return;
    if (server->isListening()) {
        qWarning("Request server: the listener was given up (%s); listening again",
                 qUtf8Printable(server->errorString()));
        // Clients already accepted are the server's children and stay connected.
        server->close();
    }
    const QString name = QString::fromLatin1(serverName);
    if (serverAnswers(name)) {
        qWarning("Request server: another server answers under its name; this one stops");
        watch->stop();
        return;
    }
    QLocalServer::removeServer(name);
    server->listen(name);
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
