#include "help_block.h"

#include "ui_help_block.h"
#include "userfiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QUrl>

#include <sys/stat.h>

namespace {

// Far above any page written for the program: a larger file is no help page.
constexpr qint64 maxPageBytes = 16 * 1024 * 1024;

QString helpFolder()
{
    return userfiles::workingDirectoryFile(QStringLiteral("Help"));
}

// The file of a page listed by name.
QString pagePath(const QString &page)
{
    return helpFolder() + QLatin1Char('/') + page + QLatin1String(".htm");
}

// The file that the browser opens by itself for a link or a picture that the window does not
// load; empty for one that names no local file.
QString browserTarget(const QTextBrowser &browser, const QUrl &link)
{
    const QUrl target = browser.source().resolved(link);
    if (target.isLocalFile())
        return target.toLocalFile();
    return target.scheme().isEmpty() ? target.path() : QString();
}

// True when reading the file at `path` as a page or a picture could wait on a pipe or fill the
// memory.
bool isNoPage(const QString &path)
{
    const userfiles::Refusal refusal = userfiles::checkForReading(path, maxPageBytes);
    return refusal.kind == userfiles::Refusal::TooLarge
        || (refusal.kind == userfiles::Refusal::NotRegularFile && refusal.fileType != S_IFDIR);
}

// The browser's document, which fetches the pictures of a page: a picture that is no regular
// file (a pipe would hold the window for as long as nobody writes it) or is far too large is
// left out.
class HelpDocument : public QTextDocument
{
public:
    explicit HelpDocument(QTextBrowser *browser) : QTextDocument(browser), browser(browser) {}

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        const QString path = browserTarget(*browser, name);
        if (!path.isEmpty() && isNoPage(path)) {
            // Given no picture at all, the layout would read the file by itself; an empty one
            // takes the picture's place.
            if (type == QTextDocument::ImageResource) {
                QImage nothing(1, 1, QImage::Format_ARGB32);
                nothing.fill(Qt::transparent);
                return nothing;
            }
            return QVariant();
        }
        // The browser's own loader: the page's folder and the search paths.
        return QTextDocument::loadResource(type, name);
    }

private:
    QTextBrowser *browser;
};

} // namespace

help_block::help_block(QWidget *parent) : QWidget(parent), ui(new Ui_help_block)
{
    // the form's style sheet draws the window's background picture, which a class derived
    // from QWidget only paints when it asks for a styled background
    setAttribute(Qt::WA_StyledBackground);
    ui->setupUi(this);
    const QString introduction = ui->Help_browser->toHtml();
    ui->Help_browser->setDocument(new HelpDocument(ui->Help_browser));
    ui->Help_browser->setHtml(introduction);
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
    QFile file;
    if (userfiles::openForReading(file, path, maxPageBytes))
        return false;
    ui->Help_browser->setText(rewritePage(file.readAll()));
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
    const QString target = browserTarget(*ui->Help_browser, link);
    if (target.isEmpty() || !isNoPage(target))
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
