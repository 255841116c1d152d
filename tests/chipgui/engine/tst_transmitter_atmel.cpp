// The Atmel USB adapter against the simulated adapter behind the USB layer: device names and
// the single-device correction, bulk transfers with their log records, failures that give
// back what they took, and chip writes and reads through the worker's real commands.
#include "adapterlog.h"
#include "chipworker.h"
#include "messagelog.h"
#include "serialemulator.h"
#include "simboard.h"
#include "transmitter_atmel.h"
#include "usbbackend.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <thread>

using usb::Status;

// Registers usb::Status with Qt's meta-type system so it can be carried in a QVariant.
Q_DECLARE_METATYPE(usb::Status)

namespace {

// Builds a packet string from hex digits, one character per byte.
QString chars(const char *hex)
{
    return Transmitter::fromBytes(QByteArray::fromHex(hex));
}

QString hexOf(const QByteArray &bytes)
{
    return SerialEmulator::hex(bytes);
}

QString hexOf(const QString &text)
{
    return SerialEmulator::hex(Transmitter::toBytes(text));
}

// "02 OUT 15 02 AA FF -> Ok" for each transfer the simulated bus saw.
QStringList describe(const QVector<usb::sim::BulkRecord> &records)
{
    // The endpoint's bit 0x80 chooses IN or OUT. simplified() folds the double blank left when a
    // transfer carried no data, giving 81 IN -> time-out.
    QStringList lines;
    for (const auto &r : records) {
        QString line = hexOf(QByteArray(1, char(r.endpoint)))
            + ((r.endpoint & 0x80) ? QStringLiteral(" IN ") : QStringLiteral(" OUT "))
            + hexOf(r.data) + QStringLiteral(" -> ") + usb::statusText(r.result.status);
        lines << line.simplified();
    }
    return lines;
}

// "0 15 02 AA FF" for each log record: its kind, then its text as hex.
QStringList logLines(const QSignalSpy &spy)
{
    // trimmed drops the trailing blank of an empty command, so an empty reply record reads just 1.
    QStringList lines;
    for (const LogRecord &r : records(spy))
        lines << (QString::number(r.typeOfLog) + QLatin1Char(' ') + hexOf(r.command)).trimmed();
    return lines;
}

} // namespace

class tst_Transmitter_atmel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void open_findsDeviceByBusAndAddress_data();
    void open_findsDeviceByBusAndAddress();
    void parseDeviceName_data();
    void parseDeviceName();
    void exchange_edgeCases_data();
    void exchange_edgeCases();
    void exchange_notOpen_logsAndFails();
    void open_failures_giveBackWhatTheyTook_data();
    void open_failures_giveBackWhatTheyTook();
    void destroyedWhileOpen_releasesDevice();
    void unpluggedWhileWaiting_failsAtOnce_andWorksAfterReplug();
    void silentAdapter_failsAtTheTimeOut_thenNextExchangeWorks();
    void rawExchange_andSendText_data();
    void rawExchange_andSendText();
    void listDevices_entriesAndFailureTexts();
    void worker_writeAndReadBack_throughSimulatedAdapter();

private:
    std::shared_ptr<usb::sim::Backend> sim;
    std::shared_ptr<usb::Backend> previous;
};

// setBackend hands back the backend in use, which cleanup restores. Tests read sim's use_count to
// see whether an adapter still holds the backend.
void tst_Transmitter_atmel::init()
{
    sim = std::make_shared<usb::sim::Backend>();
    previous = usb::setBackend(sim);
}

void tst_Transmitter_atmel::cleanup()
{
    usb::setBackend(previous);
    sim.reset();
}

void tst_Transmitter_atmel::open_findsDeviceByBusAndAddress_data()
{
    QTest::addColumn<QStringList>("adapters");  // "bus:address" of each attached adapter
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("opened");            // index into adapters; -1: none
    QTest::addColumn<QStringList>("debug");

    // An entry's four hex digits are bus and address, two digits each: 0103 is bus 1, address 3,
    // and 0A0B is bus 10, address 11. If nothing matches and exactly one adapter is attached, that
    // one opens with the correction warning. With two or more attached, or none, the open fails
    // with the not-found text.
    const QString corrected = QStringLiteral("Warning: autocorrect of device name");
    const QString notFound = QStringLiteral("Error: device not found");
    QTest::newRow("0103 opens bus 1, address 3")
        << QStringList{"1:2", "1:3", "3:1"} << "Atmel: 0103" << 1 << QStringList{};
    QTest::newRow("named device gone, one attached: that one, under the old name")
        << QStringList{"2:7"} << "Atmel: 0103" << 0 << QStringList{corrected};
    QTest::newRow("two attached, none matching: nothing opens")
        << QStringList{"1:2", "2:7"} << "Atmel: 0103" << -1 << QStringList{notFound};
    QTest::newRow("lower case never matches: only the correction opens it")
        << QStringList{"10:11"} << "Atmel: 0a0b" << 0 << QStringList{corrected};
    QTest::newRow("lower case with two attached: nothing opens")
        << QStringList{"10:11", "1:1"} << "Atmel: 0a0b" << -1 << QStringList{notFound};
    QTest::newRow("upper-case hex digits match") << QStringList{"1:1", "10:11"} << "Atmel: 0A0B"
                                                 << 1 << QStringList{};
    QTest::newRow("nothing attached") << QStringList{} << "Atmel: 0103" << -1
                                      << QStringList{notFound};
}

void tst_Transmitter_atmel::open_findsDeviceByBusAndAddress()
{
    QFETCH(QStringList, adapters);
    QFETCH(QString, entry);
    QFETCH(int, opened);
    QFETCH(QStringList, debug);

    // Devices of other kinds never count, neither for the name nor for the correction.
    sim->addBoard();
    QVector<int> positions;
    for (const QString &place : adapters) {
        const QStringList parts = place.split(QLatin1Char(':'));
        positions << sim->addAtmelAdapter(quint8(parts[0].toInt()), quint8(parts[1].toInt()));
    }
    sim->addOtherDevice(0x2976, 0x0004);

    Transmitter_atmel adapter({entry});
    MessageLog log;
    QCOMPARE(adapter.open(), opened >= 0);
    QCOMPARE(log.lines(), debug);
    QCOMPARE(adapter.isConnected(), opened >= 0);
    // Only the chosen adapter is opened and claimed, and at most one handle exists.
    for (int i = 0; i < positions.size(); ++i) {
        QCOMPARE(sim->isOpen(positions[i]), i == opened);
        QCOMPARE(sim->isClaimed(positions[i]), i == opened);
    }
    QCOMPARE(sim->openHandleCount(), opened >= 0 ? 1 : 0);
    // The correction keeps the name the adapter was given.
    QCOMPARE(adapter.getAddress(), entry.mid(7));

    // close gives back both the handle and the claim.
    QVERIFY(adapter.close());
    QCOMPARE(sim->openHandleCount(), 0);
    for (int position : qAsConst(positions))
        QVERIFY(!sim->isClaimed(position));
}

void tst_Transmitter_atmel::parseDeviceName_data()
{
    QTest::addColumn<QStringList>("desc");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("address");
    // The name is always desc[0]. The address is the text after the first blank, or the whole
    // string if there is no blank. Anything other than exactly one element fails parseDeviceName
    // and leaves the address empty.
    QTest::newRow("entry") << QStringList{"Atmel: 0103"} << true << "0103";
    QTest::newRow("text after the first blank") << QStringList{"Atmel: 01 03"} << true << "01 03";
    QTest::newRow("no blank: the whole string") << QStringList{"0103"} << true << "0103";
    QTest::newRow("two elements") << QStringList{"Atmel: 0103", "x"} << false << "";
    QTest::newRow("empty list") << QStringList{} << false << "";
}

void tst_Transmitter_atmel::parseDeviceName()
{
    QFETCH(QStringList, desc);
    QFETCH(bool, parsed);
    QFETCH(QString, address);
    Transmitter_atmel adapter(desc);
    QCOMPARE(adapter.getName(), desc.value(0));
    QCOMPARE(adapter.getAddress(), address);
    QCOMPARE(adapter.parseDeviceName(desc), parsed);
}

void tst_Transmitter_atmel::exchange_edgeCases_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("fault");     // "", "out", "in", "long reply", "short reply"
    QTest::addColumn<QStringList>("wire");  // what the simulated bus saw
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("ok");

    // Requests go out on endpoint 02 and replies come in on 81. A character above 255 is sent as
    // 3F. If either transfer fails, the exchange fails with an empty reply. A reply longer than
    // the request fails at the bus, while a short one is passed on unchanged.
    QTest::newRow("write") << chars("15022A5C") << ""
                           << QStringList{"02 OUT 15 02 2A 5C -> success",
                                          "81 IN 00 02 2A 5C -> success"}
                           << "00 02 2A 5C" << true;
    QTest::newRow("read") << chars("1502AAFF") << ""
                          << QStringList{"02 OUT 15 02 AA FF -> success",
                                         "81 IN 00 02 AA 37 -> success"}
                          << "00 02 AA 37" << true;
    QString above255 = chars("1502");
    above255 += QChar(0x1AA);
    above255 += QChar(0xFF);
    QTest::newRow("character above 255 goes out as 3F")
        << above255 << ""
        << QStringList{"02 OUT 15 02 3F FF -> success", "81 IN 00 02 3F FF -> success"}
        << "00 02 3F FF" << true;
    QTest::newRow("request refused: no reply awaited")
        << chars("1502AAFF") << "out"
        << QStringList{"02 OUT 15 02 AA FF -> request refused by the device (stall)"} << ""
        << false;
    QTest::newRow("reply fails after the request went out")
        << chars("1502AAFF") << "in"
        << QStringList{"02 OUT 15 02 AA FF -> success", "81 IN -> input/output error"} << ""
        << false;
    QTest::newRow("reply longer than the request")
        << chars("1502AAFF") << "long reply"
        << QStringList{"02 OUT 15 02 AA FF -> success",
                       "81 IN -> device sent more data than requested"}
        << "" << false;
    QTest::newRow("short reply is handed on as it came")
        << chars("1502AAFF") << "short reply"
        << QStringList{"02 OUT 15 02 AA FF -> success", "81 IN 00 -> success"} << "00" << true;
}

void tst_Transmitter_atmel::exchange_edgeCases()
{
    QFETCH(QString, request);
    QFETCH(QString, fault);
    QFETCH(QStringList, wire);
    QFETCH(QString, reply);
    QFETCH(bool, ok);

    const int position = sim->addAtmelAdapter(2, 1);
    sim->firmware(position)->chip()->setReg(0x2A, 0x37);
    Transmitter_atmel adapter({"Atmel: 0201"});
    QVERIFY(adapter.open());
    // failTransfer's second argument picks which transfer fails: 1 is the request and 2 the reply.
    if (fault == "out")
        sim->failTransfer(position, 1, Status::Stall);
    else if (fault == "in")
        sim->failTransfer(position, 2, Status::Io);
    else if (fault == "long reply")
        sim->firmware(position)->setResponder([](const QByteArray &p) { return p + "x"; });
    else if (fault == "short reply")
        sim->firmware(position)->setResponder([](const QByteArray &) { return QByteArray(1, 0); });
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QVERIFY(log.isValid());

    // rx starts non-empty, so the check shows that the exchange overwrites it and clears it on
    // failure.
    QString rx = QStringLiteral("untouched");
    QCOMPARE(adapter.exchange(request, rx, 10, 1, "QZ7324v2"), ok);
    QCOMPARE(hexOf(rx), reply);
    QCOMPARE(describe(sim->transfers()), wire);
    // Every transfer, in either direction, uses the adapter's fixed time-out.
    for (const auto &transfer : sim->transfers())
        QCOMPARE(transfer.timeoutMs, Transmitter_atmel::TransferTimeoutMs);
    // The request as the caller passed it, before anything was sent; then the reply.
    const auto entries = records(log);
    // Exactly two records in every row, even when the request was refused.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].typeOfLog, 0);
    QCOMPARE(entries[0].command, request);
    QCOMPARE(entries[1].typeOfLog, 1);
    QCOMPARE(entries[1].command, rx);
    for (const auto &entry : entries)
        QCOMPARE(entry.regMapName, QStringLiteral("QZ7324v2"));
}

// A closed adapter still logs the request and an empty reply but sends nothing, and transferBytes
// fails as well.
void tst_Transmitter_atmel::exchange_notOpen_logsAndFails()
{
    sim->addAtmelAdapter(2, 1);
    Transmitter_atmel adapter({"Atmel: 0201"});
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QString rx;
    QVERIFY(!adapter.exchange(chars("1502AAFF"), rx, 10, 1, "QZ7324v2"));
    QCOMPARE(logLines(log), (QStringList{"0 15 02 AA FF", "1"}));
    QVERIFY(sim->transfers().isEmpty());
    char buffer[4] = {};
    int length = 4;
    QVERIFY(!adapter.transferBytes("\x15\x02\xAA\xFF", 4, buffer, &length));
}

void tst_Transmitter_atmel::open_failures_giveBackWhatTheyTook_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("debug");
    QTest::newRow("library does not start") << "init" << QStringList{"libusb connection error"};
    QTest::newRow("device list unreadable")
        << "listing" << QStringList{"libusb_get_device_list error"};
    QTest::newRow("device refuses the open")
        << "open"
        << QStringList{"cannot open 0201: access denied (is the udev rule installed?)",
                       "Error: device not found"};
    QTest::newRow("interface held by another program")
        << "claim" << QStringList{"Error: libusb_claim_interface", "interface 0: device busy"};
}

void tst_Transmitter_atmel::open_failures_giveBackWhatTheyTook()
{
    QFETCH(QString, failure);
    QFETCH(QStringList, debug);
    const int position = sim->addAtmelAdapter(2, 1);
    // In the claim row, a second handle claims the interface first. The adapter's own claim then
    // fails, and that other handle stays open.
    std::unique_ptr<usb::Device> holder;
    if (failure == "init")
        sim->failInit(Status::NoDevice);
    else if (failure == "listing")
        sim->failListing(Status::Io);
    else if (failure == "open")
        sim->failOpen(position, Status::Access);
    else {
        holder = sim->open(0);
        QCOMPARE(holder->claimInterface(), Status::Ok);
    }
    // Read after the holder exists, so the count includes whatever it holds; each failed open must
    // return to exactly this count.
    const long backendUsers = sim.use_count();

    Transmitter_atmel adapter({"Atmel: 0201"});
    // Three rounds show that a failed open leaves nothing behind that would change the next
    // attempt.
    for (int round = 0; round < 3; ++round) {
        MessageLog log;
        QVERIFY(!adapter.open());
        QCOMPARE(log.lines(), debug);
        QVERIFY(!adapter.isConnected());
        // The open handle and the backend are given back on the way out.
        QCOMPARE(sim->openHandleCount(), holder ? 1 : 0);
        QCOMPARE(sim.use_count(), backendUsers);
    }
}

void tst_Transmitter_atmel::destroyedWhileOpen_releasesDevice()
{
    const int position = sim->addAtmelAdapter();
    auto adapter = std::make_unique<Transmitter_atmel>(QStringList{"Atmel: 0201"});
    // An open adapter holds one extra backend reference. Destroying it without calling close must
    // drop that reference, close its handle and release the claim.
    const long backendUsers = sim.use_count();
    QVERIFY(adapter->open());
    QVERIFY(sim->isClaimed(position));
    QCOMPARE(sim.use_count(), backendUsers + 1);
    adapter.reset();
    QCOMPARE(sim->openHandleCount(), 0);
    QVERIFY(!sim->isClaimed(position));
    QCOMPARE(sim.use_count(), backendUsers);
}

void tst_Transmitter_atmel::unpluggedWhileWaiting_failsAtOnce_andWorksAfterReplug()
{
    const int first = sim->addAtmelAdapter(2, 1);
    sim->firmware(first)->setSilent(true);
    Transmitter_atmel adapter({"Atmel: 0201"});
    QVERIFY(adapter.open());

    // A second thread unplugs the adapter during the exchange, spinning until the simulated bus
    // reports a waiting transfer.
    std::thread unplugger([this, first] {
        // Unplugged only once the reply's wait has begun.
        while (sim->waitingTransferCount() == 0)
            std::this_thread::yield();
        sim->unplug(first);
    });
    QString rx;
    QVERIFY(!adapter.exchange(chars("1502AAFF"), rx, 10, 1, "QZ7324v2"));
    unplugger.join();
    // The reply's wait ended with the unplug, not with the time-out.
    QCOMPARE(describe(sim->transfers()).value(1), QStringLiteral("81 IN -> device disconnected"));
    // Once the adapter is unplugged, further exchanges fail.
    QVERIFY(!adapter.exchange(chars("1502AAFF"), rx, 10, 1, "QZ7324v2"));
    // Closing a device that is gone still closes the adapter.
    QVERIFY(adapter.close());
    QCOMPARE(sim->openHandleCount(), 0);

    // Plugged in again, the adapter gets a new address; the next command finds it.
    const int second = sim->addAtmelAdapter(2, 9);
    sim->firmware(second)->chip()->setReg(0x2A, 0x5C);
    // 0201 no longer matches bus 2, address 9, but as the only adapter attached it is opened
    // through the correction.
    QVERIFY(adapter.open());
    QVERIFY(sim->isClaimed(second));
    QVERIFY(adapter.exchange(chars("1502AAFF"), rx, 10, 1, "QZ7324v2"));
    QCOMPARE(hexOf(rx), QStringLiteral("00 02 AA 5C"));
}

void tst_Transmitter_atmel::silentAdapter_failsAtTheTimeOut_thenNextExchangeWorks()
{
    const int position = sim->addAtmelAdapter(2, 1);
    sim->firmware(position)->setSilent(true);
    Transmitter_atmel adapter({"Atmel: 0201"});
    QVERIFY(adapter.open());
    QSignalSpy log(&adapter, &Transmitter::WRITE_LOG);
    QElapsedTimer timer;
    timer.start();
    QString rx;
    QVERIFY(!adapter.exchange(chars("1502AAFF"), rx, 10, 1, "QZ7324v2"));
    // The exchange lasts at least the transfer time-out, allowing 20 ms of slack.
    QVERIFY(timer.elapsed() >= Transmitter_atmel::TransferTimeoutMs - 20);
    QCOMPARE(describe(sim->transfers()),
             (QStringList{"02 OUT 15 02 AA FF -> success", "81 IN -> time-out"}));
    // The reply record is empty after the time-out.
    QCOMPARE(logLines(log), (QStringList{"0 15 02 AA FF", "1"}));

    sim->firmware(position)->setSilent(false);
    QVERIFY(adapter.exchange(chars("1502AAFF"), rx, 10, 1, "QZ7324v2"));
    // Register 2A was never set in this test, so it reads 00.
    QCOMPARE(hexOf(rx), QStringLiteral("00 02 AA 00"));
}

void tst_Transmitter_atmel::rawExchange_andSendText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fault");  // "", "in", "unplugged"
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("ok");
    // sendText sends the UTF-8 bytes, so Grüße is five characters but seven bytes. It succeeds
    // once the request has gone out even if the reply fails, and fails only when nothing moved.
    // sent is what the firmware received.
    QTest::newRow("ASCII") << "hello" << "" << "68 65 6C 6C 6F" << true;
    // Five characters, seven bytes: every byte goes out.
    QTest::newRow("beyond ASCII: the byte count")
        << QString::fromUtf8("Grüße") << "" << "47 72 C3 BC C3 9F 65" << true;
    QTest::newRow("no reply: the request's bytes still moved") << "ab" << "in" << "61 62" << true;
    QTest::newRow("nothing moved") << "ab" << "unplugged" << "" << false;
}

void tst_Transmitter_atmel::rawExchange_andSendText()
{
    QFETCH(QString, text);
    QFETCH(QString, fault);
    QFETCH(QString, sent);
    QFETCH(bool, ok);
    const int position = sim->addAtmelAdapter(2, 1);
    // The firmware answers each packet in upper case, so rawExchange's result is easy to tell
    // apart from what was sent.
    sim->firmware(position)->setResponder([](const QByteArray &p) { return p.toUpper(); });
    Transmitter_atmel adapter({"Atmel: 0201"});
    QVERIFY(adapter.open());
    if (fault == "in")
        sim->failTransfer(position, 2, Status::Stall);
    else if (fault == "unplugged")
        sim->unplug(position);
    QCOMPARE(adapter.sendText(text), ok);
    const QList<QByteArray> packets = sim->firmware(position)->packets();
    QCOMPARE(packets.isEmpty() ? QString() : hexOf(packets.first()), sent);

    // rawExchange reads the reply into the buffer it sent from.
    if (fault.isEmpty()) {
        QByteArray buffer("abc");
        QVERIFY(adapter.rawExchange(reinterpret_cast<unsigned char *>(buffer.data()), 3));
        QCOMPARE(buffer, QByteArray("ABC"));
    }
}

void tst_Transmitter_atmel::listDevices_entriesAndFailureTexts()
{
    // Only the Atmel adapters are listed, in the order attached, as bus and address in two
    // upper-case hex digits each. Listing leaves no handle open.
    sim->addBoard();
    sim->addAtmelAdapter(1, 3);
    sim->addOtherDevice(0x2976, 0x0004);
    sim->addAtmelAdapter(10, 11);
    QCOMPARE(Transmitter_atmel::listDevices(), (QStringList{"Atmel: 0103", "Atmel: 0A0B"}));
    QCOMPARE(sim->openHandleCount(), 0);

    MessageLog log;
    sim->failListing(Status::Io);
    QCOMPARE(Transmitter_atmel::listDevices(), QStringList());
    // After the listing failure, an init failure also yields an empty list. Each failure logs its
    // own line, spacing as logged.
    sim->failInit(Status::NoDevice);
    QCOMPARE(Transmitter_atmel::listDevices(), QStringList());
    QCOMPARE(log.lines(), (QStringList{"Error:   device list not available",
                                       "Error:  libusb_init not connected"}));
}

void tst_Transmitter_atmel::worker_writeAndReadBack_throughSimulatedAdapter()
{
    const int position = sim->addAtmelAdapter(2, 1);
    auto registers = sim->firmware(position)->chip();
    // The chip model's paged entries are set to what the worker expects to read back.
    registers->setPagedEntries(ChipWorker::pagedEntries());
    ChipWorker chip;
    QVERIFY(chip.worker.setAdapter(QStringLiteral("Atmel: 0201")));
    QCOMPARE(QString::fromLatin1(chip.worker.adapter()->metaObject()->className()),
             QStringLiteral("Transmitter_atmel"));
    QSignalSpy errors(&chip.worker, &clerk::error_mess);
    QSignalSpy refreshed(&chip.worker, &clerk::finished_ICGUI);

    // fillForm(0xA5) prepares the values, then GUIIC runs the worker's write-and-read command
    // through the adapter named above.
    chip.fillForm(0xA5);
    chip.worker.GUIIC();

    // No error signal, one finished_ICGUI, registers equal to the form, and the paged entries read
    // back as expected.
    QCOMPARE(signalTexts(errors), QStringList());
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(chip.differenceAfterWrite(*registers), QString());
    QCOMPARE(chip.numSelReadBack(), ChipWorker::pagedEntriesHex());
    // The command closed the adapter again.
    QVERIFY(!chip.worker.adapter()->isConnected());
    QCOMPARE(sim->openHandleCount(), 0);
    QVERIFY(!sim->isClaimed(position));
}

QTEST_GUILESS_MAIN(tst_Transmitter_atmel)
#include "tst_transmitter_atmel.moc"
