/*
 * Exercises MyGroupBox, a row of check boxes or labels, one per bit, named by a prefix and the bit
 * number, with the highest bit first. The tests cover the binary text helpers, construction, and
 * setValue in number mode, where the boxes show the value in binary, and in one-hot mode, where at
 * most one box is checked. They also cover clicks, stepping with wraparound, wheel steps, and
 * focus following the pointer. Each test checks the value, the valueChanged signal and the boxes'
 * states read through findChildren.
 */
#include "mygroupbox.h"

#include <QCheckBox>
#include <QLabel>
#include <QtTest>

namespace {
// The boxes' states, top (highest bit) first, as a string of 0 and 1.
QString shown(const MyGroupBox &box)
{
    // shown relies on findChildren listing the boxes highest bit first, which
    // buildsBoxesHighestBitFirst checks.
    QString digits;
    for (const QCheckBox *check : box.findChildren<QCheckBox *>())
        digits += check->isChecked() ? '1' : '0';
    return digits;
}

QCheckBox *bitBox(MyGroupBox &box, int bit)
{
    // Each check box is named by the prefix and its bit: bit 3 of a box made with "G" is G_3.
    return box.findChild<QCheckBox *>(QStringLiteral("G_%1").arg(bit));
}
} // namespace

class tst_mygroupbox : public QObject
{
    Q_OBJECT
private slots:
    void binaryTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("101") << "101" << 5;
        // Any character other than 1 counts as a zero bit: 1x1 reads as 101, which is 5.
        QTest::newRow("1x1") << "1x1" << 5;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("leading zeros") << "0011" << 3;
    }
    void binaryTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(MyGroupBox::binToInt(text), value);
        QCOMPARE(MyGroupBox::intToBin(5), QString("101"));
        // intToBin gives an empty text for 0 and for negative numbers, not "0".
        QCOMPARE(MyGroupBox::intToBin(0), QString());
        QCOMPARE(MyGroupBox::intToBin(-3), QString());
    }

    void buildsBoxesHighestBitFirst()
    {
        // Three check boxes in number mode. The box for bit 2, made first, shows the last text, C,
        // and bit 0's box shows Ch1.
        MyGroupBox box(nullptr, true, false, {"Ch%1", "B", "C"}, 3, "G");
        const QList<QCheckBox *> checks = box.findChildren<QCheckBox *>();
        QCOMPARE(checks.size(), 3);
        QCOMPARE(checks.at(0)->objectName(), QString("G_2"));
        QCOMPARE(checks.at(0)->text(), QString("C"));
        QCOMPARE(checks.at(2)->text(), QString("Ch1"));
        // A freshly made box in number mode holds 1.
        QCOMPARE(box.value(), 1);
        QVERIFY(box.title().isEmpty());
        // With the third argument true, the box shows one label per bit instead of check boxes.
        MyGroupBox labels(nullptr, false, true, {"a", "b"}, 2, "L");
        QCOMPARE(labels.findChildren<QCheckBox *>().size(), 0);
        QCOMPARE(labels.findChildren<QLabel *>().size(), 2);
    }

    void setValue_announcesOnceWhatTheBoxesShow_data()
    {
        QTest::addColumn<bool>("numberMode");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("boxes");
        QTest::addColumn<int>("shownValue");
        QTest::newRow("number 13") << true << 13 << "1101" << 13;
        QTest::newRow("number 0") << true << 0 << "0000" << 0;
        // 20 is 10100; four boxes keep 0100, so 4 is shown and announced.
        QTest::newRow("number 20 keeps its low four bits") << true << 20 << "0100" << 4;
        QTest::newRow("one-hot 4") << false << 4 << "0100" << 4;
        // 5 is 0101, and one-hot mode keeps its highest set bit, 4; likewise 3 keeps 2.
        QTest::newRow("one-hot 5 keeps the top box") << false << 5 << "0100" << 4;
        QTest::newRow("one-hot 3 keeps the top box") << false << 3 << "0010" << 2;
        QTest::newRow("one-hot 0 checks no box") << false << 0 << "0000" << 0;
    }
    void setValue_announcesOnceWhatTheBoxesShow()
    {
        QFETCH(bool, numberMode);
        QFETCH(int, value);
        QFETCH(QString, boxes);
        QFETCH(int, shownValue);
        MyGroupBox box(nullptr, numberMode, false, {}, 4, "G");
        // The box starts from a value other than the one to be set (1 when that is 2, else 2), so
        // the spied call is always a change.
        box.setValue(value == 2 ? 1 : 2);
        QSignalSpy changed(&box, &MyGroupBox::valueChanged);
        QVERIFY(changed.isValid());
        // Exactly one signal, carrying what the boxes show rather than the value given.
        box.setValue(value);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), shownValue);
        QCOMPARE(box.value(), shownValue);
        QCOMPARE(shown(box), boxes);
        // Setting the shown value again emits nothing.
        box.setValue(box.value());
        QCOMPARE(changed.count(), 1);
    }

    void userClicks()
    {
        MyGroupBox number(nullptr, true, false, {}, 4, "G");
        number.setValue(6);
        QSignalSpy changed(&number, &MyGroupBox::valueChanged);
        QVERIFY(changed.isValid());
        // 6 is 0110. Checking bit 0 gives 0111 = 7, and unchecking bit 2 then gives 0011 = 3.
        bitBox(number, 0)->click();
        QCOMPARE(number.value(), 7);
        bitBox(number, 2)->click(); // an uncheck counts too
        QCOMPARE(number.value(), 3);
        QCOMPARE(changed.count(), 2);

        MyGroupBox oneHot(nullptr, false, false, {}, 4, "G");
        oneHot.setValue(2);
        QSignalSpy hot(&oneHot, &MyGroupBox::valueChanged);
        QVERIFY(hot.isValid());
        // In one-hot mode, checking bit 3 clears bit 1's box: the value becomes 8 with a single
        // signal.
        bitBox(oneHot, 3)->click();
        QCOMPARE(oneHot.value(), 8);
        QCOMPARE(shown(oneHot), QString("1000"));
        QCOMPARE(hot.count(), 1);
    }

    void stepping_data()
    {
        QTest::addColumn<bool>("numberMode");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("expected");
        // In number mode, stepping up from 15 wraps to 1, while stepping down from 1 reaches 0 and
        // from 0 wraps to 15.
        QTest::newRow("number 15 up wraps to 1") << true << 15 << 1 << 1 << 1;
        QTest::newRow("number 0 down wraps to 15") << true << 0 << 1 << -1 << 15;
        QTest::newRow("number 1 down reaches 0") << true << 1 << 1 << -1 << 0;
        QTest::newRow("number 3 up twice") << true << 3 << 2 << 1 << 5;
        QTest::newRow("number no notch") << true << 6 << 0 << 1 << 6;
        // In one-hot mode a step moves the checked box by one bit. Up from 8 wraps to 1 and down
        // from 1 wraps to 8. With no box checked, up picks 1 and down picks 8.
        QTest::newRow("one-hot 8 up wraps to bottom") << false << 8 << 1 << 1 << 1;
        QTest::newRow("one-hot 1 down wraps to top") << false << 1 << 1 << -1 << 8;
        QTest::newRow("one-hot 2 up twice") << false << 2 << 2 << 1 << 8;
        QTest::newRow("one-hot 0 up selects bottom") << false << 0 << 1 << 1 << 1;
        QTest::newRow("one-hot 0 down selects top") << false << 0 << 1 << -1 << 8;
        QTest::newRow("one-hot no notch") << false << 4 << 0 << 1 << 4;
    }
    void stepping()
    {
        QFETCH(bool, numberMode);
        QFETCH(int, start);
        QFETCH(int, steps);
        QFETCH(int, direction);
        QFETCH(int, expected);
        MyGroupBox box(nullptr, numberMode, false, {}, 4, "G");
        box.setValue(start);
        box.stepValue(steps, direction);
        QCOMPARE(box.value(), expected);
        if (!numberMode && expected)
            QCOMPARE(shown(box), MyGroupBox::intToBin(expected | 16).mid(1));
    }

    void wheel()
    {
        // A step is a whole 120 units of wheel delta, counted without sign: −240 gives 2 steps and
        // 119 gives none.
        QCOMPARE(MyGroupBox::wheelSteps(-240), 2);
        QCOMPARE(MyGroupBox::wheelSteps(119), 0);
        MyGroupBox box(nullptr, true, false, {}, 4, "G");
        box.setValue(5);
        QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -240), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&box, &down);
        QVERIFY(down.isAccepted());
        // Turning down by 240 units steps the value down twice, from 5 to 3, and the event is
        // accepted.
        QCOMPARE(box.value(), 3);
        QWheelEvent small(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 60), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&box, &small);
        // 60 units make no whole step, so the value stays 3.
        QCOMPARE(box.value(), 3);
    }

    void pointerGivesFocus()
    {
        QWidget window;
        auto *box = new MyGroupBox(&window, true, false, {}, 2, "G");
        window.show();
        // The window is made active so the box can take keyboard focus.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QEvent enter(QEvent::Enter);
        // Entering with the pointer puts the focus inside the box.
        QApplication::sendEvent(box, &enter);
        // The box passes its focus on to its first check box: the focus is inside it.
        const auto focusInside = [box] {
            QWidget *focused = QApplication::focusWidget();
            return focused && (focused == box || box->isAncestorOf(focused));
        };
        QVERIFY(focusInside());
        QEvent leave(QEvent::Leave);
        // Leaving with the pointer takes the focus out of the box again.
        QApplication::sendEvent(box, &leave);
        QVERIFY(!focusInside());
    }
};

QTEST_MAIN(tst_mygroupbox)
#include "tst_mygroupbox.moc"
