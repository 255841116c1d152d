#include "endingsignals.h"
#include "mainwindow.h"
#include "userfiles.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // A dump that grows past the user's file-size limit must fail its write ("File too large")
    // and be reported, not end the program half-way through the file; nor may a line to a
    // standard error whose reader has gone end it while the dump still has bytes to write.
    userfiles::failWritesInsteadOfEnding();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // Takes effect only when set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, true);
    QApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QLatin1String(MainWindow::kVersion));
    // Outlives the window: a signal during the end's wait for the dump is still answered.
    EndingSignals endingSignals;
    MainWindow window;
    window.closeOnEndingSignals(&endingSignals);
    window.show();
    return application.exec();
}
