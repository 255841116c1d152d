/* Preloaded into a test program, makes every thread it creates wait before it runs its start
 * routine, as a loaded machine may leave a new thread waiting for its first turn on a core.
 * The delay is QZ_THREAD_START_DELAY_MS milliseconds (default 100; 0 turns it off).
 * Built and used by scripts/delayed-thread-start.sh. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

typedef int (*create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

struct delayed_start
{
    void *(*routine)(void *);
    void *arg;
    long delay_ms;
};

static long start_delay_ms(void)
{
    const char *text = getenv("QZ_THREAD_START_DELAY_MS");
    if (!text || !*text)
        return 100;
    char *end = NULL;
    const long ms = strtol(text, &end, 10);
    return (*end == '\0' && ms > 0) ? ms : 0;
}

static void *run_late(void *opaque)
{
    struct delayed_start start = *(struct delayed_start *)opaque;
    free(opaque);
    struct timespec left = {start.delay_ms / 1000, (start.delay_ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return start.routine(start.arg);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *),
                   void *arg)
{
    static create_fn real_create;
    if (!real_create)
        real_create = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    if (!real_create)
        return EAGAIN;

    const long delay_ms = start_delay_ms();
    struct delayed_start *start = delay_ms > 0 ? malloc(sizeof *start) : NULL;
    if (!start)
        return real_create(thread, attr, routine, arg);
    start->routine = routine;
    start->arg = arg;
    start->delay_ms = delay_ms;
    const int result = real_create(thread, attr, run_late, start);
    if (result != 0)
        free(start);
    return result;
}
