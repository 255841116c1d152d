// Places a save may be asked to write to, other than a plain file of the user's own in a folder
// of the user's own: a pipe, a device, a file with a second name, another user's file, a shared
// sticky folder, a file too large to keep while it is written in place, a file its owner made
// read-only, a file with an access list or an attribute of the user's, names of the longest
// lengths. A scene is set up in a scratch folder before the save and looked at after it: a save
// either writes the file where it stands (its owner, group, mode and every name kept) or is
// refused, and then what lies at the name is as it was.
#pragma once

#include "filesizelimit.h"
#include "unwritabledirectory.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTest>

#include <cstring>
#include <initializer_list>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

class SaveScene
{
public:
    // Columns "scene" (QString), "saved" (bool) and "reason" (QString: the words of a refusal).
    static void addRows()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("reason");
        const QString pipe = QStringLiteral("not a regular file but a named pipe");
        const QString device = QStringLiteral("not a regular file but a character device");
        QTest::newRow("named pipe that nobody reads") << "pipe" << false << pipe;
        QTest::newRow("device node") << "device" << false << device;
        QTest::newRow("link to a device") << "link to device" << false << device;
        QTest::newRow("own file with a second name") << "second name" << true << QString();
        QTest::newRow("another user's group-writable file with a second name") << "colleague's" << true << QString();
        // Saved in place where the system lets a plain write in; it may protect such a file.
        const bool protectedFiles = protectsSharedFiles();
        QTest::newRow("another user's file in a shared sticky folder")
            << "sticky" << !protectedFiles << (protectedFiles ? qt_error_string(EACCES) : QString());
        QTest::newRow("too large to keep, read-only folder, write failing")
            << "too large" << false
            << QStringLiteral("too large: 2147483648 bytes, where at most 67108864 are taken");
        QTest::newRow("own file made read-only") << "read-only" << false << qt_error_string(EACCES);
        QTest::newRow("own file with an access list") << "access list" << true << QString();
        QTest::newRow("own file with an attribute of the user's") << "user attribute" << true << QString();
        for (const int length : {250, 254, 255}) {
            QTest::addRow("old file, name of %d bytes", length) << QStringLiteral("old %1").arg(length) << true << QString();
            QTest::addRow("new file, name of %d bytes", length) << QStringLiteral("new %1").arg(length) << true << QString();
        }
    }

    // Whether the system refuses a plain write over another user's file in a shared sticky
    // folder (fs.protected_regular). Tests that change it hold the "link_protections" lock.
    static bool protectsSharedFiles()
    {
        QFile setting(QStringLiteral("/proc/sys/fs/protected_regular"));
        return setting.open(QIODevice::ReadOnly) && setting.readAll().trimmed() != "0";
    }

    // Sets `scene` up in a folder of its own under `scratch`, the file under `fileName` (but for
    // the scenes of names of given lengths). skipReason() is not empty when this user cannot set
    // it up (most scenes with another user need root).
    SaveScene(const QString &scene, const QString &scratch, const QString &fileName = QStringLiteral("saved.hex"))
        : scene(scene), scratch(scratch)
    {
        folder = scratch + QStringLiteral("/place");
        QDir().mkpath(folder);
        path = folder + QLatin1Char('/') + fileName;
        const bool root = ::geteuid() == 0;
        if (scene == QLatin1String("pipe")) {
            made = ::mkfifo(native(path), 0666) == 0;
        } else if (scene == QLatin1String("device")) {
            if (!root)
                skip = QStringLiteral("only root may make a device node");
            made = root && ::mknod(native(path), S_IFCHR | 0666, makedev(1, 3)) == 0;
        } else if (scene == QLatin1String("link to device")) {
            // Root links to a node of its own: a save that replaced what a link names would
            // otherwise replace the system's /dev/null.
            device = root ? scratch + QStringLiteral("/null") : QStringLiteral("/dev/null");
            made = (!root || ::mknod(native(device), S_IFCHR | 0666, makedev(1, 3)) == 0) && QFile::link(device, path);
        } else if (scene == QLatin1String("second name") || scene == QLatin1String("colleague's")) {
            other = folder + QStringLiteral("/other-name.hex");
            made = writeOld() && ::link(native(path), native(other)) == 0;
            if (scene == QLatin1String("colleague's")) {
                if (!root)
                    skip = QStringLiteral("only root may give a file to another user");
                made = made && root && ::chown(native(path), colleague, colleague) == 0 && ::chmod(native(path), 0664) == 0;
            }
        } else if (scene == QLatin1String("sticky")) {
            if (!root)
                skip = QStringLiteral("only root may act as two other users");
            made = root && ::chmod(native(scratch), 0755) == 0 && ::chmod(native(folder), 01777) == 0 && writeOld()
                && ::chown(native(path), colleague, colleague) == 0 && ::chmod(native(path), 0666) == 0;
        } else if (scene == QLatin1String("read-only")) {
            // As root, the file and its folder belong to a plain user, who saves: root may
            // write any file.
            made = writeOld() && ::chmod(native(path), 0444) == 0
                && (!root
                    || (::chmod(native(scratch), 0755) == 0 && ::chown(native(folder), readOnlyOwner, readOnlyOwner) == 0
                        && ::chown(native(path), readOnlyOwner, readOnlyOwner) == 0));
        } else if (scene == QLatin1String("access list")) {
            // The owner, a colleague and the owner's group may write it, others read it.
            const QByteArray list = accessList({{0x01, 6, ~0u}, {0x02, 6, colleague}, {0x04, 6, ~0u},
                                                {0x10, 6, ~0u}, {0x20, 4, ~0u}});
            made = writeOld();
            if (made && ::setxattr(native(path), "system.posix_acl_access", list.constData(), size_t(list.size()), 0) != 0) {
                skip = QStringLiteral("the file system keeps no access lists");
                made = false;
            }
        } else if (scene == QLatin1String("user attribute")) {
            made = writeOld();
            if (made && ::setxattr(native(path), "user.reference", "bench 3", 7, 0) != 0) {
                skip = QStringLiteral("the file system keeps no attributes of the user's");
                made = false;
            }
        } else if (scene == QLatin1String("too large")) {
            made = writeOld() && ::truncate(native(path), 2LL << 30) == 0 && ::chmod(native(path), 0666) == 0;
        } else if (scene.startsWith(QLatin1String("old ")) || scene.startsWith(QLatin1String("new "))) {
            const int length = scene.mid(4).toInt();
            path = folder + QLatin1Char('/') + QString(length - 4, QLatin1Char('n')) + QStringLiteral(".hex");
            made = scene.startsWith(QLatin1String("new ")) || writeOld();
        }
        if (made && !scene.startsWith(QLatin1String("new "))) {
            ::lstat(native(path), &before);
            attributesBefore = attributes();
        }
    }
    SaveScene(const SaveScene &) = delete;
    SaveScene &operator=(const SaveScene &) = delete;

    QString skipReason() const { return skip; }
    bool isMade() const { return made; }
    QString path;

    // Runs `save` as the user the scene needs, with the limits it needs; false with `why` when
    // the scene could not be entered.
    template <typename Save>
    bool saveIn(Save save, QString *why)
    {
        if (scene == QLatin1String("sticky") || (scene == QLatin1String("read-only") && ::geteuid() == 0)) {
            // A third user, neither the file's owner nor the folder's; or the owner of the
            // read-only file, with that user's group, as a user who logged in has it.
            const uid_t user = scene == QLatin1String("sticky") ? colleague - 1 : readOnlyOwner;
            if (::setegid(user) != 0 || ::seteuid(user) != 0) {
                *why = QStringLiteral("cannot act as another user");
                return false;
            }
            save();
            if (::seteuid(0) != 0 || ::setegid(0) != 0)
                qFatal("cannot return to the test's own user");
            return true;
        }
        if (scene == QLatin1String("too large")) {
            UnwritableDirectory locked(scratch, folder);
            if (!locked.holds()) {
                *why = QStringLiteral("this user may write into any directory (as root: could not act as nobody)");
                return false;
            }
            // Room for less than the new text: a write in place would fail part-way.
            FileSizeLimit limit(64);
            if (!limit.applied) {
                *why = QStringLiteral("no file-size limit can be set");
                return false;
            }
            save();
            return true;
        }
        save();
        return true;
    }

    // After the save: the first way in which the place is not as the scene demands, or nothing.
    // `saved` is whether the save said it saved. A saved file's contents go to `contents`.
    QString differences(bool saved, QByteArray *contents) const
    {
        struct stat after {};
        if (::lstat(native(path), &after) != 0)
            return QStringLiteral("nothing at the name");
        if (before.st_mode != 0 && (after.st_mode & S_IFMT) != (before.st_mode & S_IFMT))
            return QStringLiteral("another kind of file at the name");
        if (scene == QLatin1String("device") && after.st_rdev != before.st_rdev)
            return QStringLiteral("another device at the name");
        if (scene == QLatin1String("link to device")) {
            struct stat node {};
            if (QFile::symLinkTarget(path) != device || ::stat(native(device), &node) != 0 || !S_ISCHR(node.st_mode))
                return QStringLiteral("the link or its device changed");
        }
        const bool inPlace = scene == QLatin1String("second name") || scene == QLatin1String("colleague's")
            || scene == QLatin1String("sticky") || scene == QLatin1String("too large");
        if (inPlace && (after.st_ino != before.st_ino || after.st_uid != before.st_uid
                        || after.st_gid != before.st_gid || after.st_mode != before.st_mode
                        || after.st_nlink != before.st_nlink))
            return QStringLiteral("another inode, owner, group, mode or link count");
        if (scene == QLatin1String("read-only")
            && (after.st_ino != before.st_ino || after.st_mode != before.st_mode || after.st_uid != before.st_uid))
            return QStringLiteral("another inode, owner or mode");
        if (scene == QLatin1String("access list") || scene == QLatin1String("user attribute")) {
            if (after.st_mode != before.st_mode || after.st_uid != before.st_uid || after.st_gid != before.st_gid)
                return QStringLiteral("another owner, group or mode");
            if (attributes() != attributesBefore)
                return QStringLiteral("other extended attributes: %1").arg(attributes().keys().join(' '));
        }
        if (scene == QLatin1String("too large") || scene == QLatin1String("read-only")) {
            QFile file(path);
            if (after.st_size != before.st_size || !file.open(QIODevice::ReadOnly) || file.read(oldText.size()) != oldText)
                return QStringLiteral("the old file is not whole");
        }
        if (!saved)
            return QString();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("the saved file cannot be read");
        *contents = file.readAll();
        if (!other.isEmpty()) {
            QFile second(other);
            if (!second.open(QIODevice::ReadOnly) || second.readAll() != *contents)
                return QStringLiteral("the second name does not see the saved text");
        }
        return QString();
    }

private:
    static constexpr uid_t colleague = 65534;
    static constexpr uid_t readOnlyOwner = 65532;

    // A POSIX access list as the system stores it: entries of tag, permissions and user or
    // group, after the format's version.
    struct AccessEntry
    {
        quint16 tag;
        quint16 permissions;
        quint32 id;
    };
    static QByteArray accessList(std::initializer_list<AccessEntry> entries)
    {
        QByteArray list;
        const quint32 version = 2;
        list.append(reinterpret_cast<const char *>(&version), sizeof version);
        for (const AccessEntry &entry : entries)
            list.append(reinterpret_cast<const char *>(&entry), sizeof entry);
        return list;
    }

    // Every extended attribute of the file at the name, by name.
    QMap<QString, QByteArray> attributes() const
    {
        QMap<QString, QByteArray> found;
        char names[4096];
        const ssize_t size = ::listxattr(native(path), names, sizeof names);
        for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names + at)) + 1) {
            char value[4096];
            const ssize_t length = ::getxattr(native(path), names + at, value, sizeof value);
            found.insert(QString::fromLatin1(names + at), QByteArray(value, int(qMax<ssize_t>(length, 0))));
        }
        return found;
    }
    const QByteArray oldText = "//an old file\n;QZ7324.2\nReg0\t01\n";

    // The name's bytes for a system call, alive to the end of the call's expression.
    struct Native
    {
        QByteArray bytes;
        operator const char *() const { return bytes.constData(); }
    };
    static Native native(const QString &name) { return {QFile::encodeName(name)}; }
    bool writeOld() const
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(oldText) == oldText.size();
    }

    QString scene;
    QString scratch;
    QString folder;
    QString other;
    QString device;
    QString skip;
    bool made = false;
    struct stat before {};
    QMap<QString, QByteArray> attributesBefore;
};
