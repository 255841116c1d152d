// The whole program against the emulated STM adapter on a pseudo-terminal, as a user drives
// it: the device list, F11 to read the chip into every window, an edit in a block window,
// F10 to write it, a read with the adapter unplugged, and closing during a long read.
#include "bytetext.h"
#include "mapshow.h"
#include "part.h"
#include "programfixture.h"
#include "regmapclass.h"
#include "serialemulator.h"
#include "ui_mainclass.h"
#include "ui_service_block.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextEdit>
#include <QLineEdit>

#include <memory>

namespace {

void tap(QWidget *window, int key)
{
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(window, &event);
    }
}

QByteArray bytesOf(const unsigned char *buffer, int size)
{
    return QByteArray(reinterpret_cast<const char *>(buffer), size);
}

// Puts a map's bytes into the emulated chip: the 8-bit map as registers from 0, the 16-bit
// map as the entries its page register selects.
void loadChip(SerialEmulator &chip, const QByteArray &mainMap, const QByteArray &numSel)
{
    chip.fillRegisters(mainMap, 0);
    QVector<quint16> entries;
    for (int i = 0; i + 1 < numSel.size(); i += 2)
        entries << quint16(quint8(numSel.at(i)) << 8 | quint8(numSel.at(i + 1)));
    chip.setPagedEntries(entries);
}

QStringList mismatchedFields(MainClass &w, const QMap<QString, QByteArray> &chip)
{
    QStringList wrong;
    for (auto it = w.fieldMaps.cbegin(); it != w.fieldMaps.cend(); ++it) {
        RegMapClass *map = w.mapWindow->maps.value(it.key());
        for (const part *field : it.value()) {
            const int expected = fieldValue(*field, chip.value(it.key()));
            const int shown = map->readWidget(field->name);
            if (shown != expected)
                wrong << QStringLiteral("%1 shows %2, chip %3").arg(field->widget->objectName()).arg(shown).arg(expected);
        }
    }
    return wrong;
}

} // namespace

class tst_EndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void stmAdapter_readEditWriteUnplugAndGoOn();
    void closingDuringALongRead_endsWithoutWaitingForTheRead();
    void chipRead_fillsTheReadoutsFromTheChipsRegisters();
};

void tst_EndToEnd::stmAdapter_readEditWriteUnplugAndGoOn()
{
    auto chip = std::make_unique<SerialEmulator>();
    QVERIFY(chip->isValid());
    Program p({{"ttyEMU0", chip->slavePath(), 0x0483}});
    QVERIFY(p.settle());
    MainClass &w = *p;
    chip->keepUpWith(w.worker);
    QCOMPARE(w.comboDevices->count(), 1);
    QCOMPARE(w.comboDevices->currentText(), QStringLiteral("STM: ttyEMU0"));
    p.sink.messages.clear();

    // A chip whose every field differs from the forms: the forms' values, each moved on.
    RegMapClass *mainMap = w.mapWindow->maps.value("QZ7324v2");
    RegMapClass *numSel = w.mapWindow->maps.value("NumSelQZ7324");
    changeEveryField(w);
    const QMap<QString, QByteArray> chipMaps{{"QZ7324v2", bytesOf(mainMap->wr, mainMap->size)},
                                             {"NumSelQZ7324", bytesOf(numSel->wr, numSel->size)}};
    loadChip(*chip, chipMaps["QZ7324v2"], chipMaps["NumSelQZ7324"]);
    changeEveryField(w);
    QVERIFY(bytesOf(mainMap->wr, mainMap->size) != chipMaps["QZ7324v2"]);
    QVERIFY(bytesOf(numSel->wr, numSel->size) != chipMaps["NumSelQZ7324"]);

    // F11 in a block window: every bound widget of every window shows the chip.
    tap(w.windows.value("GrServA"), Qt::Key_F11);
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages, QStringList());
    QCOMPARE(mismatchedFields(w, chipMaps), QStringList());
    QCOMPARE(bytesOf(mainMap->rd, mainMap->size), chipMaps["QZ7324v2"]);
    QCOMPARE(bytesOf(numSel->rd, numSel->size), chipMaps["NumSelQZ7324"]);
    QCOMPARE(bytesOf(mainMap->wr, mainMap->size), chipMaps["QZ7324v2"]);

    // An edit in a block window changes wr; F10 writes it, and the chip holds it.
    auto *c2a = w.windows.value("GrThynA")->findChild<QSpinBox *>("QZ_C2_A_reg_QZ7324v2_464_5");
    QVERIFY(c2a);
    const int edited = (c2a->value() + 7) % 32;
    c2a->setValue(edited);
    QCOMPARE(mainMap->getField(464, 5), unsigned(edited));
    const QByteArray written = bytesOf(mainMap->wr, mainMap->size);
    QVERIFY(written != chipMaps["QZ7324v2"]);
    chip->clearReceived();
    w.serviceWindow->ui->txt_command_messenger->clear();
    tap(w.windows.value("GrThynA"), Qt::Key_F10);
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages, QStringList());
    // Changes only: register 58 alone went out (register 5 is the indirect map's page
    // register, written by the read-back that follows).
    QStringList writes;
    for (const QByteArray &packet : chip->receivedPackets())
        for (int i = 2; i + 1 < packet.size(); i += 2)
            if (!(quint8(packet.at(i)) & 0x80) && packet.at(i) != 5)
                writes << QString::number(quint8(packet.at(i)));
    QCOMPARE(writes, QStringList{"58"});
    // Registers 5, 9 and 10 page the indirect map; every other one holds the forms' value.
    for (int r = 0; r < mainMap->size; ++r)
        if (r != 5 && r != 9 && r != 10)
            QCOMPARE(int(chip->registerValue(r)), int(quint8(written.at(r))));
    QCOMPARE((chip->registerValue(58) >> 3) & 0x1F, edited);
    // The read-back showed the chip again, and the service window heard about both.
    QCOMPARE(bytesOf(mainMap->rd, mainMap->size).mid(58, 1), written.mid(58, 1));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Auto reading..."));
    QCOMPARE(w.serviceWindow->ui->RegTextWindow->toPlainText(),
             ";QZ7324v2\nReg58 " + hexByte(quint8(written.at(58))) + "\n");
    const QString log = w.serviceWindow->ui->txt_command_messenger->toPlainText();
    QVERIFY2(log.contains("<<< [QZ7324v2]") && log.contains(">>>"), qPrintable(log.left(200)));

    // A raw request typed in the service window's terminal reaches the chip, and its answer
    // comes back to the window.
    w.serviceWindow->ui->line_input_direct_message->setText("15 02 BA FF");
    QTest::mouseClick(w.serviceWindow->ui->btn_send_direct_message, Qt::LeftButton);
    QVERIFY(p.settle());
    QCOMPARE(SerialEmulator::hex(chip->receivedPackets().last()), QStringLiteral("15 02 BA FF"));
    const QString answer = w.serviceWindow->ui->line_output_direct_message->text();
    QVERIFY2(answer.contains(hexByte(chip->registerValue(58))), qPrintable(answer));

    // Unplugged: the read fails with the worker's message and nothing else goes wrong.
    chip.reset();
    tap(w.windows.value("grAOK"), Qt::Key_F11);
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages.size(), 1);
    QVERIFY2(QStringList({"Error: Unexpected state", "Error: Transaction failed"}).contains(p.sink.messages.first()),
             qPrintable(p.sink.messages.first()));

    // Plugged in again and found by a search, the next read works.
    chip = std::make_unique<SerialEmulator>();
    QVERIFY(chip->isValid());
    chip->keepUpWith(w.worker);
    QByteArray fresh(128, '\0');
    for (int i = 0; i < fresh.size(); ++i)
        fresh[i] = char(0x5A ^ i);
    loadChip(*chip, fresh, chipMaps["NumSelQZ7324"]);
    p.catalog.ports = {{"ttyEMU1", chip->slavePath(), 0x0483}};
    QTest::mouseClick(w.buttonSearch, Qt::LeftButton);
    QVERIFY(p.settle());
    QCOMPARE(w.comboDevices->currentText(), QStringLiteral("STM: ttyEMU1"));
    w.ui->toolBar_IC->actions().at(2)->trigger();
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages.size(), 1);
    QCOMPARE(bytesOf(mainMap->rd, mainMap->size), fresh);
    QCOMPARE(mismatchedFields(w, {{"QZ7324v2", fresh}, {"NumSelQZ7324", chipMaps["NumSelQZ7324"]}}),
             QStringList());
}

void tst_EndToEnd::closingDuringALongRead_endsWithoutWaitingForTheRead()
{
    SerialEmulator chip;
    QVERIFY(chip.isValid());
    auto p = std::make_unique<Program>(QList<SerialPortEntry>{{"ttyEMU0", chip.slavePath(), 0x0483}});
    QVERIFY(p->settle());
    // Register by register, each reply a little late, and four full writes queued behind
    // the read: far more than anyone would wait for at shutdown.
    Ui_service_block *settings = (*p)->serviceWindow->ui;
    settings->Setting_ReadStyle->setCurrentIndex(0);
    settings->Setting_ChangesOnlyIC->setChecked(false);
    QCOMPARE((*p)->settings.value("ReadStyle"), 0);
    QCOMPARE((*p)->settings.value("WriteStyle"), 0);
    QCOMPARE((*p)->settings.value("ChangesOnlyIC"), 0);
    chip.setReplyDelay(3);
    chip.clearReceived();
    QWidget *block = (*p)->windows.value("grAOK");
    tap(block, Qt::Key_F11);
    for (int i = 0; i < 4; ++i)
        tap(block, Qt::Key_F10);
    QVERIFY(chip.waitForPackets(2, 10000));
    // The user goes on editing fields and settings while the worker reads (a thread checker
    // watches the maps and the settings).
    QSpinBox *divR = (*p)->ui->QZ_IRC_DivR_QZ7324v2_24_7;
    for (int i = 0; i < 5; ++i) {
        divR->setValue(divR->value() % 100 + 1);
        settings->Setting_InteractiveRefresh->toggle();
    }

    p.reset();
    // The running read stopped after the register it was reading; the writes never ran.
    const int packets = chip.receivedPackets().size();
    QVERIFY2(packets < 64, qPrintable(QString::number(packets)));
}

void tst_EndToEnd::chipRead_fillsTheReadoutsFromTheChipsRegisters()
{
    SerialEmulator chip;
    QVERIFY(chip.isValid());
    Program p({{"ttyEMU0", chip.slavePath(), 0x0483}});
    QVERIFY(p.settle());
    MainClass &w = *p;
    chip.keepUpWith(w.worker);
    p.sink.messages.clear();

    // A chip whose registers hold these field values, every other bit clear (the three
    // dividers at the least their spin boxes show).
    const QMap<QString, QVector<QPair<QString, int>>> chipFields{
        {"QZ7324v2",
         {{"NDIV_R_A", 8}, {"NDIV_R_B", 8}, {"CDIV_R", 8}, {"IRC_DivR", 97}, {"TS_code", 400}, {"TS_DIO_MD", 1}, {"GDS_Version", 3}, {"C2_A_reg", 31},
          {"RF1_Gain", 7}, {"LPF_code3_reg", 16}, {"LPF_delta", 200}, {"IFA2_AGC_MD", 1}, {"IFA2_OT", 1},
          {"IFA2_Gain", 10}, {"LO_Source", 1}}},
        {"NumSelQZ7324", {{"RF1_GainSt", 3}, {"RF2_AGC", 2}, {"IFA3_ManGCSt", 29}, {"IFA1_GainSt", 29}}}};
    QMap<QString, QByteArray> chipMaps;
    for (auto it = chipFields.cbegin(); it != chipFields.cend(); ++it) {
        QByteArray bytes(w.mapWindow->maps.value(it.key())->size, '\0');
        for (const auto &field : it.value()) {
            const part *record = w.fieldMaps.value(it.key()).value(field.first);
            QVERIFY2(record, qPrintable(field.first));
            putField(*record, bytes, quint64(field.second));
        }
        chipMaps.insert(it.key(), bytes);
    }
    loadChip(chip, chipMaps["QZ7324v2"], chipMaps["NumSelQZ7324"]);

    w.ui->toolBar_IC->actions().at(2)->trigger();
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages, QStringList());
    QCOMPARE(mismatchedFields(w, chipMaps), QStringList());

    auto readout = [&](const QString &map, const QString &field) {
        QLineEdit *edit = w.extensions.value(map).value(field);
        return edit ? edit->text() : QStringLiteral("(no readout)");
    };
    QCOMPARE(readout("QZ7324v2", "IRC_DivR"), QStringLiteral("60.313-60.937 MHz"));
    QCOMPARE(w.extensions.value("QZ7324v2").value("IRC_DivR")->styleSheet(), QStringLiteral("color: red;"));
    QCOMPARE(readout("QZ7324v2", "TS_code"), QStringLiteral("26.97 \u00B0C"));
    QCOMPARE(readout("QZ7324v2", "C2_A_reg"), QStringLiteral("330.0 pF"));
    QCOMPARE(readout("QZ7324v2", "RF1_Gain"), QStringLiteral("9 dB"));
    QCOMPARE(readout("QZ7324v2", "LPF_code3_reg"), QStringLiteral("13 MHz"));
    QCOMPARE(readout("QZ7324v2", "LPF_delta"), QStringLiteral("-73"));
    QCOMPARE(readout("QZ7324v2", "IFA2_Gain"), QStringLiteral("30.3%"));
    QVERIFY(w.ui->QZ_IFA2_Gain_QZ7324v2_203_5->isEnabled());
    QCOMPARE(w.ui->QZ_PLL_A_Band_QZ7324v2_333_2->itemText(3), QStringLiteral("S for ch#1 + L2 for ch#2 (NAVIC)"));
    QCOMPARE(readout("NumSelQZ7324", "RF1_GainSt"), QStringLiteral("5.20"));
    QCOMPARE(readout("NumSelQZ7324", "RF2_AGC"), QStringLiteral("-"));
    QCOMPARE(readout("NumSelQZ7324", "IFA3_ManGCSt"), QStringLiteral("64.20"));
    QCOMPARE(readout("NumSelQZ7324", "IFA1_GainSt"), QStringLiteral("2.75"));
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_endtoend.moc"
