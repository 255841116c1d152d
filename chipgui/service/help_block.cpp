#include "help_block.h"

#include "helpbrowser.h"
#include "ui_help_block.h"
#include "userfiles.h"

#include <QDir>
#include <QScrollBar>
#include <QUrl>

namespace {

QString helpFolder()
{
    return userfiles::workingDirectoryFile(QStringLiteral("Help"));
}

// The file of a page listed by name.
QString pagePath(const QString &page)
{
    return helpFolder() + QLatin1Char('/') + page + QLatin1String(".htm");
}

} // namespace

help_block::help_block(QWidget *parent) : QWidget(parent), ui(new Ui_help_block)
{
    // the form's style sheet draws the window's background picture, which a class derived
    // from QWidget only paints when it asks for a styled background
    setAttribute(Qt::WA_StyledBackground);
    ui->setupUi(this);
    pages = listPages(helpFolder());
    ui->Help_list->addItems(pages);
    if (!pages.isEmpty())
        showPage(pagePath(pages.first()));
}

help_block::~help_block()
{
    delete ui;
}

QStringList help_block::listPages(const QString &folder)
{
    // Hidden entries too: a page may be named ".htm" alone.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    QStringList names;
    for (const QFileInfo &entry : entries) {
        if (entry.completeSuffix() == QLatin1String("htm"))
            names << entry.baseName();
    }
    return names;
}

QString help_block::rewritePage(QByteArray page)
{
    page.replace("<a href=\"./", "<a href=\"./Help/");
    page.replace("<img src=\"Images", "<img src=\"./Help/Images");
    const int end = page.indexOf('\0');
    if (end >= 0)
        page.truncate(end);
    return QString::fromUtf8(page);
}

bool help_block::showPage(const QString &path)
{
    // What is no regular file is never opened: a pipe without a writer would hold the window.
    QByteArray page;
    if (userfiles::readWithin(path, HelpBrowser::maxFileBytes, &page))
        return false;
    ui->Help_browser->setText(rewritePage(page));
    return true;
}

void help_block::on_Help_list_doubleClicked(const QModelIndex &index)
{
    const QListWidgetItem *item = ui->Help_list->item(index.row());
    if (!item)
        return;
    showPage(pagePath(item->text()));
}

void help_block::on_Help_browser_anchorClicked(const QUrl &link)
{
    if (showPage(userfiles::workingDirectoryFile(link.toString())))
        return;
    // The browser reads the page it follows through its own loader, which leaves such a file
    // out; stopped here, the page that is shown stays.
    if (!ui->Help_browser->isLeftOut(ui->Help_browser->resolved(link)))
        return;
    // The browser opens a link itself unless its slot sets a source; an empty one loads
    // nothing, and the view is put back where it was.
    QScrollBar *across = ui->Help_browser->horizontalScrollBar();
    QScrollBar *down = ui->Help_browser->verticalScrollBar();
    const int x = across->value();
    const int y = down->value();
    ui->Help_browser->setSource(QUrl());
    across->setValue(x);
    down->setValue(y);
}
