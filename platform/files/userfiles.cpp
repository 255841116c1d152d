#include "userfiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace userfiles {

namespace {

// Links beyond this many in a row are a loop, as the system judges it too.
constexpr int maxLinks = 40;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString kindOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFIFO:
        return QStringLiteral("a named pipe");
    case S_IFCHR:
        return QStringLiteral("a character device");
    case S_IFBLK:
        return QStringLiteral("a block device");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    case S_IFDIR:
        return QStringLiteral("a folder");
    default:
        return QStringLiteral("a special file");
    }
}

// The text of the link at `name`, as the bytes it holds; nothing when no link lies there.
std::optional<QByteArray> linkText(const QByteArray &name)
{
    QByteArray text(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t size = ::readlink(name.constData(), text.data(), size_t(text.size()));
        if (size < 0)
            return std::nullopt;
        if (size < text.size()) {
            text.truncate(int(size));
            return text;
        }
        // Possibly cut short: read again with more room.
        text.resize(text.size() * 2);
    }
}

// A descriptor opened without waiting goes back to waiting, so that a slow reader of a pipe
// holds its writer up as a slow disk would, instead of failing it.
bool blockAgain(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Whether `fd` holds the same file as `info` describes.
bool holdsFile(int fd, const struct stat &info)
{
    struct stat opened {};
    return ::fstat(fd, &opened) == 0 && sameFile(opened, info);
}

// Opens what lies at `path` (links followed) for writing as a plain write opens it, so that the
// system judges the name: it follows the links, and applies its protections against links and
// files that another user left in a shared sticky folder. Nothing is made: ENOENT when nothing
// is there. `retry` is set where the name changed hands between the look and the open.
Refusal openExisting(const QByteArray &path, int flags, SpecialFiles special, WriteTarget *target, bool *retry)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return Refusal::system(errno);
    const bool regular = S_ISREG(info.st_mode);
    const bool writableSpecial = S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode);
    if (!regular && (special == SpecialFiles::Refuse || !writableSpecial))
        return Refusal::notRegular(info.st_mode);
    // Without waiting: a pipe that nobody reads would hold the open until somebody does. With
    // O_CREAT, as a plain write has it, since the system protects a shared folder's files only
    // from an open that may create.
    const int fd = ::open(path.constData(), flags | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        if (error == ENXIO && S_ISFIFO(info.st_mode))
            return {Refusal::PipeWithoutReader};
        return Refusal::system(error);
    }
    // What was opened, not what was looked at: the name may have changed hands in between (and
    // the open made a file where the old one went: it is found as made on the next round).
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return Refusal::system(error);
    }
    if (!sameFile(opened, info)) {
        ::close(fd);
        *retry = true;
        return Refusal::system(EAGAIN);
    }
    if (!blockAgain(fd)) {
        const int error = errno;
        ::close(fd);
        return Refusal::system(error);
    }
    target->fd = fd;
    target->created = false;
    target->regular = S_ISREG(opened.st_mode);
    target->device = opened.st_dev;
    target->inode = opened.st_ino;
    return {};
}

// Makes the missing file that a plain write through `name` would make, exactly: at the name
// itself, or where the name is a link to nothing yet, at the name the link stands for, and then
// only where the system lets the name lead there (its protections against planted links hold).
Refusal makeMissing(const QByteArray &name, int flags, WriteTarget *target, bool *retry)
{
    const int create = flags | O_CREAT | O_EXCL | O_CLOEXEC;
    QByteArray place = name;
    int fd = ::open(name.constData(), create, 0666);
    if (fd < 0 && errno == EEXIST) {
        // O_EXCL never follows a link: the link's target is made where the system would make it.
        place = linkTarget(name);
        if (place == name) { // something took the name meanwhile
            *retry = true;
            return Refusal::system(EEXIST);
        }
        fd = ::open(place.constData(), create, 0666);
    }
    if (fd < 0) {
        *retry = errno == EEXIST;
        return Refusal::system(errno);
    }
    struct stat made {};
    Refusal refusal;
    if (::fstat(fd, &made) != 0) {
        refusal = Refusal::system(errno);
    } else if (place != name) {
        // The name itself, opened as a plain write opens it, must now lead to the file made.
        const int through = ::open(name.constData(), flags | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
        if (through < 0)
            refusal = Refusal::system(errno);
        else if (!holdsFile(through, made)) {
            *retry = true;
            refusal = Refusal::system(EAGAIN);
        }
        if (through >= 0)
            ::close(through);
    }
    target->fd = fd;
    target->created = true;
    target->regular = true;
    target->path = place;
    target->device = made.st_dev;
    target->inode = made.st_ino;
    if (refusal) {
        // Taken away at once, by what is known of it.
        removeIfCreated(*target);
        ::close(fd);
        *target = WriteTarget();
    }
    return refusal;
}

} // namespace

QString Refusal::text() const
{
    switch (kind) {
    case None:
        return QString();
    case SystemError:
        return qt_error_string(error);
    case NotRegularFile:
        return QStringLiteral("not a regular file but %1").arg(kindOf(fileType));
    case TooLarge:
        if (size < 0)
            return QStringLiteral("too large: more than the %1 bytes that are taken").arg(limit);
        return QStringLiteral("too large: %1 bytes, where at most %2 are taken").arg(size).arg(limit);
    case PipeWithoutReader:
        return QStringLiteral("no program is reading this pipe yet; start the reader first");
    }
    return QString();
}

Refusal Refusal::system(int error)
{
    Refusal refusal{SystemError};
    refusal.error = error;
    return refusal;
}

Refusal Refusal::notRegular(mode_t mode)
{
    Refusal refusal{NotRegularFile};
    refusal.fileType = mode & S_IFMT;
    return refusal;
}

Refusal Refusal::tooLarge(qint64 size, qint64 limit)
{
    Refusal refusal{TooLarge};
    refusal.size = size;
    refusal.limit = limit;
    return refusal;
}

QByteArray linkTarget(const QByteArray &path)
{
    QByteArray name = path;
    for (int depth = 0; depth < maxLinks; ++depth) {
        const std::optional<QByteArray> text = linkText(name);
        if (!text)
            return name;
        if (text->startsWith('/')) {
            name = *text;
            continue;
        }
        // The system reads a relative link in the folder that holds it, where that folder
        // really is: its ".." is that folder's parent, not what the name's text has before it.
        const int slash = name.lastIndexOf('/');
        const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
        char *real = ::realpath(folder.constData(), nullptr);
        if (!real)
            return name;
        QByteArray resolved(real);
        ::free(real);
        if (!resolved.endsWith('/'))
            resolved += '/';
        name = resolved + *text;
    }
    return path;
}

Refusal checkForReading(const QString &path, qint64 maxBytes)
{
    struct stat info {};
    if (::stat(native(path).constData(), &info) != 0)
        return Refusal::system(errno);
    if (!S_ISREG(info.st_mode))
        return Refusal::notRegular(info.st_mode);
    if (maxBytes > 0 && info.st_size > maxBytes)
        return Refusal::tooLarge(info.st_size, maxBytes);
    return {};
}

Refusal openForReading(QFile &file, const QString &path, qint64 maxBytes, QIODevice::OpenMode mode)
{
    if (const Refusal refusal = checkForReading(path, maxBytes))
        return refusal;
    const QByteArray name = native(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Refusal::system(errno);
    struct stat opened {};
    Refusal refusal;
    if (::fstat(fd, &opened) != 0)
        refusal = Refusal::system(errno);
    else if (!S_ISREG(opened.st_mode))
        refusal = Refusal::notRegular(opened.st_mode);
    else if (maxBytes > 0 && opened.st_size > maxBytes)
        refusal = Refusal::tooLarge(opened.st_size, maxBytes);
    else if (!blockAgain(fd))
        refusal = Refusal::system(errno);
    if (refusal) {
        ::close(fd);
        return refusal;
    }
    if (!file.open(fd, QIODevice::ReadOnly | mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Refusal::system(EIO);
    }
    return {};
}

Refusal readWithin(const QString &path, qint64 maxBytes, QByteArray *contents)
{
    contents->clear();
    QFile file;
    if (const Refusal refusal = openForReading(file, path, maxBytes))
        return refusal;
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.handle(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Refusal::system(errno);
        if (got == 0)
            break;
        // What the file turns out to hold counts, not what it said it held.
        if (maxBytes > 0 && bytes.size() + got > maxBytes)
            return Refusal::tooLarge(-1, maxBytes);
        bytes.append(chunk, int(got));
    }
    *contents = bytes;
    return {};
}

Refusal openForWriting(const QString &path, WriteFrom from, SpecialFiles special, WriteTarget *target)
{
    *target = WriteTarget();
    const QByteArray name = native(path);
    const int flags = O_WRONLY | (from == WriteFrom::End ? O_APPEND : 0);
    // A file that another program makes or takes away in between is opened as found on the
    // next round.
    Refusal refusal;
    for (int round = 0; round < 3; ++round) {
        bool retry = false;
        target->path = name;
        refusal = openExisting(name, flags, special, target, &retry);
        if (refusal.kind == Refusal::SystemError && refusal.error == ENOENT)
            refusal = makeMissing(name, flags, target, &retry);
        if (!retry)
            return refusal;
    }
    return refusal;
}

void removeIfCreated(const WriteTarget &target)
{
    if (!target.created)
        return;
    struct stat there {};
    if (::lstat(target.path.constData(), &there) == 0 && there.st_dev == target.device && there.st_ino == target.inode)
        ::unlink(target.path.constData());
}

void failWritesInsteadOfEnding()
{
    // Ignored, each signal leaves the write to fail (EFBIG, EPIPE), which every writer reports;
    // a debug line that fails is simply lost.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    for (int signal : {SIGXFSZ, SIGPIPE})
        ::sigaction(signal, &ignore, nullptr);
}

bool writeAll(int fd, const char *bytes, qint64 size, qint64 *written)
{
    qint64 done = 0;
    bool complete = true;
    while (done < size) {
        const ssize_t got = ::write(fd, bytes + done, size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        // A write that stops short (the limit or the disk reached part-way) reports no error
        // of its own; the retry of the rest meets the failure and names it.
        if (got <= 0) {
            if (got == 0)
                errno = ENOSPC;
            complete = false;
            break;
        }
        done += got;
    }
    if (written)
        *written = done;
    return complete;
}

QString workingDirectoryFile(const QString &name)
{
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return QStringLiteral("/proc/self/cwd/") + name;
        buffer.resize(buffer.size() * 2);
    }
    const QByteArray bytes(buffer.data());
    const QString folder = QDir::currentPath();
    if (native(folder) == bytes)
        return folder + QLatin1Char('/') + name;
    return QStringLiteral("/proc/self/cwd/") + name;
}

} // namespace userfiles
