// The dump writer on each kind of target it takes: a file, a device, a named pipe with its
// reader, one whose reader goes away, and one that nobody reads yet; and a start that cannot
// go on, which leaves every name as it found it.
#include "dumpwriter.h"
#include "filesizelimit.h"
#include "linkscenes.h"
#include "processingtesting.h"
#include "specialfiles.h"

#include <QDir>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing;

namespace {

constexpr qint64 kQueueLimit = qint64(64) << 20;

enum Target { File, Device, PipeWithReader };

const QString kNoReader = QStringLiteral(": no program is reading this pipe yet; start the reader first");

QByteArray contentOf(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


// Every name in `folder` with what lies there as the user would see it: a file with its bytes,
// a link with its own text (followed nowhere), a folder. Links to nothing are listed too.
QStringList namesAsTheyAre(const QString &folder)
{
    QStringList seen;
    const QDir dir(folder);
    const auto filter = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    for (const QString &name : dir.entryList(filter, QDir::Name)) {
        const QString path = dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0) {
            seen << name + QStringLiteral(" (gone)");
        } else if (S_ISLNK(info.st_mode)) {
            char text[4096];
            const ssize_t n = ::readlink(native.constData(), text, sizeof text);
            seen << name + QStringLiteral(" -> ") + QFile::decodeName(QByteArray(text, int(qMax<ssize_t>(n, 0))));
        } else if (S_ISREG(info.st_mode)) {
            seen << name + QStringLiteral(": ") + hex(contentOf(path));
        } else if (S_ISDIR(info.st_mode)) {
            seen << name + QStringLiteral("/");
        } else {
            seen << name + QStringLiteral(" (special)");
        }
    }
    return seen;
}

} // namespace

class tst_DumpWriter : public QObject
{
    Q_OBJECT
private slots:
    void target_receivesEveryPushedByteInOrder_data();
    void target_receivesEveryPushedByteInOrder();
    void pipeReaderLeaving_stopsTheWriterWithAFailedWrite();
    void failure_namesTheFileAndTheSystemsReason_data();
    void failure_namesTheFileAndTheSystemsReason();
    void pipeNobodyReads_refusedAtOnceAndNothingLeftBehind_data();
    void pipeNobodyReads_refusedAtOnceAndNothingLeftBehind();
    void failedStart_leavesEveryNameAsItWas_data();
    void failedStart_leavesEveryNameAsItWas();
    void throughLinks_writesTheFileTheSystemReaches_data();
    void throughLinks_writesTheFileTheSystemReaches();
};

void tst_DumpWriter::target_receivesEveryPushedByteInOrder_data()
{
    QTest::addColumn<int>("target");
    QTest::newRow("file") << int(File);
    QTest::newRow("device") << int(Device);
    // Far more than a pipe holds: the writer waits for the reader in its own thread.
    QTest::newRow("pipe with its reader") << int(PipeWithReader);
}

void tst_DumpWriter::target_receivesEveryPushedByteInOrder()
{
    QFETCH(int, target);
    QTemporaryDir dir;
    QString name = dir.filePath(QStringLiteral("out.bin"));
    int reader = -1;
    const auto closeReader = qScopeGuard([&] {
        if (reader >= 0)
            ::close(reader);
    });
    if (target == Device) {
        name = QStringLiteral("/dev/null");
    } else if (target == PipeWithReader) {
        QCOMPARE(mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        reader = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
    }
    const QByteArray first = randomBytes(1 << 20, 5);
    const QByteArray second = randomBytes(300001, 6);

    DumpWriter writer(kQueueLimit);
    QString error;
    QVERIFY2(writer.open({name}, &error), qPrintable(error));
    QCOMPARE(writer.push({first}), DumpWriter::Push::Queued);
    QCOMPARE(writer.push({second}), DumpWriter::Push::Queued);
    writer.close(nullptr);
    if (reader >= 0)
        QCOMPARE(readToEnd(reader), first + second);
    QCOMPARE(writer.finish(), qint64(first.size() + second.size()));
    QVERIFY2(!writer.failed(), qPrintable(writer.failure()));
    if (target == File) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), first + second);
    }
}

void tst_DumpWriter::pipeReaderLeaving_stopsTheWriterWithAFailedWrite()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("left.fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    DumpWriter writer(kQueueLimit);
    QString error;
    QVERIFY2(writer.open({name}, &error), qPrintable(error));
    ::close(reader);
    std::atomic<bool> failureCalled{false};
    writer.setFailureHandler([&] { failureCalled.store(true); });
    QCOMPARE(writer.push({randomBytes(1000, 7)}), DumpWriter::Push::Queued);
    QCOMPARE(writer.finish(), qint64(0));
    QVERIFY(writer.failed());
    QVERIFY(failureCalled.load());
    QVERIFY2(writer.failure().startsWith(name + ": "), qPrintable(writer.failure()));
}

void tst_DumpWriter::failure_namesTheFileAndTheSystemsReason_data()
{
    // "write": the writes fail; "close": they all succeed and then the close fails, as it does
    // where a network file system reports there what it could not store.
    QTest::addColumn<QString>("target"); // a path, or empty for a new file
    QTest::addColumn<qint64>("sizeLimit"); // the process's file-size limit; 0 for none
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("error");
    QTest::addColumn<qint64>("written");
    QTest::newRow("full disk") << "/dev/full" << qint64(0) << "write" << ENOSPC << qint64(0);
    QTest::newRow("past the file-size limit") << "" << qint64(1000) << "write" << EFBIG << qint64(1000);
    QTest::newRow("close") << "" << qint64(0) << "close" << EBADF << qint64(4000);
}

void tst_DumpWriter::failure_namesTheFileAndTheSystemsReason()
{
    QFETCH(QString, target);
    QFETCH(qint64, sizeLimit);
    QFETCH(QString, failing);
    QFETCH(int, error);
    QFETCH(qint64, written);
    if (target.startsWith(QLatin1String("/dev/")) && !QFileInfo(target).isWritable())
        QSKIP("this system has no such device to write to");
    QTemporaryDir dir;
    const QString name = target.isEmpty() ? dir.filePath(QStringLiteral("out.bin")) : target;
    std::optional<FileSizeLimit> limit;
    if (sizeLimit > 0) {
        limit.emplace(rlim_t(sizeLimit));
        QVERIFY(limit->applied);
    }
    DumpWriter writer(kQueueLimit);
    QString openError;
    QVERIFY2(writer.open({name}, &openError), qPrintable(openError));
    QCOMPARE(writer.push({randomBytes(4000, 9)}), DumpWriter::Push::Queued);
    if (failing == QLatin1String("close")) {
        QTRY_COMPARE_WITH_TIMEOUT(writer.queued(), qint64(0), 20000);
        // Taken from under the writer, which has nothing left to write: its own close then
        // finds no such descriptor. Nothing else in this process opens a file meanwhile, so
        // the number stays free.
        const int fd = descriptorOf(name);
        QVERIFY(fd >= 0);
        QCOMPARE(::close(fd), 0);
    }
    QCOMPARE(writer.finish(), written);
    QVERIFY(writer.failed());
    QCOMPARE(writer.failure(), name + QStringLiteral(": ") + qt_error_string(error));
}

void tst_DumpWriter::pipeNobodyReads_refusedAtOnceAndNothingLeftBehind_data()
{
    QTest::addColumn<bool>("afterANewFile"); // as one channel file of several
    QTest::newRow("the only file") << false;
    QTest::newRow("after a new file") << true;
}

void tst_DumpWriter::pipeNobodyReads_refusedAtOnceAndNothingLeftBehind()
{
    QFETCH(bool, afterANewFile);
    QTemporaryDir dir;
    UnreadPipe pipe(dir.filePath(QStringLiteral("nobody.fifo")));
    QVERIFY(pipe.created());
    const QString newFile = dir.filePath(QStringLiteral("new.bin"));
    QStringList names{pipe.path};
    if (afterANewFile)
        names.prepend(newFile);

    DumpWriter writer(kQueueLimit);
    QString error;
    QVERIFY(!writer.open(names, &error));
    QVERIFY(!pipe.rescued());
    QCOMPARE(error, pipe.path + kNoReader);
    QVERIFY(!QFile::exists(newFile));
    QVERIFY(QFileInfo(pipe.path).exists());
    QCOMPARE(writer.finish(), qint64(0));
}

void tst_DumpWriter::failedStart_leavesEveryNameAsItWas_data()
{
    // What lies at each name before the start: "new" (nothing), "recording" (an earlier dump),
    // "append-only recording" (one the system lets only grow), "link to a missing file" (the
    // user's link whose target is not made yet), "folder".
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<int>("refused"); // the name the start stops at
    QTest::addColumn<QString>("reason");
    const QString appendOnlyReason = qt_error_string(EPERM);
    const QString folderReason = QStringLiteral("not a regular file but a folder");
    QTest::newRow("two earlier recordings, the second append-only")
        << QStringList{"recording", "append-only recording", "new", "new"} << 1 << appendOnlyReason;
    QTest::newRow("a link to a missing file, then a folder")
        << QStringList{"link to a missing file", "folder"} << 1 << folderReason;
    QTest::newRow("a recording and a link to a missing file, then an append-only recording")
        << QStringList{"recording", "link to a missing file", "append-only recording"} << 2 << appendOnlyReason;
}

void tst_DumpWriter::failedStart_leavesEveryNameAsItWas()
{
    QFETCH(QStringList, kinds);
    QFETCH(int, refused);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QStringList appendOnly;
    // Cleared before the folder goes: the system keeps an append-only file from being removed.
    const auto clearMarks = qScopeGuard([&] {
        for (const QString &path : qAsConst(appendOnly))
            setAppendOnly(path, false);
    });
    QStringList names;
    for (int i = 0; i < kinds.size(); ++i) {
        const QString name = dir.filePath(QStringLiteral("out.bin.ch%1").arg(i + 1));
        const QString &kind = kinds[i];
        if (kind.endsWith(QLatin1String("recording"))) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(bytesOf("52 45 43 00") + char(i) + bytesOf("0A FF")) == 7);
            file.close();
            if (kind.startsWith(QLatin1String("append-only"))) {
                if (!setAppendOnly(name, true))
                    QSKIP("the file system or this user cannot mark a file append-only");
                appendOnly << name;
            }
        } else if (kind == QLatin1String("link to a missing file")) {
            QVERIFY(QFile::link(QStringLiteral("target%1.bin").arg(i + 1), name));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(name));
        }
        names << name;
    }
    const QStringList before = namesAsTheyAre(dir.path());

    DumpWriter writer(kQueueLimit);
    QString error;
    QVERIFY(!writer.open(names, &error));

    // Nothing made is left behind, no recording has lost a byte, every link still points at
    // nothing.
    QCOMPARE(namesAsTheyAre(dir.path()), before);
    QCOMPARE(error, names[refused] + QStringLiteral(": ") + reason);
    QCOMPARE(writer.finish(), qint64(0));
}

void tst_DumpWriter::throughLinks_writesTheFileTheSystemReaches_data()
{
    LinkScene::addRows();
}

// A dump through a link replaces what `cat` shows through that name, or makes the file where
// the system makes it, and touches nothing else.
void tst_DumpWriter::throughLinks_writesTheFileTheSystemReaches()
{
    QFETCH(QString, scene);
    QFETCH(bool, existing);
    QTemporaryDir dir;
    LinkScene place(scene, existing, dir.path());
    QVERIFY(place.isMade());
    const QByteArray pass = randomBytes(5000, 8);

    DumpWriter writer(kQueueLimit);
    QString error;
    QVERIFY2(writer.open({place.path}, &error), qPrintable(error));
    QCOMPARE(writer.push({pass}), DumpWriter::Push::Queued);
    writer.close(nullptr);
    QCOMPARE(writer.finish(), qint64(pass.size()));

    QCOMPARE(place.reached(), pass);
    QCOMPARE(place.differences(), QString());
}

QTEST_GUILESS_MAIN(tst_DumpWriter)
#include "tst_dumpwriter.moc"
