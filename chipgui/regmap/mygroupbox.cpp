#include "mygroupbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdlib>

MyGroupBox::MyGroupBox(QWidget *parent, bool numberMode_, bool labelsOnly, const QStringList &labels,
                       int count_, const QString &prefix)
    : QGroupBox(parent), numberMode(numberMode_), count(count_ > 0 ? count_ : 0)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    for (int i = count - 1; i >= 0; --i) {
        QString text = i < labels.size() ? labels.at(i) : QString();
        // Exactly the marker %1 (QString::arg would take the lowest marker, %0 say).
        text.replace(QLatin1String("%1"), QString::number(i + 1));
        QWidget *box;
        if (labelsOnly) {
            box = new QLabel(text, this);
        } else {
            auto *check = new QCheckBox(text, this);
            connect(check, &QCheckBox::toggled, this, [this, check](bool on) { boxToggled(check, on); });
            box = check;
        }
        box->setObjectName(prefix + QLatin1Char('_') + QString::number(i));
        layout->addWidget(box);
        boxes << box;
    }
}

void MyGroupBox::boxToggled(QAbstractButton *box, bool checked)
{
    if (!numberMode) {
        // One-hot: an unchecked box says nothing; the box checked next brings the value.
        if (!checked)
            return;
        for (QWidget *other : qAsConst(boxes))
            if (other != box)
                if (auto *button = qobject_cast<QAbstractButton *>(other))
                    button->setChecked(false);
    }
    // In number mode an uncheck changes the number just as a check does.
    if (!settingValue)
        boxesChanged();
}

QString MyGroupBox::boxDigits() const
{
    QString digits;
    for (QWidget *child : findChildren<QWidget *>()) {
        auto *button = qobject_cast<QAbstractButton *>(child);
        digits += button && button->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return digits;
}

void MyGroupBox::boxesChanged()
{
    currentValue = binToInt(boxDigits());
    emit valueChanged(currentValue);
}

void MyGroupBox::setValue(int v)
{
    if (v == currentValue)
        return;
    const QString s = intToBin(v);
    const QList<QCheckBox *> checks = findChildren<QCheckBox *>();
    settingValue = true;
    int k = s.size() - 1;
    for (int i = checks.size() - 1; i >= 0; --i, --k)
        checks.at(i)->setChecked(k >= 0 && s.at(k) == QLatin1Char('1'));
    settingValue = false;
    // The boxes have the last word: a one-hot box shown several bits keeps only the top one
    // checked, and a value wider than the boxes loses its high bits. The value and its
    // announcement are what the boxes show, so the field never takes a value no box shows.
    currentValue = checks.isEmpty() ? v : binToInt(boxDigits());
    emit valueChanged(currentValue);
}

void MyGroupBox::stepValue(int steps, int direction)
{
    limit = count < 63 ? (qint64(1) << count) : (qint64(1) << 62);
    qint64 v = currentValue;
    const bool up = direction > 0;
    if (numberMode) {
        for (int i = 0; i < steps; ++i) {
            v += up ? 1 : -1;
            if (v >= limit)
                v = 1;
            else if (v < 0)
                v = limit - 1;
        }
        setValue(int(v));
        return;
    }
    for (int i = 0; i < steps; ++i) {
        if (v <= 0)
            v = up ? 1 : limit - 1; // from "nothing selected": up takes the bottom box, down the top
        else if (up)
            v = 2 * v >= limit ? 1 : 2 * v;
        else
            v = v / 2 == 0 ? limit - 1 : v / 2;
    }
    if (v <= 0 || boxes.isEmpty())
        return; // no box stands for 0
    int position = 0;
    while ((v >> (position + 1)) > 0)
        ++position;
    position = qMin(position, count - 1);
    QWidget *target = boxes.at(count - 1 - position);
    auto *targetButton = qobject_cast<QAbstractButton *>(target);
    for (QWidget *other : qAsConst(boxes))
        if (other != target)
            if (auto *button = qobject_cast<QAbstractButton *>(other))
                button->setChecked(false);
    if (!targetButton)
        return;
    if (targetButton->isChecked()) {
        // Already shown: the toggle handler will not run, so bring the value in line here.
        if (binToInt(boxDigits()) != currentValue)
            boxesChanged();
        return;
    }
    targetButton->setChecked(true);
}

int MyGroupBox::binToInt(const QString &text)
{
    unsigned int value = 0;
    const int n = text.size();
    for (int k = 0; k < n && k < 32; ++k)
        if (text.at(n - 1 - k) == QLatin1Char('1'))
            value |= 1u << k;
    return int(value);
}

QString MyGroupBox::intToBin(int v)
{
    return v < 1 ? QString() : QString::number(v, 2);
}

int MyGroupBox::wheelSteps(int delta)
{
    return std::abs(delta) / 120;
}

void MyGroupBox::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    stepValue(wheelSteps(delta), delta > 0 ? 1 : -1);
    event->accept();
}

void MyGroupBox::enterEvent(QEvent *event)
{
    // The wheel acts on the box under the pointer, not on whatever had the focus.
    setFocus(Qt::OtherFocusReason);
    QGroupBox::enterEvent(event);
}

void MyGroupBox::leaveEvent(QEvent *event)
{
    // A group box without a check box of its own hands its focus on to its first box.
    QWidget *focused = QApplication::focusWidget();
    if (focused && (focused == this || isAncestorOf(focused)))
        focused->clearFocus();
    QGroupBox::leaveEvent(event);
}
