// The dump writer on each kind of target it takes: a file, a device, a named pipe with its
// reader, one whose reader goes away, and one that nobody reads yet.
#include "dumpwriter.h"
#include "processingtesting.h"

#include <QScopeGuard>
#include <QtTest>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing;

namespace {

constexpr qint64 kQueueLimit = qint64(64) << 20;

enum Target { File, Device, PipeWithReader };

const QString kNoReader = QStringLiteral(": no program is reading this pipe yet; start the reader first");

} // namespace

class tst_DumpWriter : public QObject
{
    Q_OBJECT
private slots:
    void target_receivesEveryPushedByteInOrder_data();
    void target_receivesEveryPushedByteInOrder();
    void pipeReaderLeaving_stopsTheWriterWithAFailedWrite();
    void pipeNobodyReads_refusedAtOnceAndNothingLeftBehind_data();
    void pipeNobodyReads_refusedAtOnceAndNothingLeftBehind();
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

QTEST_GUILESS_MAIN(tst_DumpWriter)
#include "tst_dumpwriter.moc"
