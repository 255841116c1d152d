#include "blockwindows.h"

#include "ui_GrEnable.h"
#include "ui_GrServA.h"
#include "ui_GrServB.h"
#include "ui_GrServC.h"
#include "ui_GrServD.h"
#include "ui_GrServiceLPF.h"
#include "ui_GrTest.h"
#include "ui_GrThynA.h"
#include "ui_grAOK.h"
#include "ui_grLostW.h"
#include "ui_grSPL.h"

// Every window does the same and nothing more: build its form on itself (object name, size,
// style, widgets, texts) and own the form object.
//
// A style sheet paints the background of a plain QWidget, but not of a class derived from it
// unless the widget asks for a styled background; without it the ECO window's background
// picture would never be drawn.
#define BLOCK_WINDOW(Class)                                                                                  \
    Class::Class(QWidget *parent) : QWidget(parent), ui(new Ui::Class)                                       \
    {                                                                                                        \
        setAttribute(Qt::WA_StyledBackground);                                                               \
        ui->setupUi(this);                                                                                   \
    }                                                                                                        \
    Class::~Class()                                                                                          \
    {                                                                                                        \
        delete ui;                                                                                           \
    }

BLOCK_WINDOW(grAOK)
BLOCK_WINDOW(GrEnable)
BLOCK_WINDOW(grLostW)
BLOCK_WINDOW(GrServA)
BLOCK_WINDOW(GrServB)
BLOCK_WINDOW(GrServC)
BLOCK_WINDOW(GrServD)
BLOCK_WINDOW(GrServiceLPF)
BLOCK_WINDOW(grSPL)
BLOCK_WINDOW(GrTest)
BLOCK_WINDOW(GrThynA)
