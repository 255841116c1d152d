#pragma once

#include <QStringList>
#include <QWidget>

class QModelIndex;
class QUrl;
class Ui_help_block;

// The help browser: a list of the pages in the "Help" folder of the working directory and a
// browser that shows the chosen one. The pages are HTML written for the program; their
// relative links and images are pointed into the Help folder as a page is loaded. Before any
// page is shown the browser holds a built-in introduction.
class help_block : public QWidget
{
    Q_OBJECT

public:
    explicit help_block(QWidget *parent = nullptr);
    ~help_block() override;
    help_block(const help_block &) = delete;
    help_block &operator=(const help_block &) = delete;

    Ui_help_block *ui = nullptr;
    // Page names as listed in Help_list, in the same order.
    QStringList pages;

    // Names (before the first dot) of the entries of `folder` whose whole suffix is exactly
    // "htm", sorted by name without regard to case.
    static QStringList listPages(const QString &folder);
    // A page's bytes with its "./" links and "Images" pictures pointed into the Help folder,
    // as text up to the first zero byte.
    static QString rewritePage(QByteArray page);

private slots:
    void on_Help_list_doubleClicked(const QModelIndex &index);
    // A link whose page the window does not show is left to the browser to follow, unless the
    // browser's loader would leave that file out (a pipe, a device, a huge file): the page that
    // is shown then stays.
    void on_Help_browser_anchorClicked(const QUrl &link);

private:
    // Shows the page file at `path`; a file that cannot be read, is no regular file or holds far
    // more than a page, whatever size it reports, leaves the browser as it is (false).
    bool showPage(const QString &path);
};
