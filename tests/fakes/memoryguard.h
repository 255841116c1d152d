// A bound on how far a test may make its process grow. Code that reads a file to its end, where
// the file reports no size but holds hundreds of gigabytes (/proc/self/pagemap), would take the
// machine's memory long before the test's watchdog ends it; past the bound the process ends at
// once instead, naming the test.
#pragma once

#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

class MemoryGuard
{
public:
    // Far above what a bounded read of a file costs, sanitizers' quarantine included.
    explicit MemoryGuard(qint64 allowedGrowth = qint64(1) << 30)
        : limit(residentBytes() + allowedGrowth),
          test(std::string(QTest::currentTestFunction()) + "("
               + (QTest::currentDataTag() ? QTest::currentDataTag() : "") + ")"),
          watcher([this] { watch(); })
    {
    }
    ~MemoryGuard()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_one();
        watcher.join();
    }
    MemoryGuard(const MemoryGuard &) = delete;
    MemoryGuard &operator=(const MemoryGuard &) = delete;

private:
    // Read with plain calls: the toolkit is left to the test's own thread.
    static qint64 residentBytes()
    {
        char text[128] = {};
        const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        long long size = 0;
        long long resident = 0;
        if (got <= 0 || std::sscanf(text, "%lld %lld", &size, &resident) != 2)
            return -1;
        return qint64(resident) * ::sysconf(_SC_PAGESIZE);
    }

    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Looked at often, so that a read without end is stopped soon after the bound.
        while (!wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return done; })) {
            if (limit > 0 && residentBytes() > limit) {
                std::fprintf(stderr, "FAIL!  : %s grew past its memory bound; ended here\n", test.c_str());
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    const qint64 limit;
    const std::string test;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread watcher; // last: it starts once the rest is made
};
