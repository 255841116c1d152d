#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

// Makes a field widget show `value` the way a user would set it, so that its own change
// signal goes out: a check box ticked for any value but 0, a list's item, a spin box's value.
inline void showValue(QWidget *widget, int value)
{
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        box->setChecked(value != 0);
    else if (auto *combo = qobject_cast<QComboBox *>(widget))
        combo->setCurrentIndex(value);
    else if (auto *spin = qobject_cast<QSpinBox *>(widget))
        spin->setValue(value);
}
