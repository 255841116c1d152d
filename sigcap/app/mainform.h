#pragma once

class QMainWindow;
class Ui_MainWindow;

// Builds the capture window's form on `window` as the window shows it: the form itself, whose
// set-up ends by connecting the window's on_<widget>_<signal> slots; the ADC-mode box hidden,
// since the stream carries 2-bit codes only; and a frame without minimise and maximise
// buttons, since the window has one fixed size.
void setUpMainForm(Ui_MainWindow &ui, QMainWindow *window);
