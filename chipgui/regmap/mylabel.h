#pragma once

#include <QLabel>

// Indicator lamp of a 1-bit register field: a green bulb for 1, a red one for 0, a grey
// one while the lamp is disabled.
class MyLabel : public QLabel
{
    Q_OBJECT
public:
    explicit MyLabel(QWidget *parent = nullptr);

signals:
    void pixmapChanged(int value);

public slots:
    void setPix(QString pixmap);
    int getVal() { return state; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void showBulb(const QString &path);

    int state = 0;
    QString shownPath;
};
