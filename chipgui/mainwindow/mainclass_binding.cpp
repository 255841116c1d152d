// The binding pass: every widget of every window is wired by its object name, once, at
// start-up, before the register maps are made from what it finds.
#include "mainclass.h"

#include "constants.h"
#include "maporder.h"
#include "mapshow.h"
#include "messagesink.h"
#include "mygroupbox.h"
#include "mylabel.h"
#include "part.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>

#include <climits>
#include <type_traits>

namespace {

// A plain substring test, so a prefix or class name matches wherever it appears. "Setting_" counts
// anywhere in an object name, and "QSpinBox" counts in any class name that contains it.
bool has(const QString &text, const char *part)
{
    return text.contains(QLatin1String(part));
}

// "LabelG_RF1_Gain_QZ7324v2" with prefix "LabelG_": map "QZ7324v2", key "RF1_Gain".
struct PrefixedName
{
    QString map;
    QString key;
};

// Tracing the example: the map is the text after the last '_', "QZ7324v2". Every occurrence of the
// prefix is removed, giving "RF1_Gain_QZ7324v2". The key is then cut one character before the last
// occurrence of the map, at 9, so left(8) gives "RF1_Gain". qMax keeps the cut at zero when the
// map sits at the start, which gives an empty key.
PrefixedName splitPrefixed(const QString &name, const char *prefix)
{
    PrefixedName result;
    result.map = name.mid(name.lastIndexOf(QLatin1Char('_')) + 1);
    QString key = name;
    key.remove(QLatin1String(prefix));
    const int at = key.lastIndexOf(result.map);
    result.key = key.left(qMax(0, at - 1));
    return result;
}

} // namespace

void MainClass::bindingError(const QString &message, const QString &name)
{
    // The name is appended straight after the message, with no separator added here.
    MessageSink::current().showMessage(message + name);
}

// Order matters here. Every field is bound before checkReadouts runs, so a readout listed ahead of
// its field still finds it. A "Button_" name is checked against `windows`, so the windows must be
// registered before this pass.
void MainClass::bind_widgets(const QList<QObject *> &objects)
{
    static const QRegularExpression fieldPrefix(QStringLiteral("^QZ_"));
    for (QObject *object : objects) {
        const QString name = object->objectName();
        const QString cls = QLatin1String(object->metaObject()->className());
        // A "QZ_" name that binds still falls through to the other prefixes. Only a rejected one
        // is skipped.
        if (fieldPrefix.match(name).hasMatch() && !bindField(object, name, cls, objects))
            continue;
        bindOtherPrefixes(object, name, cls);
    }
    checkReadouts();

    // The replaced labels and group boxes stay in the list until the pass is over; a message
    // box's event loop during the pass must not take them away.
    for (QWidget *old : qAsConst(replacedWidgets))
        old->deleteLater();
    replacedWidgets.clear();
}

bool MainClass::bindField(QObject *object, const QString &name, const QString &cls,
                          const QList<QObject *> &objects)
{
    // ParseObjName gives a new record or null. From here every failure path deletes the record,
    // and success hands it to ownedFields.
    part *field = mapshow::ParseObjName(name);
    if (!field) {
        bindingError(Constants_template::invalid_field_name(), name);
        return false;
    }
    // A map is known only through regWidths, so map widths must be set before the pass.
    if (!regWidths.contains(field->regMap)) {
        bindingError(Constants_template::invalid_map(), name);
        delete field;
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(object);
    field->widget = widget;

    // Counted before the duplicate test: a rejected twin still sizes the map.
    qint64 reach = bitCounts.value(field->regMap, 0);
    // Reach is the highest end bit over all pieces. For example, a piece at bit 4 with width 3
    // reaches 7. The qint64 arithmetic and the INT_MAX clamp keep large sums from overflowing the
    // int map.
    for (std::size_t k = 0; k < field->pieceCount(); ++k)
        reach = qMax(reach, qint64(field->bits[k]) + qint64(field->widths[k]));
    bitCounts[field->regMap] = int(qMin<qint64>(reach, INT_MAX));

    // Field names are unique only within one map. The same name in two maps is accepted.
    QMap<QString, part *> &fields = fieldMaps[field->regMap];
    if (fields.contains(field->name)) {
        bindingError(Constants_template::duplicate_name(), field->name);
        delete field;
        return false;
    }
    fields.insert(field->name, field);
    ownedFields << field;

    auto edited = &MainClass::change_Value;
    // Line edits and labels become indicators, which are display-only. That is why the line edit
    // is made read-only.
    if (has(cls, "QLineEdit")) {
        indicators.insert(field->name, field);
        if (auto *edit = qobject_cast<QLineEdit *>(object))
            edit->setReadOnly(true);
    }
    // The label is swapped for a MyLabel. From here `widget` is the replacement, which is the
    // widget the tooltip and boundFields use.
    if (has(cls, "QLabel") && widget) {
        indicators.insert(field->name, field);
        widget = replaceLabel(widget, objects);
    }
    if (has(cls, "QSpinBox"))
        if (auto *spin = qobject_cast<QSpinBox *>(object))
            connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, edited);
    if (has(cls, "QCheckBox"))
        if (auto *box = qobject_cast<QCheckBox *>(object))
            connect(box, &QCheckBox::stateChanged, this, edited);
    if (has(cls, "QComboBox"))
        if (auto *combo = qobject_cast<QComboBox *>(object))
            connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, edited);
    if (has(cls, "QSlider"))
        if (auto *slider = qobject_cast<QSlider *>(object))
            connect(slider, &QSlider::valueChanged, this, edited);
    if (has(cls, "QGroupBox") && widget)
        widget = replaceGroupBox(widget, name, objects);
    // The record points at the visible widget: the replacement for labels and group boxes,
    // otherwise the original.
    field->widget = widget;

    // The field width limits the value, not the form's maximum.
    if (cls.compare(QLatin1String("QSpinBox"), Qt::CaseInsensitive) == 0)
        if (auto *spin = qobject_cast<QSpinBox *>(object))
            spin->setMaximum(INT_MAX);
    if (widget) {
        widget->setToolTip(make_toolTip(field));
        // Keyed by the widget that emits edits, so change_Value can find the field from the
        // sender.
        boundFields.insert(widget, field);
    }
    return true;
}

QWidget *MainClass::replaceLabel(QWidget *label, const QList<QObject *> &objects)
{
    auto *lamp = new MyLabel;
    putInPlace(label, lamp, objects);
    // The name is copied so that name-based lookups and the sender's name still find the field.
    lamp->setObjectName(label->objectName());
    connect(lamp, &MyLabel::pixmapChanged, this, &MainClass::change_Value);
    return lamp;
}

QWidget *MainClass::replaceGroupBox(QWidget *box, const QString &name, const QList<QObject *> &objects)
{
    // The bit texts come from the old box's check boxes, indexed by the number that ends
    // their names; the highest number found sets the bit count.
    static const QRegularExpression bitNumber(QStringLiteral("_\\d+\\s*(?![\\S\\s])"));
    QStringList bitLabels;
    for (QWidget *child : box->findChildren<QWidget *>()) {
        const QRegularExpressionMatch match = bitNumber.match(child->objectName());
        if (!match.hasMatch())
            continue;
        const int n = match.captured().remove(QLatin1Char('_')).trimmed().toInt();
        while (bitLabels.size() <= n)
            bitLabels << QString();
        if (has(QLatin1String(child->metaObject()->className()), "QCheckBox"))
            bitLabels[n] = static_cast<QCheckBox *>(child)->text();
    }
    QString title = name;
    // One pass removes the leading "QZ_" and then each '_' run up to whitespace. So "QZ_Gain_Tx"
    // becomes "Gain".
    title.remove(QRegularExpression(QStringLiteral("^QZ_|_\\S+")));
    // Number mode is chosen when the name ends in "_N", "_N" followed by underscores, or "_N_S".
    const bool numberMode = QRegularExpression(QStringLiteral("_N(_*|_S)$")).match(name).hasMatch();

    auto *editor = new MyGroupBox(nullptr, numberMode, false, bitLabels, bitLabels.size(), title);
    putInPlace(box, editor, objects);
    editor->setObjectName(name);
    connect(editor, &MyGroupBox::valueChanged, this, &MainClass::change_Value);
    return editor;
}

void MainClass::putInPlace(QWidget *old, QWidget *replacement, const QList<QObject *> &objects)
{
    // The first listed layout that holds the widget itself; else the central widget's layout,
    // searched through its nested layouts.
    QLayout *layout = nullptr;
    // The candidate must hold the widget directly (indexOf), so the innermost listed layout that
    // owns it is used.
    for (QObject *object : objects) {
        const QString cls = QLatin1String(object->metaObject()->className());
        if (!has(cls, "Layout") || has(cls, "QTextDocumentLayout"))
            continue;
        auto *candidate = qobject_cast<QLayout *>(object);
        if (candidate && candidate->indexOf(old) != -1) {
            layout = candidate;
            break;
        }
    }
    if (!layout && centralWidget())
        layout = centralWidget()->layout();

    // replaceWidget returns the item that held the old widget, and the caller must delete it.
    // Deleting the item leaves the widget itself alive.
    QLayoutItem *item = layout ? layout->replaceWidget(old, replacement) : nullptr;
    if (item) {
        delete item;
    } else {
        // Outside any layout the new widget takes the old one's place in its parent.
        replacement->setParent(old->parentWidget());
        replacement->setGeometry(old->geometry());
        // The new widget is shown only if the old one was not hidden and had a parent.
        replacement->setVisible(!old->isHidden() && old->parentWidget());
    }
    // The old widget is hidden and kept, not deleted. bind_widgets deletes it after the pass.
    old->hide();
    replacedWidgets << old;
}

void MainClass::bindOtherPrefixes(QObject *object, const QString &name, const QString &cls)
{
    // A widget named by prefix, field key and map name goes into that map's table; false for
    // a map that does not exist.
    auto registerIn = [&](const char *prefix, auto &table) {
        using Widget = std::remove_pointer_t<typename std::decay_t<decltype(table)>::mapped_type::mapped_type>;
        const PrefixedName split = splitPrefixed(name, prefix);
        if (!regWidths.contains(split.map)) {
            bindingError(Constants_template::invalid_map(), name);
            return false;
        }
        if (auto *widget = qobject_cast<Widget *>(object))
            table[split.map].insert(split.key, widget);
        return true;
    };

    // LabelG_, Extension_ and Button_ end the tests. Setting_, RAM_ and Custom_ can all apply to
    // one name.
    if (has(name, "LabelG_")) {
        registerIn("LabelG_", labels);
        return;
    }
    if (has(name, "Extension_")) {
        registerIn("Extension_", extensions);
        return;
    }
    if (has(name, "Button_")) {
        auto *button = qobject_cast<QPushButton *>(object);
        // The window name is everything after the first 7 characters, the length of "Button_". For
        // example, "Button_service" opens the "service" window.
        if (cls != QLatin1String("QPushButton") || !button)
            bindingError(Constants_template::invalid_button(), name);
        else if (!windows.contains(name.mid(7)))
            bindingError(Constants_template::window_not_found(), name);
        else
            connect(button, &QPushButton::clicked, this, &MainClass::Button_open_window_clicked);
        return;
    }
    if (has(name, "Setting_"))
        bindSetting(object, QString(name).remove(QLatin1String("Setting_")), cls, settings,
                    &MainClass::change_Setting);
    if (has(name, "RAM_"))
        bindSetting(object, QString(name).remove(QLatin1String("RAM_")), cls, ramFlags, &MainClass::change_RAM);
    if (has(name, "Custom_")) {
        if (!registerIn("Custom_", customWidgets))
            return;
        if (has(cls, "QLineEdit"))
            if (auto *edit = qobject_cast<QLineEdit *>(object))
                connect(edit, &QLineEdit::textChanged, this, &MainClass::change_Value_of_Widget);
        if (has(cls, "QDoubleSpinBox"))
            if (auto *spin = qobject_cast<QDoubleSpinBox *>(object))
                connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                        &MainClass::Double_to_Change_Value_of_Widget);
    }
}

void MainClass::bindSetting(QObject *object, const QString &key, const QString &cls, QMap<QString, int> &table,
                            void (MainClass::*slot)(int))
{
    // The widget's value at binding time is recorded before its signal is connected. Widgets of
    // other classes get no entry, so their changes are ignored.
    if (has(cls, "QSpinBox")) {
        if (auto *spin = qobject_cast<QSpinBox *>(object)) {
            table.insert(key, spin->value());
            connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, slot);
        }
    } else if (has(cls, "QCheckBox")) {
        if (auto *box = qobject_cast<QCheckBox *>(object)) {
            // The first value is 0 or 1. Later changes arrive through stateChanged as
            // Qt::CheckState values: 0 and 2 for a two-state box.
            table.insert(key, box->isChecked() ? 1 : 0);
            connect(box, &QCheckBox::stateChanged, this, slot);
        }
    } else if (has(cls, "QComboBox")) {
        if (auto *combo = qobject_cast<QComboBox *>(object)) {
            table.insert(key, combo->currentIndex());
            connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, slot);
        }
    }
}

void MainClass::checkReadouts()
{
    // Each readout needs a bound field with the same key in the same map. The readout then takes
    // that field's tooltip.
    for (const QString &map : orderedMapNames(extensions.keys())) {
        const QMap<QString, QLineEdit *> &readouts = extensions[map];
        for (auto it = readouts.cbegin(); it != readouts.cend(); ++it) {
            const part *field = fieldMaps.value(map).value(it.key());
            if (field && field->widget)
                it.value()->setToolTip(field->widget->toolTip());
            else
                bindingError(Constants_template::formula_widget_not_found(), it.value()->objectName());
        }
    }
}

// Bits are absolute within the map, and D numbering runs from the top. For example, with W 8, a
// piece at bit 6 of width 4 (last 9) gives "Reg0 <D1-D0>,Reg1 <D7-D6>". The loop stops when cur
// reaches 16. If W is not positive, the tip holds only " (map)".
QString MainClass::make_toolTip(const part *field) const
{
    const qint64 W = regWidths.value(field->regMap);
    QStringList chunks;
    if (W > 0) {
        for (std::size_t k = 0; k < field->pieceCount(); ++k) {
            qint64 cur = field->bits[k];
            const qint64 last = cur + qint64(field->widths[k]) - 1;
            do {
                const qint64 reg = cur / W;
                const qint64 hi = W - 1 - cur % W;
                QString chunk = QStringLiteral("Reg%1 <D%2").arg(reg).arg(hi);
                if (cur == last)
                    chunk += QLatin1Char('>');
                else if (last / W == reg)
                    chunk += QStringLiteral("-D%1>").arg(W - 1 - last % W);
                else
                    chunk += hi == 0 ? QStringLiteral(">") : QStringLiteral("-D0>");
                chunks << chunk;
                // The walk jumps to the first bit of the next register.
                cur = (reg + 1) * W;
            } while (cur / W <= last / W);
        }
    }
    QString tip = chunks.join(QLatin1Char(',')) + QStringLiteral(" (") + field->regMap + QLatin1Char(')');
    const QString hint = fieldHint(field->name);
    if (!hint.isEmpty())
        tip += QStringLiteral("\n\n") + hint;
    return tip;
}

void MainClass::change_Setting(int val)
{
    // Only keys recorded by bindSetting change. The copy here and the context the worker reads are
    // kept equal.
    const QString key = sender()->objectName().remove(QLatin1String("Setting_"));
    if (settings.contains(key)) {
        settings.insert(key, val);
        context->setSetting(key, val);
    }
}

void MainClass::change_RAM(int val)
{
    // Works the same way as change_Setting, with ramFlags and "RAM_".
    const QString key = sender()->objectName().remove(QLatin1String("RAM_"));
    if (ramFlags.contains(key)) {
        ramFlags.insert(key, val);
        context->setRamFlag(key, val);
    }
}

void MainClass::change_Value_of_Widget(QString val)
{
    // A Custom_ widget's value has no effect in this system.
    Q_UNUSED(val)
}

void MainClass::Double_to_Change_Value_of_Widget(double val)
{
    // Six decimals, so 1.5 becomes "1.500000".
    change_Value_of_Widget(QString::number(val, 'f', 6));
}

void MainClass::Int_To_change_Value_of_Widget(int val)
{
    // Passed on as a plain decimal string.
    change_Value_of_Widget(QString::number(val));
}
