#pragma once

// Helpers shared by the processing tests: blocks made by hand, hex strings, a reference
// unpacker of the packed output as a reader of the files would write it.

#include "dataprocessor.h"
#include "sampleformats.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstring>

// For QSignalSpy's copies of the spectrum signal.
Q_DECLARE_METATYPE(QVector<double> *)

namespace testing {

inline QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The first argument of every signal a spy caught, as text: the messages, in order.
inline QStringList texts(const QSignalSpy &spy)
{
    QStringList list;
    for (const auto &args : spy)
        list << args.at(0).toString();
    return list;
}

inline QByteArray bytesOf(const char *hexText)
{
    return QByteArray::fromHex(hexText);
}

// A heap block as the device sends it; the processor takes ownership.
inline QVector<unsigned char> *block(const QByteArray &bytes)
{
    auto *b = new QVector<unsigned char>(bytes.size());
    std::memcpy(b->data(), bytes.constData(), size_t(bytes.size()));
    return b;
}

inline QVector<unsigned char> *filledBlock(int size, unsigned char value)
{
    return new QVector<unsigned char>(size, value);
}

inline QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(gen.bounded(256));
    return bytes;
}

// Feeds `bytes` in blocks of `blockSize` (the last one shorter).
inline void feed(DataProcessor &processor, const QByteArray &bytes, int blockSize)
{
    for (int at = 0; at < bytes.size(); at += blockSize)
        processor.ProcessData(block(bytes.mid(at, blockSize)));
}

// Unpacks packed bytes the way a reader of the files does it, from the layout alone: each byte
// holds t1 in bits 7-6, t0 in 5-4, t3 in 3-2 and t2 in 1-0, each a 2-bit two's-complement v
// standing for the level 2v + 1.
inline QVector<int> unpackLevels(const QByteArray &packed)
{
    QVector<int> levels;
    const auto level = [](int field) { return 2 * (field >= 2 ? field - 4 : field) + 1; };
    for (char ch : packed) {
        const int b = uchar(ch);
        levels << level((b >> 4) & 3) << level(b >> 6) << level(b & 3) << level((b >> 2) & 3);
    }
    return levels;
}

// Levels of one channel in the 2-bit layout, straight from the definition.
inline QVector<int> channelLevels(const QByteArray &raw, int channel)
{
    QVector<int> levels;
    for (char ch : raw)
        levels << LevelTable[(uchar(ch) >> (6 - 2 * channel)) & 3];
    return levels;
}

} // namespace testing
