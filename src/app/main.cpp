#include "app/desktopapplication.h"
#include "app/desktopfileicons.h"
#include "attachments/macbinarystream.h"
#include "messages/fileiconutilities.h"
#include "platform/memorytuning.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    velloq::tuneMemoryAllocator();
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("Velloq");
    velloq::DesktopApplication application;
    velloq::DesktopFileIcons icons;
    velloq::fileIconUtilities::setFileIconSource(&icons);
    // Without the plug-in, MacBinary items are sent raw and skipped on arrival.
    velloq::macBinaryPlugin::loadFromInstall();
    QMainWindow window;
    window.setWindowTitle("Velloq!");
    window.resize(160, 240);
    window.show();
    const int status = QApplication::exec();
    velloq::fileIconUtilities::setFileIconSource(nullptr);
    return status;
}
