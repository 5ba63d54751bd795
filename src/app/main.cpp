#include "app/desktopapplication.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("Velloq");
    velloq::DesktopApplication application;
    QMainWindow window;
    window.setWindowTitle("Velloq!");
    window.resize(160, 240);
    window.show();
    return QApplication::exec();
}
