// The service window's work with files: the configuration-text save, the macro player, the
// requests by file name and the register-file reader.
#include "service_block.h"

#include "exceptions.h"
#include "filenameprovider.h"
#include "filesave.h"
#include "macro_reader.h"
#include "textpatterns.h"
#include "ui_service_block.h"
#include "userfiles.h"

#include <QBuffer>
#include <QTextStream>

void service_block::on_SaveButton_clicked()
{
    // With no text there is nothing to save, so no dialog opens.
    if (ui->RegTextWindow->toPlainText().isEmpty())
        return;
    const QString fileName =
        fileNames->saveFileName(this, tr("Open *.hex"), QStringLiteral("./"), tr("form file (*.hex)"));
    if (fileName.isEmpty())
        return; // cancelled: the text stays
    const SaveOutcome saved = saveConfigText(fileName);
    // On any failure the text stays in the window, so the save can be tried again; it is cleared
    // only after a whole save.
    if (saved.result != SaveOutcome::Saved) {
        const QString message = saved.result == SaveOutcome::FileMayBeIncomplete
            ? tr("Не удалось сохранить файл %1, он может быть неполным: %2")
            : tr("Не удалось сохранить файл %1: %2");
        emit error_mess(message.arg(fileName, saved.reason));
        return;
    }
    ui->RegTextWindow->clear();
}

SaveOutcome service_block::saveConfigText(const QString &fileName) const
{
    QByteArray bytes;
    {
        // The stream lives in its own scope so that its destruction flushes everything into
        // `bytes` before they are saved.
        QTextStream out(&bytes, QIODevice::WriteOnly);
        // Every line gets a line feed, so "a\nb" is saved as "a\nb\n" and a text ending in a line
        // feed gains one empty line ("a\n" splits to "a" and "").
        const QStringList lines = ui->RegTextWindow->toPlainText().split(QLatin1Char('\n'));
        for (const QString &line : lines)
            out << line << '\n';
    }
    return saveWholeOrKeepOld(fileName, bytes);
}

void service_block::on_ReadMacroses_clicked()
{
    const QString path = fileNames->openFileName(this, tr("Open .tmf"), lastDir, tr("Config files (*.tmf)"));
    if (path.isEmpty())
        return;
    playMacroFile(path);
}

void service_block::sendRequest(const QString &request)
{
    // For example "\"C:\\m\\a.tmf\"" becomes "C:/m/a.tmf" before the path test.
    const QString path = textpatterns::normalisedRequest(request);
    if (!textpatterns::isFilePath(path))
        return;
    if (textpatterns::endsWithHex(path)) {
        emit use_command_FILEIC(path);
        return;
    }
    playMacroFile(path);
}

void service_block::playMacroFile(const QString &path)
{
    QVector<macro_item> sequence;
    // The whole file is read before anything is sent, so a failing file sends no command at all.
    try {
        macro_reader reader;
        reader.readFile(path, macro_reader::fileType(path));
        sequence = reader.commands();
    } catch (Exception_template &thrown) {
        emit_error(thrown);
        return;
    }
    lastDir = path;
    // Slots with an empty command are skipped along with their pause.
    for (const macro_item &slot : qAsConst(sequence)) {
        if (!slot.command.isEmpty())
            emit Send_request(slot.command, slot.pause);
    }
}

bool service_block::readRegFile(const QString &path, QMap<QString, QMap<qint32, quint32> *> &regMaps)
{
    // Written by hand as macro files are, and bounded as they are; what is no regular file is
    // never opened, as a pipe without a writer would hold the caller.
    QByteArray bytes;
    // A non-zero result from readWithin ends the read with false.
    if (userfiles::readWithin(path, macro_reader::maxFileBytes, &bytes))
        return false;
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&file);
    QString mapName;
    QString line;
    // Reading one character past the limit is what lets an over-long line be seen and rejected.
    while (in.readLineInto(&line, macro_reader::maxLineLength + 1)) {
        if (line.size() > macro_reader::maxLineLength)
            return false;
        line = line.trimmed();
        if (line.startsWith(QLatin1Char(';'))) {
            // A bare ";" gives an empty name, so any register line after it fails the read.
            mapName = line.mid(1);
        } else if (line.startsWith(QLatin1String("Reg"))) {
            if (mapName.isEmpty())
                return false;
            line.replace(QLatin1Char('\t'), QLatin1Char(' '));
            // For example "Reg\t12\t&0x1F" becomes " 12 1F": register 12 (decimal) with value
            // 0x1F, which is 31.
            line.remove(QLatin1Char('&')).remove(QLatin1String("0x")).remove(QLatin1String("Reg"));
            const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (pieces.size() < 2)
                continue;
            bool numberOk = false;
            bool valueOk = false;
            const qint32 number = pieces.at(0).toInt(&numberOk, 10);
            const quint32 value = pieces.at(1).toUInt(&valueOk, 16);
            if (!numberOk || !valueOk)
                continue; // a garbled line is not stored as register 0 or value 0
            // The table is made only on a map's first stored register; a repeated register number
            // overwrites the earlier value.
            QMap<qint32, quint32> *&table = regMaps[mapName];
            if (!table)
                table = new QMap<qint32, quint32>;
            table->insert(number, value);
        }
    }
    return true;
}
