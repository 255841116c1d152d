// The binding pass over the real windows, and over small forms built here for what the real
// forms never contain: every error, replaced labels and group boxes, settings widgets.
#include "mapshow.h"
#include "mygroupbox.h"
#include "mylabel.h"
#include "part.h"
#include "programfixture.h"
#include "regmapclass.h"
#include "ui_mainclass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include <climits>
#include <memory>

namespace {

// Every descendant of `root`, breadth first, as the constructor lists a window's objects.
QList<QObject *> objectsOf(QWidget *root)
{
    // The list grows while it is walked: the loop indexes rather than iterates, because appending
    // can reallocate. Each object's children go to the end, so levels come out in order. For
    // example, a root with children A and B, where A has child C, gives [A, B, C].
    QList<QObject *> objects = root->children();
    for (int i = 0; i < objects.size(); ++i)
        objects += objects.at(i)->children();
    return objects;
}

// Makes a W owned by `form`, names it and appends it to the form's layout. The form must already
// have a layout, as SmallForm's constructor gives it.
template<typename W>
W *add(QWidget *form, const QString &name)
{
    auto *w = new W(form);
    w->setObjectName(name);
    form->layout()->addWidget(w);
    return w;
}

// A small form to bind into the running program. The registry entries it leaves behind go
// with it, so that a later pass never meets a widget of a form that is gone.
class SmallForm
{
public:
    // The form has no parent, so this object owns it. The QHBoxLayout installs itself on the form
    // by taking it as its parent.
    explicit SmallForm(MainClass &w) : w(w), form(new QWidget) { new QHBoxLayout(form); }
    ~SmallForm()
    {
        // Matches the form itself or any widget inside it. Null entries and non-widgets, for which
        // the cast yields null, are not matched.
        auto mine = [this](const QObject *o) { return o && (o == form || form->isAncestorOf(qobject_cast<const QWidget *>(o))); };
        // erase returns the next entry, so the walk goes on without stepping past an erased one.
        // Each of the four registries is cleaned while the form is still alive, so the ancestor
        // test runs on live widgets.
        for (auto &map : w.fieldMaps)
            for (auto it = map.begin(); it != map.end();)
                it = mine(it.value()->widget) ? map.erase(it) : std::next(it);
        for (auto it = w.indicators.begin(); it != w.indicators.end();)
            it = mine(it.value()->widget) ? w.indicators.erase(it) : std::next(it);
        for (auto &map : w.extensions)
            for (auto it = map.begin(); it != map.end();)
                it = mine(it.value()) ? map.erase(it) : std::next(it);
        for (auto &map : w.labels)
            for (auto it = map.begin(); it != map.end();)
                it = mine(it.value()) ? map.erase(it) : std::next(it);
        // Deleting the form also deletes its layout and every widget added to it.
        delete form;
    }
    QWidget *get() const { return form; }
    QWidget *operator->() const { return form; }

private:
    MainClass &w;
    QWidget *form;
};

} // namespace

// Every case shares one running program. Registry and bit-count changes made by one case remain
// for the later ones, apart from what SmallForm removes.
class tst_BindingPass : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void realForms_reachBitCounts1024And64();
    void realForms_everyFieldBoundWithItsTooltip_fifteenLamps();
    void errors_eachShowsItsMessageAndName_readoutsLast();
    void toolTip_namesRegisterBits_data();
    void toolTip_namesRegisterBits();
    void label_becomesLampInItsPlace();
    void groupBox_becomesBitEditorWithTheBoxTexts_data();
    void groupBox_becomesBitEditorWithTheBoxTexts();
    void settings_storeValuesAndFollowChanges();

private:
    std::unique_ptr<Program> program;
};

void tst_BindingPass::initTestCase()
{
    // settle() lets the startup commands finish. Clearing the messages afterwards leaves each case
    // to compare only what its own steps showed.
    program = std::make_unique<Program>();
    QVERIFY(program->settle());
    program->sink.messages.clear();
}

void tst_BindingPass::cleanupTestCase()
{
    program.reset();
}

void tst_BindingPass::realForms_reachBitCounts1024And64()
{
    MainClass &w = **program;
    // 1024 bits make 128 bytes. The second map's 64 bits make 8 bytes in 4 registers, so its
    // registers hold 16 bits each.
    QCOMPARE(w.bitCounts.value("QZ7324v2"), 1024);
    QCOMPARE(w.bitCounts.value("NumSelQZ7324"), 64);
    QCOMPARE(w.mapWindow->maps.value("QZ7324v2")->size, 128);
    QCOMPARE(w.mapWindow->maps.value("NumSelQZ7324")->size, 8);
    QCOMPARE(w.mapWindow->maps.value("NumSelQZ7324")->registerCount(), 4);
}

void tst_BindingPass::realForms_everyFieldBoundWithItsTooltip_fifteenLamps()
{
    MainClass &w = **program;
    int lamps = 0;
    int fields = 0;
    // Each widget named "QZ_" in any window must parse, be the widget registered for its field,
    // carry that field's tooltip, and be a MyLabel if it is a label at all. Its spin box, if any,
    // must be widened to INT_MAX.
    for (QWidget *window : qAsConst(w.windows)) {
        for (QWidget *widget : window->findChildren<QWidget *>(QRegularExpression("^QZ_"))) {
            std::unique_ptr<part> parsed(mapshow::ParseObjName(widget->objectName()));
            QVERIFY(parsed);
            const part *field = w.fieldMaps.value(parsed->regMap).value(parsed->name);
            QVERIFY2(field && field->widget == widget, qPrintable(widget->objectName()));
            QCOMPARE(widget->toolTip(), w.make_toolTip(field));
            QVERIFY2(!qobject_cast<QLabel *>(widget) || qobject_cast<MyLabel *>(widget),
                     qPrintable(widget->objectName()));
            if (auto *spin = qobject_cast<QSpinBox *>(widget))
                QCOMPARE(spin->maximum(), INT_MAX);
            lamps += qobject_cast<MyLabel *>(widget) ? 1 : 0;
            ++fields;
        }
    }
    QCOMPARE(lamps, 15);
    int registered = 0;
    for (const auto &map : qAsConst(w.fieldMaps))
        registered += map.size();
    // With each widget found registered to itself above, equal counts mean the registries hold no
    // field without a widget in the windows.
    QCOMPARE(registered, fields);
    // Every readout got its field's tooltip.
    QCOMPARE(w.extensions.value("QZ7324v2").value("IRC_DivR")->toolTip(),
             QStringLiteral("Reg3 <D7-D1> (QZ7324v2)"));
}

void tst_BindingPass::errors_eachShowsItsMessageAndName_readoutsLast()
{
    MainClass &w = **program;
    SmallForm form(w);
    // Widgets are added in this order, and the messages follow it, except the readout's message,
    // which comes after every other message. "Button_X" is a check box, so its Button_ name is
    // rejected. "ButtonX" lacks the underscore and is silently skipped.
    add<QSpinBox>(form.get(), "QZ_X_QZ7324v2");
    add<QSpinBox>(form.get(), "QZ_A_Foo_3_1");
    add<QLineEdit>(form.get(), "Extension_Nobody_QZ7324v2");
    auto *first = add<QCheckBox>(form.get(), "QZ_Twin_QZ7324v2_1000_1");
    auto *twin = add<QCheckBox>(form.get(), "QZ_Twin_QZ7324v2_2100_4");
    add<QCheckBox>(form.get(), "Button_X");
    add<QPushButton>(form.get(), "Button_Nowhere");
    auto *loose = add<QPushButton>(form.get(), "ButtonX");
    auto *opener = add<QPushButton>(form.get(), "Button_grSPL");
    add<QLabel>(form.get(), "LabelG_Bad_Nomap");
    auto *caption = add<QLabel>(form.get(), "LabelG_Twin_QZ7324v2");
    // Lists of unequal length: only the pieces that have both a position and a width count.
    auto *odd = add<QCheckBox>(form.get(), "QZ_Odd_QZ7324v2_1010p1012p1014_1");

    w.bind_widgets(objectsOf(form.get()));
    QCOMPARE(program->sink.messages,
             (QStringList{"Invalid QZ_ name: QZ_X_QZ7324v2", "Invalid map: QZ_A_Foo_3_1", "Name coincidence: Twin",
                          "Invalid Button_: Button_X", "Window not found for: Button_Nowhere",
                          "Invalid map: LabelG_Bad_Nomap", "No widget found for formula: Extension_Nobody_QZ7324v2"}));
    program->sink.messages.clear();

    // The first widget keeps the field; the twin still sized the map but is left alone.
    QCOMPARE(w.fieldMaps.value("QZ7324v2").value("Twin")->widget, static_cast<QWidget *>(first));
    // The twin starts at 2100 and is 4 bits wide, so 2100 + 4 = 2104: its range still grew the
    // map, though it got no field. The first widget is at 1000, which is 125 × 8 + 0, hence Reg125
    // D7.
    QVERIFY(w.bitCounts.value("QZ7324v2") >= 2104);
    QCOMPARE(first->toolTip(), QStringLiteral("Reg125 <D7> (QZ7324v2)"));
    QCOMPARE(twin->toolTip(), QString());
    QCOMPARE(w.labels.value("QZ7324v2").value("Twin"), caption);
    // "Odd" has three positions but one width, so only position 1010 with width 1 is read. 1010 is
    // 126 × 8 + 2, so the bit is D7 − 2 = D5.
    QCOMPARE(odd->toolTip(), QStringLiteral("Reg126 <D5> (QZ7324v2)"));
    QCOMPARE(w.fieldMaps.value("QZ7324v2").value("Odd")->widget, static_cast<QWidget *>(odd));

    // An edit of the bound widget reaches the form buffer; the twin's edits reach nothing.
    RegMapClass *map = w.mapWindow->maps.value("QZ7324v2");
    // The map's field table was filled before this form existed, so "Twin" is added for getField
    // to find. It is removed afterwards, leaving the map as later cases expect. getField(1000, 1)
    // reads the single bit at position 1000.
    map->fields.insert("Twin", w.fieldMaps.value("QZ7324v2").value("Twin"));
    first->setChecked(true);
    QCOMPARE(map->getField(1000, 1), 1u);
    twin->setChecked(true);
    QVERIFY(program->sink.messages.isEmpty());
    first->setChecked(false);
    map->fields.remove("Twin");

    // Buttons: a well-named one opens its window, a loose name is not bound.
    QTest::mouseClick(opener, Qt::LeftButton);
    QVERIFY(w.windows.value("grSPL")->isVisible());
    w.windows.value("grSPL")->hide();
    QTest::mouseClick(loose, Qt::LeftButton);
    QVERIFY(program->sink.messages.isEmpty());
}

void tst_BindingPass::toolTip_namesRegisterBits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tip");
    // Position 91 is 11 × 8 + 3, so the field starts at D7 − 3 = D4 of Reg11, and 5 bits run down
    // to D0. Position 7 is D0 of Reg0, and the remaining two bits spill into D7–D6 of Reg1.
    QTest::newRow("one register") << "QZ_CDIV_R_QZ7324v2_91_5" << "Reg11 <D4-D0> (QZ7324v2)";
    QTest::newRow("over two registers") << "QZ_ID_QZ7324v2_0_13" << "Reg0 <D7-D0>,Reg1 <D7-D3> (QZ7324v2)";
    QTest::newRow("one bit, inverted") << "QZ_FREF_FAULT_QZ7324v2_58_1_I" << "Reg7 <D5> (QZ7324v2)";
    QTest::newRow("two one-bit pieces") << "QZ_CLK_OT_QZ7324v2_96p99_1p1" << "Reg12 <D7>,Reg12 <D4> (QZ7324v2)";
    QTest::newRow("two pieces") << "QZ_IFA_GainSt_QZ7324v2_72p80_2p5" << "Reg9 <D7-D6>,Reg10 <D7-D3> (QZ7324v2)";
    // In the 16-bit map, position 8 is D7 of Reg0 and position 0 is D15, as both pieces show.
    QTest::newRow("16-bit map") << "QZ_IFA1_GainSt_NumSelQZ7324_8p0_3p2"
                                << "Reg0 <D7-D5>,Reg0 <D15-D14> (NumSelQZ7324)";
    QTest::newRow("lowest bit into the next") << "QZ_Low_QZ7324v2_7_3" << "Reg0 <D0>,Reg1 <D7-D6> (QZ7324v2)";
    QTest::newRow("nine bits") << "QZ_cntPulses_QZ7324v2_871_9" << "Reg108 <D0>,Reg109 <D7-D0> (QZ7324v2)";
    // Lists of unequal length: only the pieces that have both are read.
    QTest::newRow("more positions than widths") << "QZ_Odd_QZ7324v2_8p16p24_3" << "Reg1 <D7-D5> (QZ7324v2)";
    QTest::newRow("more widths than positions") << "QZ_Odd_QZ7324v2_8_3p2p1" << "Reg1 <D7-D5> (QZ7324v2)";
}

void tst_BindingPass::toolTip_namesRegisterBits()
{
    QFETCH(QString, name);
    QFETCH(QString, tip);
    std::unique_ptr<part> field(mapshow::ParseObjName(name));
    QVERIFY(field);
    QCOMPARE((**program).make_toolTip(field.get()), tip);
}

void tst_BindingPass::label_becomesLampInItsPlace()
{
    MainClass &w = **program;
    SmallForm form(w);
    // Spin boxes on both sides let itemAt(1) show the lamp took the label's layout slot. A layout
    // count of 3 shows nothing was added or left behind.
    add<QSpinBox>(form.get(), "before");
    QPointer<QLabel> label = add<QLabel>(form.get(), "QZ_Lamp_QZ7324v2_1001_1_I");
    label->setText("text");
    label->setToolTip("form tip");
    add<QSpinBox>(form.get(), "after");

    w.bind_widgets(objectsOf(form.get()));
    QVERIFY(program->sink.messages.isEmpty());
    auto *lamp = qobject_cast<MyLabel *>(form->layout()->itemAt(1)->widget());
    QVERIFY(lamp);
    QCOMPARE(lamp->parentWidget(), form.get());
    QCOMPARE(lamp->objectName(), QStringLiteral("QZ_Lamp_QZ7324v2_1001_1_I"));
    QCOMPARE(lamp->text(), QString());
    // The form's text and tooltip are dropped. The tooltip comes from the field: 1001 is 125 × 8 +
    // 1, which gives D6.
    QCOMPARE(lamp->toolTip(), QStringLiteral("Reg125 <D6> (QZ7324v2)"));
    QCOMPARE(w.indicators.value("Lamp")->widget, static_cast<QWidget *>(lamp));
    QCOMPARE(w.fieldMaps.value("QZ7324v2").value("Lamp")->widget, static_cast<QWidget *>(lamp));
    QCOMPARE(form->layout()->count(), 3);
    // The old label is gone only once deferred deletions run, so it was handed to deleteLater
    // rather than deleted at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(label.isNull());
}

void tst_BindingPass::groupBox_becomesBitEditorWithTheBoxTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("numberMode");
    QTest::addColumn<QString>("prefix");
    // Only the "N" then "S" marker pair turns number mode on. The check boxes of the editor are
    // named by the first segment of the field name.
    QTest::newRow("N then S") << "QZ_AB_CD_QZ7324v2_8_8_N_S" << true << "AB";
    QTest::newRow("no marker") << "QZ_EF_GH_QZ7324v2_8_8" << false << "EF";
    QTest::newRow("N before I") << "QZ_IJ_QZ7324v2_8_8_N_I" << false << "IJ";
}

void tst_BindingPass::groupBox_becomesBitEditorWithTheBoxTexts()
{
    QFETCH(QString, name);
    QFETCH(bool, numberMode);
    QFETCH(QString, prefix);
    MainClass &w = **program;
    SmallForm form(w);
    QPointer<QGroupBox> box = add<QGroupBox>(form.get(), name);
    auto *inner = new QVBoxLayout(box);
    // Boxes b_0–b_3 and b_7 carry texts into the editor's slots of the same number. The line edit
    // "e_9 " gives no text. The editor has ten boxes, and those with no matching widget stay
    // blank.
    for (int n : {0, 1, 2, 3, 7}) {
        auto *check = new QCheckBox(QStringLiteral("bit %1").arg(n), box);
        check->setObjectName(QStringLiteral("b_%1").arg(n));
        inner->addWidget(check);
    }
    auto *edit = new QLineEdit(box);
    edit->setObjectName("e_9 ");
    inner->addWidget(edit);

    w.bind_widgets(objectsOf(form.get()));
    QVERIFY(program->sink.messages.isEmpty());
    auto *editor = qobject_cast<MyGroupBox *>(form->layout()->itemAt(0)->widget());
    QVERIFY(editor);
    QCOMPARE(editor->objectName(), name);
    QCOMPARE(editor->title(), QString());
    QStringList texts;
    for (int i = 0; i < 10; ++i) {
        auto *check = editor->findChild<QCheckBox *>(prefix + QStringLiteral("_%1").arg(i));
        QVERIFY(check);
        texts << check->text();
    }
    QCOMPARE(texts, (QStringList{"bit 0", "bit 1", "bit 2", "bit 3", "", "", "", "bit 7", "", ""}));

    // Number mode adds bits; otherwise one box at a time is checked.
    editor->findChild<QCheckBox *>(prefix + "_0")->setChecked(true);
    editor->findChild<QCheckBox *>(prefix + "_1")->setChecked(true);
    // In number mode, bits 0 and 1 add to 1 + 2 = 3. Otherwise checking box 1 after box 0 leaves
    // box 1 alone, with value 2.
    QCOMPARE(editor->value(), numberMode ? 3 : 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(box.isNull());
}

void tst_BindingPass::settings_storeValuesAndFollowChanges()
{
    MainClass &w = **program;
    SmallForm form(w);
    auto *flag = add<QCheckBox>(form.get(), "Setting_Flag");
    flag->setChecked(true);
    auto *count = add<QSpinBox>(form.get(), "Setting_Count");
    count->setValue(7);
    auto *mode = add<QComboBox>(form.get(), "Setting_Mode");
    mode->addItems({"a", "b", "c"});
    mode->setCurrentIndex(2);
    add<QLineEdit>(form.get(), "Setting_Text");
    auto *ram = add<QCheckBox>(form.get(), "RAM_Other");

    // Setting_ widgets store their current value at binding: a check box as 1, a spin box its
    // value and a combo box its index. A line edit gets no entry. RAM_ widgets go to ramFlags, and
    // an unchecked one is stored as 0.
    w.bind_widgets(objectsOf(form.get()));
    QVERIFY(program->sink.messages.isEmpty());
    QCOMPARE(w.settings.value("Flag", -1), 1);
    QCOMPARE(w.settings.value("Count", -1), 7);
    QCOMPARE(w.settings.value("Mode", -1), 2);
    QVERIFY(!w.settings.contains("Text"));
    QCOMPARE(w.ramFlags.value("Other", -1), 0);

    // After binding a check box reports its state: 2 checked, 0 cleared.
    flag->setChecked(false);
    QCOMPARE(w.settings.value("Flag"), 0);
    flag->setChecked(true);
    // After binding, a check box stores its check state, so re-checking it gives 2, not the 1
    // stored at binding.
    QCOMPARE(w.settings.value("Flag"), 2);
    count->setValue(9);
    mode->setCurrentIndex(0);
    ram->setChecked(true);
    QCOMPARE(w.settings.value("Count"), 9);
    QCOMPARE(w.settings.value("Mode"), 0);
    QCOMPARE(w.ramFlags.value("Other"), 2);

    // A sender whose key the table does not hold changes nothing.
    QSpinBox stranger;
    stranger.setObjectName("Setting_Stranger");
    // The stranger is connected straight to the slot and was never bound, so its key is not in the
    // table and its change adds no entry.
    QVERIFY(connect(&stranger, SIGNAL(valueChanged(int)), &w, SLOT(change_Setting(int))));
    stranger.setValue(5);
    QVERIFY(!w.settings.contains("Stranger"));
}

QTEST_MAIN(tst_BindingPass)
#include "tst_bindingpass.moc"
