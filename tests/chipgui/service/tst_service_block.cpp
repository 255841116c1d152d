// The service window's behaviour: the transfer log, the terminal, the configuration text and
// its save, the macro player and requests by file name, flags, adapter boxes and the
// register-file reader. File names come from a scripted provider, never from a dialog.
#include "englishtranslation.h"
#include "exceptions.h"
#include "filenameprovider.h"
#include "filesizelimit.h"
#include "macro_reader.h"
#include "linkscenes.h"
#include "savescenes.h"
#include "service_block.h"
#include "signalargs.h"
#include "specialfiles.h"
#include "ui_service_block.h"
#include "unwritabledirectory.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include <optional>

#include <sys/stat.h>

namespace {

// Answers every request for a file name with `answer` and remembers what it was asked.
class ScriptedFileNames : public FileNameProvider
{
public:
    // Every request gets this same answer; an empty answer is how the tests stand for a cancelled
    // dialog, and a fresh Window starts with it empty, so a click with no answer set acts as a
    // cancel.
    QString answer;
    // Requests are appended in the order they come, so a test can compare the whole list or only
    // its last entry.
    QStringList asked; // "open|caption|dir|filter" or "save|..."

    QString openFileName(QWidget *, const QString &caption, const QString &dir,
                         const QString &filter) override
    {
        // Joining the kind, caption, start folder and filter into one string lets a single
        // comparison check all four at once.
        asked << QStringList{"open", caption, dir, filter}.join('|');
        return answer;
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &dir,
                         const QString &filter) override
    {
        asked << QStringList{"save", caption, dir, filter}.join('|');
        return answer;
    }
};

// Bundles the window under test with its scripted provider and signal spies. Members are built in
// declaration order and destroyed in reverse, so fileNames outlives window and the pointer handed
// over in the constructor stays valid for the window's whole life; the spies come after window
// because they need its address.
struct Window
{
    ScriptedFileNames fileNames;
    service_block window;
    // Each record holds the request text at index 0 and its pause at index 1, which is what sent()
    // reads.
    QSignalSpy requests{&window, &service_block::Send_request};
    // Index 0 of each record is the message text that the error tests compare.
    QSignalSpy errors{&window, &service_block::error_mess};
    // Records the file paths that requests by file name pass on, compared through signalTexts.
    QSignalSpy hexFiles{&window, &service_block::use_command_FILEIC};

    // The provider is installed before any button is clicked, so no test can reach a real dialog.
    Window() { window.setFileNameProvider(&fileNames); }
    Ui_service_block &ui() { return *window.ui; }
    // Each log record takes one block, so this gives one entry per record; an empty log gives a
    // list with one empty string, because splitting an empty QString keeps that one empty part.
    QStringList logLines() const { return window.ui->txt_command_messenger->toPlainText().split('\n'); }
    // Requests as "command@pause".
    QStringList sent() const
    {
        // Builds strings such as "05 10@0" for a request "05 10" with pause 0, so a whole run of
        // requests can be compared as one list.
        QStringList list;
        for (const QList<QVariant> &args : requests)
            list << args.at(0).toString() + '@' + args.at(1).toString();
        return list;
    }
};

void writeFile(const QString &path, const QByteArray &content)
{
    // The QFile closes when it goes out of scope, so the content is on disk before the caller
    // reads the file or hands it to the window.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unopenable file yields "<missing>" instead of an empty array, so a missing file and an
    // empty file fail a comparison in different ways.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}


// Plays the macro file at `path` as the macro button does, or as a request that names it.
void play(Window &w, bool byRequest, const QString &path)
{
    // A request hands the path straight to sendRequest, while the button route needs the provider
    // to answer with the path when the window asks for a file name.
    if (byRequest) {
        w.window.sendRequest(path);
    } else {
        w.fileNames.answer = path;
        w.ui().ReadMacroses->click();
    }
}

} // namespace

// Each *_data slot supplies the rows for the slot of the same name, which reads them with QFETCH;
// most Window objects are built fresh inside a test so no state passes between tests.
class tst_service_block : public QObject
{
    Q_OBJECT
private slots:
    void writeLog_appendsOneLinePerRecord();
    void writeLog_clearFlagEmptiesFirst();
    void writeLog_markupInARecordStaysText();
    void writeLog_dropsTheOldestLinesBeyondTheLimit();
    void clearLogButton_emptiesTheLog();
    void writeAnswer_replacesTheAnswerWithLineFeedsShown();
    void writeConfigHex_addsABlockPerMapAndWrite();
    void writeConfigHex_insertsAtTheUsersCursor();
    void sendButton_sendsTheTypedRequestWithTimeZero_data();
    void sendButton_sendsTheTypedRequestWithTimeZero();
    void save_writesEveryLineThenEmptiesTheText();
    void save_emptyTextOpensNoDialog();
    void save_cancelledDialogKeepsTheText();
    void save_overAnOldFile_data();
    void save_overAnOldFile();
    void save_failureKeepsTextAndOldFileAndReports_data();
    void save_failureKeepsTextAndOldFileAndReports();
    void save_placesOtherThanAPlainFileOfOnesOwn_data();
    void save_placesOtherThanAPlainFileOfOnesOwn();
    void save_throughLinks_writesTheFileTheSystemReaches_data();
    void save_throughLinks_writesTheFileTheSystemReaches();
    void macroButton_playsTheFileInSequenceOrder();
    void macroButton_cancelSendsNothing();
    void macroButton_refusedFileReportsAndSendsNothing_data();
    void macroButton_refusedFileReportsAndSendsNothing();
    void macroButton_otherFileTypeSendsNothingSilently();
    void sendRequest_byFileName_data();
    void sendRequest_byFileName();
    void sendRequest_macroPathIsPlayed();
    void macroFile_notARegularFile_isRefusedAtOnce_data();
    void macroFile_notARegularFile_isRefusedAtOnce();
    void macroFile_farLargerThanAMacroFile_isRefused_data();
    void macroFile_farLargerThanAMacroFile_isRefused();
    void macroFile_lineLongerThanTheBound_isRefused_data();
    void macroFile_lineLongerThanTheBound_isRefused();
    void changeFlag_recordsTheSendersValue();
    void changeAdapter_followsTheReaderAdapter_data();
    void changeAdapter_followsTheReaderAdapter();
    void emitError_sendsTheExceptionsMessage();
    void readRegFile_readsRegisterLinesPerMap();
    void readRegFile_failsWithoutFileOrMapName();
    void readRegFile_refusesWhatIsNoRegisterFile_data();
    void readRegFile_refusesWhatIsNoRegisterFile();
};

void tst_service_block::writeLog_appendsOneLinePerRecord()
{
    Window w;
    // The expectations show how a record is written: status 0 gives "<<<" plus the map name in
    // brackets, status 404 gives the "[Error]" prefix, other statuses give ">>>" only, and a line
    // feed inside a text record shows as backslash-n. This packet is shown as the hex bytes "0A 41
    // 00".
    const QString packet = QString(QChar(0x0A)) + QChar(0x41) + QChar(0x00);
    w.window.Write_log(packet, "QZ7324v2", 0, false);
    w.window.Write_log(packet, "QZ7324v2", 1, false);
    w.window.Write_log("Превышено время ожидания\n", "QZ7324v2", 404, false);
    w.window.Write_log("OK\n", "Terminal", 1, false);
    // An empty record still adds a line holding only its prefix.
    w.window.Write_log("", "", 1, false);
    QCOMPARE(w.logLines(),
             (QStringList{"[d] <<< [QZ7324v2] 0A 41 00", "[d] >>> 0A 41 00",
                          "[Error] >>> Превышено время ожидания\\n", "[d] >>> OK\\n", "[d] >>> "}));
    // Five blocks for five records proves that the line feeds inside the records did not split any
    // record into several blocks.
    QCOMPARE(w.ui().txt_command_messenger->document()->blockCount(), 5);
}

void tst_service_block::writeLog_clearFlagEmptiesFirst()
{
    Window w;
    w.window.Write_log("OK\n", "", 1, false);
    w.window.Write_log("OK\n", "", 1, false);
    // With the clear flag set, the two earlier records are dropped before this one is written, and
    // the byte 1 shows as "01".
    w.window.Write_log(QString(QChar(1)), "QZ7324v2", 0, true);
    QCOMPARE(w.logLines(), QStringList{"[d] <<< [QZ7324v2] 01"});
}

void tst_service_block::writeLog_markupInARecordStaysText()
{
    Window w;
    // Both records contain markup, a bold tag and an image tag, and both must come back letter for
    // letter, so the log takes its records as plain text and loads no resource.
    w.window.Write_log("<b>x:OK\nOK\n", "", 1, false);
    w.window.Write_log("<img src=\"file:///etc/x.png\">", "", 404, false);
    QCOMPARE(w.logLines(),
             (QStringList{"[d] >>> <b>x:OK\\nOK\\n", "[Error] >>> <img src=\"file:///etc/x.png\">"}));
}

void tst_service_block::writeLog_dropsTheOldestLinesBeyondTheLimit()
{
    Window w;
    // The bound comes from service_block itself, so the test follows it if it changes.
    const int limit = service_block::logLineLimit;
    const QTextDocument *log = w.ui().txt_command_messenger->document();
    auto record = [](int i) { return QString::number(i) + ":OK\nOK\n"; };
    auto line = [](int i) { return QString("[d] >>> %1:OK\\nOK\\n").arg(i); };
    // Exactly limit records fill the log without trimming anything, and the first record is still
    // there.
    for (int i = 0; i < limit; ++i)
        w.window.Write_log(record(i), "", 1, false);
    QCOMPARE(log->blockCount(), limit);
    QCOMPARE(log->firstBlock().text(), line(0));

    const int total = limit + 5;
    for (int i = limit; i < total; ++i)
        w.window.Write_log(record(i), "", 1, false);
    // Five more records may trim a batch of the oldest lines at once, so the count only has to
    // stay between 90% and 100% of the limit; with a limit of 1000 and 950 blocks left, the first
    // block would be record 1005 - 950 = 55.
    QVERIFY(log->blockCount() <= limit);
    QVERIFY(log->blockCount() >= limit * 9 / 10);
    // Whatever is kept must be the newest records in an unbroken run, ending with the last one
    // written.
    QCOMPARE(log->firstBlock().text(), line(total - log->blockCount()));
    QCOMPARE(log->lastBlock().text(), line(total - 1));
    // The log keeps no undo history, so lines dropped by trimming are not held on for an undo.
    QVERIFY(!log->isUndoAvailable());
}

void tst_service_block::clearLogButton_emptiesTheLog()
{
    Window w;
    w.window.Write_log("OK\n", "", 1, false);
    // After clearing, the next record must become the first and only line, with no empty block
    // left in front of it.
    w.ui().Clear_log->click();
    QVERIFY(w.ui().txt_command_messenger->document()->isEmpty());
    w.window.Write_log("OK\n", "", 1, false);
    QCOMPARE(w.logLines(), QStringList{"[d] >>> OK\\n"});
}

void tst_service_block::writeAnswer_replacesTheAnswerWithLineFeedsShown()
{
    Window w;
    // A second answer replaces the first instead of being added to it, and its line feed shows as
    // backslash-n in the single-line field.
    w.window.Write_answer("first");
    w.window.Write_answer("OK\n");
    QCOMPARE(w.ui().line_output_direct_message->text(), QStringLiteral("OK\\n"));
}

void tst_service_block::writeConfigHex_addsABlockPerMapAndWrite()
{
    Window w;
    // Each call with a map name and some text adds a ";name" header line followed by the text. The
    // call with no map name and the call with no text both add nothing, so Reg3 never appears in
    // the result.
    w.window.Write_Config_HEX("Reg1 0A\nReg2 FF\n", "QZ7324v2", false);
    w.window.Write_Config_HEX("Reg3 00\n", "", false);
    w.window.Write_Config_HEX("", "QZ7324v2", false);
    w.window.Write_Config_HEX("Reg5 1234\n", "NumSelQZ7324", false);
    QCOMPARE(w.ui().RegTextWindow->toPlainText(),
             QStringLiteral(";QZ7324v2\nReg1 0A\nReg2 FF\n;NumSelQZ7324\nReg5 1234\n"));
    // With the clear flag set, everything before is replaced by this one block.
    w.window.Write_Config_HEX("Reg7 01\n", "QZ7324v2", true);
    QCOMPARE(w.ui().RegTextWindow->toPlainText(), QStringLiteral(";QZ7324v2\nReg7 01\n"));
    // Clearing with empty text leaves the window empty and does not write a bare header.
    w.window.Write_Config_HEX("", "", true);
    QVERIFY(w.ui().RegTextWindow->toPlainText().isEmpty());
}

void tst_service_block::writeConfigHex_insertsAtTheUsersCursor()
{
    Window w;
    w.ui().RegTextWindow->setPlainText("head\ntail\n");
    QTextCursor cursor = w.ui().RegTextWindow->textCursor();
    // Position 5 is right after "head\n", so the block has to go in there rather than at the end
    // of the text.
    cursor.setPosition(5); // start of "tail"
    w.ui().RegTextWindow->setTextCursor(cursor);
    w.window.Write_Config_HEX("Reg1 0A\n", "QZ7324v2", false);
    QCOMPARE(w.ui().RegTextWindow->toPlainText(), QStringLiteral("head\n;QZ7324v2\nReg1 0A\ntail\n"));
}

void tst_service_block::sendButton_sendsTheTypedRequestWithTimeZero_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("sent");
    // Typed text is sent exactly as typed, blanks around it included, with pause 0; text that is
    // empty or holds only blanks sends nothing.
    QTest::newRow("bytes") << "0x01 0x02" << QStringList{"0x01 0x02@0"};
    QTest::newRow("blanks kept") << "  01 02  " << QStringList{"  01 02  @0"};
    QTest::newRow("blanks only") << "   " << QStringList();
    QTest::newRow("empty") << "" << QStringList();
}

void tst_service_block::sendButton_sendsTheTypedRequestWithTimeZero()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, sent);
    Window w;
    w.ui().line_input_direct_message->setText(typed);
    w.ui().btn_send_direct_message->click();
    QCOMPARE(w.sent(), sent);
    // The input field keeps its text after sending, so the same request can be sent again.
    QCOMPARE(w.ui().line_input_direct_message->text(), typed);
}

void tst_service_block::save_writesEveryLineThenEmptiesTheText()
{
    QTemporaryDir dir;
    Window w;
    w.fileNames.answer = dir.filePath("saved.hex");
    w.window.Write_Config_HEX("Reg1 0A\nReg2 FF\n", "QZ7324v2", false);
    // One click asks for a save file name with the caption, folder and filter seen in the next
    // check, writes the text there, and empties the window only when the write succeeded.
    w.ui().SaveButton->click();
    QCOMPARE(w.fileNames.asked, QStringList{"save|Open *.hex|./|form file (*.hex)"});
    // The text ends with a line feed, as the worker's blocks do: one more, empty, last line.
    QCOMPARE(readFile(w.fileNames.answer), QByteArray(";QZ7324v2\nReg1 0A\nReg2 FF\n\n"));
    QVERIFY(w.ui().RegTextWindow->toPlainText().isEmpty());
    QCOMPARE(w.errors.count(), 0);
}

void tst_service_block::save_emptyTextOpensNoDialog()
{
    Window w;
    // With nothing to save, the provider is never asked for a name.
    w.ui().SaveButton->click();
    QVERIFY(w.fileNames.asked.isEmpty());
}

void tst_service_block::save_cancelledDialogKeepsTheText()
{
    Window w;
    w.window.Write_Config_HEX("Reg1 0A\n", "QZ7324v2", false);
    // The empty answer acts as a cancelled dialog: the name is asked for once, the text stays, and
    // no error is reported.
    w.fileNames.answer.clear();
    w.ui().SaveButton->click();
    QCOMPARE(w.fileNames.asked.size(), 1);
    QCOMPARE(w.ui().RegTextWindow->toPlainText(), QStringLiteral(";QZ7324v2\nReg1 0A\n"));
    QCOMPARE(w.errors.count(), 0);
}

void tst_service_block::save_overAnOldFile_data()
{
    // Each row gives folderWritable and replaced, read by the test below.
    addSaveOverAnOldFileRows();
}

void tst_service_block::save_overAnOldFile()
{
    QFETCH(bool, folderWritable);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("shared"));
    const QString target = dir.filePath("shared/saved.hex");
    // The old file is longer than the new text, so a write in place that left the old tail behind
    // would fail the exact comparison of the contents further down.
    writeFile(target, "an old file, longer than the new text\n");
    QVERIFY(QFile::setPermissions(target, UnwritableDirectory::writableByAll()));
    // The inode number is kept so the test can tell later whether the file was replaced or
    // rewritten where it stood; the test needs a nonzero number for that comparison to mean
    // anything.
    const quint64 before = inodeOf(target);
    QVERIFY(before != 0);

    Window w;
    w.fileNames.answer = target;
    w.window.Write_Config_HEX("Reg1 0A\n", "QZ7324v2", false);
    {
        // The optional ends with the inner block, so the folder lock lasts only for the click and
        // is gone before the checks and the removal of the temporary directory.
        std::optional<UnwritableDirectory> locked;
        if (!folderWritable) {
            locked.emplace(dir.path(), dir.filePath("shared"));
            if (!locked->holds())
                QSKIP("this user may write into any directory (as root: could not act as nobody)");
        }
        w.ui().SaveButton->click();
    }

    QCOMPARE(signalTexts(w.errors), QStringList());
    QCOMPARE(readFile(target), QByteArray(";QZ7324v2\nReg1 0A\n\n"));
    QVERIFY(w.ui().RegTextWindow->toPlainText().isEmpty());
    const quint64 after = inodeOf(target);
    QVERIFY(after != 0);
    // The row decides whether the save must put a new file at the name (a new inode) or write the
    // old file in place (the same inode).
    QCOMPARE(after != before, replaced);
    // Listing hidden files as well shows that no temporary or spare copy is left beside the saved
    // file.
    QCOMPARE(QDir(dir.filePath("shared")).entryList(QDir::Files | QDir::Hidden), QStringList{"saved.hex"});
}

void tst_service_block::save_failureKeepsTextAndOldFileAndReports_data()
{
    QTest::addColumn<QString>("where");
    // The room column is handed to limitRoomForSave, and the test accepts either no limit or one
    // that was actually applied.
    QTest::addColumn<QString>("room"); // limitRoomForSave
    QTest::addColumn<bool>("mayBeIncomplete");
    // mayBeIncomplete is false in every row, so every failure here must leave an old file exactly
    // as it was.
    QTest::newRow("read-only directory and file") << "readonly" << "" << false;
    QTest::newRow("full disk") << "writable" << "full" << false;
    QTest::newRow("full disk, read-only folder, writable file: written in place and put back")
        << "locked" << "full" << false;
    // Written in place: only what the failed write changed is written back, which fits.
    QTest::newRow("no room for the old file either, read-only folder: the changed part put back")
        << "locked" << "fuller" << false;
    QTest::newRow("directory of a read-only file system") << "procfs" << "" << false;
    QTest::newRow("missing directory") << "missing" << "" << false;
    QTest::newRow("below a plain file") << "belowfile" << "" << false;
    QTest::newRow("name of a directory") << "directory" << "" << false;
}

void tst_service_block::save_failureKeepsTextAndOldFileAndReports()
{
    QFETCH(QString, where);
    QFETCH(QString, room);
    QFETCH(bool, mayBeIncomplete);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old = "an old file of forty bytes, kept whole\n";
    QString target;
    QString oldFile;
    std::optional<UnwritableDirectory> locked;
    // readonly locks the folder and makes the file read-only, locked locks only the folder, and
    // writable locks neither. In all three, the file already exists with the old contents.
    if (where == "readonly" || where == "locked" || where == "writable") {
        QVERIFY(QDir(dir.path()).mkdir("shared"));
        oldFile = target = dir.filePath("shared/saved.hex");
        writeFile(target, old);
        // A file that may be written is written in place (save_overAnOldFile).
        QVERIFY(QFile::setPermissions(target, where == "readonly" ? UnwritableDirectory::readOnlyForAll()
                                                                  : UnwritableDirectory::writableByAll()));
        if (where != "writable") {
            locked.emplace(dir.path(), dir.filePath("shared"));
            if (!locked->holds())
                QSKIP("this user may write into any directory (as root: could not act as nobody)");
        }
    } else if (where == "procfs") {
        target = "/proc/qz7324-saved.hex"; // no user may create files there
    } else if (where == "missing") {
        // The parent folder does not exist, so no file can be created at this name.
        target = dir.filePath("absent/saved.hex");
    } else if (where == "belowfile") {
        writeFile(dir.filePath("plain"), "x");
        // The parent is a plain file, so this path cannot name anything.
        target = dir.filePath("plain/saved.hex");
    } else {
        // The name chosen belongs to a directory, so it cannot be opened as a file to write.
        QVERIFY(QDir(dir.path()).mkdir("saved.hex"));
        target = dir.filePath("saved.hex");
    }

    // The English translation is loaded so the message prefix checked further down is the English
    // one.
    EnglishTranslation english;
    QVERIFY(english.isLoaded());
    Window w;
    w.fileNames.answer = target;
    QString text;
    // Twenty lines, Reg0 to Reg19, make 170 characters, 180 with the header line and 181 once
    // saved, several times the old file's 39 bytes.
    for (int r = 0; r < 20; ++r)
        text += QStringLiteral("Reg%1 0A\n").arg(r);
    w.window.Write_Config_HEX(text, "QZ7324v2", false);
    {
        // The room limit, if any, ends with this block, so it applies to the click alone and not
        // to the reading back that follows.
        std::optional<FileSizeLimit> limit;
        limitRoomForSave(limit, room, old.size());
        QVERIFY(!limit || limit->applied);
        w.ui().SaveButton->click();
    }
    // The folder lock ends here, before the old file is read back and before the temporary
    // directory is removed.
    locked.reset();

    // After a failed save the whole text, header line included, stays in the window so nothing
    // typed is lost.
    QCOMPARE(w.ui().RegTextWindow->toPlainText(), ";QZ7324v2\n" + text);
    QCOMPARE(w.errors.count(), 1);
    const QString message = w.errors.at(0).at(0).toString();
    const QString start = mayBeIncomplete ? QStringLiteral("Could not save the file %1, it may be incomplete: ")
                                          : QStringLiteral("Could not save the file %1: ");
    // Exactly one error, whose start names the target path, and whose reason is left free because
    // it depends on the system.
    QVERIFY2(message.startsWith(start.arg(target)), qPrintable(message));
    if (!oldFile.isEmpty() && !mayBeIncomplete)
        QCOMPARE(readFile(oldFile), old);
    // Nothing new is left beside it, not even a temporary file.
    QCOMPARE(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden).filter(".hex").size(),
             oldFile.isEmpty() ? 0 : 1);
}

void tst_service_block::save_placesOtherThanAPlainFileOfOnesOwn_data()
{
    // Each row gives scene, saved and reason.
    SaveScene::addRows();
}

void tst_service_block::save_placesOtherThanAPlainFileOfOnesOwn()
{
    QFETCH(QString, scene);
    QFETCH(bool, saved);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    SaveScene place(scene, dir.path());
    // A scene that cannot be set up on this machine reports why, and the test is skipped instead
    // of failing.
    if (!place.skipReason().isEmpty())
        QSKIP(qPrintable(place.skipReason()));
    QVERIFY(place.isMade());

    EnglishTranslation english;
    QVERIFY(english.isLoaded());
    Window w;
    w.fileNames.answer = place.path;
    w.window.Write_Config_HEX(QStringLiteral("Reg1 0A\n"), "QZ7324v2", false);
    QString why;
    // The click runs inside saveIn, and a false return with a reason skips the test.
    if (!place.saveIn([&w] { w.ui().SaveButton->click(); }, &why))
        QSKIP(qPrintable(why));

    QCOMPARE(signalTexts(w.errors),
             saved ? QStringList() : QStringList{QStringLiteral("Could not save the file %1: %2").arg(place.path, reason)});
    QByteArray contents;
    // An empty string means the place holds what the row expects, and contents receives what the
    // file holds.
    QCOMPARE(place.differences(saved, &contents), QString());
    if (saved)
        QCOMPARE(contents, QByteArray(";QZ7324v2\nReg1 0A\n\n"));
    // The text is emptied only when the save succeeded.
    QCOMPARE(w.ui().RegTextWindow->toPlainText().isEmpty(), saved);
}

void tst_service_block::save_throughLinks_writesTheFileTheSystemReaches_data()
{
    LinkScene::addRows();
}

void tst_service_block::save_throughLinks_writesTheFileTheSystemReaches()
{
    QFETCH(QString, scene);
    QFETCH(bool, existing);
    QTemporaryDir dir;
    // existing says whether the file behind the links is already there before the save.
    LinkScene place(scene, existing, dir.path());
    QVERIFY(place.isMade());

    Window w;
    w.fileNames.answer = place.path;
    w.window.Write_Config_HEX(QStringLiteral("Reg1 0A\n"), "QZ7324v2", false);
    w.ui().SaveButton->click();

    QCOMPARE(signalTexts(w.errors), QStringList());
    // The bytes must turn up in the file that the path reaches through its links, with the same
    // trailing line feed as a plain save.
    QCOMPARE(place.reached(), QByteArray(";QZ7324v2\nReg1 0A\n\n"));
    QCOMPARE(place.differences(), QString());
}

void tst_service_block::macroButton_playsTheFileInSequenceOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("worked.tmf");
    // Three macros: Reset with pause(100), Init with the index list [1, 3], and Read. The expected
    // order shows Init sent twice with Reset between its two sends and Read after them; only Reset
    // carries the 100 pause, and the blank line sends nothing.
    writeFile(path, "Reset | pause(100)\n02 01\n\nInit | [1, 3]\n05 10\nRead\n09\n");
    Window w;
    w.fileNames.answer = path;
    w.ui().ReadMacroses->click();
    QCOMPARE(w.fileNames.asked, QStringList{"open|Open .tmf|./|Config files (*.tmf)"});
    QCOMPARE(w.sent(), (QStringList{"05 10@0", "02 01@100", "05 10@0", "09@0"}));
    // A played file becomes lastDir, and the next dialog opens from there.
    QCOMPARE(w.window.lastDir, path);
    QCOMPARE(w.errors.count(), 0);

    // The next dialog starts from the file just played.
    w.ui().ReadMacroses->click();
    QCOMPARE(w.fileNames.asked.last(), "open|Open .tmf|" + path + "|Config files (*.tmf)");
}

void tst_service_block::macroButton_cancelSendsNothing()
{
    Window w;
    // With the empty answer nothing is played or reported, and lastDir keeps its starting "./".
    w.ui().ReadMacroses->click();
    QCOMPARE(w.requests.count(), 0);
    QCOMPARE(w.errors.count(), 0);
    QCOMPARE(w.window.lastDir, QStringLiteral("./"));
}

void tst_service_block::macroButton_refusedFileReportsAndSendsNothing_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("message");    // "%1", where it stands, is the path
    // A null QByteArray tells the test not to write any file, so opening fails.
    QTest::newRow("unreadable file") << QByteArray() << QStringLiteral("Файл не доступен - %1");
    // Macro A is valid, yet nothing is sent: the whole file is refused before any request goes
    // out. The name in the message keeps its blank before the bar, "B ".
    QTest::newRow("index beyond the bound")
        << QByteArray("A | [1]\n01\nB | [100000]\n02\n")
        << QStringLiteral("Недопустимый индекс 100000 в макросе \"B \": допустимы индексы от 0 до 10000");
}

void tst_service_block::macroButton_refusedFileReportsAndSendsNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("macro.tmf");
    if (!content.isNull())
        writeFile(path, content);
    Window w;
    w.fileNames.answer = path;
    w.ui().ReadMacroses->click();
    QCOMPARE(w.requests.count(), 0);
    QCOMPARE(w.errors.count(), 1);
    // arg is called only when the message holds %1, so a message without a placeholder is compared
    // as it stands.
    QCOMPARE(w.errors.at(0).at(0).toString(), message.contains("%1") ? message.arg(path) : message);
    // A refused file does not become lastDir.
    QCOMPARE(w.window.lastDir, QStringLiteral("./"));
}

void tst_service_block::macroButton_otherFileTypeSendsNothingSilently()
{
    QTemporaryDir dir;
    // The extension check tells case apart: ".TMF" is not played and gives no error, yet the path
    // still becomes lastDir, unlike a refused file.
    const QString path = dir.filePath("macro.TMF");
    writeFile(path, "A\n01\n");
    Window w;
    w.fileNames.answer = path;
    w.ui().ReadMacroses->click();
    QCOMPARE(w.requests.count(), 0);
    QCOMPARE(w.errors.count(), 0);
    QCOMPARE(w.window.lastDir, path);
}

void tst_service_block::sendRequest_byFileName_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("hexFiles");
    // A request with a directory part and a lowercase ".hex" has its quotes and outer blanks
    // removed and its backslashes turned into slashes, and is passed on as a hex file; a bare
    // name, a row of bytes and ".HEX" are not.
    QTest::newRow("quoted path with backslashes")
        << R"("C:\work\conf.hex")" << QStringList{"C:/work/conf.hex"};
    QTest::newRow("blanks around") << "  dir/conf.hex  " << QStringList{"dir/conf.hex"};
    QTest::newRow("bare file name") << "conf.hex" << QStringList();
    QTest::newRow("row of hex bytes") << "0x01 0x02 0x03" << QStringList();
    QTest::newRow("upper-case extension is not a hex file") << "dir/conf.HEX" << QStringList();
}

void tst_service_block::sendRequest_byFileName()
{
    QFETCH(QString, request);
    QFETCH(QStringList, hexFiles);
    Window w;
    w.window.sendRequest(request);
    QCOMPARE(signalTexts(w.hexFiles), hexFiles);
    // None of these rows sends a request.
    QCOMPARE(w.requests.count(), 0);
}

void tst_service_block::sendRequest_macroPathIsPlayed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("m.txt");
    // A file without macro headers is sent line by line: the blank line is skipped and " 03 " goes
    // out as "03".
    writeFile(path, "01 02\n\n 03 \n");
    Window w;
    QString request = '"' + path + '"';
    // The quotes and backslashes must be undone, since lastDir is compared with the path written
    // with slashes.
    request.replace('/', '\\');
    w.window.sendRequest(request);
    QCOMPARE(w.sent(), (QStringList{"01 02@0", "03@0"}));
    QCOMPARE(w.window.lastDir, path);
    // Playing a macro sends no hex-file signal.
    QCOMPARE(w.hexFiles.count(), 0);
}

void tst_service_block::macroFile_notARegularFile_isRefusedAtOnce_data()
{
    QTest::addColumn<bool>("byRequest");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("what"); // "pipe", or the device that a link points at
    QTest::addColumn<QString>("reason");
    const QString pipe = QStringLiteral("not a regular file but a named pipe");
    const QString device = QStringLiteral("not a regular file but a character device");
    // Every case runs once through the button and once as a request, so both routes must refuse
    // the same way.
    for (const bool byRequest : {false, true}) {
        const QByteArray how = byRequest ? "request, " : "button, ";
        QTest::newRow(how + "pipe that nobody writes") << byRequest << "p.tmf" << "pipe" << pipe;
        // A pipe with another extension still gets the same error, so the regular-file check comes
        // before the extension check that leaves a ".TMF" file silent.
        QTest::newRow(how + "pipe of another type") << byRequest << "p.dat" << "pipe" << pipe;
        QTest::newRow(how + "link to endless zero bytes") << byRequest << "x.tmf" << "/dev/zero" << device;
    }
}

// A pipe would hold the window until a writer comes (the test's watchdog ends it); zero bytes
// without end would grow one line until the memory is gone.
void tst_service_block::macroFile_notARegularFile_isRefusedAtOnce()
{
    QFETCH(bool, byRequest);
    QFETCH(QString, name);
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    // The row is skipped where the device does not exist as a character device.
    if (what.startsWith('/') && !isCharacterDevice(what))
        QSKIP("this machine has no such device");
    QVERIFY(makeSpecial(what, path));
    Window w;

    play(w, byRequest, path);
    // One message names the path and the row's reason, and nothing is sent.
    QCOMPARE(signalTexts(w.errors), QStringList{QStringLiteral("Файл %1 не прочитан: %2").arg(path, reason)});
    QCOMPARE(w.requests.count(), 0);
    QCOMPARE(w.window.lastDir, QStringLiteral("./"));

    // The window goes on with the next file.
    const QString good = dir.filePath("good.txt");
    writeFile(good, "01\n");
    play(w, byRequest, good);
    QCOMPARE(w.sent(), QStringList{"01@0"});
    QCOMPARE(w.errors.count(), 1);
}

void tst_service_block::macroFile_farLargerThanAMacroFile_isRefused_data()
{
    QTest::addColumn<bool>("byRequest");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("what"); // "dump", or the file that a link points at
    QTest::addColumn<QString>("reason");
    for (const bool byRequest : {false, true}) {
        const QByteArray how = byRequest ? "request, " : "button, ";
        // The expected reason depends on macro_reader::maxFileBytes, so it follows that bound.
        const QString dump = dumpTooLarge(macro_reader::maxFileBytes);
        QTest::newRow(how + "tmf") << byRequest << "zeros.tmf" << "dump" << dump;
        QTest::newRow(how + "txt") << byRequest << "zeros.txt" << "dump" << dump;
        QTest::newRow(how + "tmf that holds more than it reports")
            << byRequest << "pages.tmf" << unreportedGiant << moreThanTaken(macro_reader::maxFileBytes);
    }
}

// A capture dump chosen by mistake: zero bytes without a line break; or a file that reports no
// size at all and holds hundreds of gigabytes.
void tst_service_block::macroFile_farLargerThanAMacroFile_isRefused()
{
    QFETCH(bool, byRequest);
    QFETCH(QString, name);
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    // A dump row makes a sparse file of dumpSize; the other rows make the special file that the
    // row names.
    QVERIFY(what == "dump" ? makeSparse(path, dumpSize) : makeSpecial(what, path));
    Window w;

    play(w, byRequest, path);
    QCOMPARE(signalTexts(w.errors), QStringList{QStringLiteral("Файл %1 не прочитан: %2").arg(path, reason)});
    QCOMPARE(w.requests.count(), 0);
    QCOMPARE(w.window.lastDir, QStringLiteral("./"));
}

void tst_service_block::macroFile_lineLongerThanTheBound_isRefused_data()
{
    QTest::addColumn<bool>("byRequest");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("message"); // %1 the path, %2 the bound
    const QString russian = QStringLiteral("Файл %1 не прочитан: строка 2 длиннее %2 символов");
    const QString english = QStringLiteral("The file %1 is not read: line 2 is longer than %2 characters");
    QTest::newRow("button, source language") << false << false << russian;
    QTest::newRow("button, English") << false << true << english;
    QTest::newRow("request, English") << true << true << english;
}

void tst_service_block::macroFile_lineLongerThanTheBound_isRefused()
{
    QFETCH(bool, byRequest);
    QFETCH(bool, english);
    QFETCH(QString, message);
    std::optional<EnglishTranslation> translation;
    if (english) {
        // The translation lives only in this optional, so the rows without it check the
        // source-language text.
        translation.emplace();
        QVERIFY(translation->isLoaded());
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("long.txt");
    writeFile(path, "01\n" + QByteArray(macro_reader::maxLineLength + 1, '2') + "\n03\n");
    Window w;

    play(w, byRequest, path);
    QCOMPARE(signalTexts(w.errors), QStringList{message.arg(path).arg(macro_reader::maxLineLength)});
    QCOMPARE(w.requests.count(), 0);
    QCOMPARE(w.window.lastDir, QStringLiteral("./"));
}

void tst_service_block::changeFlag_recordsTheSendersValue()
{
    Window w;
    // The widgets are declared after w, so they are destroyed first and leave their parent before
    // the window goes. Each is named Flag_ plus the key that the flags map is checked under.
    QCheckBox box(&w.window);
    box.setObjectName("Flag_Check");
    QComboBox combo(&w.window);
    combo.setObjectName("Flag_Combo");
    combo.addItems({"a", "b", "c"});
    QSpinBox spin(&w.window);
    spin.setObjectName("Flag_Spin");
    QLineEdit edit(&w.window);
    edit.setObjectName("Flag_Edit");
    QVERIFY(connect(&box, SIGNAL(stateChanged(int)), &w.window, SLOT(changeFlag(int))));
    QVERIFY(connect(&combo, SIGNAL(currentIndexChanged(int)), &w.window, SLOT(changeFlag(int))));
    QVERIFY(connect(&spin, SIGNAL(valueChanged(int)), &w.window, SLOT(changeFlag(int))));
    // The old-style connection lets a signal with two ints reach the one-int slot, since extra
    // arguments are dropped.
    QVERIFY(connect(&edit, SIGNAL(cursorPositionChanged(int, int)), &w.window, SLOT(changeFlag(int))));

    // stateChanged gives 2 (Qt::Checked) for a checked box, yet the flag holds 1, so the box's
    // value is recorded as 1 or 0 and not as the raw signal argument.
    box.setChecked(true);
    QCOMPARE(w.window.flags.value("Check"), 1);
    box.setChecked(false);
    QCOMPARE(w.window.flags.value("Check"), 0);
    // The combo's index and the spin box's value are recorded as they are.
    combo.setCurrentIndex(2);
    QCOMPARE(w.window.flags.value("Combo"), 2);
    spin.setValue(42);
    QCOMPARE(w.window.flags.value("Spin"), 42);
    // The slot runs for the line edit too, but no Edit entry is made.
    edit.setText("abc");
    QVERIFY(!w.window.flags.contains("Edit"));
}

void tst_service_block::changeAdapter_followsTheReaderAdapter_data()
{
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<bool>("banksOn");
    // Only an adapter naming STUHFL in upper case turns the memory bank boxes on; a board, an
    // empty name or lowercase "stuhfl" turns them off.
    QTest::newRow("reader") << "STUHFL: /dev/ttyUSB0 (E2801160)" << true;
    QTest::newRow("board") << "USB3: 0 02 05" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("lower case") << "stuhfl: x" << false;
}

void tst_service_block::changeAdapter_followsTheReaderAdapter()
{
    QFETCH(QString, adapter);
    QFETCH(bool, banksOn);
    Window w;
    QCheckBox bank(&w.window);
    QCheckBox other(&w.window);
    w.window.memoryBanks.insert("Memory_Bank_EPC", &bank);
    w.window.memoryBanks.insert("Chip_Registers", &other);
    // Each box starts in the state opposite to the one expected, so every check sees a real
    // change.
    bank.setChecked(!banksOn);
    other.setChecked(banksOn);
    // The Memory_Bank_EPC box is checked and enabled with the reader, while every other registered
    // box takes the opposite state and enable.
    w.window.change_adapter(adapter);
    QCOMPARE(bank.isChecked(), banksOn);
    QCOMPARE(bank.isEnabled(), banksOn);
    QCOMPARE(other.isChecked(), !banksOn);
    QCOMPARE(other.isEnabled(), !banksOn);
}

void tst_service_block::emitError_sendsTheExceptionsMessage()
{
    Window w;
    Exception_file_not_available failure("x.tmf");
    // emit_error sends the exception's own message through error_mess, here built from the file
    // name "x.tmf".
    w.window.emit_error(failure);
    QCOMPARE(w.errors.count(), 1);
    QCOMPARE(w.errors.at(0).at(0).toString(), QStringLiteral("Файл не доступен - x.tmf"));
}

void tst_service_block::readRegFile_readsRegisterLinesPerMap()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("regs.hex");
    // Leading blanks before the ";QZ7324v2" header are accepted. "Reg1 0x1F" gives 1:0x1F, and
    // "\tReg 2\t&AB  " gives 2:0xAB despite the tabs, the blank and the & sign. "Reg3" without a
    // value, the comment line and "Reg4 zz" add nothing.
    writeFile(path, "  ;QZ7324v2\nReg1 0x1F\n\tReg 2\t&AB  \nReg3\nComment line\nReg4 zz\n"
                    ";NumSelQZ7324\nReg5 1234\n;QZ7324v2\nReg6 FFFFFFFF\n");
    QMap<QString, QMap<qint32, quint32> *> maps;
    // Reg5 1234 is read as hex 0x1234. The second ";QZ7324v2" adds Reg6 to the existing map
    // instead of starting a new one, and 0xFFFFFFFF still fits a quint32.
    QVERIFY(service_block::readRegFile(path, maps));
    // The keys come back sorted because maps is a QMap.
    QCOMPARE(maps.keys(), (QStringList{"NumSelQZ7324", "QZ7324v2"}));
    QCOMPARE(*maps.value("QZ7324v2"), (QMap<qint32, quint32>{{1, 0x1F}, {2, 0xAB}, {6, 0xFFFFFFFFu}}));
    QCOMPARE(*maps.value("NumSelQZ7324"), (QMap<qint32, quint32>{{5, 0x1234}}));
    // The maps in the result belong to the caller, who must delete them.
    qDeleteAll(maps);
}

void tst_service_block::readRegFile_failsWithoutFileOrMapName()
{
    QTemporaryDir dir;
    QMap<QString, QMap<qint32, quint32> *> maps;
    // A missing file fails.
    QVERIFY(!service_block::readRegFile(dir.filePath("absent.hex"), maps));
    const QString path = dir.filePath("nomap.hex");
    writeFile(path, "Reg1 01\n;QZ7324v2\nReg2 02\n");
    // A register line before any map name fails the whole read, even though a valid map follows,
    // and leaves maps empty.
    QVERIFY(!service_block::readRegFile(path, maps));
    QVERIFY(maps.isEmpty());
}

void tst_service_block::readRegFile_refusesWhatIsNoRegisterFile_data()
{
    QTest::addColumn<QString>("what"); // "pipe", "dump", "long line", or the device a link points at
    QTest::newRow("pipe that nobody writes") << "pipe";
    QTest::newRow("link to endless zero bytes") << "/dev/zero";
    QTest::newRow("dump without line breaks") << "dump";
    QTest::newRow("line longer than the bound") << "long line";
}

void tst_service_block::readRegFile_refusesWhatIsNoRegisterFile()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("regs.hex");
    if (what == "dump") {
        QVERIFY(makeSparse(path, dumpSize));
    } else if (what == "long line") {
        // The long line holds only blanks, one more than maxLineLength, and is still refused
        // although valid lines stand around it.
        const QByteArray blanks(macro_reader::maxLineLength + 1, ' ');
        writeFile(path, ";QZ7324v2\nReg1 01\n" + blanks + "\nReg2 02\n");
    } else {
        if (what.startsWith('/') && !isCharacterDevice(what))
            QSKIP("this machine has no such device");
        QVERIFY(makeSpecial(what, path));
    }
    QMap<QString, QMap<qint32, quint32> *> maps;
    const bool read = service_block::readRegFile(path, maps);
    // The maps are deleted before the check, because a failing QVERIFY returns at once and would
    // skip the deletion.
    qDeleteAll(maps);
    QVERIFY(!read);
}

// Creates the application object that the widgets need and runs each private slot as a test, with
// its _data rows where present.
QTEST_MAIN(tst_service_block)
#include "tst_service_block.moc"
