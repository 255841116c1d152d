#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>

// One register field's widget as the GUI thread saw it when a save was asked for: what the
// comments of a saved file say about the field. The main window takes these in the GUI
// thread and hands them to the worker with the save command, so the worker never reads a
// widget.
struct FieldView
{
    QString map;       // the field's register map
    QString className; // the widget's own class name, such as "QCheckBox"
    // A check box's own text, a line edit's or a label's text, a combo box's current item,
    // a spin box's value in decimal.
    QString text;
    bool checked = false; // a check box is ticked
    QString toolTip;      // names the registers the field covers
    QString label;        // the text of the field's LabelG_ label; empty without one
    bool hasReadout = false;
    QString readout; // the text of the field's Extension_ readout
};

// Map name → field name → view.
using FieldViews = QMap<QString, QMap<QString, FieldView>>;
Q_DECLARE_METATYPE(FieldViews)
