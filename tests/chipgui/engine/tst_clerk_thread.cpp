// The worker in its own thread, driven only by queued commands as the main window drives it,
// against an emulated serial adapter and a simulated USB 3 board.
#include "clerk.h"
#include "englishtranslation.h"
#include "regmapclass.h"
#include "serialemulator.h"
#include "serialportcatalog.h"
#include "simboard.h"
#include "usbbackend.h"

#include <QThread>
#include <QtTest>

#include <memory>
#include <mutex>

namespace {

// Records what the worker emits, on the worker's own thread (direct connections), so the
// order of events is the order in which the worker produced them.
class Recorder
{
public:
    void add(const QString &event)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (QThread::currentThread() != expectedThread)
            wrongThread = true;
        events << event;
    }
    QStringList all() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    bool sawWrongThread() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return wrongThread;
    }
    QThread *expectedThread = nullptr;

private:
    mutable std::mutex lock;
    QStringList events;
    bool wrongThread = false;
};

QByteArray pattern(int seed)
{
    QByteArray bytes(128, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(seed + i * 5);
    return bytes;
}

} // namespace

class tst_ClerkThread : public QObject
{
    Q_OBJECT
private slots:
    void queuedCommands_runOneAtATimeInOrder();
};

void tst_ClerkThread::queuedCommands_runOneAtATimeInOrder()
{
    EnglishTranslation english;
    QVERIFY(english.isLoaded());

    SerialEmulator emulator;
    QVERIFY(emulator.isValid());
    emulator.fillRegisters(pattern(1));
    StaticSerialPortCatalog catalog;
    catalog.ports = {{QStringLiteral("ttyEMU0"), emulator.slavePath(), 0x0483}};
    SerialPortCatalog::install(&catalog);

    auto board = std::make_shared<usb::sim::Backend>();
    board->addBoard();
    const QByteArray boardChip = pattern(100);
    for (int i = 0; i < 128; ++i)
        board->chip(0)->setReg(i, quint8(boardChip.at(i)));
    auto previousUsb = usb::setBackend(board);

    ClerkContext context;
    context.setSettings({{QStringLiteral("ReadStyle"), 1},
                         {QStringLiteral("WriteStyle"), 1},
                         {QStringLiteral("ChangesOnlyIC"), 0},
                         {QStringLiteral("InteractiveRefresh"), 0}});
    RegMapClass mainMap(QStringLiteral("QZ7324v2"), 0, 8, 128);
    RegMapClass numSel(QStringLiteral("NumSelQZ7324"), 1, 16, 8);
    const QByteArray form = pattern(200);
    memcpy(mainMap.wr, form.constData(), 128);

    auto *worker = new clerk;
    worker->context = &context;
    worker->maps = {{mainMap.name, &mainMap}, {numSel.name, &numSel}};
    worker->mapKinds = {{mainMap.name, 'A'}, {numSel.name, 'D'}};
    worker->lastRegisters = {{mainMap.name, 48}, {numSel.name, -1}};
    emulator.keepUpWith(worker);

    QThread thread;
    Recorder recorder;
    recorder.expectedThread = &thread;
    QList<QByteArray> reads; // rd of the main map at each finished_ICGUI
    QStringList paths;       // the path each file-command slot saw
    std::mutex readsLock;

    connect(worker, &clerk::percent_show, worker, [&](bool on) { recorder.add(on ? "show" : "hide"); }, Qt::DirectConnection);
    connect(worker, &clerk::error_mess, worker, [&](const QString &m) { recorder.add("error " + m); }, Qt::DirectConnection);
    connect(worker, &clerk::info_mess, worker, [&](const QString &m) { recorder.add("info " + m); }, Qt::DirectConnection);
    connect(worker, &clerk::finished_ICGUI, worker, [&] {
        {
            RegMapClass::Locker locker(&mainMap.mutex);
            std::lock_guard<std::mutex> guard(readsLock);
            reads << QByteArray(reinterpret_cast<const char *>(mainMap.rd), 128);
        }
        recorder.add("finished_ICGUI");
    }, Qt::DirectConnection);
    connect(worker, &clerk::set_devices, worker, [&](const QString &d) { recorder.add("devices " + d); }, Qt::DirectConnection);

    worker->moveToThread(&thread);
    thread.start();
    // Shutdown as the program does it, also when a check below fails: the objects the
    // worker made are released in its thread, then the thread ends.
    struct Shutdown
    {
        clerk *worker;
        QThread &thread;
        ~Shutdown()
        {
            QMetaObject::invokeMethod(worker, [w = worker] { delete w; }, Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait(5000);
        }
    } shutdown{worker, thread};

    // What the main window does: queued invocations only, sent all at once.
    auto queue = [worker](const char *slot, QGenericArgument arg = QGenericArgument()) {
        QVERIFY(QMetaObject::invokeMethod(worker, slot, Qt::QueuedConnection, arg));
    };
    auto probePath = [&] {
        QMetaObject::invokeMethod(worker, [&, worker] {
            std::lock_guard<std::mutex> guard(readsLock);
            paths << worker->path;
        }, Qt::QueuedConnection);
    };
    queue("search_devices");
    queue("setAdapter", Q_ARG(QString, QStringLiteral("STM: ttyEMU0")));
    queue("ICGUI");
    queue("GUIIC");
    queue("setPath", Q_ARG(QString, QStringLiteral("first.hex")));
    probePath();
    queue("setAdapter", Q_ARG(QString, QStringLiteral("USB3: 0")));
    queue("ICGUI");
    queue("GUIIC");
    queue("ICGUI");
    queue("setPath", Q_ARG(QString, QStringLiteral("second.hex")));
    probePath();
    queue("setAdapter", Q_ARG(QString, QString()));
    queue("ICGUI");

    QTRY_COMPARE_WITH_TIMEOUT(recorder.all().count(QStringLiteral("finished_ICGUI")), 4, 20000);

    const QStringList expected{
        "devices STM: ttyEMU0$USB3: 0",
        "show", "finished_ICGUI",                         // read through the serial adapter
        "show", "info Recording is complete.", "hide",    // write through it
        "show", "finished_ICGUI",                         // read through the board
        "show", "info Recording is complete.", "hide",    // write to the board
        "show", "finished_ICGUI",                         // read the board back
        "error Error: device not found", "hide", "finished_ICGUI"};
    QCOMPARE(recorder.all(), expected);
    QVERIFY(!recorder.sawWrongThread());

    {
        std::lock_guard<std::mutex> guard(readsLock);
        QCOMPARE(reads.size(), 4);
        QCOMPARE(reads.at(0), pattern(1));  // the emulator's registers, before its write
        QCOMPARE(reads.at(1), boardChip);   // the board, after the adapter changed
        QCOMPARE(reads.at(2), form);        // the board after the form was written to it
        QCOMPARE(paths, (QStringList{"first.hex", "second.hex"}));
    }
    for (int i = 0; i < 128; ++i) {
        QCOMPARE(int(emulator.registerValue(i)), int(quint8(form.at(i))));
        // Register 5 is the indirect map's page register: the last read moved it on.
        if (i != 5)
            QCOMPARE(int(board->chip(0)->reg(i)), int(quint8(form.at(i))));
    }
    usb::setBackend(previousUsb);
    SerialPortCatalog::install(nullptr);
}

QTEST_GUILESS_MAIN(tst_ClerkThread)
#include "tst_clerk_thread.moc"
