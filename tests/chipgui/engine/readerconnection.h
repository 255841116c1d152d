#pragma once

#include "readercommands.h"
#include "readeremulator.h"
#include "readerparams.h"
#include "readerresult.h"
#include "serialline.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtTest>

#include <memory>
#include <vector>

// The reader library connected to a port for the length of a scope, with buffers of the
// adapter's sizes. Tests of the library use it in place of the adapter.
class ReaderConnection
{
public:
    explicit ReaderConnection(const QString &path, uint16_t receiveSize = 14038)
        : transmit(1536), receive(receiveSize)
    {
        const QByteArray text = path.toUtf8();
        result = reader::setParam(reader::ParamPort, text.constData());
        if (result == reader::ReaderOk)
            result = reader::STUHFL_F_Connect(&device, transmit.data(), uint16_t(transmit.size()),
                                              receive.data(), uint16_t(receive.size()));
    }
    ~ReaderConnection()
    {
        if (result == reader::ReaderOk)
            reader::STUHFL_F_Disconnect();
    }
    ReaderConnection(const ReaderConnection &) = delete;
    ReaderConnection &operator=(const ReaderConnection &) = delete;

    bool isOpen() const { return result == reader::ReaderOk; }
    int handle() const { return device; }

    // The process-wide read time-out, which only a set on an open port changes.
    static bool setReadTimeout(uint32_t ms)
    {
        ReaderEmulator board;
        ReaderConnection connection(board.slavePath());
        return connection.isOpen() && reader::setParam(reader::ParamRdTimeout, &ms) == reader::ReaderOk;
    }
    static uint32_t readTimeout()
    {
        uint32_t ms = 0;
        reader::getParam(reader::ParamRdTimeout, &ms);
        return ms;
    }

private:
    std::vector<uint8_t> transmit;
    std::vector<uint8_t> receive;
    int device = reader::SerialNotOpen;
    int result = reader::ReaderInvalid;
};

// A test of the reader library against a fresh emulated board per test function, with the
// process's read time-out shortened for the whole test (so that rows waiting for a missing
// reply stay quick) and the default restored at the end.
class ReaderBoardTest : public QObject
{
    Q_OBJECT
public:
    explicit ReaderBoardTest(uint32_t readTimeoutMs)
        : readTimeoutMs(readTimeoutMs)
    {
    }

protected:
    const uint32_t readTimeoutMs;
    std::unique_ptr<ReaderEmulator> board;

private slots:
    void initTestCase() { QVERIFY(ReaderConnection::setReadTimeout(readTimeoutMs)); }
    void cleanupTestCase()
    {
        QVERIFY(ReaderConnection::setReadTimeout(reader::DefaultReadTimeoutMs));
    }
    void init()
    {
        board = std::make_unique<ReaderEmulator>();
        QVERIFY(board->isValid());
    }
    void cleanup() { board.reset(); }
};
