#include "filesave.h"

#include "userfiles.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <optional>

#include <fcntl.h>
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

// `bytes` from the start of the open file, which then ends where they end. The bytes are
// pushed to the disk, so that a network share or a delayed allocation that refuses them only
// then still counts as a failure.
bool overwrite(int fd, const QByteArray &bytes, int *error)
{
    if (::lseek(fd, 0, SEEK_SET) != 0 || !userfiles::writeAll(fd, bytes.constData(), bytes.size())
        || ::ftruncate(fd, bytes.size()) != 0) {
        *error = errno;
        return false;
    }
    if (::fsync(fd) != 0 && errno != EINVAL) { // EINVAL: the file cannot be synced
        *error = errno;
        return false;
    }
    return true;
}

// Makes a file beside `target` under a name no file has: the target's own name, cut where
// needed so that a name of the longest length a folder takes can still be saved, and a random
// ending. -1 with errno when the folder takes no new file.
int makeFileBeside(const QByteArray &target, mode_t mode, QByteArray *made)
{
    const int slash = target.lastIndexOf('/');
    const QByteArray stem = target.left(slash + 1) + target.mid(slash + 1).left(NAME_MAX - 7);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = stem + '.'
            + QByteArray::number(QRandomGenerator::global()->bounded(0x1000000), 16).rightJustified(6, '0');
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            *made = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Gives the new file at `fd` what the old one carries besides its contents: its group, its
// mode, and its extended attributes, an access list among them. Last of all, since writing
// to a file and changing its group take set-id bits and capabilities away again. False when
// any of it cannot be given: the new file would then not stand in for the old one.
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
    return true;
}

// Saves through a new file that takes the old one's place (or, without an old file, the
// name) once it is complete. Nothing when no new file can stand in for the old one (open at
// `oldFd`): no file can be made beside it, or it cannot be given all that the old one carries;
// the old file is then written in place.
std::optional<SaveOutcome> replaceWhole(const QByteArray &target, const struct stat *old, int oldFd,
                                        const QByteArray &contents)
{
    QByteArray made;
    // Until it has all that the old one carries, the new file is the user's alone; a file
    // without an old one gets the mode every new file gets (the umask and the folder's
    // defaults apply).
    Descriptor file(makeFileBeside(target, old ? 0600 : 0666, &made));
    if (file.fd < 0) {
        if (old)
            return std::nullopt;
        return notSaved(errno);
    }
    int error = 0;
    bool written = userfiles::writeAll(file.fd, contents.constData(), contents.size());
    if (!written)
        error = errno;
    if (written && old && !keepWhatTheFileCarries(file.fd, oldFd, *old)) {
        ::unlink(made.constData());
        return std::nullopt;
    }
    if (written && ::fsync(file.fd) != 0 && errno != EINVAL) {
        written = false;
        error = errno;
    }
    if (!file.close() && written) {
        written = false;
        error = errno;
    }
    if (!written || ::rename(made.constData(), target.constData()) != 0) {
        if (written)
            error = errno;
        ::unlink(made.constData());
        return notSaved(error);
    }
    return SaveOutcome{};
}

// Writes the file where it is, with its old contents held whole beforehand and put back when
// the write fails part-way.
SaveOutcome writeInPlace(const QByteArray &target, const QByteArray &contents)
{
    // Never O_CREAT: the file exists, and in a shared sticky folder the system refuses to let a
    // create touch another user's file even where a plain write is allowed.
    Descriptor file(::open(target.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0)
        return notSaved(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        return notSaved(errno);
    if (!S_ISREG(info.st_mode))
        return refused(userfiles::Refusal::notRegular(info.st_mode));
    if (info.st_size > maxFileKeptForSave)
        return refused(userfiles::Refusal::tooLarge(info.st_size, maxFileKeptForSave));
    QByteArray old;
    old.reserve(int(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return notSaved(errno);
        if (got == 0)
            break;
        // The file may have grown since it was looked at.
        if (old.size() + got > maxFileKeptForSave)
            return refused(userfiles::Refusal::tooLarge(old.size() + got, maxFileKeptForSave));
        old.append(chunk, int(got));
    }
    int error = 0;
    if (overwrite(file.fd, contents, &error))
        return {};
    int restoreError = 0;
    if (overwrite(file.fd, old, &restoreError))
        return notSaved(error);
    return {SaveOutcome::FileMayBeIncomplete, qt_error_string(error)};
}

} // namespace

SaveOutcome saveWholeOrKeepOld(const QString &path, const QByteArray &contents)
{
    const QByteArray target = userfiles::linkTarget(QFile::encodeName(path));
    struct stat old {};
    if (::stat(target.constData(), &old) != 0) {
        if (errno != ENOENT)
            return notSaved(errno);
        return *replaceWhole(target, nullptr, -1, contents);
    }
    if (!S_ISREG(old.st_mode))
        return refused(userfiles::Refusal::notRegular(old.st_mode));
    // A file that a plain write through its name would not change is not replaced either: a
    // user who made a file read-only meant it to stay as it is.
    Descriptor oldFile(::open(target.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (oldFile.fd < 0)
        return refused(userfiles::Refusal::system(errno));
    if (::fstat(oldFile.fd, &old) != 0)
        return notSaved(errno);
    if (!S_ISREG(old.st_mode))
        return refused(userfiles::Refusal::notRegular(old.st_mode));
    // Only the user's own file with no other name can be replaced by a new one without losing
    // its owner or a link; all else it carries is given to the new file on the way.
    if (old.st_uid == ::geteuid() && old.st_nlink == 1)
        if (std::optional<SaveOutcome> outcome = replaceWhole(target, &old, oldFile.fd, contents))
            return *outcome;
    return writeInPlace(target, contents);
}
