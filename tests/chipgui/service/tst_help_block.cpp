// The help window on a temporary Help folder: which entries are pages and in what order,
// the first page shown at start, link and image rewriting, what a dead link, a deleted page,
// a page that is a pipe or the search tab leave alone, and a working folder whose name is not
// text.
#include "help_block.h"
#include "memoryguard.h"
#include "oddworkingfolder.h"
#include "specialfiles.h"
#include "ui_help_block.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A working directory with a Help folder for the life of the object.
class HelpFolder
{
public:
    // Members are built in declaration order, so the temporary root exists before the old working
    // directory is saved and the body moves into the root; the destructor body restores the old
    // directory before the root's destructor deletes the folder, so the process never stays in a
    // removed directory.
    HelpFolder() : previous(QDir::currentPath()) { QDir::setCurrent(root.path()); }
    ~HelpFolder() { QDir::setCurrent(previous); }

    // Besides checking the temporary root, this creates Help and Help/Images, so a test must call
    // it before writing pages or pictures; it gives false when either step fails.
    bool isValid() const { return root.isValid() && QDir(root.path()).mkpath("Help/Images"); }
    // Paths come from the root's absolute path, not from the current directory; path("") names the
    // Help folder itself, which tests use to make sub-folders whose names end in ".htm".
    QString path(const QString &name) const { return root.filePath("Help/" + name); }
    void write(const QString &name, const QByteArray &content) const
    {
        // WriteOnly truncates an existing file; when the open fails nothing is written and nothing
        // is reported, so a failed write only shows up in later comparisons.
        QFile file(path(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }

    QTemporaryDir root;

private:
    QString previous;
};


// Clicks the link that covers the `at`th character of the shown text, as the user does.
void clickLinkAt(help_block &window, int at)
{
    // The browser's text must already be laid out, so callers show the window and wait for it to
    // be exposed first.
    QTextBrowser *browser = window.ui->Help_browser;
    QTextCursor cursor(browser->document());
    cursor.setPosition(at);
    // cursorRect gives the caret rectangle before the `at`th character; moving 2 pixels right from
    // its centre puts the click inside that character rather than on the boundary with the one
    // before it.
    const QPoint point = browser->cursorRect(cursor).center() + QPoint(2, 0);
    // QTextBrowser takes mouse events on its viewport, not on the browser widget itself.
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, point);
}

// Entry texts in the order the list shows them, which tests compare with both the expected names
// and the window's own `pages`.
QStringList listed(const help_block &window)
{
    QStringList names;
    for (int i = 0; i < window.ui->Help_list->count(); ++i)
        names << window.ui->Help_list->item(i)->text();
    return names;
}

QString shown(const help_block &window)
{
    // Plain text drops markup, so a page written as "<p>page <b>B</b></p>" compares equal to "page
    // B".
    return window.ui->Help_browser->toPlainText();
}

} // namespace

class tst_help_block : public QObject
{
    Q_OBJECT
private slots:
    void noHelpFolder_keepsTheIntroduction();
    void pages_listedWithoutRegardToCase_firstShown();
    void pages_onlyTheCompleteSuffixHtm();
    void doubleClick_showsTheEntrysPage();
    void doubleClick_deletedPageLeavesTheBrowser();
    void links_intoTheHelpFolderAreFollowed();
    void links_notRewrittenLeadNowhere();
    void images_pointIntoHelpImages();
    void imageThatIsAPipe_isLeftOut();
    void pageTheBrowserFollows_readsItsPicturesThroughTheSameLoader_data();
    void pageTheBrowserFollows_readsItsPicturesThroughTheSameLoader();
    void pageThatIsNoHelpPage_isNotShown_data();
    void pageThatIsNoHelpPage_isNotShown();
    void workingFolderWhoseNameIsNotText_listsAndShowsPages();
    void rewritePage_plainBytesCaseSensitive_data();
    void rewritePage_plainBytesCaseSensitive();
    void search_changesNothing();
    void form_sizesTitleAndTabs();
};

void tst_help_block::noHelpFolder_keepsTheIntroduction()
{
    // The window reads the Help folder when it is built, so the empty folder is the working
    // directory only while the window is constructed; it is restored before any check, so a
    // failing QCOMPARE that returns early cannot leave the process in the temporary folder.
    QTemporaryDir empty;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(empty.path());
    help_block window;
    QDir::setCurrent(previous);
    QCOMPARE(window.ui->Help_list->count(), 0);
    QVERIFY(window.testAttribute(Qt::WA_StyledBackground));
    QVERIFY(window.pages.isEmpty());
    QVERIFY(shown(window).contains(QStringLiteral("Содержание")));
}

void tst_help_block::pages_listedWithoutRegardToCase_firstShown()
{
    HelpFolder help;
    QVERIFY(help.isValid());
    // Pages are written in the order b, A, c, so the listed order comes from sorting and not from
    // the order the files were made.
    help.write("b.htm", "page b");
    help.write("A.htm", "page A");
    help.write("c.htm", "page c");
    help_block window;
    // Entries are the file names without ".htm".
    QCOMPARE(listed(window), (QStringList{"A", "b", "c"}));
    QCOMPARE(window.pages, listed(window));
    QCOMPARE(shown(window), QStringLiteral("page A"));
}

void tst_help_block::pages_onlyTheCompleteSuffixHtm()
{
    HelpFolder help;
    QVERIFY(help.isValid());
    // Only names whose complete suffix is exactly lower-case "htm" count: "Intro.HTM",
    // "Intro.html" and "intro.en.htm" are left out, and ".htm" gives an entry with an empty name.
    for (const char *name : {"Intro.htm", "Intro.HTM", "Intro.html", "intro.en.htm", "notes.txt", ".htm"})
        help.write(name, QByteArray("page ") + name);
    QVERIFY(QDir(help.path("")).mkdir("folder.htm"));
    help_block window;
    // A directory named "folder.htm" is listed too; "folder" before "Intro" shows that the sort
    // ignores case, since by character codes 'I' comes before 'f'.
    QCOMPARE(listed(window), (QStringList{"", "folder", "Intro"}));
    QCOMPARE(shown(window), QStringLiteral("page .htm")); // the nameless page sorts first
}

void tst_help_block::doubleClick_showsTheEntrysPage()
{
    HelpFolder help;
    QVERIFY(help.isValid());
    help.write("A.htm", "page A");
    help.write("B.htm", "<p>page <b>B</b></p>");
    help_block window;
    // Emitting the signal runs the window's slot directly, without showing the window; row 1 is B
    // in sorted order.
    const QModelIndex second = window.ui->Help_list->model()->index(1, 0);
    emit window.ui->Help_list->doubleClicked(second);
    QCOMPARE(shown(window), QStringLiteral("page B"));
}

void tst_help_block::doubleClick_deletedPageLeavesTheBrowser()
{
    HelpFolder help;
    QVERIFY(help.isValid());
    help.write("A.htm", "page A");
    help.write("B.htm", "page B");
    // C.htm is a directory that is listed like a page; B.htm is deleted after the list is built,
    // so its entry stays.
    QVERIFY(QDir(help.path("")).mkdir("C.htm"));
    help_block window;
    QVERIFY(QFile::remove(help.path("B.htm")));
    emit window.ui->Help_list->doubleClicked(window.ui->Help_list->model()->index(1, 0));
    // Neither a page that is gone nor a directory blanks the browser: the page shown before, A,
    // stays.
    QCOMPARE(shown(window), QStringLiteral("page A"));
    emit window.ui->Help_list->doubleClicked(window.ui->Help_list->model()->index(2, 0));
    QCOMPARE(shown(window), QStringLiteral("page A"));
}

void tst_help_block::links_intoTheHelpFolderAreFollowed()
{
    HelpFolder help;
    QVERIFY(help.isValid());
    help.write("A.htm", "<a href=\"./next.htm\">next</a>");
    help.write("next.htm", "<p>the next page</p>");
    help_block window;
    // The relative link "./next.htm" is rewritten to "./Help/next.htm" so that it resolves against
    // the working directory, which holds the Help folder.
    QVERIFY(window.ui->Help_browser->toHtml().contains("href=\"./Help/next.htm\""));
    emit window.ui->Help_browser->anchorClicked(QUrl("./Help/next.htm"));
    QCOMPARE(shown(window), QStringLiteral("the next page"));
}

void tst_help_block::links_notRewrittenLeadNowhere()
{
    HelpFolder help;
    QVERIFY(help.isValid());
    // Only a lower-case, double-quoted href is rewritten; the single-quoted and the capital forms
    // stay pointing at the working directory, where no such page exists.
    help.write("A.htm", "<a href='./single.htm'>s</a> <A HREF=\"./caps.htm\">c</A>");
    help.write("single.htm", "single");
    help.write("caps.htm", "caps");
    help_block window;
    const QString before = window.ui->Help_browser->toHtml();
    // toHtml writes every attribute back in lower case with double quotes, which is why both links
    // are looked for in that form.
    QVERIFY(before.contains("href=\"./single.htm\""));
    QVERIFY(before.contains("href=\"./caps.htm\""));
    auto *browser = window.ui->Help_browser;
    // The slot is called by name with the unrewritten URLs; since nothing sits at those paths, the
    // shown page must stay as it was.
    QMetaObject::invokeMethod(&window, "on_Help_browser_anchorClicked", Q_ARG(QUrl, QUrl("./single.htm")));
    QMetaObject::invokeMethod(&window, "on_Help_browser_anchorClicked", Q_ARG(QUrl, QUrl("./caps.htm")));
    QCOMPARE(browser->toHtml(), before);
}

void tst_help_block::images_pointIntoHelpImages()
{
    HelpFolder help;
    QVERIFY(help.isValid());
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(help.path("Images/fig.png")));
    help.write("A.htm", "<p><img src=\"Images/fig.png\"></p>");
    help_block window;
    // The picture's src "Images/fig.png" becomes "./Help/Images/fig.png".
    QVERIFY(window.ui->Help_browser->toHtml().contains("src=\"./Help/Images/fig.png\""));
    const QVariant loaded =
        window.ui->Help_browser->loadResource(QTextDocument::ImageResource, QUrl("./Help/Images/fig.png"));
    QVERIFY(loaded.isValid());
    QCOMPARE(QImage::fromData(loaded.toByteArray()).size(), QSize(4, 3));
}

void tst_help_block::imageThatIsAPipe_isLeftOut()
{
    HelpFolder help;
    QVERIFY(help.isValid());
    // A named pipe stands where the picture would be; mkfifo gives 0 on success.
    QVERIFY(::mkfifo(QFile::encodeName(help.path("Images/fig.png")).constData(), 0600) == 0);
    help.write("A.htm", "<p>before <img src=\"Images/fig.png\"> after</p>");

    // The page is laid out and painted with its picture left out; nobody writes the pipe, so
    // a read of it would hold the window (the test's watchdog ends it).
    help_block window;
    // Showing the window forces layout and painting, which is when the document asks for its
    // pictures.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTextDocument *page = window.ui->Help_browser->document();
    // The test expects a 1 by 1 image registered under the rewritten name instead of anything read
    // from the pipe.
    const QImage picture =
        page->resource(QTextDocument::ImageResource, QUrl("./Help/Images/fig.png")).value<QImage>();
    QCOMPARE(picture.size(), QSize(1, 1));
    QVERIFY(shown(window).startsWith(QStringLiteral("before")));
    // The pipe is still there and still no regular file, so the window neither removed nor
    // replaced it.
    QVERIFY(QFileInfo(help.path("Images/fig.png")).exists() && !QFileInfo(help.path("Images/fig.png")).isFile());
}

void tst_help_block::pageTheBrowserFollows_readsItsPicturesThroughTheSameLoader_data()
{
    QTest::addColumn<QString>("what"); // "picture", "pipe", or the file that a link points at
    QTest::addColumn<QSize>("size");
    // A real picture is expected at its full 4 by 3 size.
    QTest::newRow("picture") << "picture" << QSize(4, 3);
    // Nobody writes the pipe: a read of it would hold the window (the test's watchdog ends it).
    QTest::newRow("picture that is a pipe") << "pipe" << QSize(1, 1);
    // Reports no size and holds hundreds of gigabytes: left out as a picture that reports too
    // large a size is, not drawn as a missing one.
    QTest::newRow("picture that holds more than it reports") << unreportedGiant << QSize(1, 1);
}

// A link with a place in its page is not shown by the window but followed by the browser, which
// loads the page as it is, its pictures named from the page's own folder.
void tst_help_block::pageTheBrowserFollows_readsItsPicturesThroughTheSameLoader()
{
    QFETCH(QString, what);
    QFETCH(QSize, size);
    MemoryGuard bounded;
    HelpFolder help;
    QVERIFY(help.isValid());
    if (what == "picture") {
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(help.path("Images/fig.png")));
    } else {
        QVERIFY(makeSpecial(what, help.path("Images/fig.png")));
    }
    // The link carries the fragment "#part", so this click takes the browser's own path and not
    // the window's rewriting.
    help.write("A.htm", "<a href=\"./x.htm#part\">x</a> page A");
    help.write("x.htm", "<p>page x <img src=\"Images/fig.png\"></p><p><a name=\"part\">part</a></p>");

    help_block window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // sourceChanged fires when the browser loads a source itself; one emission shows that the
    // browser, not the window, opened x.htm.
    QSignalSpy followed(window.ui->Help_browser, &QTextBrowser::sourceChanged);
    QVERIFY(followed.isValid());
    // Character 0 is the "x" that carries the link.
    clickLinkAt(window, 0);
    QCOMPARE(followed.count(), 1);
    QVERIFY2(shown(window).startsWith(QStringLiteral("page x")), qPrintable(shown(window)));
    // repaint paints at once, so the picture has been asked for before its resource is read below.
    window.repaint();

    // The picture the layout was given, under the name the page gives it.
    const QImage picture = window.ui->Help_browser->document()
                               ->resource(QTextDocument::ImageResource, QUrl("Images/fig.png"))
                               .value<QImage>();
    QCOMPARE(picture.size(), size);

    // The window goes on: a chosen page is shown.
    emit window.ui->Help_list->doubleClicked(window.ui->Help_list->model()->index(0, 0));
    // Row 0 is A, whose plain text is the link text "x" followed by " page A".
    QCOMPARE(shown(window), QStringLiteral("x page A"));
}

void tst_help_block::pageThatIsNoHelpPage_isNotShown_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("pipe that nobody writes") << "pipe";
    QTest::newRow("far larger than any page") << "huge";
    QTest::newRow("link to a file that holds more than it reports") << unreportedGiant;
}

// A.htm, the page shown at start, is no page: a pipe would hold the window until a writer
// comes (the test's watchdog ends it), a huge file would fill the memory, whether it reports
// its size or none.
void tst_help_block::pageThatIsNoHelpPage_isNotShown()
{
    QFETCH(QString, what);
    MemoryGuard bounded;
    HelpFolder help;
    QVERIFY(help.isValid());
    const QString page = help.path("A.htm");
    if (what == "huge")
        QVERIFY(makeSparse(page, qint64(1) << 30));
    else
        QVERIFY(makeSpecial(what, page));
    help.write("B.htm", "<a href=\"./A.htm\">page</a> B");

    help_block window;
    // A is still listed though it cannot be shown.
    QCOMPARE(listed(window), (QStringList{"A", "B"}));
    // The first page cannot be shown, so the start text is kept.
    QVERIFY(shown(window).contains(QStringLiteral("Содержание")));
    // Row 1 is B; afterwards a double click on A and a rewritten link to A must both leave B
    // shown.
    emit window.ui->Help_list->doubleClicked(window.ui->Help_list->model()->index(1, 0));
    QCOMPARE(shown(window), QStringLiteral("page B"));
    emit window.ui->Help_list->doubleClicked(window.ui->Help_list->model()->index(0, 0));
    QCOMPARE(shown(window), QStringLiteral("page B"));
    emit window.ui->Help_browser->anchorClicked(QUrl("./Help/A.htm"));
    QCOMPARE(shown(window), QStringLiteral("page B"));

    // A click of the user's own: the browser would follow the link itself.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A direct click differs from the emitted signals above: the browser would try to open the
    // link on its own.
    const QString before = window.ui->Help_browser->toHtml();
    QSignalSpy clicked(window.ui->Help_browser, &QTextBrowser::anchorClicked);
    QVERIFY(clicked.isValid());
    // Character 1 lies inside "page", the link text; one anchorClicked shows the click reached the
    // link, and unchanged HTML shows that nothing loaded A.
    clickLinkAt(window, 1);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(window.ui->Help_browser->toHtml(), before);
}

void tst_help_block::workingFolderWhoseNameIsNotText_listsAndShowsPages()
{
    QTemporaryDir root;
    OddWorkingFolder odd(root.path());
    QVERIFY(odd.isValid());
    // QDir() and the relative "Help/" file names below all go through the current working
    // directory.
    QVERIFY(QDir().mkpath("Help"));
    for (const auto &page : {qMakePair(QString("A.htm"), QByteArray("<a href=\"./next.htm\">next</a>")),
                             qMakePair(QString("next.htm"), QByteArray("<p>the next page</p>"))}) {
        QFile file("Help/" + page.first);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(page.second);
    }

    help_block window;
    QCOMPARE(listed(window), (QStringList{"A", "next"}));
    // At start the first page, A, is shown, whose only text is its link "next".
    QCOMPARE(shown(window), QStringLiteral("next"));
    emit window.ui->Help_browser->anchorClicked(QUrl("./Help/next.htm"));
    QCOMPARE(shown(window), QStringLiteral("the next page"));
}

void tst_help_block::rewritePage_plainBytesCaseSensitive_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("text");
    // Rewriting inserts "Help/" after a literal `href="./`, and turns `src="Images/` into
    // `src="./Help/Images/`.
    QTest::newRow("link") << QByteArray("<a href=\"./x.htm\">") << "<a href=\"./Help/x.htm\">";
    // No check is made for a link that already names Help, so the prefix is added a second time.
    QTest::newRow("already in Help") << QByteArray("<a href=\"./Help/x.htm\">")
                                     << "<a href=\"./Help/Help/x.htm\">";
    // Only pictures under "Images/" are rewritten; other folders keep their names.
    QTest::newRow("image") << QByteArray("<img src=\"Images/f.png\">") << "<img src=\"./Help/Images/f.png\">";
    QTest::newRow("capital tag") << QByteArray("<A HREF=\"./x.htm\">") << "<A HREF=\"./x.htm\">";
    QTest::newRow("image elsewhere") << QByteArray("<img src=\"pics/f.png\">") << "<img src=\"pics/f.png\">";
    // The explicit length 12 keeps the bytes after the zero in the page, yet the text ends at the
    // zero.
    QTest::newRow("zero byte ends the text") << QByteArray("before\0after", 12) << "before";
    QTest::newRow("UTF-8") << QByteArray("\xD0\xA1\xD0\xBF") << QStringLiteral("Сп");
    // The literal is split so that "b" is not read as part of the hex escape "\xFF"; the single
    // bad byte becomes one replacement character.
    QTest::newRow("broken UTF-8") << QByteArray("a\xFF"
                                                "b")
                                  << QString("a") + QChar(QChar::ReplacementCharacter) + "b";
}

void tst_help_block::rewritePage_plainBytesCaseSensitive()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, text);
    // rewritePage is static and needs neither a window nor a Help folder.
    QCOMPARE(help_block::rewritePage(page), text);
}

void tst_help_block::search_changesNothing()
{
    HelpFolder help;
    QVERIFY(help.isValid());
    help.write("A.htm", "page A");
    help_block window;
    // Typing and clicking in the search tab must leave the shown page, the search list (which
    // stays without a model) and the chapter list all untouched.
    const QString before = window.ui->Help_browser->toHtml();
    QTest::keyClicks(window.ui->Search_txt, "page");
    window.ui->Search_button->click();
    QCOMPARE(window.ui->Help_browser->toHtml(), before);
    QCOMPARE(window.ui->Search_list->model(), nullptr);
    QCOMPARE(listed(window), QStringList{"A"});
}

void tst_help_block::form_sizesTitleAndTabs()
{
    QTemporaryDir empty;
    const QString previous = QDir::currentPath();
    // As in the start-text test, the empty folder is current only while the window is built.
    QDir::setCurrent(empty.path());
    help_block window;
    QDir::setCurrent(previous);
    QCOMPARE(window.objectName(), QStringLiteral("help_block"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Справка"));
    QCOMPARE(window.minimumSize(), QSize(400, 200));
    // The window starts at its minimum size, 400 by 200.
    QCOMPARE(window.size(), QSize(400, 200));
    QCOMPARE(window.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.ui->tabWidget->count(), 2);
    QCOMPARE(window.ui->tabWidget->currentIndex(), 0);
    QCOMPARE(window.ui->tabWidget->tabText(0), QStringLiteral("Главы"));
    QCOMPARE(window.ui->tabWidget->tabText(1), QStringLiteral("Поиск"));
    QCOMPARE(window.ui->Search_button->text(), QStringLiteral("Поиск"));
    QVERIFY(window.ui->Help_browser->isReadOnly());
    // The browser follows links by itself, as the fragment test relies on, but does not hand
    // external links to the system.
    QVERIFY(window.ui->Help_browser->openLinks());
    QVERIFY(!window.ui->Help_browser->openExternalLinks());
    QVERIFY(window.styleSheet().contains("QWidget#help_block"));
}

QTEST_MAIN(tst_help_block)
#include "tst_help_block.moc"
