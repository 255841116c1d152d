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
// while another locks the new one. Every user may lock it, so that the file one user leaves
// in a shared folder keeps no other from the name once that user's server has gone.
//
// The server listens until it is destroyed. QLocalServer gives its listener up without a
// word when an accept fails (the process out of file descriptors), and removes the socket
// file; the server looks for that every RelistenIntervalMs and listens again, as soon as it
// can, under the same name; should a server that takes no lock answer there by then, it is
// left alone and this one stays silent. Meanwhile server->errorString() tells why.
//
// Whether the listener still serves and whether the file at the name is its own is told from
// descriptors and inode numbers, never from error texts or file times. The server keeps a copy
// of the listening descriptor: the socket, and with it the inode of the file it was bound to,
// outlives the toolkit's own descriptor, so no other file can have that inode's number. The
// file at the name is its own exactly when it is that inode, and the listener serves while
// the toolkit's descriptor is still that socket.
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
    // Listens under `name` and notes the socket and the file it made; `failure` tells why not.
    bool listenUnder(const QString &name, QString &failure);
    // Lets the copy of the listening descriptor go, and with it what was noted of the listener.
    void forgetListener();
    // True while the toolkit's listening descriptor is still the socket that listenUnder made.
    bool listenerServes() const;
    // What lies at the listener's full name: nothing, the file its listening made, or another
    // file (also one that cannot be looked at).
    enum class FileAtName { None, Own, Other };
    FileAtName fileAtName() const;

    QTimer *watch = nullptr;
    // The lock on the name, held from a successful start until destruction; -1 without.
    int nameLock = -1;
    // A copy of the listening descriptor, -1 while there is no listener: it keeps the socket
    // open, and the socket keeps the inode of its file from being freed and handed to another
    // file, when QLocalServer has given its own descriptor up.
    int ownListener = -1;
    // The toolkit's descriptor of the listener as listenUnder found it; the number may be
    // given to another file once the toolkit has closed it.
    int listenerDescriptor = -1;
    // The socket file that the last successful listen made; zero while there is none.
    quint64 ownDevice = 0;
    quint64 ownInode = 0;
};
