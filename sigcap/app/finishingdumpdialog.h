#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;

// Stands in front while the program ends with a dump still writing what it took (to a disk or
// to a pipe): which file and how much is left. It goes when the program has seen the files closed; nothing the user
// does here cuts that short, since what the dump took would be lost.
class FinishingDumpDialog : public QDialog
{
    Q_OBJECT

public:
    FinishingDumpDialog(const QString &fileName, qint64 bytesLeft, QWidget *parent);
    void setBytesLeft(qint64 bytesLeft);

protected:
    // Esc and the frame's close button would drop the wait, not the writing behind it.
    void reject() override {}

private:
    const QString fileName;
    const qint64 bytesAtStart;
    QLabel *text;
    QProgressBar *bar;
};
