// Configuration files in the running program: a file chosen in the open dialog shows in the
// bound widgets of the main form and a block window, the save dialog's file holds the same
// bytes again, the comments of a save describe the widgets as they were when it was asked
// for, closing the program does not wait for a long pause of a played file, a chosen name is
// used as it stands, and what is no configuration file (a pipe) is refused at once wherever a
// file is read, start-up included, also in a folder whose name is not text.
#include "bytetext.h"
#include "mapshow.h"
#include "messagelog.h"
#include "oddworkingfolder.h"
#include "programfixture.h"
#include "regmapclass.h"
#include "serialemulator.h"
#include "ui_mainclass.h"
#include "ui_service_block.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStatusBar>

#include <optional>

#include <sys/stat.h>

namespace {

constexpr int savedRegisters = 49; // QZ7324v2 registers 0 to 48

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot read)");
}

QByteArray withoutHeader(const QByteArray &contents)
{
    return contents.mid(contents.indexOf('\n') + 1);
}

// The fields of the 8-bit map that lie wholly in the registers a file holds.
QList<const part *> savedFields(MainClass &w)
{
    QList<const part *> fields;
    for (const part *field : w.fieldMaps.value(QStringLiteral("QZ7324v2"))) {
        bool inside = true;
        for (std::size_t k = 0; k < field->pieceCount(); ++k)
            inside = inside && field->bits[k] + field->widths[k] <= unsigned(8 * savedRegisters);
        if (inside)
            fields << field;
    }
    return fields;
}

// The register line of `reg` in a saved file.
QString registerLine(const QByteArray &contents, int reg)
{
    const QString prefix = QStringLiteral("Reg%1\t").arg(reg);
    for (const QString &line : QString::fromLatin1(contents).split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            return line;
    return QString();
}

bool writeTo(const QString &path, const QByteArray &contents)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(contents) == contents.size();
}

QString refusedPipe(const QString &path)
{
    return "Error: .hex file is not available: " + path + " (not a regular file but a named pipe)";
}

} // namespace

class tst_FileCommands : public QObject
{
    Q_OBJECT
private slots:
    void loadShowsTheFileEverywhere_saveWritesItBack();
    void saveComments_describeTheWidgetsWhenTheSaveWasAsked();
    void closingDuringALongPause_doesNotWaitForIt();
    void chosenNameWithABackslash_savedAndOpenedAsItStands();
    void pipeChosenAsConfiguration_refusedAtOnce_workerStaysFree();
    void startUp_defaultFileThatIsAPipe_refusedAndTheProgramGoesOn();
    void startUp_inAFolderWhoseNameIsNotText_loadsTheDefaultFile();
};

void tst_FileCommands::loadShowsTheFileEverywhere_saveWritesItBack()
{
    Program p;
    QVERIFY(p.settle());
    MainClass &w = *p;
    p.sink.messages.clear();
    RegMapClass *map = w.mapWindow->maps.value(QStringLiteral("QZ7324v2"));

    // A set-up the forms can show, written as the writer writes it; then the forms move on.
    changeEveryField(w);
    QByteArray file = "//QZ7324.22 CE 1.9.1 C Wed Dec 13 22:14:05 2023\n;QZ7324.2\n";
    for (int r = 0; r < savedRegisters; ++r)
        file += QStringLiteral("Reg%1\t%2\n").arg(r).arg(hexByte(map->wr[r])).toLatin1();
    const QByteArray setUp = QByteArray(reinterpret_cast<const char *>(map->wr), savedRegisters);
    const QString loadPath = QDir::current().filePath(QStringLiteral("setup.hex"));
    {
        QFile out(loadPath);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    changeEveryField(w);
    const QList<const part *> fields = savedFields(w);
    int moved = 0;
    for (const part *field : fields)
        moved += map->readWidget(field->name) != fieldValue(*field, setUp);
    QVERIFY2(moved > 100, qPrintable(QString::number(moved)));

    // The open dialog's file goes to the forms: every bound widget of those registers shows it,
    // on the main form and in the block window alike.
    p.fileNames.answers = QStringList{loadPath};
    w.ui->action_FILEGUI->trigger();
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages, QStringList());
    QCOMPARE(w.statusBar()->currentMessage(), "File loaded: " + loadPath);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(map->wr), savedRegisters).toHex(' '),
             QByteArray(reinterpret_cast<const char *>(map->cfg), savedRegisters).toHex(' '));
    QStringList wrong;
    QMap<QString, int> shownPerWindow;
    for (const part *field : fields) {
        const int shown = map->readWidget(field->name);
        const int inFile = fieldValue(*field, setUp);
        if (shown != inFile)
            wrong << QStringLiteral("%1 shows %2, file %3").arg(field->widget->objectName()).arg(shown).arg(inFile);
        shownPerWindow[w.windows.key(field->widget->window())] += 1;
    }
    QCOMPARE(wrong.join('\n'), QString());
    QVERIFY(shownPerWindow.value(QStringLiteral("MainClass")) > 100);
    QVERIFY(shownPerWindow.value(QStringLiteral("grAOK")) >= 5);

    // F6's dialog file: the same bytes, only the date of the header differs.
    const QString savePath = QDir::current().filePath(QStringLiteral("saved.hex"));
    p.fileNames.answers = QStringList{savePath};
    w.ui->action_GUIFILE->trigger();
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages, QStringList());
    QCOMPARE(w.statusBar()->currentMessage(), "File is recorded: " + savePath);
    const QByteArray saved = readAll(savePath);
    QVERIFY2(saved.startsWith("//QZ7324.22 CE 1.9.1 C "), saved.left(40).constData());
    QCOMPARE(withoutHeader(saved), withoutHeader(file));
}

void tst_FileCommands::saveComments_describeTheWidgetsWhenTheSaveWasAsked()
{
    Program p;
    QVERIFY(p.settle());
    MainClass &w = *p;
    p.sink.messages.clear();
    w.serviceWindow->ui->Setting_HexComment->setChecked(true);
    QVERIFY(w.settings.value(QStringLiteral("HexComment")) != 0);

    // A spin box with its label and readout, register 3 (bits 24 to 30).
    QSpinBox *divider = w.ui->QZ_IRC_DivR_QZ7324v2_24_7;
    const QLabel *label = w.labels.value(QStringLiteral("QZ7324v2")).value(QStringLiteral("IRC_DivR"));
    const QLineEdit *readout = w.extensions.value(QStringLiteral("QZ7324v2")).value(QStringLiteral("IRC_DivR"));
    QVERIFY(label && readout);
    divider->setValue(37);
    // A check box of the saved registers, ticked.
    const part *boxField = nullptr;
    for (const part *field : savedFields(w))
        if (qobject_cast<QCheckBox *>(field->widget) && field->pieceCount() == 1) {
            boxField = field;
            break;
        }
    QVERIFY(boxField);
    auto *box = static_cast<QCheckBox *>(boxField->widget);
    box->setChecked(true);
    const QString dividerComment = QStringLiteral(" //%1: 37 (%2)").arg(label->text(), readout->text());
    const QString boxComment = QStringLiteral(" //%1: enabled").arg(box->text());

    // The widgets change right after F6, before the worker can have run: the file describes
    // them as they were when the save was asked for.
    const QString savePath = QDir::current().filePath(QStringLiteral("commented.hex"));
    p.fileNames.answers = QStringList{savePath};
    w.ui->action_GUIFILE->trigger();
    divider->setValue(38);
    box->setChecked(false);
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages, QStringList());

    const QByteArray saved = readAll(savePath);
    const QString line3 = registerLine(saved, 3);
    QVERIFY2(line3.contains(dividerComment), qPrintable(line3));
    const int boxRegister = int(boxField->bits[0] / 8);
    const QString boxLine = registerLine(saved, boxRegister);
    QVERIFY2(boxLine.contains(boxComment), qPrintable(boxLine));
    // Each register's first comment follows a tab, the others a carriage return and four tabs.
    QVERIFY2(QRegularExpression(QStringLiteral("^Reg3\\t[0-9A-F]{2}\\t //[^\\r]*(\\r\\t\\t\\t\\t //[^\\r]*)*$")).match(line3).hasMatch(),
             qPrintable(line3));

    // The next save describes the widgets as they are now.
    p.fileNames.answers = QStringList{savePath};
    w.ui->action_GUIFILE->trigger();
    QVERIFY(p.settle());
    QVERIFY(registerLine(readAll(savePath), boxRegister).contains(QStringLiteral(" //%1: disabled").arg(box->text())));
}

void tst_FileCommands::closingDuringALongPause_doesNotWaitForIt()
{
    SerialEmulator chip;
    QVERIFY(chip.isValid());
    auto p = std::make_unique<Program>(QList<SerialPortEntry>{{"ttyEMU0", chip.slavePath(), 0x0483}});
    QVERIFY(p->settle());
    QCOMPARE((*p)->comboDevices->currentText(), QStringLiteral("STM: ttyEMU0"));
    const QString path = QDir::current().filePath(QStringLiteral("slow.hex"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(";QZ7324.2\nReg5 0A\npause 600000\nReg7 FF\n");
    }
    chip.clearReceived();
    (*p)->use_command_FILEIC_by_path(path);
    QVERIFY(chip.waitForPackets(1, 10000));

    // The ten-minute pause is running. Closing stops it: the shutdown's wait for the worker
    // ends without running out.
    MessageLog log;
    p.reset();
    QCOMPARE(log.linesStartingWith(QStringLiteral("chipgui: the worker did not stop")), QStringList());
    QCOMPARE(SerialEmulator::hexList(chip.receivedPackets()), QStringList{"15 02 05 0A"});
}

void tst_FileCommands::chosenNameWithABackslash_savedAndOpenedAsItStands()
{
    Program p;
    QVERIFY(p.settle());
    MainClass &w = *p;
    p.sink.messages.clear();
    RegMapClass *map = w.mapWindow->maps.value(QStringLiteral("QZ7324v2"));
    QVERIFY(QDir::current().mkdir(QStringLiteral("my")));
    const QString others = QDir::current().filePath(QStringLiteral("my/config.hex"));
    const QByteArray othersText = "//the user's own\n;QZ7324.2\nReg5\t77\n";
    QVERIFY(writeTo(others, othersText));
    const QString chosen = QDir::current().filePath(QStringLiteral("my\\config.hex"));

    p.fileNames.answers = QStringList{chosen};
    w.ui->action_GUIFILE->trigger();
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages, QStringList());
    QCOMPARE(w.statusBar()->currentMessage(), "File is recorded: " + chosen);
    QVERIFY(readAll(chosen).startsWith("//QZ7324.22 CE 1.9.1 C "));
    QCOMPARE(readAll(others), othersText);

    QVERIFY(writeTo(chosen, ";QZ7324.2\nReg5\t3C\n"));
    p.fileNames.answers = QStringList{chosen};
    w.ui->action_FILEGUI->trigger();
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages, QStringList());
    QCOMPARE(w.statusBar()->currentMessage(), "File loaded: " + chosen);
    QCOMPARE(int(map->cfg[5]), 0x3C);
    QCOMPARE(w.lastDir, QDir::currentPath() + QLatin1Char('/'));
}

void tst_FileCommands::pipeChosenAsConfiguration_refusedAtOnce_workerStaysFree()
{
    Program p;
    QVERIFY(p.settle());
    MainClass &w = *p;
    p.sink.messages.clear();
    const QString pipe = QDir::current().filePath(QStringLiteral("pipe.hex"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);

    // To the forms (F7) and to the chip (F9's dialog): nobody writes the pipe, and neither waits.
    for (QAction *action : {w.ui->action_FILEGUI, w.ui->action_FILEIC}) {
        p.fileNames.answers = QStringList{pipe};
        action->trigger();
        QVERIFY2(p.settle(), qPrintable(action->objectName()));
        QVERIFY2(!p.sink.messages.isEmpty(), qPrintable(action->objectName()));
        QCOMPARE(p.sink.messages.first(), refusedPipe(pipe));
        p.sink.messages.clear();
    }

    // The worker is free: the next file loads.
    const QString good = QDir::current().filePath(QStringLiteral("good.hex"));
    QVERIFY(writeTo(good, ";QZ7324.2\nReg5\t3C\n"));
    p.fileNames.answers = QStringList{good};
    w.ui->action_FILEGUI->trigger();
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages, QStringList());
    QCOMPARE(w.statusBar()->currentMessage(), "File loaded: " + good);
    QVERIFY(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
}

void tst_FileCommands::startUp_defaultFileThatIsAPipe_refusedAndTheProgramGoesOn()
{
    Program p({}, [] { ::mkfifo("default.hex", 0600); });
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages, QStringList{refusedPipe(QDir::currentPath() + "/default.hex")});

    const QString good = QDir::current().filePath(QStringLiteral("good.hex"));
    QVERIFY(writeTo(good, ";QZ7324.2\nReg5\t3C\n"));
    p.fileNames.answers = QStringList{good};
    p->ui->action_FILEGUI->trigger();
    QVERIFY(p.settle());
    QCOMPARE(p->statusBar()->currentMessage(), "File loaded: " + good);
}

void tst_FileCommands::startUp_inAFolderWhoseNameIsNotText_loadsTheDefaultFile()
{
    std::optional<OddWorkingFolder> odd;
    bool prepared = false;
    Program p({}, [&] {
        odd.emplace();
        prepared = odd->isValid() && writeTo(QStringLiteral("default.hex"), ";QZ7324.2\nReg5\t3C\n");
    });
    QVERIFY(prepared);
    QVERIFY(p.settle());
    QCOMPARE(p.sink.messages, QStringList());
    QCOMPARE(int(p->mapWindow->maps.value(QStringLiteral("QZ7324v2"))->cfg[5]), 0x3C);
    // Back to the program's own working folder, which the program leaves at its end.
    odd.reset();
}

QTEST_MAIN(tst_FileCommands)
#include "tst_filecommands.moc"
