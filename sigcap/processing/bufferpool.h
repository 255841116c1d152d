#pragma once

#include <QByteArray>

#include <vector>

// Byte arrays for the passes, used again once every output is done with them: a steady stream
// then writes into memory it has touched before instead of faulting in fresh pages each pass.
//
// An array given back is kept only when the caller's copy is the last one: an array still
// queued for an output stays out of the pool until that output gives its copy back too.
// Whatever another thread has held must come back through that thread's lock (as the dump
// writer's written arrays do), so that its reads are over before the array is written again.
// Used under the processor's lock only.
class BufferPool
{
public:
    // Keeps at most `keepBytes` of spare capacity; arrays beyond that are freed.
    explicit BufferPool(qint64 keepBytes) : keepBytes(keepBytes) {}

    // An array of `size` bytes that nobody else holds; its content is undefined.
    QByteArray take(int size);
    void giveBack(QByteArray &&array);
    template <typename Arrays> void giveBackAll(Arrays &&arrays)
    {
        for (QByteArray &array : arrays)
            giveBack(std::move(array));
    }
    qint64 spareBytes() const { return spare; }
    // Arrays take() had to allocate because none given back would do.
    qint64 allocatedCount() const { return allocated; }

private:
    const qint64 keepBytes;
    qint64 spare = 0;
    qint64 allocated = 0;
    std::vector<QByteArray> arrays;
};
