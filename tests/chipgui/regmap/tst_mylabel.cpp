/*
 * Tests the MyLabel lamp widget and its three bulb images. One test checks that each bulb resource
 * loads at 18 by 18 pixels with the expected colour. The others drive setPix and setEnabled and
 * watch the shown pixmap, the 0/1 value from getVal and the pixmapChanged signal. A lamp disabled
 * while showing the grey bulb keeps its stored value, and shows its lit bulb again once it is
 * enabled.
 */
#include "mylabel.h"

#include <QtTest>

namespace {
bool shows(const MyLabel &lamp, const QString &path)
{
    // QPixmap has no equality operator, so the pixel data is compared as QImage.
    return lamp.pixmap(Qt::ReturnByValue).toImage() == QPixmap(path).toImage();
}
} // namespace

class tst_mylabel : public QObject
{
    Q_OBJECT
private slots:
    void bulbsAreOurs()
    {
        for (const char *path : {":/Bulb-good.png", ":/Bulb-bad.png", ":/Bulb-disabled.png"}) {
            const QImage bulb(QString::fromLatin1(path));
            QVERIFY2(!bulb.isNull(), path);
            QCOMPARE(bulb.size(), QSize(18, 18));
        }
        // Samples one pixel per bulb: good must be greener than red, bad redder than green, and
        // the disabled bulb grey with equal red and green.
        const QColor good = QImage(":/Bulb-good.png").pixelColor(9, 12);
        const QColor bad = QImage(":/Bulb-bad.png").pixelColor(9, 12);
        const QColor grey = QImage(":/Bulb-disabled.png").pixelColor(9, 12);
        QVERIFY(good.green() > good.red() && bad.red() > bad.green());
        QCOMPARE(grey.red(), grey.green());
    }

    void setPix_announcesStateChanges()
    {
        MyLabel lamp;
        QCOMPARE(lamp.getVal(), 0);
        QVERIFY(lamp.pixmap(Qt::ReturnByValue).isNull());
        QSignalSpy changed(&lamp, &MyLabel::pixmapChanged);
        QVERIFY(changed.isValid());
        lamp.setPix(":/Bulb-good.png");
        // The repeated good bulb adds no signal, so the count stays at 1, and the one signal
        // carries the new value 1.
        lamp.setPix(":/Bulb-good.png");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 1);
        lamp.setPix(":/Bulb-bad.png");
        lamp.setPix(":/Bulb-bad.png");
        QCOMPARE(changed.count(), 3);
        QCOMPARE(lamp.getVal(), 0);
        QVERIFY(shows(lamp, ":/Bulb-bad.png"));
        // With the lamp enabled, the grey bulb clears the value, as the signal's argument 0 shows.
        lamp.setPix(":/Bulb-disabled.png");
        QCOMPARE(changed.count(), 4);
        QCOMPARE(changed.at(3).at(0).toInt(), 0);
        QVERIFY(shows(lamp, ":/Bulb-disabled.png"));
    }

    void enabledAgain_showsItsStateNotGrey()
    {
        MyLabel lamp;
        lamp.setPix(":/Bulb-good.png");
        lamp.setEnabled(false);
        // Greyed while disabled, the lamp still reports 1, which is what lets setEnabled(true)
        // bring back the good bulb.
        lamp.setPix(":/Bulb-disabled.png");
        QCOMPARE(lamp.getVal(), 1);
        lamp.setEnabled(true);
        QVERIFY(shows(lamp, ":/Bulb-good.png"));

        // Lit again while grey: the lit bulb comes back.
        lamp.setPix(":/Bulb-disabled.png");
        QSignalSpy changed(&lamp, &MyLabel::pixmapChanged);
        QVERIFY(changed.isValid());
        lamp.setPix(":/Bulb-good.png");
        QVERIFY(shows(lamp, ":/Bulb-good.png"));
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_MAIN(tst_mylabel)
#include "tst_mylabel.moc"
