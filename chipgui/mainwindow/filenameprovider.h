#pragma once

#include <QString>

class QWidget;

// Where a window gets a file name from the user: the toolkit's modal file dialogs, or in a
// test a provider that answers at once. An empty answer means the user cancelled.
class FileNameProvider
{
public:
    virtual ~FileNameProvider() = default;
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
};

class DialogFileNameProvider : public FileNameProvider
{
public:
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;

    static FileNameProvider *instance();
};
