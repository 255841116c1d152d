/*
 * Applies the generated form to the window, hides the ADC box, and flips the minimise and maximise
 * frame hints by XOR.
 */
#include "mainform.h"

#include "ui_mainwindow.h"

void setUpMainForm(Ui_MainWindow &ui, QMainWindow *window)
{
    ui.setupUi(window);
    ui.comboBoxADC->hide();
    window->setWindowFlags(window->windowFlags() ^ Qt::WindowMinimizeButtonHint ^
                           Qt::WindowMaximizeButtonHint);
}
