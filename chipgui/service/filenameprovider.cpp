/*
 * Answers file-name requests with the toolkit's modal open and save dialogs, which return an empty
 * string when cancelled.
 */
#include "filenameprovider.h"

#include <QFileDialog>

QString DialogFileNameProvider::openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                             const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString DialogFileNameProvider::saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                             const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

FileNameProvider *DialogFileNameProvider::instance()
{
    // A function-local static is built on first use and shared by every caller for the rest of the
    // program.
    static DialogFileNameProvider dialogs;
    return &dialogs;
}
