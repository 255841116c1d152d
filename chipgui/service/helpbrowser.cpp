#include "helpbrowser.h"

#include "userfiles.h"

#include <QFileInfo>
#include <QImage>
#include <QTextDocument>

#include <sys/stat.h>

namespace {

// What the loader leaves out, rather than fails to read: what would hold the window or fill the
// memory. A folder is simply not read.
bool leavesOut(const userfiles::Refusal &refusal)
{
    return refusal.kind == userfiles::Refusal::TooLarge
        || (refusal.kind == userfiles::Refusal::NotRegularFile && refusal.fileType != S_IFDIR);
}

// The browser's document, which asks the browser for the pictures and style sheets of a page.
// What the browser does not give is never read another way: the toolkit's document and its
// picture layout would otherwise open the file by themselves, under names of their own and
// with a read that waits on a pipe.
class HelpDocument : public QTextDocument
{
public:
    explicit HelpDocument(HelpBrowser *browser) : QTextDocument(browser), browser(browser) {}

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        // Decoded from the address itself; no file is read.
        if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            return QTextDocument::loadResource(type, name);
        bool leftOut = false;
        const QVariant bytes = browser->load(type, name, &leftOut);
        if (type != QTextDocument::ImageResource)
            return bytes;
        const QImage picture = QImage::fromData(bytes.toByteArray());
        if (!picture.isNull()) {
            // Kept with the page, as the toolkit keeps a picture it reads itself, so that it is
            // read once and not at every repaint.
            addResource(type, name, picture);
            return picture;
        }
        // Given no picture, the layout would read the file by itself, under a name of its own:
        // a picture that is left out takes no room, one that cannot be shown is drawn as the
        // toolkit draws a missing one.
        if (!leftOut) {
            const QImage missing(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png"));
            if (!missing.isNull())
                return missing;
        }
        QImage nothing(1, 1, QImage::Format_ARGB32);
        nothing.fill(Qt::transparent);
        return nothing;
    }

private:
    HelpBrowser *browser;
};

} // namespace

HelpBrowser::HelpBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setDocument(new HelpDocument(this));
}

QUrl HelpBrowser::resolved(const QUrl &name) const
{
    if (!name.isRelative())
        return name;
    const QUrl page = source();
    const bool pageIsRelativeFile =
        page.isRelative() || (page.isLocalFile() && !QFileInfo(page.toLocalFile()).isAbsolute());
    if (!pageIsRelativeFile || (name.hasFragment() && name.path().isEmpty()))
        return page.resolved(name);
    const QFileInfo pageFile(page.toLocalFile());
    if (pageFile.exists())
        return QUrl::fromLocalFile(pageFile.absolutePath() + QLatin1Char('/')).resolved(name);
    return name;
}

QString HelpBrowser::fileFor(const QUrl &name) const
{
    const QUrl url = resolved(name);
    QString file;
    if (url.scheme() == QLatin1String("qrc"))
        file = QLatin1String(":/") + url.path();
    else if (url.scheme().isEmpty())
        file = url.path();
    else
        file = url.toLocalFile();
    if (file.isEmpty() || QFileInfo(file).isAbsolute())
        return file;
    for (QString folder : searchPaths()) {
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        if (QFileInfo(folder + file).isReadable())
            return folder + file;
    }
    return file;
}

bool HelpBrowser::isLeftOut(const QUrl &name)
{
    bool leftOut = false;
    load(QTextDocument::HtmlResource, name, &leftOut);
    return leftOut;
}

QVariant HelpBrowser::loadResource(int type, const QUrl &name)
{
    bool leftOut = false;
    return load(type, name, &leftOut);
}

QVariant HelpBrowser::load(int type, const QUrl &name, bool *leftOut)
{
    *leftOut = false;
    const QString file = fileFor(name);
    if (file.isEmpty())
        return QVariant();
    if (file.startsWith(QLatin1String(":/")))
        return QTextBrowser::loadResource(type, name);
    // Judged as it is read: what is no regular file is never opened, what is opened is looked at
    // again, nothing waits, and the read stops at the bound whatever size the file reports.
    QByteArray bytes;
    const userfiles::Refusal refusal = userfiles::readWithin(file, maxFileBytes, &bytes);
    *leftOut = leavesOut(refusal);
    if (refusal)
        return QVariant();
    return bytes;
}
