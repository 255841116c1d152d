#pragma once

#include "readercommands.h"
#include "readeremulator.h"
#include "readerparams.h"
#include "readerresult.h"
#include "serialline.h"

#include <QByteArray>
#include <QString>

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
