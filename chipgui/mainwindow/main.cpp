#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QObject::tr("The main window of chipgui is not built yet."));
    window.setMargin(24);
    window.show();
    return app.exec();
}
