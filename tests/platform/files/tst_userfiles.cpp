// Opening the files a user names: what is not a regular file is refused at once for reading
// (a pipe without a writer never holds the caller), a file above the caller's bound is refused,
// writes make a missing file exactly (a link's target, not in place of the link) and take away
// only what they made, and a working folder whose name is not valid text is still reached.
#include "linkscenes.h"
#include "oddworkingfolder.h"
#include "plainfiles.h"
#include "specialfiles.h"
#include "userfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using userfiles::Refusal;
using userfiles::SpecialFiles;
using userfiles::WriteFrom;
using userfiles::WriteTarget;

namespace {

// Keeps only the type bits of lstat's mode, so a link reports as a link and not as what it
// reaches, and a missing name gives 0. Tests compare the value before and after a call to show
// that the name was neither replaced nor removed.
mode_t typeAt(const QString &path)
{
    struct stat info {};
    return ::lstat(native(path).constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}



} // namespace

// Each slot is one case. A slot ending in _data feeds rows to the slot of the same name without
// that suffix, which QFETCH reads.
class tst_userfiles : public QObject
{
    Q_OBJECT

private slots:
    void read_regularFile_isOpenedWithItsMode();
    void read_refusesAtOnceWhatIsNotARegularFile_data();
    void read_refusesAtOnceWhatIsNotARegularFile();
    void read_fileAboveTheBound_isRefused();
    void readWithin_stopsAtTheBound_whateverSizeTheFileReports_data();
    void readWithin_stopsAtTheBound_whateverSizeTheFileReports();
    void write_missingFile_isMadeAndTakenAwayAgain_data();
    void write_missingFile_isMadeAndTakenAwayAgain();
    void write_existingFile_isNeitherEmptiedNorMoved();
    void write_specialFiles_data();
    void write_specialFiles();
    void write_appendOnlyFile_isRefusedFromTheStartOnly();
    void removeIfCreated_leavesAFileThatTookTheNameSince();
    void write_throughLinks_reachesTheFileTheSystemReaches_data();
    void write_throughLinks_reachesTheFileTheSystemReaches();
    void workingDirectoryFile_reachesAFolderWhoseNameIsNotText();
};

void tst_userfiles::read_regularFile_isOpenedWithItsMode()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    // The CRLF shows the Text flag reaches the QFile. With it, the nine bytes "one\r\ntwo\n" read
    // back as "one\ntwo\n", as the compare below expects.
    QVERIFY(writeFile(path, "one\r\ntwo\n"));

    QFile file;
    // 100 is the size bound in bytes, and the nine-byte file lies below it, so only the mode is
    // under test.
    const Refusal refusal = userfiles::openForReading(file, path, 100, QIODevice::Text);
    QVERIFY2(!refusal, qPrintable(refusal.text()));
    QCOMPARE(file.readAll(), QByteArray("one\ntwo\n"));
}

void tst_userfiles::read_refusesAtOnceWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("words");
    // Opening a pipe that has no writer for reading would wait for one. If the type were not
    // judged before any open, this row would hang instead of failing.
    QTest::newRow("named pipe that nobody writes") << "pipe" << "not a regular file but a named pipe";
    // The link row expects the pipe's words, so the type is judged on what the link reaches and
    // not on the link itself.
    QTest::newRow("link to a named pipe") << "link to pipe" << "not a regular file but a named pipe";
    QTest::newRow("device") << "/dev/null" << "not a regular file but a character device";
    QTest::newRow("folder") << "folder" << "not a regular file but a folder";
    QTest::newRow("socket") << "socket" << "not a regular file but a socket";
}

void tst_userfiles::read_refusesAtOnceWhatIsNotARegularFile()
{
    QFETCH(QString, what);
    QFETCH(QString, words);
    QTemporaryDir dir;
    QString path = what;
    // A value starting with '/' names a system file that is used as it stands. Any other value is
    // a kind that makeSpecial builds in the temporary folder under the name "x".
    if (!what.startsWith(QLatin1Char('/'))) {
        path = dir.filePath(QStringLiteral("x"));
        QVERIFY(makeSpecial(what, path));
    }

    QFile file;
    const Refusal refusal = userfiles::openForReading(file, path);

    QCOMPARE(int(refusal.kind), int(Refusal::NotRegularFile));
    QCOMPARE(refusal.text(), words);
    // A refusal leaves the caller's QFile closed.
    QVERIFY(!file.isOpen());
}

void tst_userfiles::read_fileAboveTheBound_isRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big"));
    QVERIFY(writeFile(path, QByteArray()));
    // Sparse: the size counts, not the blocks.
    QVERIFY(::truncate(native(path).constData(), 2LL << 30) == 0);

    QFile file;
    // The bound is 1 << 20 = 1048576 bytes, and the file's size is 2LL << 30 = 2147483648. The
    // refusal text repeats both numbers in decimal.
    const Refusal refusal = userfiles::openForReading(file, path, 1 << 20);

    QCOMPARE(int(refusal.kind), int(Refusal::TooLarge));
    QCOMPARE(refusal.text(), QStringLiteral("too large: 2147483648 bytes, where at most 1048576 are taken"));
    QVERIFY(!file.isOpen());

    // A missing file is neither too large nor the wrong type. It comes back as a system error that
    // carries errno ENOENT.
    QFile missing;
    const Refusal gone = userfiles::openForReading(missing, dir.filePath(QStringLiteral("none")));
    QCOMPARE(int(gone.kind), int(Refusal::SystemError));
    QCOMPARE(gone.error, ENOENT);
}

void tst_userfiles::readWithin_stopsAtTheBound_whateverSizeTheFileReports_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("refusal");
    // 1 << 20 gives the string "1048576", which is spliced into the expected texts.
    const QString bound = QString::number(1 << 20);
    // An empty expected text means acceptance: a file of exactly 1048576 bytes is read whole.
    QTest::newRow("exactly the bound") << "full" << QString();
    // This file has one 'o' past the bound, 1048577 bytes. Its size is known, so the text names
    // it.
    QTest::newRow("one byte more, and says so")
        << "over" << QStringLiteral("too large: 1048577 bytes, where at most %1 are taken").arg(bound);
    // Reports no size, holds far more than the bound.
    QTest::newRow("a file of the system's that reports no size")
        << "/proc/self/pagemap" << QStringLiteral("too large: more than the %1 bytes that are taken").arg(bound);
    // The link's name ends in .png, yet the refusal still follows what the link reaches.
    QTest::newRow("a link to it")
        << "link" << QStringLiteral("too large: more than the %1 bytes that are taken").arg(bound);
}

void tst_userfiles::readWithin_stopsAtTheBound_whateverSizeTheFileReports()
{
    QFETCH(QString, what);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QString path = what;
    const QByteArray full(1 << 20, 'f');
    if (what == QLatin1String("full") || what == QLatin1String("over")) {
        path = dir.filePath(QStringLiteral("file"));
        // "full" writes 1048576 bytes of 'f'. "over" writes the same bytes plus 'o'.
        QVERIFY(writeFile(path, what == QLatin1String("full") ? full : full + 'o'));
    } else if (what == QLatin1String("link")) {
        path = dir.filePath(QStringLiteral("picture.png"));
        QVERIFY(QFile::link(QStringLiteral("/proc/self/pagemap"), path));
    }

    // The buffer is seeded with other text so the compare shows readWithin replaces it: with the
    // whole file on success, and with an empty array on refusal.
    QByteArray contents = "left from before";
    const Refusal refused = userfiles::readWithin(path, 1 << 20, &contents);

    QCOMPARE(refused.text(), refusal);
    QCOMPARE(contents, refusal.isEmpty() ? full : QByteArray());
}

void tst_userfiles::write_missingFile_isMadeAndTakenAwayAgain_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("plain name") << false;
    QTest::newRow("link to a file not made yet") << true;
}

void tst_userfiles::write_missingFile_isMadeAndTakenAwayAgain()
{
    QFETCH(bool, throughLink);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("out.bin"));
    // Through the link, the file that gets made is target.bin, in the same folder, because the
    // link's target below is relative.
    const QString made = throughLink ? dir.filePath(QStringLiteral("target.bin")) : name;
    if (throughLink)
        QVERIFY(QFile::link(QStringLiteral("target.bin"), name));

    WriteTarget target;
    const Refusal refusal = userfiles::openForWriting(name, WriteFrom::Start, SpecialFiles::Refuse, &target);
    QVERIFY2(!refusal, qPrintable(refusal.text()));
    QVERIFY(target.created);
    QVERIFY(target.regular);
    // canonicalFilePath resolves links on both sides. An equal result shows the file was made at
    // the link's target and not in place of the link.
    QCOMPARE(QFileInfo(QFile::decodeName(target.path)).canonicalFilePath(), QFileInfo(made).canonicalFilePath());
    QVERIFY(userfiles::writeAll(target.fd, "abc", 3));
    // Reading through the name shows that, in the link case, the written bytes are found by way of
    // the link.
    QCOMPARE(contentsOf(name), QByteArray("abc"));

    // Every test here calls removeIfCreated while the descriptor is still open, and closes the
    // descriptor only afterwards.
    userfiles::removeIfCreated(target);
    ::close(target.fd);
    QVERIFY(!QFile::exists(made));
    // The user's link stays where it was, pointing at nothing as before.
    QCOMPARE(typeAt(name), throughLink ? mode_t(S_IFLNK) : mode_t(0));
}

void tst_userfiles::write_existingFile_isNeitherEmptiedNorMoved()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.bin"));
    QVERIFY(writeFile(path, "xyz"));

    // Start writes over the beginning without emptying, so "xyz" becomes "abz". End then appends,
    // giving "abzab".
    for (const WriteFrom from : {WriteFrom::Start, WriteFrom::End}) {
        WriteTarget target;
        QVERIFY(!userfiles::openForWriting(path, from, SpecialFiles::Refuse, &target));
        QVERIFY(!target.created);
        QVERIFY(userfiles::writeAll(target.fd, "ab", 2));
        userfiles::removeIfCreated(target); // not made here: stays
        ::close(target.fd);
    }
    QCOMPARE(contentsOf(path), QByteArray("abzab"));
}

void tst_userfiles::write_specialFiles_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("reader");
    QTest::addColumn<int>("kind");
    // With Refuse, any non-regular file is refused, whether or not the pipe has a reader.
    QTest::newRow("pipe without reader, refused") << "pipe" << false << false << int(Refusal::NotRegularFile);
    QTest::newRow("pipe with reader, refused") << "pipe" << false << true << int(Refusal::NotRegularFile);
    // With Allow, a pipe that nobody reads is reported as PipeWithoutReader instead of waiting for
    // a reader.
    QTest::newRow("pipe without reader, allowed") << "pipe" << true << false << int(Refusal::PipeWithoutReader);
    QTest::newRow("pipe with reader, allowed") << "pipe" << true << true << int(Refusal::None);
    QTest::newRow("device, refused") << "/dev/null" << false << false << int(Refusal::NotRegularFile);
    QTest::newRow("device, allowed") << "/dev/null" << true << false << int(Refusal::None);
    // A folder stays refused even when special files are allowed.
    QTest::newRow("folder, allowed") << "folder" << true << false << int(Refusal::NotRegularFile);
}

void tst_userfiles::write_specialFiles()
{
    QFETCH(QString, what);
    QFETCH(bool, allowed);
    QFETCH(bool, reader);
    QFETCH(int, kind);
    QTemporaryDir dir;
    QString path = what;
    if (!what.startsWith(QLatin1Char('/'))) {
        path = dir.filePath(QStringLiteral("x"));
        QVERIFY(makeSpecial(what, path));
    }
    // The type is recorded before the call so the last check can show the special file is still
    // there and of the same kind.
    const mode_t type = typeAt(path);
    int readEnd = -1;
    // The read end opens with O_NONBLOCK so that opening it does not wait for a writer. It must
    // exist before openForWriting so the pipe has a reader.
    if (reader)
        QVERIFY((readEnd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0);

    WriteTarget target;
    const Refusal refusal = userfiles::openForWriting(
        path, WriteFrom::Start, allowed ? SpecialFiles::Allow : SpecialFiles::Refuse, &target);

    QCOMPARE(int(refusal.kind), kind);
    // A descriptor is handed out exactly when there is no refusal.
    QCOMPARE(target.fd >= 0, !refusal);
    if (!refusal) {
        QVERIFY(!target.created);
        // A special file is never counted as made, so removeIfCreated would not take it away.
        QVERIFY(!target.regular);
        QVERIFY(userfiles::writeAll(target.fd, "p", 1));
        ::close(target.fd);
        if (readEnd >= 0) {
            char byte = 0;
            // The byte written through the returned descriptor comes out at the test's own read
            // end.
            QCOMPARE(::read(readEnd, &byte, 1), ssize_t(1));
            QCOMPARE(byte, 'p');
        }
    }
    if (readEnd >= 0)
        ::close(readEnd);
    QCOMPARE(typeAt(path), type);
}

void tst_userfiles::write_appendOnlyFile_isRefusedFromTheStartOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.bin"));
    QVERIFY(writeFile(path, "kept"));
    // Setting append-only can fail for lack of privilege or file system support, and the test is
    // then skipped.
    if (!setAppendOnly(path, true))
        QSKIP("the file system or this user cannot mark a file append-only");

    WriteTarget fromStart;
    const Refusal refused = userfiles::openForWriting(path, WriteFrom::Start, SpecialFiles::Refuse, &fromStart);
    WriteTarget atEnd;
    const Refusal appended = userfiles::openForWriting(path, WriteFrom::End, SpecialFiles::Refuse, &atEnd);
    if (atEnd.fd >= 0) {
        QVERIFY(userfiles::writeAll(atEnd.fd, "+", 1));
        ::close(atEnd.fd);
    }
    // The flag is cleared before any check. A failing QCOMPARE returns from the test, and
    // QTemporaryDir could not delete an append-only file.
    QVERIFY(setAppendOnly(path, false));

    QCOMPARE(int(refused.kind), int(Refusal::SystemError));
    // The open from the start is refused by the system with EPERM. The append open works, and
    // "kept+" shows the refused open left "kept" untouched.
    QCOMPARE(refused.error, EPERM);
    QVERIFY(!appended);
    QCOMPARE(contentsOf(path), QByteArray("kept+"));
}

void tst_userfiles::removeIfCreated_leavesAFileThatTookTheNameSince()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.bin"));
    WriteTarget target;
    QVERIFY(!userfiles::openForWriting(path, WriteFrom::Start, SpecialFiles::Refuse, &target));
    QVERIFY(QFile::remove(path));
    // Between the open and the cleanup, the made file is deleted and another file takes its name.
    // removeIfCreated must leave that newer file alone.
    QVERIFY(writeFile(path, "another's"));

    userfiles::removeIfCreated(target);
    ::close(target.fd);

    QCOMPARE(contentsOf(path), QByteArray("another's"));
}

void tst_userfiles::write_throughLinks_reachesTheFileTheSystemReaches_data()
{
    // LinkScene supplies the rows with the "scene" and "existing" columns that are fetched below.
    LinkScene::addRows();
}

void tst_userfiles::write_throughLinks_reachesTheFileTheSystemReaches()
{
    QFETCH(QString, scene);
    QFETCH(bool, existing);
    for (const WriteFrom from : {WriteFrom::Start, WriteFrom::End}) {
        // A fresh folder and scene for each position, so the End pass does not see what the Start
        // pass wrote.
        QTemporaryDir dir;
        LinkScene place(scene, existing, dir.path());
        QVERIFY(place.isMade());

        WriteTarget target;
        const Refusal refusal = userfiles::openForWriting(place.path, from, SpecialFiles::Refuse, &target);
        QVERIFY2(!refusal, qPrintable(refusal.text()));
        QCOMPARE(target.created, !existing);
        QVERIFY(userfiles::writeAll(target.fd, "new", 3));
        QByteArray expected = existing ? LinkScene::oldText() : QByteArray();
        // For an existing target, "new" replaces the old text's first three bytes or is appended
        // after it. For a missing one, replacing at 0 in an empty array gives just "new".
        expected.replace(from == WriteFrom::Start ? 0 : expected.size(), 3, "new");
        QCOMPARE(place.reached(), expected);
        // An empty difference means nothing else in the scene, such as links or other files,
        // changed.
        QCOMPARE(place.differences(), QString());

        // What the write made goes again, and only that: the link stays.
        userfiles::removeIfCreated(target);
        ::close(target.fd);
        // The target survives only if it existed before the write.
        QCOMPARE(place.targetExists(), existing);
        QCOMPARE(place.differences(), QString());
    }
}

void tst_userfiles::workingDirectoryFile_reachesAFolderWhoseNameIsNotText()
{
    QTemporaryDir dir;
    QString reached;
    QByteArray contents;
    {
        // The relative writeFile and workingDirectoryFile both resolve against the working folder
        // while odd lives. The contents are read back through the returned path before the block
        // ends.
        OddWorkingFolder odd(dir.path());
        QVERIFY(odd.isValid());
        QVERIFY(writeFile(QStringLiteral("default.hex"), "odd folder"));
        reached = userfiles::workingDirectoryFile(QStringLiteral("default.hex"));
        contents = contentsOf(reached);
    }
    QCOMPARE(contents, QByteArray("odd folder"));

    // A folder whose name is text is named as the toolkit names it.
    const QString previous = QDir::currentPath();
    // The switch back happens before the compare, so a failure does not leave the process in the
    // temporary folder.
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString plain = userfiles::workingDirectoryFile(QStringLiteral("default.hex"));
    // The expected path is built from currentPath, taken after the switch, rather than from
    // dir.path(), so it matches however the toolkit spells the folder.
    const QString here = QDir::currentPath();
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(plain, here + QStringLiteral("/default.hex"));
}

QTEST_GUILESS_MAIN(tst_userfiles)
#include "tst_userfiles.moc"
