#pragma once

#include <QObject>
#include <QString>

class Transmitter;

// Front of the layers that turn a request into adapter exchanges: register transactions
// (Interface_API_Device) and the raw terminal (Terminal_API).
class Interface_API : public QObject
{
    Q_OBJECT
public:
    Interface_API();
    ~Interface_API() override;

    // Not owned; the worker points it at each adapter it selects.
    Transmitter *adapter = nullptr;

    // rw: 1 read, 0 write. mapKind: 'A' direct, 'D' indirect (others send nothing).
    // data: address of the map buffer's pointer. count: registers from start for kind 'A',
    // the buffer size in bytes for kind 'D'. text: the map name, labels the log records.
    // False when an exchange failed or a read's reply does not stand for a done read (a
    // non-zero status, or the wrong length). The reply to a write is not examined.
    virtual bool transaction(int rw, int mapKind, int start, unsigned char **data, int count,
                             QString &text) = 0;

signals:
    void TERMINAL_ANSWER(QString answer);
    unsigned char *GET_REG_MAP(QString regMapName, bool RW);
};

// Register transactions of the worker.
class Interface_API_Device : public Interface_API
{
    Q_OBJECT
public:
    Interface_API_Device();

    bool transaction(int rw, int mapKind, int start, unsigned char **data, int count,
                     QString &text) override;

private:
    bool transactionDirect(int rw, int start, unsigned char *buffer, int count,
                           const QString &text);
    bool transactionIndirect(int rw, int start, unsigned char *buffer, int count,
                             const QString &text);
    // Puts the reply of a read into the form checkAnswer expects.
    QString adaptReply(const QString &reply, bool pairPacket) const;
};
