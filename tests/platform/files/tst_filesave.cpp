// A whole-file save does to a file what a plain write through its name does: the system judges
// the name (its protections against links and files another user left in a shared sticky
// folder), a link is never replaced by a file, a full disk or a mount point that a plain write
// copes with is saved in place, the saved file carries nothing a write takes away but keeps its
// chattr flags, and a write past the file-size limit fails with the old file whole.
//
// Most cases run in a child process, which may take another user, a mount namespace of its
// own or a file-size limit without touching the test; the sysctls of the link protections are
// the system's and are turned back as they were.
#include "filesave.h"
#include "plainfiles.h"
#include "userfiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// A plain user who saves, and a colleague who left links and files behind.
constexpr uid_t user = 65533;
constexpr uid_t colleague = 65534;

bool isLink(const QString &path)
{
    struct stat info {};
    return ::lstat(native(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// What became of a save, as a line a child can send: "saved", or the outcome and its reason.
QByteArray describe(const SaveOutcome &outcome)
{
    switch (outcome.result) {
    case SaveOutcome::Saved:
        return "saved";
    case SaveOutcome::NotSaved:
        return "not saved: " + outcome.reason.toUtf8();
    case SaveOutcome::Refused:
        return "refused: " + outcome.reason.toUtf8();
    case SaveOutcome::FileMayBeIncomplete:
        return "may be incomplete: " + outcome.reason.toUtf8();
    }
    return "?";
}

QByteArray describe(const userfiles::Refusal &refusal, userfiles::WriteTarget *target)
{
    if (refusal)
        return "refused: " + refusal.text().toUtf8();
    ::close(target->fd);
    return "opened";
}

QByteArray saveIn(const QString &path, const QByteArray &contents)
{
    return describe(saveWholeOrKeepOld(path, contents));
}

// Runs `work` in a child process and hands back what it returns; a text beginning with "child "
// where the child did not end by itself (a signal killed it).
QByteArray inChild(const std::function<QByteArray()> &work)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return "child: no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        const QByteArray answer = work();
        userfiles::writeAll(ends[1], answer.constData(), answer.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    QByteArray answer;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        answer.append(chunk, int(got));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return "child killed by signal " + QByteArray::number(WTERMSIG(status));
    return answer;
}

// In a child: becomes `uid`, with a group of the same number and no other.
bool becomeUser(uid_t uid)
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

// In a child: a mount namespace of its own, so that what it mounts goes with it.
bool ownMounts()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Sets a sysctl of the link protections for as long as it lives.
class Protection
{
public:
    Protection(const char *name, bool on) : path(QStringLiteral("/proc/sys/fs/%1").arg(QLatin1String(name)))
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        previous = file.readAll().trimmed();
        file.close();
        set = setTo(on ? "1" : "0");
    }
    ~Protection()
    {
        if (set)
            setTo(previous);
    }
    Protection(const Protection &) = delete;
    Protection &operator=(const Protection &) = delete;
    bool set = false;

private:
    bool setTo(const QByteArray &value)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(value + '\n') == value.size() + 1 && file.flush();
    }
    QString path;
    QByteArray previous;
};

std::optional<int> inodeFlags(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const bool got = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return got ? std::optional<int>(flags) : std::nullopt;
}

bool addInodeFlags(const QString &path, int added)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= added;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return done;
}

// The names of the extended attributes of the file at `path`, sorted.
QByteArray attributeNames(const QString &path)
{
    char names[4096];
    const ssize_t size = ::listxattr(native(path).constData(), names, sizeof names);
    QList<QByteArray> list = QByteArray(names, int(qMax<ssize_t>(size, 0))).split('\0');
    list.removeAll(QByteArray());
    std::sort(list.begin(), list.end());
    return list.join(' ');
}

// A file capability as the system stores it: CAP_NET_RAW permitted and effective.
QByteArray netRawCapability()
{
    vfs_cap_data data {};
    data.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    data.data[0].permitted = 1u << CAP_NET_RAW;
    return QByteArray(reinterpret_cast<const char *>(&data), int(sizeof data));
}

// Makes `count` folders of 200-byte names below the folder open at `fd`, each inside the last;
// the descriptor of the deepest, or -1. `fd` is closed.
int digFolders(int fd, int count, const char letter)
{
    const QByteArray name(200, letter);
    for (int i = 0; i < count && fd >= 0; ++i) {
        const int inner = ::mkdirat(fd, name.constData(), 0755) == 0
            ? ::openat(fd, name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)
            : -1;
        ::close(fd);
        fd = inner;
    }
    return fd;
}

QByteArray folderChain(int count, char letter)
{
    QByteArrayList names;
    for (int i = 0; i < count; ++i)
        names << QByteArray(200, letter);
    return names.join('/');
}

} // namespace

class tst_filesave : public QObject
{
    Q_OBJECT

private slots:
    void sharedStickyFolder_theSystemJudgesTheName_data();
    void sharedStickyFolder_theSystemJudgesTheName();
    void whereTheSystemStopsFollowing_noLinkIsReplaced_data();
    void whereTheSystemStopsFollowing_noLinkIsReplaced();
    void fullDiskOrMountPoint_savedWhereAPlainWriteIs_data();
    void fullDiskOrMountPoint_savedWhereAPlainWriteIs();
    void savedFile_carriesNothingAPlainWriteTakesAway_data();
    void savedFile_carriesNothingAPlainWriteTakesAway();
    void savedFile_keepsItsChattrFlags();
    void pastTheFileSizeLimit_failsWithTheOldFileWhole_data();
    void pastTheFileSizeLimit_failsWithTheOldFileWhole();
    void pipeWhoseReaderHasGone_failsTheWrite();
};

void tst_filesave::sharedStickyFolder_theSystemJudgesTheName_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<bool>("protected_");
    QTest::addColumn<bool>("append");
    for (const char *scene : {"link to the user's file", "link to a file not made yet", "another user's writable file"})
        for (const bool on : {true, false})
            for (const bool append : {false, true})
                QTest::addRow("%s, protection %s, %s", scene, on ? "on" : "off", append ? "append" : "save")
                    << QString::fromLatin1(scene) << on << append;
}

void tst_filesave::sharedStickyFolder_theSystemJudgesTheName()
{
    QFETCH(QString, scene);
    QFETCH(bool, protected_);
    QFETCH(bool, append);
    if (::geteuid() != 0)
        QSKIP("only root may set the link protections and act as two other users");

    // home/ is the user's, shared/ a sticky folder for all, such as /tmp; in it the colleague
    // left shared/cfg.hex.
    QTemporaryDir dir;
    QVERIFY(::chmod(native(dir.path()).constData(), 0755) == 0);
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(home) && QDir().mkdir(shared));
    QVERIFY(::chown(native(home).constData(), user, user) == 0);
    QVERIFY(::chmod(native(shared).constData(), 01777) == 0);
    const QString keep = home + QStringLiteral("/keep.hex");
    const QString notYet = home + QStringLiteral("/new.hex");
    const QString planted = shared + QStringLiteral("/cfg.hex");
    QVERIFY(writeFile(keep, "kept\n") && ::chown(native(keep).constData(), user, user) == 0);
    const bool link = scene != QLatin1String("another user's writable file");
    const QString reached = scene == QLatin1String("link to a file not made yet") ? notYet : link ? keep : planted;
    if (link) {
        QVERIFY(QFile::link(reached, planted));
        QVERIFY(::lchown(native(planted).constData(), colleague, colleague) == 0);
    } else {
        QVERIFY(writeFile(planted, "colleague's\n"));
        QVERIFY(::chown(native(planted).constData(), colleague, colleague) == 0);
        QVERIFY(::chmod(native(planted).constData(), 0666) == 0);
    }
    const QByteArray before = QFile::exists(reached) ? contentsOf(reached) : QByteArray();

    QByteArray outcome;
    {
        Protection links("protected_symlinks", protected_);
        Protection files("protected_regular", protected_);
        if (!links.set || !files.set)
            QSKIP("the link protections cannot be set here");
        outcome = inChild([&] {
            if (!becomeUser(user))
                return QByteArray("child: cannot become the user");
            if (!append)
                return saveIn(planted, "mine\n");
            // As MergeFile's append and a dump open a file.
            userfiles::WriteTarget target;
            return describe(userfiles::openForWriting(planted, userfiles::WriteFrom::End,
                                                      userfiles::SpecialFiles::Refuse, &target),
                            &target);
        });
    }

    if (protected_) {
        QCOMPARE(outcome, "refused: " + qt_error_string(EACCES).toUtf8());
        QCOMPARE(QFile::exists(reached) ? contentsOf(reached) : QByteArray(), before);
        QVERIFY(!QFile::exists(notYet));
    } else {
        QCOMPARE(outcome, QByteArray(append ? "opened" : "saved"));
        QCOMPARE(contentsOf(reached), append ? before : QByteArray("mine\n"));
    }
    // A link stays a link, a colleague's file the colleague's.
    QCOMPARE(isLink(planted), link);
    struct stat info {};
    QVERIFY(::lstat(native(planted).constData(), &info) == 0);
    QCOMPARE(info.st_uid, colleague);
}

void tst_filesave::whereTheSystemStopsFollowing_noLinkIsReplaced_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QByteArray>("outcome");
    QTest::newRow("forty links in a row") << "40 links" << QByteArray("saved");
    QTest::newRow("forty-one links in a row")
        << "41 links" << "refused: " + qt_error_string(ELOOP).toUtf8();
    QTest::newRow("a link in a folder whose real path is beyond PATH_MAX") << "deep" << QByteArray("saved");
}

void tst_filesave::whereTheSystemStopsFollowing_noLinkIsReplaced()
{
    QFETCH(QString, scene);
    QFETCH(QByteArray, outcome);
    QTemporaryDir dir;
    QString name;
    QString reached;
    QStringList links;
    std::optional<QScopeGuard<std::function<void()>>> cutDeepFolders;
    if (scene.endsWith(QLatin1String("links"))) {
        // link0 -> link1 -> ... -> the file.
        const int count = scene.section(QLatin1Char(' '), 0, 0).toInt();
        reached = dir.filePath(QStringLiteral("file.hex"));
        QVERIFY(writeFile(reached, "old\n"));
        for (int i = 0; i < count; ++i) {
            links << dir.filePath(QStringLiteral("link%1").arg(i));
            const QString next = i + 1 < count ? QStringLiteral("link%1").arg(i + 1) : QStringLiteral("file.hex");
            QVERIFY(QFile::link(next, links.last()));
        }
        name = links.first();
    } else {
        // bench -> 12 folders/on, on -> 13 folders more; there cfg.hex -> real.hex. Each link
        // is short enough; the folder they reach is not, as the system names it.
        const int top = ::open(native(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int middle = digFolders(::dup(top), 12, 'm');
        QVERIFY(middle >= 0);
        const int deepest = digFolders(::dup(middle), 13, 'd');
        QVERIFY(deepest >= 0);
        QVERIFY(::symlinkat((folderChain(12, 'm') + "/on").constData(), top, "bench") == 0);
        QVERIFY(::symlinkat(folderChain(13, 'd').constData(), middle, "on") == 0);
        QVERIFY(::symlinkat("real.hex", deepest, "cfg.hex") == 0);
        const int file = ::openat(deepest, "real.hex", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(file >= 0 && ::write(file, "old\n", 4) == 4);
        // Afterwards the deep folders are cut in two, so that the temporary folder, whose
        // removal goes by path, can be removed.
        const QByteArray deepName(200, 'd');
        cutDeepFolders.emplace([top, middle, deepName] {
            ::renameat(middle, deepName.constData(), top, deepName.constData());
            ::close(middle);
            ::close(top);
        });
        for (const int fd : {file, deepest})
            ::close(fd);
        name = dir.filePath(QStringLiteral("bench/cfg.hex"));
        reached = dir.filePath(QStringLiteral("bench/real.hex"));
        links << dir.filePath(QStringLiteral("bench")) << name;
    }

    QCOMPARE(saveIn(name, "new\n"), outcome);

    QCOMPARE(contentsOf(reached), QByteArray(outcome == "saved" ? "new\n" : "old\n"));
    for (const QString &link : qAsConst(links))
        QVERIFY2(isLink(link), qPrintable(link));
}

void tst_filesave::fullDiskOrMountPoint_savedWhereAPlainWriteIs_data()
{
    QTest::addColumn<QString>("scene");
    QTest::newRow("the disk filled up, the new contents as long as the old") << "full disk";
    QTest::newRow("a file bound onto the one saved") << "mount point";
}

void tst_filesave::fullDiskOrMountPoint_savedWhereAPlainWriteIs()
{
    QFETCH(QString, scene);
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkdir(disk));
    const QString saved = disk + QStringLiteral("/cfg.hex");
    const QString shared = dir.filePath(QStringLiteral("shared.hex"));
    const QByteArray old(20000, 'o');
    const QByteArray contents(20000, 'n');

    const QByteArray outcome = inChild([&]() -> QByteArray {
        if (::geteuid() != 0 || !ownMounts())
            return "skip: cannot mount here";
        if (scene == QLatin1String("full disk")) {
            if (::mount("none", native(disk).constData(), "tmpfs", 0, "size=64k") != 0)
                return "skip: cannot mount a small tmpfs";
            if (!writeFile(saved, old))
                return "child: no room for the old file";
            // The capture dumps fill the rest.
            QFile filler(disk + QStringLiteral("/dump.bin"));
            if (!filler.open(QIODevice::WriteOnly))
                return "child: no filler";
            const QByteArray block(4096, 'd');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        } else {
            if (!writeFile(shared, old) || !writeFile(saved, "the bound file hides this\n"))
                return "child: no files";
            if (::mount(native(shared).constData(), native(saved).constData(), nullptr, MS_BIND, nullptr) != 0)
                return "skip: cannot bind a file";
        }
        QByteArray answer = saveIn(saved, contents);
        if (answer == "saved" && contentsOf(saved) != contents)
            answer = "saved, but the file does not hold the new contents";
        if (answer == "saved" && scene == QLatin1String("mount point") && contentsOf(shared) != contents)
            answer = "saved, but not into the file bound there";
        if (QDir(disk).entryList(QDir::Files | QDir::Hidden).size() != (scene == QLatin1String("full disk") ? 2 : 1))
            answer += ", with a file left beside it";
        return answer;
    });
    if (outcome.startsWith("skip: "))
        QSKIP(outcome.constData() + 6);
    QCOMPARE(outcome, QByteArray("saved"));
}

void tst_filesave::savedFile_carriesNothingAPlainWriteTakesAway_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("capability");
    QTest::addColumn<bool>("asRoot");
    // A plain user's write takes set-user-ID away, and set-group-ID where the group may run the
    // file; root's keeps them. Anyone's write takes a capability away.
    for (const int mode : {06755, 04700, 02755, 02644})
        QTest::addRow("mode %o, plain user", mode) << mode << false << false;
    QTest::newRow("mode 6755, root") << 06755 << false << true;
    QTest::newRow("capability, root") << 0755 << true << true;
}

void tst_filesave::savedFile_carriesNothingAPlainWriteTakesAway()
{
    QFETCH(int, mode);
    QFETCH(bool, capability);
    QFETCH(bool, asRoot);
    if (::geteuid() != 0)
        QSKIP("only root may act as another user and give capabilities");
    QTemporaryDir dir;
    QVERIFY(::chmod(native(dir.path()).constData(), 0755) == 0);
    const QString folder = dir.filePath(QStringLiteral("own"));
    QVERIFY(QDir().mkdir(folder));
    const uid_t owner = asRoot ? 0 : user;
    QVERIFY(::chown(native(folder).constData(), owner, owner) == 0);
    const QString saved = folder + QStringLiteral("/saved.hex");
    // The twin is written as `echo new > twin` writes it.
    const QString twin = folder + QStringLiteral("/twin.hex");

    const QByteArray outcome = inChild([&]() -> QByteArray {
        if (!asRoot && !becomeUser(user))
            return "child: cannot become the user";
        for (const QString &path : {saved, twin}) {
            if (!writeFile(path, "old\n") || ::chmod(native(path).constData(), mode_t(mode)) != 0)
                return "child: cannot make the files";
            const QByteArray cap = netRawCapability();
            if (capability
                && ::setxattr(native(path).constData(), "security.capability", cap.constData(), size_t(cap.size()), 0) != 0)
                return "skip: the file system keeps no capabilities";
        }
        const int fd = ::open(native(twin).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0 || ::write(fd, "new\n", 4) != 4 || ::close(fd) != 0)
            return "child: the plain write failed";
        return saveIn(saved, "new\n");
    });
    if (outcome.startsWith("skip: "))
        QSKIP(outcome.constData() + 6);
    QCOMPARE(outcome, QByteArray("saved"));

    struct stat savedInfo {};
    struct stat twinInfo {};
    QVERIFY(::stat(native(saved).constData(), &savedInfo) == 0 && ::stat(native(twin).constData(), &twinInfo) == 0);
    QCOMPARE(QString::number(savedInfo.st_mode, 8), QString::number(twinInfo.st_mode, 8));
    QCOMPARE(attributeNames(saved), attributeNames(twin));
    QCOMPARE(contentsOf(saved), QByteArray("new\n"));
}

void tst_filesave::savedFile_keepsItsChattrFlags()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cfg.hex"));
    QVERIFY(writeFile(path, "old\n"));
    const int marks = FS_NODUMP_FL | FS_NOATIME_FL;
    if (!addInodeFlags(path, marks))
        QSKIP("the file system or this user cannot mark a file no-dump and no-atime");
    const std::optional<int> before = inodeFlags(path);
    QVERIFY(before);

    QCOMPARE(saveIn(path, "new\n"), QByteArray("saved"));

    QCOMPARE(contentsOf(path), QByteArray("new\n"));
    const std::optional<int> after = inodeFlags(path);
    QVERIFY(after);
    QCOMPARE(*after & marks, marks);
}

void tst_filesave::pastTheFileSizeLimit_failsWithTheOldFileWhole_data()
{
    QTest::addColumn<QString>("scene");
    QTest::newRow("one name: replaced whole") << "one name";
    QTest::newRow("a second name: written in place") << "second name";
    QTest::newRow("a new file: made, and taken away again") << "new";
}

void tst_filesave::pastTheFileSizeLimit_failsWithTheOldFileWhole()
{
    QFETCH(QString, scene);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cfg.hex"));
    const QByteArray old(10000, 'o');
    const bool secondName = scene == QLatin1String("second name");
    if (scene != QLatin1String("new"))
        QVERIFY(writeFile(path, old));
    const QString other = dir.filePath(QStringLiteral("other.hex"));
    if (secondName)
        QVERIFY(::link(native(path).constData(), native(other).constData()) == 0);

    const QByteArray outcome = inChild([&]() -> QByteArray {
        // As the programs start: the signal a write past the limit raises is not left to end
        // the process.
        std::signal(SIGXFSZ, SIG_DFL);
        userfiles::failWritesInsteadOfEnding();
        rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return "skip: no file-size limit can be set";
        return saveIn(path, QByteArray(12000, 'n'));
    });
    if (outcome.startsWith("skip: "))
        QSKIP(outcome.constData() + 6);

    QCOMPARE(outcome, "not saved: " + qt_error_string(EFBIG).toUtf8());
    if (scene == QLatin1String("new")) {
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        return;
    }
    QCOMPARE(contentsOf(path), old);
    QStringList names{QStringLiteral("cfg.hex")};
    if (secondName) {
        QCOMPARE(contentsOf(other), old);
        names << QStringLiteral("other.hex");
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), names);
}

void tst_filesave::pipeWhoseReaderHasGone_failsTheWrite()
{
    // Standard error into a program that has already ended: a debug line must fail, not end
    // the process with its work half done. The signal's disposition is the whole process's, so
    // this holds for every thread.
    const QByteArray outcome = inChild([]() -> QByteArray {
        std::signal(SIGPIPE, SIG_DFL);
        userfiles::failWritesInsteadOfEnding();
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return "child: no pipe";
        ::close(ends[0]);
        errno = 0;
        return userfiles::writeAll(ends[1], "line\n", 5) ? QByteArray("written")
                                                            : "failed: " + qt_error_string(errno).toUtf8();
    });
    QCOMPARE(outcome, "failed: " + qt_error_string(EPIPE).toUtf8());
}

QTEST_GUILESS_MAIN(tst_filesave)
#include "tst_filesave.moc"
