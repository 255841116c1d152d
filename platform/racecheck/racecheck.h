#pragma once

// Marks for the race checker (ThreadSanitizer) where data crosses threads by pointer in a
// queued Qt event. The distribution's Qt is not instrumented: the checker cannot see the lock
// under which the event travels, and takes the sender's writes and the receiver's reads of
// the data for a race. handOver() just before the event is posted and takeOver() before the
// receiver first touches the data tell it that the queue orders the two. Outside a
// ThreadSanitizer build both compile to nothing.

#if defined(__SANITIZE_THREAD__)
#define QZ_RACECHECK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QZ_RACECHECK 1
#endif
#endif

#ifdef QZ_RACECHECK
#include <sanitizer/tsan_interface.h>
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

} // namespace racecheck
