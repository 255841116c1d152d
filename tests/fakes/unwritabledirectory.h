// A directory nobody may create files in, for tests of saves that must fail, or fall back,
// where the folder refuses a new file.
#pragma once

#include <QFile>
#include <QString>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// While it lives nobody may create a file in `dir`: its mode has no write bit, and a test run
// as root (whom modes do not stop) acts meanwhile as an unprivileged user, for whom the
// scratch directory above it is opened up. Files in `dir` keep their own modes: one that all
// may write stays writable.
class UnwritableDirectory
{
public:
    UnwritableDirectory(const QString &scratch, const QString &dir)
        : scratch(scratch), dir(dir)
    {
        const auto readAndEnter = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        QFile::setPermissions(scratch, readAndEnter | QFileDevice::WriteOwner);
        QFile::setPermissions(dir, readAndEnter);
        if (geteuid() == 0)
            asNobody = seteuid(65534) == 0;
    }
    ~UnwritableDirectory()
    {
        if (asNobody && seteuid(0) != 0)
            qFatal("cannot return to the test's own user");
        const auto own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        QFile::setPermissions(dir, own);
        QFile::setPermissions(scratch, own);
    }
    UnwritableDirectory(const UnwritableDirectory &) = delete;
    UnwritableDirectory &operator=(const UnwritableDirectory &) = delete;

    // False when this user may write into any directory (root that could not act as another
    // user): the test cannot show what it means to.
    bool holds() const
    {
        QFile probe(dir + QStringLiteral("/probe"));
        if (!probe.open(QIODevice::WriteOnly))
            return true;
        probe.remove();
        return false;
    }

    // Modes for a file in the directory that anybody, the user acted as included, may write
    // or only read.
    static constexpr QFileDevice::Permissions writableByAll()
    {
        return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    }
    static constexpr QFileDevice::Permissions readOnlyForAll()
    {
        return QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    }

private:
    QString scratch;
    QString dir;
    bool asNobody = false;
};

// The file's inode number, 0 when it cannot be had: a file replaced by a new one has another.
inline quint64 inodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

// The rows of a test of a save over an old file that the user may write: "folderWritable"
// and whether the old file is then "replaced" by a new one (another inode) or written in
// place. Where the folder allows it the new file takes the old one's place whole; a shared
// folder the user may not write still lets the file be written in place.
inline void addSaveOverAnOldFileRows()
{
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("writable folder: replaced whole") << true << true;
    QTest::newRow("read-only folder, writable file: written in place") << false << false;
}
