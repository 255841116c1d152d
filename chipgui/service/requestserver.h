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
// The server listens until it is destroyed. QLocalServer gives its listener up without a
// word when an accept fails (the process out of file descriptors), and removes the socket
// file; the server looks for that every RelistenIntervalMs and listens again, as soon as it
// can, under the same name; should another server answer there by then, it is left alone
// and this one stays silent. Meanwhile server->errorString() tells why.
class RequestServer : public QObject
{
    Q_OBJECT

public:
    static const char *const serverName;
    static constexpr int RelistenIntervalMs = 1000;

    explicit RequestServer(QObject *parent = nullptr);

    // Listens for this user only. A socket file left by a run that did not end cleanly is
    // removed first; a server that still answers under the name is left alone. Throws
    // Exception_Failed_start_server with the reason when listening fails.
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
    // Listens again when the listener has been given up.
    void keepListening();

    QTimer *watch = nullptr;
};
