// What the block window tests share: building a window by its class name and reading its
// widgets the way the binding pass and a user see them.
#pragma once

#include "blockwindows.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>

#include <memory>

namespace blocktesting {

// In the order the main window creates them.
inline const QStringList &blockClasses()
{
    static const QStringList classes = {"grAOK",   "GrEnable",     "grLostW", "GrServA", "GrServB", "GrServC",
                                        "GrServD", "GrServiceLPF", "grSPL",   "GrTest",  "GrThynA"};
    return classes;
}

inline std::unique_ptr<QWidget> makeWindow(const QString &cls)
{
    if (cls == "grAOK")
        return std::make_unique<grAOK>();
    if (cls == "GrEnable")
        return std::make_unique<GrEnable>();
    if (cls == "grLostW")
        return std::make_unique<grLostW>();
    if (cls == "GrServA")
        return std::make_unique<GrServA>();
    if (cls == "GrServB")
        return std::make_unique<GrServB>();
    if (cls == "GrServC")
        return std::make_unique<GrServC>();
    if (cls == "GrServD")
        return std::make_unique<GrServD>();
    if (cls == "GrServiceLPF")
        return std::make_unique<GrServiceLPF>();
    if (cls == "grSPL")
        return std::make_unique<grSPL>();
    if (cls == "GrTest")
        return std::make_unique<GrTest>();
    if (cls == "GrThynA")
        return std::make_unique<GrThynA>();
    return nullptr;
}

inline QList<QWidget *> fieldWidgets(const QWidget *window)
{
    return window->findChildren<QWidget *>(QRegularExpression("^QZ_"));
}

// The box layout that holds `w` directly, with w's index in it.
inline QBoxLayout *boxOf(const QWidget *window, const QWidget *w, int *index = nullptr)
{
    for (QBoxLayout *box : window->findChildren<QBoxLayout *>()) {
        const int i = box->indexOf(const_cast<QWidget *>(w));
        if (i >= 0) {
            if (index)
                *index = i;
            return box;
        }
    }
    return nullptr;
}

// What a user reads as the widget's caption: a check box's own text, otherwise the text of
// the nearest label to its left in its row. A widget without such a label has none.
inline QString captionOf(const QWidget *window, const QWidget *w)
{
    if (auto *box = qobject_cast<const QCheckBox *>(w))
        return box->text();
    int index = -1;
    QBoxLayout *row = boxOf(window, w, &index);
    if (!row || row->direction() != QBoxLayout::LeftToRight)
        return QString();
    while (index-- > 0)
        if (auto *label = qobject_cast<QLabel *>(row->itemAt(index)->widget()))
            return label->text();
    return QString();
}

inline QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Widgets in layout order, depth first: into nested layouts, group boxes and tab pages.
inline void collectInLayoutOrder(QLayout *layout, QList<QWidget *> &out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->layout()) {
            collectInLayoutOrder(item->layout(), out);
        } else if (QWidget *w = item->widget()) {
            out << w;
            if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
                for (int page = 0; page < tabs->count(); ++page) {
                    out << tabs->widget(page);
                    collectInLayoutOrder(tabs->widget(page)->layout(), out);
                }
            } else if (w->layout()) {
                collectInLayoutOrder(w->layout(), out);
            }
        }
    }
}

// The register-bound names under `root`, in layout order.
inline QStringList fieldNamesInOrder(QWidget *root)
{
    QList<QWidget *> widgets;
    collectInLayoutOrder(root->layout(), widgets);
    QStringList names;
    for (const QWidget *w : qAsConst(widgets))
        if (w->objectName().startsWith(QLatin1String("QZ_")))
            names << w->objectName();
    return names;
}

} // namespace blocktesting
