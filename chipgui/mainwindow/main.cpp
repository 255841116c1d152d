#include "mainclass.h"
#include "userfiles.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    userfiles::failWritesInsteadOfEnding();
    QApplication app(argc, argv);
    // The main form's own font for every window, so that the block windows open at the sizes
    // their forms were drawn for.
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setPointSize(8);
    QApplication::setFont(font);
    int code = 0;
    {
        MainClass window;
        window.show();
        code = app.exec();
    }
    return code;
}
