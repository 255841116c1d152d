/*
 * Shows the dump's file and its MiB left as text, and the share written since the dialog opened on
 * a bar of 1000 steps; the constructor sets both at once, and each later setBytesLeft refreshes
 * them.
 */
#include "finishingdumpdialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

FinishingDumpDialog::FinishingDumpDialog(const QString &fileName, qint64 bytesLeft, QWidget *parent)
    : QDialog(parent), fileName(fileName), bytesAtStart(bytesLeft), text(new QLabel(this)),
      bar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("finishingDumpDialog"));
    setWindowTitle(tr("Finishing the dump"));
    setWindowModality(Qt::ApplicationModal);
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    auto *layout = new QVBoxLayout(this);
    // Sized once, when shown: the window does not follow each new figure.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(text);
    layout->addWidget(bar);
    setBytesLeft(bytesLeft);
}

void FinishingDumpDialog::setBytesLeft(qint64 bytesLeft)
{
    text->setText(tr("The program ends once the dump has written all it took.\n%1 MiB left to write to %2")
                      .arg(QString::number(bytesLeft / 1048576.0, 'f', 1), fileName));
    // Thousandths written since the start: 4 MiB at start and 1 MiB left gives 3 * 1000 / 4 = 750.
    // A figure above the start is capped, giving 0, and a start of 0 keeps the bar at 0.
    bar->setValue(bytesAtStart > 0 ? int((bytesAtStart - qMin(bytesLeft, bytesAtStart)) * 1000 / bytesAtStart) : 0);
}
