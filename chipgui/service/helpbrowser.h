#pragma once

#include <QTextBrowser>

// The help window's text browser. Every page and picture it loads goes through one loader,
// whether the window shows a page, the browser follows a link or its history by itself, or a
// page asks for a picture: the loader reads exactly the file that it judges, and never one that
// would hold the window (a named pipe without a writer, a device) or fill the memory (a file far
// larger than any help page or picture).
class HelpBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit HelpBrowser(QWidget *parent = nullptr);

    // Far above any page or picture written for the program.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

    // `name` as the browser reads it against the page it shows: relative to that page where it
    // has an address, else as it stands (a path from the working folder).
    QUrl resolved(const QUrl &name) const;
    // The file the loader reads for `name`: resolved, then looked up in the search paths where
    // it is still relative. Empty for what names no file (a data: address); a name beginning
    // with ":/" is one of the program's resources.
    QString fileFor(const QUrl &name) const;
    // True when the file for `name` is one the loader leaves out: no regular file (a folder
    // aside, which is simply not read) or far too large. Judged by reading it as the loader does,
    // since a file may hold more than it reports (one in /proc reports nothing).
    bool isLeftOut(const QUrl &name);

    // The file's bytes, or nothing when it cannot be read or is left out.
    QVariant loadResource(int type, const QUrl &name) override;
    // As loadResource; `leftOut` tells a file the loader leaves out from one it cannot read,
    // as judged by this very read.
    QVariant load(int type, const QUrl &name, bool *leftOut);
};
