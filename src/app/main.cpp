#include "app/desktopfileicons.h"
#include "app/menu.h"
#include "app/qtcommandwindows.h"
#include "app/qtdockmarker.h"
#include "app/qtshellwindows.h"
#include "app/velloqapp.h"
#include "app/velloqqtapplication.h"
#include "attachments/macbinarystream.h"
#include "messages/fileiconutilities.h"
#include "platform/memorytuning.h"
#include "platform/threads.h"

#include <QMainWindow>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    velloq::tuneMemoryAllocator();
    velloq::VelloqQtApplication qtApp(argc, argv);
    QApplication::setApplicationName("Velloq");
    QApplication::setApplicationVersion(VELLOQ_VERSION);
    QMainWindow window;
    window.setWindowTitle("Velloq!");
    window.resize(160, 240);
    velloq::VelloqApp application(std::make_shared<velloq::QtDockMarker>([&window] { return &window; }, nullptr));
    velloq::QtInternalErrorWindow internalError;
    application.internalError = &internalError;
    velloq::QtCommandWindows commandWindows(&window);
    application.commandWindows = &commandWindows;
    // Made after the application object and the windows its commands reach,
    // the menu bar is gone before them.
    velloq::Menu menu;
    window.setMenuBar(menu.newMenuBar(&window));
    application.addMenuHandlers(menu.commands);
    velloq::DesktopFileIcons icons;
    velloq::fileIconUtilities::setFileIconSource(&icons);
    // Without the plug-in, MacBinary items are sent raw and skipped on arrival.
    velloq::macBinaryPlugin::loadFromInstall();

    velloq::QtWelcomePrompt welcome;
    int status = 0;
    switch (application.open(welcome)) {
    case velloq::VelloqApp::openResult::anotherCopyRuns:
    case velloq::VelloqApp::openResult::cancelled:
        break;
    case velloq::VelloqApp::openResult::failed:
        status = 1;
        break;
    case velloq::VelloqApp::openResult::running:
        window.show();
        application.finishOpen();
        try {
            status = QApplication::exec();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velloq: %s\n", e.what());
            status = 1;
        }
        break;
    }
    // Threads still waiting hold parts of the application: they end before it.
    velloq::Scheduler::instance().unwindSuspendedThreads();
    velloq::fileIconUtilities::setFileIconSource(nullptr);
    return status;
}
