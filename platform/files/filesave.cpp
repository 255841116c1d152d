#include "filesave.h"

#include "userfiles.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

SaveOutcome notSaved(int error)
{
    return {SaveOutcome::NotSaved, qt_error_string(error)};
}

SaveOutcome refused(const userfiles::Refusal &refusal)
{
    return {SaveOutcome::Refused, refusal.text()};
}

// The bytes a query of the system puts into a buffer whose size it tells when asked with none
// (`query(nullptr, 0)`), asked again while they outgrow the room it told; nothing, with errno
// set, when the system refuses.
template <typename Query>
std::optional<QByteArray> sizedQuery(Query query)
{
    for (;;) {
        const ssize_t size = query(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray bytes(int(size), Qt::Uninitialized);
        const ssize_t got = query(bytes.data(), size_t(size));
        if (got >= 0 && got <= size) {
            bytes.truncate(int(got));
            return bytes;
        }
        if (got < 0 && errno != ERANGE) // ERANGE: they grew in between
            return std::nullopt;
    }
}

// The names of the extended attributes of the file at `fd`; nothing when they cannot be read.
// A file system without them has none.
std::optional<QList<QByteArray>> attributeNames(int fd)
{
    const std::optional<QByteArray> list =
        sizedQuery([fd](char *buffer, size_t size) { return ::flistxattr(fd, buffer, size); });
    if (!list)
        return errno == ENOTSUP ? std::optional<QList<QByteArray>>(QList<QByteArray>()) : std::nullopt;
    QList<QByteArray> names = list->split('\0');
    names.removeAll(QByteArray());
    return names;
}

std::optional<QByteArray> attributeValue(int fd, const QByteArray &name)
{
    return sizedQuery(
        [fd, &name](char *buffer, size_t size) { return ::fgetxattr(fd, name.constData(), buffer, size); });
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    // Closes it now: on some file systems (a network share) only the close tells that the
    // bytes were refused.
    bool close()
    {
        const int closing = fd;
        fd = -1;
        return ::close(closing) == 0;
    }
    int fd;
};

// Whether `name` in the folder open at `folder` (the name itself, not followed) is the file
// `info` describes.
bool placeHolds(int folder, const QByteArray &name, const struct stat &info)
{
    struct stat there {};
    return ::fstatat(folder, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && userfiles::sameFile(there, info);
}

// Where the open file really is, as the system names it: its folder's path and its own name.
// Nothing where it has no such name (a path too long to tell, say).
std::optional<std::pair<QByteArray, QByteArray>> placeOf(int fd)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    char path[PATH_MAX];
    const ssize_t size = ::readlink(link.constData(), path, sizeof path);
    if (size <= 0 || size >= ssize_t(sizeof path) || path[0] != '/')
        return std::nullopt;
    const QByteArray real(path, int(size));
    const int slash = real.lastIndexOf('/');
    return std::make_pair(slash == 0 ? QByteArray("/") : real.left(slash), real.mid(slash + 1));
}

// The chattr flags of the open file that a user may set; nothing where the file system has
// none. Others (how the file's blocks are kept) are the file system's own business.
std::optional<int> inodeFlags(int fd)
{
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return std::nullopt;
    return flags;
}

constexpr int userFlags = FS_FL_USER_MODIFIABLE | FS_JOURNAL_DATA_FL | FS_NOCOW_FL;

bool keepInodeFlags(int fd, int oldFd)
{
    const std::optional<int> old = inodeFlags(oldFd);
    const std::optional<int> now = inodeFlags(fd);
    if (!old || !now)
        return !old && !now;
    if ((*old & userFlags) == (*now & userFlags))
        return true;
    int wanted = (*now & ~userFlags) | (*old & userFlags);
    const std::optional<int> given =
        ::ioctl(fd, FS_IOC_SETFLAGS, &wanted) == 0 ? inodeFlags(fd) : std::nullopt;
    return given && (*given & userFlags) == (*old & userFlags);
}

// Makes a file in the folder open at `folder` under a name no file has: the file's own name,
// cut where needed so that a name of the longest length a folder takes can still be saved, and
// a random ending. The new file is the user's alone until it has all that the old one carries.
// -1 with errno when the folder takes no new file.
int makeFileBeside(int folder, const QByteArray &name, QByteArray *made)
{
    const QByteArray stem = name.left(NAME_MAX - 7);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = stem + '.'
            + QByteArray::number(QRandomGenerator::global()->bounded(0x1000000), 16).rightJustified(6, '0');
        const int fd = ::openat(folder, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *made = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Gives the new file at `fd` what the old one at `oldFd` carries besides its contents: its
// group, its mode, its extended attributes (an access list among them) and its chattr flags.
// False when any of it cannot be given: the new file would then not stand in for the old one.
// What a write takes away (set-id bits, capabilities) is taken away afterwards, by emptying
// the new file as a plain write empties one.
bool keepWhatTheFileCarries(int fd, int oldFd, const struct stat &old)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0
        || (info.st_gid != old.st_gid && ::fchown(fd, uid_t(-1), old.st_gid) != 0)
        || ::fchmod(fd, old.st_mode & 07777) != 0)
        return false;
    const std::optional<QList<QByteArray>> oldNames = attributeNames(oldFd);
    const std::optional<QList<QByteArray>> newNames = attributeNames(fd);
    if (!oldNames || !newNames)
        return false;
    // What the folder gave the new file (a default access list) and the old file lacks goes.
    for (const QByteArray &name : *newNames)
        if (!oldNames->contains(name) && ::fremovexattr(fd, name.constData()) != 0)
            return false;
    for (const QByteArray &name : *oldNames) {
        // Any write takes a file's capabilities away, whoever writes.
        if (name == "security.capability")
            continue;
        const std::optional<QByteArray> value = attributeValue(oldFd, name);
        if (!value)
            return false;
        // A value the new file has already (its security label, given by the folder) is not
        // set again: setting it may need a right that keeping it does not.
        if (newNames->contains(name) && attributeValue(fd, name) == value)
            continue;
        if (::fsetxattr(fd, name.constData(), value->constData(), size_t(value->size()), 0) != 0)
            return false;
    }
    return keepInodeFlags(fd, oldFd) && ::ftruncate(fd, 0) == 0;
}

bool noRoom(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// Saves through a new file that takes the place of the file open at `fd` (reached through
// `name`) once it is complete. Nothing where the file is to be written in place instead: no
// new file can be made beside it, or be given all that it carries, or be given room; the file
// is not where the system says it is, the name no longer leads to it, or its place cannot be
// taken (a mount point).
std::optional<SaveOutcome> replaceWhole(int fd, const struct stat &old, const QByteArray &name,
                                        const QByteArray &contents)
{
    const std::optional<std::pair<QByteArray, QByteArray>> place = placeOf(fd);
    if (!place)
        return std::nullopt;
    const QByteArray &base = place->second;
    // The folder is held open, so that the new file goes beside the old one even where a
    // folder on the way is renamed meanwhile.
    Descriptor folder(::open(place->first.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0 || !placeHolds(folder.fd, base, old))
        return std::nullopt;
    QByteArray made;
    Descriptor file(makeFileBeside(folder.fd, base, &made));
    if (file.fd < 0)
        return std::nullopt;
    const auto dropNew = [&] { ::unlinkat(folder.fd, made.constData(), 0); };
    if (!keepWhatTheFileCarries(file.fd, fd, old)) {
        dropNew();
        return std::nullopt;
    }
    int error = 0;
    bool written = userfiles::writeAll(file.fd, contents.constData(), contents.size());
    if (!written)
        error = errno;
    if (written && ::fsync(file.fd) != 0 && errno != EINVAL) { // EINVAL: the file cannot be synced
        written = false;
        error = errno;
    }
    if (!file.close() && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        dropNew();
        if (noRoom(error)) // the old file's own room may still take the new contents
            return std::nullopt;
        return notSaved(error);
    }
    struct stat reached {};
    if (::stat(name.constData(), &reached) != 0 || !userfiles::sameFile(reached, old)
        || !placeHolds(folder.fd, base, old)) {
        dropNew();
        return std::nullopt;
    }
    if (::renameat(folder.fd, made.constData(), folder.fd, base.constData()) != 0) {
        error = errno;
        dropNew();
        if (error == EBUSY || error == EXDEV)
            return std::nullopt;
        return notSaved(error);
    }
    return SaveOutcome{};
}

// `bytes` from the start of the open file, which then ends where they end. The bytes are
// pushed to the disk, so that a network share or a delayed allocation that refuses them only
// then still counts as a failure. `changedUpTo` gets how far the file may no longer hold what
// it held before.
bool overwrite(int fd, const QByteArray &bytes, qint64 oldSize, qint64 *changedUpTo, int *error)
{
    *changedUpTo = 0;
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        *error = errno;
        return false;
    }
    qint64 written = 0;
    const bool complete = userfiles::writeAll(fd, bytes.constData(), bytes.size(), &written);
    *changedUpTo = written;
    if (!complete || ::ftruncate(fd, bytes.size()) != 0) {
        *error = errno;
        return false;
    }
    *changedUpTo = qMax(qint64(bytes.size()), oldSize);
    if (::fsync(fd) != 0 && errno != EINVAL) {
        *error = errno;
        return false;
    }
    return true;
}

// Puts the old contents back where a failed overwrite changed them: only those bytes are
// written again, so that the file-size limit or a full disk that stopped the new contents does
// not stop the old ones too.
bool restore(int fd, const QByteArray &old, qint64 changedUpTo)
{
    const qint64 size = qMin(changedUpTo, qint64(old.size()));
    struct stat info {};
    return ::lseek(fd, 0, SEEK_SET) == 0 && userfiles::writeAll(fd, old.constData(), size)
        && ::fstat(fd, &info) == 0 && (info.st_size == old.size() || ::ftruncate(fd, old.size()) == 0)
        && (::fsync(fd) == 0 || errno == EINVAL);
}

// Writes the file open at `fd` where it is, with its old contents held whole beforehand and
// put back when the write fails part-way.
SaveOutcome writeInPlace(int fd, const QByteArray &contents)
{
    // Read through a descriptor of their own: the save's own was opened for writing only, as a
    // plain write opens a file.
    QByteArray old;
    const userfiles::Refusal unread =
        userfiles::readWithin(QStringLiteral("/proc/self/fd/%1").arg(fd), maxFileKeptForSave, &old);
    if (unread.kind == userfiles::Refusal::SystemError)
        return notSaved(unread.error);
    if (unread)
        return refused(unread);
    int error = 0;
    qint64 changedUpTo = 0;
    if (overwrite(fd, contents, old.size(), &changedUpTo, &error))
        return {};
    if (restore(fd, old, changedUpTo))
        return notSaved(error);
    return {SaveOutcome::FileMayBeIncomplete, qt_error_string(error)};
}

} // namespace

SaveOutcome saveWholeOrKeepOld(const QString &path, const QByteArray &contents)
{
    // Opened as a plain write through the name opens it, so that the system follows the links
    // and judges the name (its permissions, its protections of shared folders); the file it
    // opens is the file saved. Nothing that is no regular file is opened.
    userfiles::WriteTarget target;
    if (const userfiles::Refusal refusal = userfiles::openForWriting(
            path, userfiles::WriteFrom::Start, userfiles::SpecialFiles::Refuse, &target))
        return refused(refusal);
    Descriptor file(target.fd);
    SaveOutcome outcome;
    struct stat old {};
    if (::fstat(file.fd, &old) != 0) {
        outcome = notSaved(errno);
    } else {
        // Only the user's own file with no other name can be replaced by a new one without
        // losing its owner or a link; all else it carries is given to the new file on the way.
        std::optional<SaveOutcome> whole;
        if (old.st_uid == ::geteuid() && old.st_nlink == 1)
            whole = replaceWhole(file.fd, old, QFile::encodeName(path), contents);
        outcome = whole ? *whole : writeInPlace(file.fd, contents);
    }
    // A file made here and not filled goes again.
    if (outcome.result != SaveOutcome::Saved)
        userfiles::removeIfCreated(target);
    return outcome;
}
