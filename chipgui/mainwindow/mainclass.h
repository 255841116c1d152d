#pragma once

#include <QMainWindow>

class QTranslator;
class Ui_MainClass;

// The main window, for now only its form shown in English. The window that drives the
// chip replaces this one; the form and its object names stay.
class MainClass : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainClass(QWidget *parent = nullptr);
    ~MainClass() override;
    MainClass(const MainClass &) = delete;
    MainClass &operator=(const MainClass &) = delete;

    Ui_MainClass *ui = nullptr;

private:
    QTranslator *translator = nullptr;
};
