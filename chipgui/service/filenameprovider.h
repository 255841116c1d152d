#pragma once

#include <QString>

class QWidget;

// Where a window gets a file name from the user. The program asks through the toolkit's
// modal file dialogs; a test hands over a provider that answers at once, so that no test
// ever waits in a dialog's event loop. An empty answer means the user cancelled.
class FileNameProvider
{
public:
    virtual ~FileNameProvider() = default;
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
};

// The toolkit's modal open and save dialogs.
class DialogFileNameProvider : public FileNameProvider
{
public:
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;

    // One shared instance, the default of every window that asks for file names.
    static FileNameProvider *instance();
};
