// The chip-specific knowledge of the main window: readouts, item texts and enabled states
// that follow a field's value, and the hints of field tooltips.
#include "mainclass.h"

void MainClass::applyChipRules(const QString &field, const QString &mapName, int value)
{
    // No rules yet: every field is a plain number or choice.
    Q_UNUSED(field)
    Q_UNUSED(mapName)
    Q_UNUSED(value)
}

QString MainClass::fieldHint(const QString &field)
{
    Q_UNUSED(field)
    return QString();
}
