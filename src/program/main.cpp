#include "app/commandline.h"
#include "app/desktopfileicons.h"
#include "app/menu.h"
#include "app/nodisplayexit.h"
#include "app/qtdockmarker.h"
#include "app/quitsignals.h"
#include "app/startupitemsutils.h"
#include "app/velloqapp.h"
#include "app/velloqqtapplication.h"
#include "attachments/macbinarystream.h"
#include "foundation/fileutilities.h"
#include "messages/fileiconutilities.h"
#include "platform/memorytuning.h"
#include "platform/threads.h"
#include "settings/settingkeys.h"
#include "settings/startupitemsstate.h"
#include "ui/dialogs/defaultwindow.h"
#include "ui/dialogs/internalerror.h"
#include "ui/dialogs/quicktimefails.h"
#include "ui/dialogs/rebuildwindow.h"
#include "ui/dialogs/welcomewindow.h"
#include "ui/velloqwindows.h"

#include <QIcon>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Answered or refused before anything starts, without a display.
    if (const auto status = velloq::commandLine::answer({argv, argv + argc}, stdout))
        return *status;
    if (const auto status = velloq::commandLine::refusal({argv, argv + argc}, stderr))
        return *status;
    // Avahi's DNS-SD layer would otherwise warn on every use that it is not
    // the original; set before anything can reach it.
    ::setenv("AVAHI_COMPAT_NOWARN", "1", 1);
    // The main window places itself, parks on a screen edge and stays on top:
    // Wayland lets no client do that, so the program asks for X11 (XWayland)
    // unless the user chose a platform.
    if (!std::getenv("QT_QPA_PLATFORM") && std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    velloq::tuneMemoryAllocator();
    // Without a display the program says so and ends with status 1, not
    // with Qt's abort.
    auto noDisplay = std::make_unique<velloq::NoDisplayExit>();
    velloq::VelloqQtApplication qtApp(argc, argv);
    noDisplay.reset();
    // What is left once Qt took its own options.
    const std::vector<std::string> arguments(argv, argv + argc);
    QApplication::setApplicationName("Velloq");
    QApplication::setApplicationVersion(VELLOQ_VERSION);
    // The desktop entry and the icon that an installation puts in place.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velloq.Velloq"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("velloq")));
    // The last window closing is not the end: the quit road decides.
    QApplication::setQuitOnLastWindowClosed(false);

    // The windows outlive the application object, which owns the main window
    // once the start-up has made it.
    velloq::VelloqWindows windows;
    velloq::VelloqApp application(
        std::make_shared<velloq::QtDockMarker>([&windows] { return windows.mainWidget(); }, nullptr));
    velloq::internalErrorReporter internalError([&application] { application.road().quitFromSignal(); });
    application.parts().internalError = &internalError;
    // The messenger repairs its message store before it opens it, with the
    // rebuild window on screen meanwhile.
    velloq::rebuildWindowShown rebuildWindow;
    if (std::find(arguments.begin(), arguments.end(), velloq::commandLine::rebuildStore) != arguments.end())
        application.parts().rebuildWindow = &rebuildWindow;
    application.parts().commandWindows = &windows;
    windows.serve(application.services());
    // Made after the application object and the windows its commands reach,
    // the menu bar is gone before them. The main window takes its shortcuts;
    // the preferences window, the alerts and the notices show it; the hidden
    // default window carries it while no other window is there.
    velloq::Menu menu;
    application.commands().addMenuHandlers(menu.commands);
    velloq::Window1 defaultWindow;
    velloq::DesktopFileIcons icons;
    velloq::fileIconUtilities::setFileIconSource(&icons);

    // From here on SIGTERM and SIGINT take the quit road; one that comes
    // while the welcome window asks for the name ends that window's wait and
    // the start as a cancel does, before anything is written.
    velloq::quitSignals quitOnSignal([&application] { application.road().quitFromSignal(); });
    velloq::windowWelcomePrompt welcome(
        [&application](const std::string& name) { return application.services().validateName(name, true); },
        [&application] {
            const auto state =
                application.parts().prefs->get(velloq::settingKey::startupState).objectAs<velloq::startupItemsState>();
            return state
                   && velloq::startupItemsUtils::writtenAtStart(velloq::fileUtilities::fileUtilsGetApplicationFile(),
                                                                *state);
        });
    int status = 0;
    switch (application.startup().open(welcome)) {
    case velloq::startupSequence::openResult::anotherCopyRuns:
    case velloq::startupSequence::openResult::cancelled: break;
    case velloq::startupSequence::openResult::failed: status = 1; break;
    case velloq::startupSequence::openResult::running:
        try {
            if (!application.startup().openNetworking()
                || !application.startup().openWindows(windows,
                                                      velloq::startupItemsUtils::startedByLoginItem(arguments))) {
                status = 1;
                break;
            }
            // Loaded once the log is written, which then says where from;
            // nothing sends or unpacks before the event loop runs. Without
            // the plug-in, MacBinary items are sent raw and skipped on arrival.
            velloq::macBinaryPlugin::loadFromInstall(application.theLog());
            const velloq::sounds* soundTable = application.parts().soundList.get();
            velloq::showQuickTimeNoticeWhenDue(
                application.parts().theIdentity->firstLaunch, soundTable && soundTable->quickTimeFails,
                application.parts().bundle->logoBig(),
                [&application](const QUrl& url) { application.commands().openURL(url, {}); });
            status = QApplication::exec();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velloq: %s\n", e.what());
            status = 1;
        } catch (...) {
            std::fprintf(stderr, "velloq: an exception of unknown type ended the program\n");
            status = 1;
        }
        break;
    }
    // Threads still waiting hold parts of the application: they end before it.
    velloq::Scheduler::instance().unwindSuspendedThreads();
    velloq::fileIconUtilities::setFileIconSource(nullptr);
    return status;
}
