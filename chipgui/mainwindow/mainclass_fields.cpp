// Field edits and the refreshes after a chip read or a file load.
#include "mainclass.h"

#include "constants.h"
#include "maporder.h"
#include "mapshow.h"
#include "part.h"
#include "regmapclass.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QVariant>

void MainClass::change_Value(int val)
{
    // The value is what the widget shows now, not what the signal carried (a check box's
    // state signal says 2 for a ticked box).
    Q_UNUSED(val)
    const part *field = boundFields.value(sender());
    RegMapClass *map = field ? mapWindow->maps.value(field->regMap) : nullptr;
    if (!map) {
        show_error_message(Constants_template::impossible_event());
        return;
    }
    const int value = map->updateBits(field->name);
    applyChipRules(field->name, field->regMap, value);
}

void MainClass::showBuffers(char which)
{
    for (const QString &mapName : orderedMapNames(fieldMaps.keys())) {
        RegMapClass *map = mapWindow->maps.value(mapName);
        if (!map)
            continue;
        unsigned char *buffer = which == 'r' ? map->rd : map->wr;
        // Each widget that changes passes through change_Value, so wr follows what is shown.
        const QStringList names = fieldMaps.value(mapName).keys();
        for (const QString &name : names)
            map->updateWidget(name, buffer);
    }
}

void MainClass::update_ICGUI()
{
    showBuffers('r');
    progressAction->setVisible(false);
    update_Extension();
}

void MainClass::update_FILEGUI()
{
    showBuffers('w');
    progressAction->setVisible(false);
    if (!firstLoad) {
        update_Extension();
        return;
    }
    firstLoad = false;
    for (const part *field : qAsConst(indicators)) {
        QWidget *widget = field->widget;
        const bool plainLabel = widget
            && QLatin1String(widget->metaObject()->className()).compare(QLatin1String("QLabel"), Qt::CaseInsensitive) == 0;
        if (field->width == 1 && plainLabel)
            static_cast<QLabel *>(widget)->setPixmap(QPixmap(QStringLiteral(":/Bulb-disabled.png")));
    }
}

void MainClass::update_Extension()
{
    // Each field with a readout shows a passing value and then its own again, so that its
    // rules run and the readout follows the field. A value that is already the passing one
    // changes nothing and runs nothing.
    struct Replay
    {
        const char *cls;
        const char *property;
        QVariant passing;
    };
    static const Replay replays[] = {
        {"qcombobox", "currentIndex", 1}, {"qslider", "value", 1},     {"qspinbox", "value", 1},
        {"qdoublespinbox", "value", 1.0}, {"qlineedit", "text", QStringLiteral("1")},
    };
    for (const QString &mapName : orderedMapNames(extensions.keys())) {
        const QStringList names = extensions.value(mapName).keys();
        for (const QString &name : names) {
            const part *field = fieldMaps.value(mapName).value(name);
            QWidget *widget = field ? field->widget : nullptr;
            if (!widget)
                continue;
            const QString cls = QString::fromLatin1(widget->metaObject()->className()).toLower();
            if (cls == QLatin1String("qcheckbox") || cls == QLatin1String("qradiobutton")) {
                auto *button = static_cast<QAbstractButton *>(widget);
                button->setChecked(!button->isChecked());
                button->setChecked(!button->isChecked());
                continue;
            }
            for (const Replay &replay : replays) {
                if (cls != QLatin1String(replay.cls))
                    continue;
                // A double spin box gets its own value back whole, fraction included.
                const QVariant own = widget->property(replay.property);
                widget->setProperty(replay.property, replay.passing);
                widget->setProperty(replay.property, own);
            }
        }
    }
}
