#include "mylabel.h"

#include <QEvent>
#include <QPixmap>

namespace {
const QString goodBulb = QStringLiteral(":/Bulb-good.png");
const QString badBulb = QStringLiteral(":/Bulb-bad.png");
} // namespace

MyLabel::MyLabel(QWidget *parent) : QLabel(parent) {}

void MyLabel::setPix(QString pixmap)
{
    if (pixmap.contains(QLatin1String("Bulb-good"))) {
        // A lamp already lit stays quiet, unless it is showing another picture (the grey
        // bulb it got while disabled).
        if (state == 1 && shownPath == pixmap)
            return;
        state = 1;
    }
    if (pixmap.contains(QLatin1String("Bulb-bad")))
        state = 0;
    showBulb(pixmap);
    emit pixmapChanged(state);
}

void MyLabel::showBulb(const QString &path)
{
    shownPath = path;
    setPixmap(QPixmap(path));
}

void MyLabel::changeEvent(QEvent *event)
{
    // Once enabled again the lamp shows its state, not the grey bulb it was left with.
    if (event->type() == QEvent::EnabledChange && isEnabled() &&
        shownPath.contains(QLatin1String("Bulb-disabled")))
        showBulb(state ? goodBulb : badBulb);
    QLabel::changeEvent(event);
}
