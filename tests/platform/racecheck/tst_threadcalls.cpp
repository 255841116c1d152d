// Calls into another thread's objects: by slot name, waited for, and functors queued there.
#include "threadcalls.h"

#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Lives in a thread of its own; says in which thread its slots ran.
class Worker : public QObject
{
    Q_OBJECT
public:
    std::atomic<QThread *> ranIn{nullptr};

public slots:
    int scaled(int value, int factor)
    {
        ranIn = QThread::currentThread();
        return value * factor;
    }
    void readInto(uchar address, unsigned char *out)
    {
        ranIn = QThread::currentThread();
        *out = uchar(address + 0x40);
    }
};

// A thread with an event loop, ended and waited for when it goes.
struct RunningThread : QThread
{
    RunningThread() { start(); }
    ~RunningThread() override
    {
        quit();
        wait();
    }
};

} // namespace

class tst_threadcalls : public QObject
{
    Q_OBJECT
private slots:
    void callAndWait_runsTheSlotInTheTargetsThread_withItsArgumentsAndResult();
    void callAndWait_fromTheTargetsOwnThread_runsAtOnce();
    void callAndWait_unknownSlot_returnsFalse();
    void post_runsInTheContextsThread_orIsDroppedUnrunWithIt_data();
    void post_runsInTheContextsThread_orIsDroppedUnrunWithIt();
};

void tst_threadcalls::callAndWait_runsTheSlotInTheTargetsThread_withItsArgumentsAndResult()
{
    Worker worker;
    RunningThread thread; // ended before the worker goes
    worker.moveToThread(&thread);

    int result = 0;
    QVERIFY(threadcalls::callAndWait(&worker, "scaled", Q_RETURN_ARG(int, result), Q_ARG(int, 21),
                                     Q_ARG(int, 2)));
    QCOMPARE(result, 42);
    QCOMPARE(worker.ranIn.load(), &thread);

    // A value written through a pointer into the caller's frame is there once the call returns.
    unsigned char byte = 0;
    QVERIFY(threadcalls::callAndWait(&worker, "readInto", Q_ARG(uchar, 2), Q_ARG(unsigned char *, &byte)));
    QCOMPARE(byte, uchar(0x42));
}

void tst_threadcalls::callAndWait_fromTheTargetsOwnThread_runsAtOnce()
{
    // No event loop runs here meanwhile: a queued call would wait for ever.
    Worker worker;
    int result = 0;
    QVERIFY(
        threadcalls::callAndWait(&worker, "scaled", Q_RETURN_ARG(int, result), Q_ARG(int, 5), Q_ARG(int, 3)));
    QCOMPARE(result, 15);
    QCOMPARE(worker.ranIn.load(), QThread::currentThread());
}

void tst_threadcalls::callAndWait_unknownSlot_returnsFalse()
{
    Worker worker;
    RunningThread thread; // ended before the worker goes
    worker.moveToThread(&thread);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method Worker::missing")));
    QVERIFY(!threadcalls::callAndWait(&worker, "missing", Q_ARG(int, 1)));
    QCOMPARE(worker.ranIn.load(), nullptr);
}

void tst_threadcalls::post_runsInTheContextsThread_orIsDroppedUnrunWithIt_data()
{
    QTest::addColumn<bool>("contextGoesFirst");
    QTest::newRow("context there") << false;
    QTest::newRow("context deleted before the loop runs") << true;
}

void tst_threadcalls::post_runsInTheContextsThread_orIsDroppedUnrunWithIt()
{
    QFETCH(bool, contextGoesFirst);
    // Not started yet: nothing posted there runs until it is.
    QThread thread;
    auto *context = new QObject;
    context->moveToThread(&thread);
    std::atomic<QThread *> ranIn{nullptr};
    const auto carried = std::make_shared<int>(7);
    QVERIFY(threadcalls::post(context, [&ranIn, carried] { ranIn = QThread::currentThread(); }));
    QCOMPARE(carried.use_count(), 2L);

    if (contextGoesFirst)
        delete context;
    else
        connect(&thread, &QThread::finished, context, &QObject::deleteLater);
    thread.start();
    if (!contextGoesFirst)
        QTRY_COMPARE_WITH_TIMEOUT(ranIn.load(), &thread, 20000);
    thread.quit();
    QVERIFY(thread.wait(20000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(ranIn.load(), contextGoesFirst ? nullptr : &thread);
    // What the functor carried went with it.
    QCOMPARE(carried.use_count(), 1L);
}

QTEST_GUILESS_MAIN(tst_threadcalls)
#include "tst_threadcalls.moc"
