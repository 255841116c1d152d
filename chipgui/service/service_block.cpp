#include "service_block.h"

#include "exceptions.h"
#include "filenameprovider.h"
#include "textpatterns.h"
#include "ui_service_block.h"

#include <QCheckBox>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Adds `line` as the last paragraph of `log`, as plain text, whatever markup it seems to hold
// (device replies are not markup). The view follows the end when it was showing the end.
void appendParagraph(QTextEdit *log, const QString &line)
{
    QScrollBar *bar = log->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    QTextDocument *document = log->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock(); // one layout pass for the new paragraph and its text
    if (!document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.endEditBlock();
    if (atEnd)
        bar->setValue(bar->maximum());
}

// Past `limit` lines, drops the oldest down to `keep`. Removing lines at the top makes a shown
// text edit lay out the whole text again, so the lines go in large batches, not one per new
// line (the document's own block limit would cost a full layout for every record).
void dropOldestLines(QTextDocument *document, int limit, int keep)
{
    if (document->blockCount() <= limit)
        return;
    QTextCursor cut(document);
    cut.setPosition(document->findBlockByNumber(document->blockCount() - keep).position(),
                    QTextCursor::KeepAnchor);
    cut.removeSelectedText();
}

} // namespace

service_block::service_block(QWidget *parent)
    : QWidget(parent), lastDir(QStringLiteral("./")), ui(new Ui_service_block),
      fileNames(DialogFileNameProvider::instance())
{
    Q_INIT_RESOURCE(service_images);
    ui->setupUi(this);

    const QList<QWidget *> hidden = {ui->label_4,
                                     ui->Setting_RegisterNumber,
                                     ui->Setting_MapCounter,
                                     ui->Setting_MergeFile,
                                     ui->Setting_ChangesOnlyFile,
                                     ui->Setting_HexComment,
                                     ui->Setting_ConfigCheck,
                                     ui->Setting_StatusBits,
                                     ui->Setting_ServiceBits,
                                     ui->cbx_turnON,
                                     ui->groupBox_2,
                                     ui->Setting_ReadWriteRAM,
                                     ui->Setting_FileInversion,
                                     ui->Setting_ReadWriteFLASH};
    for (QWidget *widget : hidden)
        widget->hide();

    // Only the settings page stays reachable. The other pages remain children of the tab
    // widget, hidden, and their widgets go on receiving text.
    QWidget *settingsPage = ui->tabWidget_2->widget(0);
    const QString settingsText = ui->tabWidget_2->tabText(0);
    ui->tabWidget_2->clear();
    ui->tabWidget_2->addTab(settingsPage, settingsText);

    // Nothing is undone in a log, and an undo history would keep every line ever written.
    ui->txt_command_messenger->document()->setUndoRedoEnabled(false);
}

service_block::~service_block()
{
    delete ui;
}

void service_block::setFileNameProvider(FileNameProvider *provider)
{
    fileNames = provider ? provider : DialogFileNameProvider::instance();
}

void service_block::add_regMapName(const QString &regMapName)
{
    Q_UNUSED(regMapName)
}

void service_block::change_adapter(const QString &adapter)
{
    const bool reader = adapter.contains(QLatin1String("STUHFL"));
    for (auto it = memoryBanks.cbegin(); it != memoryBanks.cend(); ++it) {
        const bool on = it.key().contains(QLatin1String("Memory_Bank")) == reader;
        it.value()->setChecked(on);
        it.value()->setEnabled(on);
    }
}

void service_block::emit_error(Exception_template &exception)
{
    emit error_mess(exception.getMessage());
}

void service_block::change_translation()
{
    ui->retranslateUi(this);
}

void service_block::change_Setting_ReadStyle(int currentIndex)
{
    ui->Setting_ReadStyle->setCurrentIndex(currentIndex);
}

void service_block::Write_log(const QString &command, const QString &regMapName, int typeOfLog, bool clear)
{
    if (clear)
        ui->txt_command_messenger->clear();
    appendParagraph(ui->txt_command_messenger, textpatterns::logLine(command, regMapName, typeOfLog));
    dropOldestLines(ui->txt_command_messenger->document(), logLineLimit, logLineLimit - logLineLimit / 10);
}

void service_block::Write_answer(const QString &answer)
{
    ui->line_output_direct_message->setText(textpatterns::visibleLineFeeds(answer));
}

void service_block::Write_Config_HEX(const QString &configHEX, const QString &regMapName, bool clear)
{
    if (clear)
        ui->RegTextWindow->clear();
    if (regMapName.isEmpty() || configHEX.isEmpty())
        return;
    ui->RegTextWindow->insertPlainText(QLatin1Char(';') + regMapName + QLatin1Char('\n') + configHEX);
}

void service_block::changeFlag(int val)
{
    const QObject *source = sender();
    if (!source)
        return;
    const QString className = QString::fromLatin1(source->metaObject()->className());
    const QString key = source->objectName().mid(5);
    if (className.contains(QLatin1String("QCheckBox")))
        flags[key] = val == Qt::Checked ? 1 : val;
    else if (className.contains(QLatin1String("QComboBox")) || className.contains(QLatin1String("QSpinBox")))
        flags[key] = val;
}

void service_block::on_btn_send_direct_message_clicked()
{
    const QString request = ui->line_input_direct_message->text();
    if (!request.trimmed().isEmpty())
        emit Send_request(request, 0);
}

void service_block::on_Clear_log_clicked()
{
    ui->txt_command_messenger->clear();
}
