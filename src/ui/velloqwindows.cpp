#include "ui/velloqwindows.h"

#include "app/menu.h"
#include "app/menuitems.h"
#include "app/qtshellwindows.h"
#include "app/velloqapp.h"
#include "platform/exceptions.h"
#include "ui/mainwindow/desktopmainwindow.h"

#include <QMessageBox>

namespace velloq {

VelloqWindows::VelloqWindows() : commands_(std::make_unique<QtCommandWindows>(nullptr)) {}

VelloqWindows::~VelloqWindows() = default;

std::unique_ptr<mainWindow> VelloqWindows::makeMainWindow()
{
    VelloqApp* app = VelloqApp::instance();
    if (!app)
        throw NilObjectException("the main window is made without the application object");
    Menu* menu = Menu::instance();
    auto window = std::make_unique<desktopMainWindow>(*app, menu ? menu->commands : noMenuBar_);
    // The window shows no menu bar, but the bar's shortcuts work while it is in front.
    if (menu)
        for (const menuItemDescription& description : menuItems::table())
            if (!description.shortcut.empty())
                if (QAction* action = menu->item(description.name))
                    window->widget().addAction(action);
    mainWidget_ = &window->widget();
    main_ = window.get();
    commands_ = std::make_unique<QtCommandWindows>(mainWidget_.data());
    return window;
}

std::unique_ptr<preferencesWindow> VelloqWindows::makePreferencesWindow(const FolderItem& logFile)
{
    return std::make_unique<QtPreferencesWindow>(logFile);
}

void VelloqWindows::showDeliveryFailed(const std::string& to, const std::string&, bool items)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Velloq!"),
                                QStringLiteral("%1 to %2 could not be delivered.")
                                    .arg(items ? QStringLiteral("Items") : QStringLiteral("A message"),
                                         QString::fromStdString(to)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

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
