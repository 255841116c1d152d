#pragma once

#include <QIODevice>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

class QFile;

// Opening the files a user names (in a dialog, a request or the working folder) so that no name
// can hold a program up or cost the user a file:
// - nothing waits: a named pipe without its writer or reader, a device or a socket is refused at
//   once (or, for writers that may write to them, opened without waiting);
// - reads are bounded by the caller's idea of the largest sensible file;
// - a file made by a write is made exactly (a link's missing target included), so that a write
//   that cannot go on removes exactly what it made and leaves the user's names as they were.
namespace userfiles {

// Why a name could not be used.
struct Refusal
{
    enum Kind {
        None,
        SystemError,       // the system's own reason: `error`
        NotRegularFile,    // a pipe, a device, a socket or a folder where a file was expected
        TooLarge,          // larger than the caller's bound
        PipeWithoutReader, // a named pipe that no program reads yet
    };
    Kind kind = None;
    int error = 0;         // errno, for SystemError
    mode_t fileType = 0;   // the S_IFMT bits of what lies at the name, for NotRegularFile
    qint64 size = 0;       // for TooLarge; -1 where the file holds more than it reports
    qint64 limit = 0;      // for TooLarge

    explicit operator bool() const { return kind != None; }
    // The reason in a few words, without the name ("not a regular file but a named pipe").
    QString text() const;

    static Refusal system(int error);
    static Refusal notRegular(mode_t mode);
    static Refusal tooLarge(qint64 size, qint64 limit);
};

// What the name `path` (in the system's bytes) stands for once its symbolic links are followed
// as the system follows them: the file that a write through the name changes or makes, also
// where the last link points at nothing yet. A relative link is read from where its folder
// really is, so that a ".." in it climbs out of that folder even where the folder was reached
// through a link of its own, and a link's text is kept as bytes, which need not be valid text.
// `path` itself when it is no link, or when the chain does not end. Reading the links is not
// following them: the system's protections judge only a name it opens itself.
QByteArray linkTarget(const QByteArray &path);

// Opens an existing regular file for reading (`mode` may add QIODevice::Text), without ever
// waiting: a named pipe, a device, a socket or a folder is refused and not opened. `maxBytes`
// above 0 refuses a file that reports a larger size; what is then read from the file is not
// bounded (a file in /proc reports none), so contents to be read go through readWithin.
Refusal openForReading(QFile &file, const QString &path, qint64 maxBytes = 0,
                       QIODevice::OpenMode mode = QIODevice::NotOpen);

// The whole contents of the regular file at `path`, opened as openForReading opens it, read
// in one go and never beyond `maxBytes` (above 0): a file that holds more, whatever size it
// reports (files in /proc and /sys report none, a file another program still writes grows), is
// refused as too large, and no more than the bound and a little is ever held.
Refusal readWithin(const QString &path, qint64 maxBytes, QByteArray *contents);

// What openForReading would refuse, found by looking at the name without opening anything.
Refusal checkForReading(const QString &path, qint64 maxBytes = 0);


// Whether two looks at files found the very same file.
inline bool sameFile(const struct stat &one, const struct stat &other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// A file opened by openForWriting. The descriptor belongs to the caller.
struct WriteTarget
{
    int fd = -1;
    bool created = false; // made by this open; removeIfCreated() takes it away again
    bool regular = false; // false for a pipe or a device
    QByteArray path;      // the name written through, its links followed, in the system's bytes
    dev_t device = 0;
    ino_t inode = 0;
};

enum class WriteFrom { Start, End };
enum class SpecialFiles { Refuse, Allow };

// Opens `path` for writing as a plain write opens it (`echo > name`, but never emptying the
// file), without waiting: the system follows the name's links and applies its protections
// against links and files that another user left in a shared sticky folder, and what it refuses
// is refused with its reason. A missing file is made exactly, so that exactly the file made here
// is known: at the name, or where the name is a link to nothing yet, at the link's target once
// the system lets the name lead there. An existing regular file is neither emptied nor moved:
// WriteFrom::Start writes from its first byte (a file the system lets only grow, such as an
// append-only one, is refused here, before anything is written); WriteFrom::End appends. A pipe
// or a device is refused unless `special` allows it, and a pipe only opens while a program
// reads it.
Refusal openForWriting(const QString &path, WriteFrom from, SpecialFiles special, WriteTarget *target);

// Removes the file that openForWriting made, if its name still holds that very file; called
// while target.fd is still open (an open file keeps its inode number from being given to a
// newer file), and closes nothing. A target that was not made here is left alone.
void removeIfCreated(const WriteTarget &target);

// Lets a write past the file-size limit (`ulimit -f`) fail with EFBIG, and a write to a pipe
// whose reader has gone (standard error into `tee` that a Ctrl+C ended) fail with EPIPE, as any
// other failed write, instead of ending the program in the middle of its work: called first
// thing in main(), before any thread starts, so that it holds for every thread.
void failWritesInsteadOfEnding();

// Writes all of `bytes` at the descriptor's position; false with errno set when the system
// refuses part of them (a full disk, a file-size limit, a reader gone). `written` gets how many
// went in either way.
bool writeAll(int fd, const char *bytes, qint64 size, qint64 *written = nullptr);

// A file of the working folder: the folder's path joined with `name`, as the toolkit reports
// the folder, or, where that text does not give the folder's own bytes back (a folder name that
// is not valid in the file-name encoding), a path through the process's own link to its
// working folder, which does.
QString workingDirectoryFile(const QString &name);

} // namespace userfiles
