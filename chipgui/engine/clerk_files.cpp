// The configuration-file commands of the worker: form buffers to file (GUIFILE), file to form
// buffers (FILEGUI) and file to chip (FILEIC), with the field comments of a saved file.
#include "clerk.h"

#include "bytetext.h"
#include "constants.h"
#include "exceptions.h"
#include "filesave.h"
#include "interface_api.h"
#include "maporder.h"
#include "regmapclass.h"
#include "transmitter.h"
#include "userfiles.h"

#include <QBuffer>
#include <QDateTime>
#include <QTextCodec>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString productText = QStringLiteral("QZ7324.22 CE 1.9.1 C");

// A file named with the reason why it cannot be used.
Exception_hex_file_not_available refused(const QString &path, const QString &reason)
{
    return Exception_hex_file_not_available(Constants_ex::error_hex_file_refused().arg(path, reason));
}

// A file that cannot be read, as the message names it: the file with the reason where the name
// itself is refused (a pipe, a device, a file far too large), the plain message otherwise.
Exception_hex_file_not_available unreadable(const QString &path, const userfiles::Refusal &refusal)
{
    if (refusal.kind == userfiles::Refusal::SystemError)
        return Exception_hex_file_not_available();
    return refused(path, refusal.text());
}

// Where a saved file goes. A replaced file is collected whole and then saved whole or not at
// all (saveWholeOrKeepOld): a failure leaves the old file as it was, and in the one case where
// that cannot be made sure of, the message says that the file may be incomplete. With
// MergeFile the lines are appended to the old file, every write checked; a failed append cuts
// the file back to the length it had, or takes away the file it made. Every failure names the
// file and the system's reason: "not available" alone would leave the user guessing between a
// full disk, a file made immutable and a folder that is gone.
class ConfigurationOutput
{
public:
    ConfigurationOutput(const QString &path, bool append)
        : path(path), appending(append)
    {
        if (!appending)
            return;
        const userfiles::Refusal refusal =
            userfiles::openForWriting(path, userfiles::WriteFrom::End, userfiles::SpecialFiles::Refuse, &appended);
        if (refusal)
            throw refused(path, refusal.text());
        struct stat info {};
        oldSize = ::fstat(appended.fd, &info) == 0 ? qint64(info.st_size) : 0;
    }
    ~ConfigurationOutput()
    {
        if (appended.fd >= 0)
            ::close(appended.fd);
    }
    ConfigurationOutput(const ConfigurationOutput &) = delete;
    ConfigurationOutput &operator=(const ConfigurationOutput &) = delete;

    // Text in the toolkit's codec for the platform, whose line breaks are "\n".
    void write(const QString &text)
    {
        const QByteArray bytes = QTextCodec::codecForLocale()->fromUnicode(text);
        if (!appending)
            replacement += bytes;
        else if (!userfiles::writeAll(appended.fd, bytes.constData(), bytes.size()))
            cutBack();
    }

    void finish()
    {
        if (appending) {
            // Some file systems (a network share) refuse the bytes only now.
            if (::fsync(appended.fd) != 0 && errno != EINVAL)
                cutBack();
            return;
        }
        const SaveOutcome saved = saveWholeOrKeepOld(path, replacement);
        if (saved.result == SaveOutcome::FileMayBeIncomplete)
            throw Exception_hex_file_not_available(
                Constants_ex::error_hex_file_may_be_incomplete().arg(path, saved.reason));
        if (saved.result != SaveOutcome::Saved)
            throw refused(path, saved.reason);
    }

private:
    [[noreturn]] void cutBack()
    {
        const int error = errno;
        if (appended.created)
            userfiles::removeIfCreated(appended);
        else if (::ftruncate(appended.fd, oldSize) != 0)
            qWarning("chipgui: %s could not be cut back after a failed append", qUtf8Printable(path));
        throw refused(path, userfiles::Refusal::system(error).text());
    }

    QString path;
    bool appending;
    QByteArray replacement;
    userfiles::WriteTarget appended;
    qint64 oldSize = 0;
};

// What a saved file says about a field, from its widget's class: a check box its own text
// and its state, the value fields their label and value; " (" readout ")" when it has one.
QString fieldDescription(const FieldView &field)
{
    QString description = QStringLiteral(" //");
    const QString &cls = field.className;
    if (cls.contains(QLatin1String("QCheckBox"))) {
        description += field.text + QStringLiteral(": ")
            + (field.checked ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    } else if (cls.contains(QLatin1String("QLineEdit")) || cls.contains(QLatin1String("QComboBox"))
               || cls.contains(QLatin1String("QSpinBox")) || cls.contains(QLatin1String("QLabel"))) {
        description += field.label + QStringLiteral(": ") + field.text;
    }
    if (field.hasReadout)
        description += QStringLiteral(" (") + field.readout + QLatin1Char(')');
    return description;
}

} // namespace

QString clerk::regToHex(const unsigned char *buffer, int width, int reg)
{
    const int bytes = width / 8;
    if (bytes <= 0)
        return QString();
    return hexBytes(buffer + size_t(reg) * size_t(bytes), bytes);
}

void clerk::GUIFILE_formComment(QMap<QString, QMap<int, QString>> &comments, const FieldView &field)
{
    const QString description = fieldDescription(field);
    // "Reg0 <D7-D0>,Reg1 <D7-D3> (QZ7324v2)" becomes "", "0", "D7-D0>,", "1", "D7-D3>(QZ7324v2)":
    // every second piece is a register index.
    QString tip = field.toolTip;
    tip.replace(QLatin1String("Reg"), QLatin1String("<")).remove(QLatin1Char(' '));
    const QStringList pieces = tip.split(QLatin1Char('<'), Qt::KeepEmptyParts);
    QMap<int, QString> &registers = comments[field.map];
    for (int i = 0; i < pieces.size() - 1; i += 2) {
        const int reg = pieces.at(i + 1).toInt(); // 0 when it is not a number
        auto it = registers.find(reg);
        if (it != registers.end())
            *it += QStringLiteral("\r\t\t\t\t") + description;
        else
            registers.insert(reg, QLatin1Char('\t') + description);
    }
}

QString clerk::configurationLines(RegMapClass *map, const QMap<int, QString> &comments)
{
    const QString name = map->name;
    QString lines = hexMapLine(name) + QLatin1Char('\n');
    const int width = map->width;
    if (width != 8 && width != 16 && width != 32)
        return lines;
    const std::vector<unsigned char> wr = copyOf(map, &RegMapClass::wr);
    const std::vector<unsigned char> cfg = copyOf(map, &RegMapClass::cfg);
    const int bytes = width / 8;
    const int registers = map->registerCount();
    for (int r = 0; r < registers; ++r) {
        if (isExcluded(r, name))
            continue;
        if (lastRegisters.contains(name) && r > lastRegisters.value(name))
            break;
        const size_t at = size_t(r) * size_t(bytes);
        if (transfer.changesOnlyFile && std::memcmp(wr.data() + at, cfg.data() + at, size_t(bytes)) == 0)
            continue;
        lines += QStringLiteral("Reg") + QString::number(r) + QLatin1Char('\t')
            + hexRegisterValue(wr.data(), width, r, transfer.fileInversion);
        if (transfer.hexComment)
            lines += comments.value(r);
        lines += QLatin1Char('\n');
    }
    return lines;
}

void clerk::GUIFILE()
{
    CommandScope scope(*this);
    try {
        emit percent_show(true);
        emit percent_up(1);
        emit info_mess(Constants_template::creating_comments());

        QMap<QString, QMap<int, QString>> comments;
        if (transfer.hexComment) {
            for (const QString &name : orderedMapNames(maps.keys()))
                comments.insert(name, {});
            for (const QString &mapName : orderedMapNames(fieldViews.keys()))
                for (const FieldView &field : fieldViews.value(mapName))
                    GUIFILE_formComment(comments, field);
        }

        emit percent_up(10);
        emit info_mess(Constants_template::writing_config());
        ConfigurationOutput output(path, transfer.mergeFile);
        output.write(QStringLiteral("//") + productText + QLatin1Char(' ')
                     + QDateTime::currentDateTime().toString(Qt::TextDate) + QLatin1Char('\n'));

        const int mapCount = maps.size();
        int k = 0;
        for (const QString &name : orderedMapNames(maps.keys())) {
            RegMapClass *map = maps.value(name);
            if (!map || !isAllowed(name) || lastRegisters.value(name, 0) == -1)
                continue;
            output.write(configurationLines(map, comments.value(name)));
            ++k;
            emit percent_up((90 / mapCount) * k + 9);
        }
        output.finish();

        emit percent_up(100);
        emit percent_show(false);
        emit info_mess(Constants_template::file_written() + path);
    } catch (const Exception_template &thrown) {
        report_error(thrown, regInterface.get());
    }
}

void clerk::FILEGUI()
{
    CommandScope scope(*this);
    try {
        QByteArray bytes;
        const userfiles::Refusal refusal = userfiles::readWithin(path, maxHexFileBytes, &bytes);
        if (refusal) {
            // The forms are refreshed all the same: on the first load this ends the start-up.
            emit finished_FILEGUI();
            throw unreadable(path, refusal);
        }
        emit percent_show(true);
        emit percent_up(1);
        QBuffer file(&bytes);
        file.open(QIODevice::ReadOnly | QIODevice::Text);
        const HexFormValues loaded = readHexForForms(file, &interrupt);
        emit percent_up(25);

        // Nothing is stored unless the whole file fits the maps.
        checkHexForForms(loaded, maps);
        const QStringList names = orderedMapNames(loaded.keys());
        for (int k = 0; k < names.size(); ++k) {
            storeHexMapValues(maps.value(names.at(k)), loaded.value(names.at(k)), transfer.fileInversion);
            emit percent_up(25 + 55 * (k + 1) / names.size());
        }

        emit percent_up(80);
        emit info_mess(Constants_template::file_loaded() + path);
        emit finished_FILEGUI();
    } catch (const Exception_template &thrown) {
        report_error(thrown, regInterface.get());
    }
}

void clerk::pauseOrStop(int ms)
{
    if (!workerPause(ms))
        throw Exception_interrupt();
}

void clerk::playFile(const HexPlay &play)
{
    int total = 0;
    for (const HexPlayMap &lists : play)
        total += lists.lines.size();
    double sum = 0;
    for (const QString &name : orderedMapNames(play.keys())) {
        RegMapClass *map = maps.value(name);
        const HexPlayMap &lists = play[name];
        for (const int ms : lists.leadingPauses)
            pauseOrStop(ms);
        const int bytes = map->width / 8;
        for (const HexPlayLine &line : lists.lines) {
            if (interrupt)
                throw Exception_interrupt();
            if (line.index >= quint32(map->registerCount()))
                throw Exception_unexpected_reg_number(Constants_ex::error_unexpected_reg_number_arg()
                                                      + QString::number(line.index));
            std::vector<unsigned char> cfg;
            {
                RegMapClass::Locker locker(&map->mutex);
                std::memcpy(map->cfg + size_t(line.index) * size_t(bytes), line.bytes.constData(),
                            size_t(qMin(bytes, line.bytes.size())));
                cfg.assign(map->cfg, map->cfg + map->size);
            }
            unsigned char *data = cfg.data();
            QString text = name;
            if (!regInterface->transaction(0, mapKind(name), int(line.index), &data, 1, text))
                throw Exception_write_byte_failed();
            for (const int ms : line.pauses)
                pauseOrStop(ms);
            sum += 100.0 / total;
            emit percent_up(int(sum));
        }
    }
}

void clerk::FILEIC()
{
    CommandScope scope(*this);
    bool succeeded = false;
    try {
        // The whole file is read and checked before the chip is touched.
        HexPlay play;
        {
            QByteArray bytes;
            if (const userfiles::Refusal refusal = userfiles::readWithin(path, maxHexFileBytes, &bytes))
                throw unreadable(path, refusal);
            QBuffer file(&bytes);
            file.open(QIODevice::ReadOnly | QIODevice::Text);
            play = readHexForChip(file, maps, &interrupt);
        }
        beginChipCommand();
        playFile(play);
        emit percent_up(100);
        emit percent_show(false);
        regInterface->adapter->close();
        succeeded = true;
    } catch (const Exception_template &thrown) {
        report_error(thrown, regInterface.get());
    }
    finish_write(succeeded);
}
