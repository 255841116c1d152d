#pragma once

#include "part.h"

#include <QWidget>

// The "Registers Map" window.
class mapshow : public QWidget
{
    Q_OBJECT
public:
    explicit mapshow(QWidget *parent = nullptr);

public slots:
    // Static: the binding pass parses names before any window exists.
    static part *ParseObjName(QString OName);
};
