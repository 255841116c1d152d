#pragma once

#include <QObject>
#include <QPointer>

class QLocalServer;
class QLocalSocket;
class QTimer;

// Lets another program of the same user hand the program requests as text over the local
// socket "mLocalServer". Every batch of bytes a client sends comes out as one sendRequest
// (cut at a zero byte, read as UTF-8); the server's only words are its full name, sent once
// to each client as a greeting. Nothing in chipgui creates one: a user connects sendRequest
// to a receiver and calls startServer once.
//
// Each client is served from its own socket, so clients that overlap neither take nor lose
// each other's text; a client that leaves is freed.
//
// The name belongs to whoever holds the lock on the file beside the socket file (its full name
// and ".lock"): a started server holds it until it is destroyed, and the kernel lets it go
// when the process ends. Of servers started at once exactly one gets it; the others are told
// that the name is in use. A socket file that the holder finds at the name is a dead one to
// replace, unless a server that takes no lock (an older build) answers there. The lock file is
// never removed: a starter could then hold the lock of a file that is no longer at its name,
// while another locks the new one.
//
// The server listens until it is destroyed. QLocalServer gives its listener up without a
// word when an accept fails (the process out of file descriptors), and removes the socket
// file; the server looks for that every RelistenIntervalMs and listens again, as soon as it
// can, under the same name; should a server that takes no lock answer there by then, it is
// left alone and this one stays silent. Meanwhile server->errorString() tells why.
//
// A socket file that another server answers on is never removed. QLocalServer's close() and
// destructor remove whatever file lies at the name by then, so a listener is closed only once
// a probe found nobody answering there, and while the server cannot make a socket to probe
// with, it neither removes nor takes the name. A request server destroyed while a file that
// is not its listener's own lies at the name leaves the listener unclosed. It closes its
// listener before it lets the lock go, so that no server listens under the name while the
// closing could still remove the file there.
class RequestServer : public QObject
{
    Q_OBJECT

public:
    static const char *const serverName;
    static constexpr int RelistenIntervalMs = 1000;

    explicit RequestServer(QObject *parent = nullptr);
    // Deletes the listener with its clients, unless closing it would remove another server's
    // socket file: that listener is only detached from its clients and kept unclosed for the
    // rest of the process. Then lets the name go.
    ~RequestServer() override;

    // Listens for this user only. A socket file left by a run that did not end cleanly is
    // removed first; a server that holds the name or still answers under it is left alone, and
    // so is the name while no socket can be made to ask. Throws Exception_Failed_start_server
    // with the reason when the name is taken, cannot be locked or asked, or listening fails.
    void startServer();

    QLocalServer *server = nullptr;
    // The client accepted last; null before the first and once it has gone.
    QPointer<QLocalSocket> socket;

signals:
    void sendRequest(QString request);

public slots:
    void slotNewConnection();
    void slotServerRead();
    void slotClientDisconnected();

private:
    // The client whose signal is being handled, or the current client when called directly.
    QLocalSocket *clientOf(QObject *source) const;
    // Cuts the listener's clients off from this object.
    void detachClients();
    // Listens again when the listener has been given up.
    void keepListening();
    // Listens under `name` and notes the socket file it made.
    bool listenUnder(const QString &name);
    // What lies at the listener's full name: nothing, the file its listening made, or another
    // file (also one that cannot be looked at). A given-up listener's file is gone, so what
    // lies there then is another's.
    enum class FileAtName { None, Own, Other };
    FileAtName fileAtName() const;

    QTimer *watch = nullptr;
    // The lock on the name, held from a successful start until destruction; -1 without.
    int nameLock = -1;
    // The socket file that the last successful listen made; zero while there is none. The time
    // of its last status change tells it from a later file given its freed inode number.
    quint64 ownDevice = 0;
    quint64 ownInode = 0;
    qint64 ownChangedNs = 0;
};
