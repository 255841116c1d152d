#pragma once

// Marks for the race checker (ThreadSanitizer) where data crosses threads by pointer in a
// queued Qt event. The distribution's Qt is not instrumented: the checker cannot see the lock
// under which the event travels, and takes the sender's writes and the receiver's reads of
// the data for a race. handOver() just before the event is posted and takeOver() before the
// receiver first touches the data tell it that the queue orders the two. Outside a
// ThreadSanitizer build every mark here compiles to nothing.

#if defined(__SANITIZE_THREAD__)
#define QZ_RACECHECK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QZ_RACECHECK 1
#endif
#endif

#ifdef QZ_RACECHECK
#include <sanitizer/tsan_interface.h>

#include <mutex>
#endif

namespace racecheck {

inline void handOver(const void *data)
{
#ifdef QZ_RACECHECK
    __tsan_release(const_cast<void *>(data));
#else
    (void)data;
#endif
}

inline void takeOver(const void *data)
{
#ifdef QZ_RACECHECK
    __tsan_acquire(const_cast<void *>(data));
#else
    (void)data;
#endif
}

#ifdef QZ_RACECHECK
inline std::mutex &postingLock()
{
    static std::mutex lock;
    return lock;
}
#endif

// A functor queued to another thread is built by the poster inside the post itself, and run by
// the receiver, so no mark can be set between building and posting. Instead the poster holds
// a Posting across the post, and the functor calls received() before it first touches what it
// carries: it cannot get past that before the poster has let go, so everything the poster did
// up to then is ordered before it.
class Posting
{
public:
#ifdef QZ_RACECHECK
    Posting() { postingLock().lock(); }
    ~Posting() { postingLock().unlock(); }
#else
    // Not trivial, so that one held only for its scope draws no unused-variable warning.
    Posting() {}
    ~Posting() {}
#endif
    Posting(const Posting &) = delete;
    Posting &operator=(const Posting &) = delete;
};

inline void received()
{
#ifdef QZ_RACECHECK
    std::lock_guard<std::mutex> passed(postingLock());
#endif
}

} // namespace racecheck
