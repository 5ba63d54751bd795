/*
 * Makes the application's windows and dialogs and connects them with one another. The
 * application's parts must be handed over first, since app() throws without them, and the main
 * window should be made before the preferences window, which receives its preview. Both windows
 * are given to the caller; this class keeps only tracked pointers, which turn null when a window
 * is destroyed, so later requests for a missing window do nothing. Several dialogs get a callback
 * to preferencesInit, which opens the preferences at a given tab.
 */
#include "ui/velloqwindows.h"

#include "app/bundleresources.h"
#include "app/menu.h"
#include "app/menuitems.h"
#include "foundation/systemalerts.h"
#include "platform/exceptions.h"
#include "ui/controls/windowplacement.h"
#include "ui/dialogs/aboutwindow.h"
#include "ui/dialogs/arrivalalertwindows.h"
#include "ui/dialogs/autosavelocationmoved.h"
#include "ui/dialogs/deliveryfailed.h"
#include "ui/dialogs/quitoptions.h"
#include "ui/mainwindow/desktopmainwindow.h"
#include "ui/preferences/apppreferencesservices.h"
#include "ui/preferences/mainwindowpreview.h"
#include "ui/preferences/preferencestab.h"
#include "ui/preferences/preferenceswindow.h"

#include <QApplication>

namespace velloq {

VelloqWindows::VelloqWindows() = default;

// Defined here, where the headers of the held helpers are included, because deleting an object
// needs its complete type.
VelloqWindows::~VelloqWindows() = default;

windowServices& VelloqWindows::app() const
{
    if (!app_)
        throw NilObjectException("a window is made before the application's parts were handed over");
    return *app_;
}

std::shared_ptr<QImage> VelloqWindows::logoBig() const
{
    bundleResources* pictures = app().pictures();
    return pictures ? pictures->logoBig() : nullptr;
}

std::unique_ptr<mainWindow> VelloqWindows::makeMainWindow()
{
    Menu* menu = Menu::instance();
    // Without a menu the window gets the member noMenuBar_ in place of the menu's commands, and no
    // shortcuts are added below.
    auto window = std::make_unique<desktopMainWindow>(app(), menu ? menu->commands : noMenuBar_);
    // The window shows no menu bar, but the bar's shortcuts work while it is in front.
    if (menu)
        for (const menuItemDescription& description : menuItems::table())
            if (!description.shortcut.empty())
                if (QAction* action = menu->item(std::string(description.name)))
                    window->widget().addAction(action);
    mainWidget_ = &window->widget();
    main_ = window.get();
    // Dialogs placed by the toolkit stay whole on their screen and clear of
    // the main window, which stays in front of them.
    dialogPlacement_ = std::make_unique<dialogPlacement>(mainWidget_);
    // Installed on the application and not on one widget, so the filter sees the events of dialogs
    // made later as well.
    QApplication::instance()->installEventFilter(dialogPlacement_.get());
    mainPreview_ = std::make_unique<mainWindowPreview>(*window);
    return window;
}

std::unique_ptr<preferencesWindow> VelloqWindows::makePreferencesWindow(const FolderItem& logFile)
{
    // The preview pointer is null if no main window has been made yet; the preview itself stays
    // owned here.
    auto services = std::make_unique<appPreferencesServices>(app(), mainPreview_.get());
    auto window = std::make_unique<windowPreferences>(std::move(services), app().windowStates(), logFile.path());
    preferences_ = window.get();
    return window;
}

int VelloqWindows::runQuitOptions()
{
    quitOptionsHost host;
    host.prefs = app().userSettings().get();
    host.homeGoHome = [this] {
        if (WindowMain* window = theMainWindow())
            window->homeGoHome();
    };
    // The test for null comes first because a destroyed main window leaves a null pointer, and a
    // null argument would otherwise compare equal to it. The preferences test below needs it for
    // the same reason.
    host.isMainWindow = [this](const QWidget* window) { return window && window == mainWidget_.data(); };
    host.isPreferencesWindow = [this](const QWidget* window) { return window && window == preferences_.data(); };
    host.logo = logoBig();
    return velloq::runQuitOptions(host);
}

arrivalWindows* VelloqWindows::arrivals()
{
    // Made at the first request and kept for later ones. The services are fetched through a
    // callback, so app() is called when they are needed and not when this object is made.
    if (!alerts_)
        alerts_ = std::make_unique<arrivalAlertWindows>([this] { return arrivalAlertWindows::servicesOf(app()); },
                                                        [this](const std::string& path) {
                                                            velloq::showAutoSaveLocationMoved(
                                                                [this](int tab) { preferencesInit(true, tab); }, path);
                                                        });
    return alerts_.get();
}

void VelloqWindows::showDeliveryFailed(const std::string& to, const std::string& sentDate, const std::string& cause,
                                       const std::string& items)
{
    velloq::showDeliveryFailed(
        logoBig(), [this](int tab) { preferencesInit(true, tab); }, to, sentDate, cause, items);
}

void VelloqWindows::showNameInUse(const std::string& name, const std::string& address)
{
    SystemAlerts::SystemAlert(1, "That name is already in use.",
                              "The name \"" + name + "\" is used by the person at " + address
                                  + ". Please choose a different name.");
    // The preferences are asked for after the alert call, on the tab miscTab, so that the user can
    // go on to another name.
    preferencesInit(true, miscTab);
}

void VelloqWindows::preferencesInit(bool show, int tab)
{
    if (preferences_)
        preferences_->init(show, tab);
}

void VelloqWindows::aboutInit()
{
    // The mail callback asks for app() only when it runs, but the picture is fetched at once, so
    // this call already needs the application's parts.
    windowAbout::get(
        mainWidget_, [this] { app().menuEmailZTR(); }, aboutBoxPicture(app().pictures()))
        ->init();
}

bool VelloqWindows::otherWindowVisible()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Menus, tool tips and other pop-ups are no windows to bring forward.
        const Qt::WindowType type = window->windowType();
        // Sheets and tool windows count as windows as well as dialogs and plain ones. A type
        // outside these four is passed over even while visible.
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool)
            continue;
        // Hidden windows do not count, nor does the main window; if that is gone, the pointer is
        // null and excludes nothing.
        if (window->isVisible() && window != mainWidget_.data())
            return true;
    }
    return false;
}

// main_ is a plain pointer that does not notice destruction, so it may be used only while the
// tracked widget exists. Callers here go through this method and check for null.
WindowMain* VelloqWindows::theMainWindow() const
{
    // The widget goes with the window.
    return mainWidget_ ? main_ : nullptr;
}

void VelloqWindows::HomePopOut()
{
    if (WindowMain* window = theMainWindow())
        window->HomePopOut();
}

} // namespace velloq
