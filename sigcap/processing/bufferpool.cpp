#include "bufferpool.h"

#include <climits>

namespace {

// Sizes of one kind (a pass's bytes, a channel's share) differ by a block or so from pass to
// pass; allocating in steps lets an array of the last pass serve the next.
constexpr int kStep = 64 << 10;

} // namespace

QByteArray BufferPool::take(int size)
{
    // The smallest that fits, so that a collection-sized array is not spent on a channel's share.
    auto best = arrays.end();
    for (auto it = arrays.begin(); it != arrays.end(); ++it)
        if (it->capacity() >= size && (best == arrays.end() || it->capacity() < best->capacity()))
            best = it;
    if (best == arrays.end()) {
        const int rounded =
            size < kStep || size > INT_MAX - kStep ? size : (size + kStep - 1) / kStep * kStep;
        QByteArray fresh(rounded, Qt::Uninitialized);
        fresh.resize(size);
        ++allocated;
        return fresh;
    }
    QByteArray array = std::move(*best);
    arrays.erase(best);
    spare -= array.capacity();
    array.resize(size);
    return array;
}

void BufferPool::giveBack(QByteArray &&array)
{
    QByteArray mine = std::move(array);
    if (!mine.isDetached() || mine.capacity() == 0 || spare + mine.capacity() > keepBytes)
        return;
    spare += mine.capacity();
    arrays.push_back(std::move(mine));
}
