// Field edits reach the form buffer; the refreshes after a read or a load show a buffer in
// every bound widget and replay the fields that have readouts.
#include "mapshow.h"
#include "part.h"
#include "programfixture.h"
#include "regmapclass.h"
#include "signalargs.h"
#include "ui_mainclass.h"

#include <QCheckBox>
#include <QSpinBox>

namespace {

QWidget *widgetOf(MainClass &w, const QString &map, const QString &field)
{
    const part *record = w.fieldMaps.value(map).value(field);
    return record ? record->widget : nullptr;
}

void invoke(MainClass &w, const char *slot)
{
    QVERIFY(QMetaObject::invokeMethod(&w, slot, Qt::DirectConnection));
}

} // namespace

class tst_FieldEdits : public QObject
{
    Q_OBJECT
private slots:
    void edits_writeWhatTheWidgetShowsIntoWr();
    void edit_fromUnboundSender_isImpossibleAndWritesNothing();
    void fileRefresh_firstShowsWrOnly_laterAlsoReplaysReadouts();
    void chipRefresh_showsRdAndWrFollowsChangedWidgets();
    void readoutReplay_skipsAWidgetThatAlreadyShowsOne();
};

void tst_FieldEdits::edits_writeWhatTheWidgetShowsIntoWr()
{
    Program p;
    QVERIFY(p.settle());
    MainClass &w = *p;
    RegMapClass *main = w.mapWindow->maps.value("QZ7324v2");
    RegMapClass *numSel = w.mapWindow->maps.value("NumSelQZ7324");

    // A ticked box says 2 in its signal; the field takes 1.
    w.ui->QZ_ECO_MD_QZ7324v2_21_1->setChecked(true);
    QCOMPARE(main->getField(21, 1), 1u);
    w.ui->QZ_ECO_MD_QZ7324v2_21_1->setChecked(false);
    QCOMPARE(main->getField(21, 1), 0u);

    // A 16-bit map: bits 4..7 of register 0.
    auto *gain = qobject_cast<QSpinBox *>(widgetOf(w, "NumSelQZ7324", "RF1_GainSt"));
    QVERIFY(gain);
    gain->setValue(3);
    QCOMPARE(numSel->getField(4, 4), 3u);
    QCOMPARE(int(numSel->wr[0]), 0x03);

    // An inverted one-bit field in a block window holds the negation of what it shows.
    auto *aok = qobject_cast<QCheckBox *>(widgetOf(w, "QZ7324v2", "SVFI_AOK_EN"));
    QVERIFY(aok);
    const part *aokField = w.fieldMaps.value("QZ7324v2").value("SVFI_AOK_EN");
    aok->setChecked(!aok->isChecked());
    QCOMPARE(int(main->getField(aokField->bit, 1)), (aok->isChecked() ? 1 : 0) ^ (aokField->inverted ? 1 : 0));
    QVERIFY(p.sink.messages.size() == 1); // the start-up file error only
}

void tst_FieldEdits::edit_fromUnboundSender_isImpossibleAndWritesNothing()
{
    Program p;
    QVERIFY(p.settle());
    p.sink.messages.clear();
    RegMapClass *main = p->mapWindow->maps.value("QZ7324v2");
    const QByteArray before(reinterpret_cast<const char *>(main->wr), main->size);

    QSpinBox stray;
    stray.setObjectName("QZ_X");
    QVERIFY(connect(&stray, SIGNAL(valueChanged(int)), &*p, SLOT(change_Value(int))));
    stray.setValue(4);
    QCOMPARE(p.sink.messages, QStringList{"Impossible event"});
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(main->wr), main->size), before);
}

void tst_FieldEdits::fileRefresh_firstShowsWrOnly_laterAlsoReplaysReadouts()
{
    // Before the start-up load has come back: the first refresh is still to come.
    Program p;
    MainClass &w = *p;
    QVERIFY(w.firstLoad);
    RegMapClass *main = w.mapWindow->maps.value("QZ7324v2");
    QSpinBox *divR = w.ui->QZ_IRC_DivR_QZ7324v2_24_7;
    QSignalSpy shown(divR, QOverload<int>::of(&QSpinBox::valueChanged));

    main->setField(24, 7, 42);
    invoke(w, "update_FILEGUI");
    QVERIFY(!w.firstLoad);
    QCOMPARE(divR->value(), 42);
    QCOMPARE(intArgs(shown), QList<int>{42});

    // Later loads replay every field with a readout: a passing 1, then its own value.
    shown.clear();
    main->setField(24, 7, 43);
    invoke(w, "update_FILEGUI");
    QCOMPARE(intArgs(shown), (QList<int>{43, 1, 43}));
    QCOMPARE(main->getField(24, 7), 43u);
    QVERIFY(p.settle());
}

void tst_FieldEdits::chipRefresh_showsRdAndWrFollowsChangedWidgets()
{
    Program p;
    QVERIFY(p.settle());
    MainClass &w = *p;
    RegMapClass *main = w.mapWindow->maps.value("QZ7324v2");
    w.ui->QZ_IRC_DivR_QZ7324v2_24_7->setValue(5);
    {
        RegMapClass::Locker lock(&main->mutex);
        memcpy(main->rd, main->wr, size_t(main->size));
        // Register 3 bits 7..1: IRC_DivR 100.
        main->rd[3] = quint8((100 << 1) | (main->rd[3] & 1));
    }
    QAction *progress = w.ui->toolBar_optional->actions().last();
    progress->setVisible(true);
    invoke(w, "update_ICGUI");
    QVERIFY(!progress->isVisible());
    QCOMPARE(w.ui->QZ_IRC_DivR_QZ7324v2_24_7->value(), 100);
    QCOMPARE(main->getField(24, 7), 100u);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(main->wr), main->size),
             QByteArray(reinterpret_cast<const char *>(main->rd), main->size));
}

void tst_FieldEdits::readoutReplay_skipsAWidgetThatAlreadyShowsOne()
{
    Program p;
    QVERIFY(p.settle());
    MainClass &w = *p;
    auto *gain = qobject_cast<QSpinBox *>(widgetOf(w, "NumSelQZ7324", "IFA2_GainSt"));
    QVERIFY(gain);
    QSignalSpy shown(gain, QOverload<int>::of(&QSpinBox::valueChanged));

    gain->setValue(5);
    shown.clear();
    invoke(w, "update_Extension");
    QCOMPARE(intArgs(shown), (QList<int>{1, 5}));

    gain->setValue(1);
    shown.clear();
    invoke(w, "update_Extension");
    QVERIFY(shown.isEmpty());
}

QTEST_MAIN(tst_FieldEdits)
#include "tst_fieldedits.moc"
