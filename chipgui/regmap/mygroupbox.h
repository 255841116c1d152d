#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QAbstractButton;

// Editor of a register bit field: one check box per bit, highest bit on top. In number
// mode the boxes are independent bits of a number; otherwise exactly one box is checked
// (one-hot) and the value is that box's weight.
class MyGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    MyGroupBox(QWidget *parent, bool numberMode, bool labelsOnly, const QStringList &labels, int count,
               const QString &prefix);

    int value() const { return currentValue; }
    void setValue(int v);
    void stepValue(int steps, int direction);
    void boxesChanged();

    static int binToInt(const QString &text);
    static QString intToBin(int v);
    static int wheelSteps(int delta);

signals:
    void valueChanged(int value);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void boxToggled(QAbstractButton *box, bool checked);
    QString boxDigits() const;

    int currentValue = 1;
    QList<QWidget *> boxes; // creation order: highest bit first
    bool numberMode = false;
    int count = 0;
    qint64 limit = 0;
    bool settingValue = false; // setValue announces once, after the last box
};
