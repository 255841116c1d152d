// Names that reach their file through symbolic links as only the system follows them: a link
// whose ".." climbs out of a folder that was itself reached through a link, and a link to a
// name whose bytes are no valid text. Each scene is set up in a folder of its own, with the
// file the link stands for already there or not made yet, and looked at after a program has
// written through the name: the file the system reaches holds what was written, and nothing
// else in the folder has changed (no other file written or made, every link still a link with
// its own text).
#pragma once

#include "oddworkingfolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class LinkScene
{
public:
    // Columns "scene" (QString) and "existing" (bool: the file the link stands for is there).
    static void addRows()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<bool>("existing");
        for (const char *scene : {"climbing link in a linked folder", "link to a name that is not text"}) {
            QTest::addRow("%s", scene) << QString::fromLatin1(scene) << true;
            QTest::addRow("%s, file not made yet", scene) << QString::fromLatin1(scene) << false;
        }
    }

    // What the file holds before, where it exists.
    static QByteArray oldText() { return QByteArrayLiteral("//an old file\n;QZ7324.2\nReg0\t01\n"); }

    // The link is `linkName`, or a name of the scene's own.
    LinkScene(const QString &scene, bool existing, const QString &scratch, const QByteArray &linkName = QByteArray())
    {
        folder = QFile::encodeName(scratch) + "/links";
        bool made = ::mkdir(folder.constData(), 0755) == 0;
        if (scene == QLatin1String("climbing link in a linked folder")) {
            // bench -> real/sub; real/sub/active.hex -> ../f.hex, which is real/f.hex to the
            // system. Read as text, bench/../f.hex would be the unrelated f.hex beside bench.
            made = made && ::mkdir((folder + "/real").constData(), 0755) == 0
                && ::mkdir((folder + "/real/sub").constData(), 0755) == 0
                && ::symlink("real/sub", (folder + "/bench").constData()) == 0
                && ::symlink("../f.hex", (folder + "/real/sub/" + nameOr(linkName, "active.hex")).constData()) == 0
                && write(folder + "/f.hex", "an unrelated file\n");
            name = folder + "/bench/" + nameOr(linkName, "active.hex");
            target = folder + "/real/f.hex";
        } else {
            name = folder + '/' + nameOr(linkName, "cur.hex");
            made = made && ::symlink("\xff.hex", name.constData()) == 0;
            target = folder + "/\xff.hex";
        }
        made = made && (!existing || write(target, oldText()));
        path = QFile::decodeName(name);
        ready = made && QFile::encodeName(path) == name;
        before = snapshot();
        before.remove(target);
    }
    // The toolkit cannot take away a folder that holds a name which is no text.
    ~LinkScene() { removeTree(folder); }
    LinkScene(const LinkScene &) = delete;
    LinkScene &operator=(const LinkScene &) = delete;

    bool isMade() const { return ready; }
    // The name to write through.
    QString path;

    // True when the file that the link stands for is there.
    bool targetExists() const
    {
        struct stat info {};
        return ::lstat(target.constData(), &info) == 0 && S_ISREG(info.st_mode);
    }

    // The bytes of the file that the system reaches through the name.
    QByteArray reached() const { return contentsByName(name, "(nothing reached)"); }

    // The first way in which anything in the scene's folder but the link's file is not as it
    // was, or nothing.
    QString differences() const
    {
        QMap<QByteArray, QByteArray> after = snapshot();
        after.remove(target);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (!after.contains(it.key()))
                return QStringLiteral("%1 is gone").arg(QString::fromLatin1(it.key().toPercentEncoding("/")));
            if (after.value(it.key()) != it.value())
                return QStringLiteral("%1 changed: %2")
                    .arg(QString::fromLatin1(it.key().toPercentEncoding("/")),
                         QString::fromLatin1(after.value(it.key())));
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!before.contains(it.key()))
                return QStringLiteral("%1 was made").arg(QString::fromLatin1(it.key().toPercentEncoding("/")));
        return QString();
    }

private:
    static QByteArray nameOr(const QByteArray &given, const char *own) { return given.isEmpty() ? QByteArray(own) : given; }

    static bool write(const QByteArray &file, const QByteArray &bytes)
    {
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
        return ::close(fd) == 0 && written;
    }

    // Everything under the scene's folder, by name in bytes: a link with its text, a folder, a
    // file with its inode and bytes.
    QMap<QByteArray, QByteArray> snapshot() const
    {
        QMap<QByteArray, QByteArray> seen;
        collect(folder, &seen);
        return seen;
    }
    static void collect(const QByteArray &dir, QMap<QByteArray, QByteArray> *seen)
    {
        DIR *listing = ::opendir(dir.constData());
        if (!listing)
            return;
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray entryName(entry->d_name);
            if (entryName == "." || entryName == "..")
                continue;
            const QByteArray full = dir + '/' + entryName;
            struct stat info {};
            if (::lstat(full.constData(), &info) != 0)
                continue;
            if (S_ISLNK(info.st_mode)) {
                char text[4096];
                const ssize_t size = ::readlink(full.constData(), text, sizeof text);
                seen->insert(full, "link to " + QByteArray(text, int(qMax<ssize_t>(size, 0))).toPercentEncoding("/."));
            } else if (S_ISDIR(info.st_mode)) {
                seen->insert(full, "folder");
                collect(full, seen);
            } else {
                seen->insert(full, "file of inode " + QByteArray::number(qulonglong(info.st_ino)) + ": "
                                       + contentsByName(full, "(unreadable)").toPercentEncoding());
            }
        }
        ::closedir(listing);
    }

    QByteArray folder;
    QByteArray name;
    QByteArray target;
    bool ready = false;
    QMap<QByteArray, QByteArray> before;
};
