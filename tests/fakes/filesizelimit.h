// A file-size limit for tests of saves that fail part-way, as on a full disk or over a quota.
#pragma once

#include <QString>

#include <csignal>
#include <optional>
#include <sys/resource.h>

// While it lives no file of this process may grow past `bytes`: a write beyond fails as it
// does on a full disk (the signal such a write raises is ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        applied = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool applied = false;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

// The room a failing save over an old file of `oldSize` bytes finds: "full", room for the old
// file and a few bytes more, not for a longer new one; "fuller", not even for the whole old
// file, so that old contents written back fail too; anything else, no limit. The limit lasts
// as long as `limit` holds it.
inline void limitRoomForSave(std::optional<FileSizeLimit> &limit, const QString &room, qint64 oldSize)
{
    if (room == QLatin1String("full"))
        limit.emplace(rlim_t(oldSize + 20));
    else if (room == QLatin1String("fuller"))
        limit.emplace(rlim_t(oldSize / 2));
}
