#include "mainclass.h"

#include "ui_mainclass.h"

#include <QApplication>
#include <QTranslator>

MainClass::MainClass(QWidget *parent)
    : QMainWindow(parent), ui(new Ui_MainClass)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("QZ7324.22 CE 1.9.1 C"));

    // The action texts are written in Russian; the interface starts in English.
    translator = new QTranslator(this);
    if (translator->load(QStringLiteral(":/Translations/template_en.qm"))) {
        QApplication::installTranslator(translator);
        ui->retranslateUi(this);
    }
}

MainClass::~MainClass()
{
    delete ui;
}
