#include "filesave.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

SaveOutcome notSaved(const QString &reason)
{
    return {SaveOutcome::NotSaved, reason};
}

// A write that stops short (the limit or the disk reached part-way) reports no error of its
// own; the retry of the rest meets the failure and names it.
bool writeAll(QIODevice &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Judged by the effective user, as the file system judges a new file: a program acting for
// another user must not take that user's folder for its own.
bool folderRefusesNewFiles(const QString &folder)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) != 0
        && errno == EACCES;
}

// `bytes` from the start of the open file, which then ends where they end. The bytes are
// pushed to the disk, so that a network share or a delayed allocation that refuses them only
// then still counts as a failure.
bool overwrite(QFile &file, const QByteArray &bytes, bool asText, QString *reason)
{
    file.setTextModeEnabled(asText);
    const bool written = file.seek(0) && writeAll(file, bytes);
    file.setTextModeEnabled(false);
    if (!written || !file.resize(file.pos())) {
        *reason = file.errorString();
        return false;
    }
    if (::fsync(file.handle()) != 0 && errno != EINVAL) { // EINVAL: the file cannot be synced
        *reason = qt_error_string(errno);
        return false;
    }
    return true;
}

SaveOutcome writeInPlace(const QString &path, const QByteArray &contents, QIODevice::OpenMode textMode)
{
    QFile file(path);
    // Unbuffered: a failed write shows where it happens, and nothing is left waiting in a
    // buffer when the old contents go back.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return notSaved(file.errorString());
    const QByteArray old = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return notSaved(file.errorString());
    QString reason;
    if (overwrite(file, contents, textMode.testFlag(QIODevice::Text), &reason))
        return {};
    QString restoreReason;
    if (overwrite(file, old, false, &restoreReason))
        return notSaved(reason);
    return {SaveOutcome::FileMayBeIncomplete, reason};
}

} // namespace

SaveOutcome saveWholeOrKeepOld(const QString &path, const QByteArray &contents, QIODevice::OpenMode textMode)
{
    {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | textMode)) {
            // A file that is not committed goes with its object.
            if (writeAll(file, contents) && file.commit())
                return {};
            return notSaved(file.errorString());
        }
        const QFileInfo old(path);
        if (!old.isFile() || !folderRefusesNewFiles(QFileInfo(old.canonicalFilePath()).absolutePath()))
            return notSaved(file.errorString());
    }
    return writeInPlace(path, contents, textMode);
}
