// Things that lie where a test's program expects a file: pipes, devices, sockets, folders,
// sparse giants and files the system lets only grow.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// 1.2 GiB, as a capture dump chosen by mistake may be.
constexpr qint64 dumpSize = qint64(12) * 1024 * 1024 * 1024 / 10;

// A regular file that reports no size at all and yet holds hundreds of gigabytes (an entry for
// every page of the reading process's address space); a link to it stands for any file that
// holds more than it reports.
inline const QString unreportedGiant = QStringLiteral("/proc/self/pagemap");

// Why a read bounded to `limit` bytes refuses a file of dumpSize bytes, and one that turns out
// to hold more than the bound whatever it reported.
inline QString dumpTooLarge(qint64 limit)
{
    return QStringLiteral("too large: %1 bytes, where at most %2 are taken").arg(dumpSize).arg(limit);
}
inline QString moreThanTaken(qint64 limit)
{
    return QStringLiteral("too large: more than the %1 bytes that are taken").arg(limit);
}

// Makes `what` at `path`: "pipe" (a named pipe that no program writes), "link to pipe" (a link
// to such a pipe beside it), "socket" (one that nobody listens on), "folder", or, for a `what`
// that begins with "/", a link to that file (a device such as /dev/zero).
inline bool makeSpecial(const QString &what, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (what == QLatin1String("pipe"))
        return ::mkfifo(name.constData(), 0600) == 0;
    if (what == QLatin1String("link to pipe"))
        return makeSpecial(QStringLiteral("pipe"), path + QStringLiteral(".fifo"))
            && QFile::link(path + QStringLiteral(".fifo"), path);
    if (what == QLatin1String("folder"))
        return QDir().mkdir(path);
    if (what == QLatin1String("socket")) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof(address.sun_path))
            return false;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()) + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
        if (fd >= 0)
            ::close(fd);
        return bound;
    }
    return what.startsWith(QLatin1Char('/')) && QFile::link(what, path);
}

inline bool isCharacterDevice(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

// A file of `size` zero bytes that takes no room on the disk.
inline bool makeSparse(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// Sets or clears one of the file system's marks of a file (FS_APPEND_FL, FS_IMMUTABLE_FL, as
// chattr does); false where the file system or the user cannot.
inline bool setFileSystemMark(const QString &path, int mark, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | mark) : (flags & ~mark);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// The append-only mark: the file may only grow.
inline bool setAppendOnly(const QString &path, bool on)
{
    return setFileSystemMark(path, FS_APPEND_FL, on);
}

// The immutable mark: the file may be neither written, nor renamed, nor removed.
inline bool setImmutable(const QString &path, bool on)
{
    return setFileSystemMark(path, FS_IMMUTABLE_FL, on);
}
