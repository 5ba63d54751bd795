#pragma once
// The application's main window on the desktop: WindowMain over the desktop
// widget, with the list of people that the node's destination list fills,
// sending by drop and click, the transfer progress, the menu button's menu,
// and the application's quit request, icon mark and scan reports.
#include "app/bundleresources.h"
#include "app/scanningdisplay.h"
#include "app/windowservices.h"
#include "ui/listboxes/peoplelistboxhandler.h"
#include "ui/listboxes/selectablelistbox.h"
#include "ui/mainwindow/mainwindowsending.h"
#include "ui/mainwindow/mainwindowwidget.h"
#include "ui/mainwindow/parkingscreens.h"
#include "ui/mainwindow/peoplelistlook.h"
#include "ui/mainwindow/qtsendingservices.h"
#include "ui/mainwindow/windowmain.h"
#include "ui/menus/mainwindowmenu.h"

#include <memory>

namespace velloq {

class desktopMainWindow : public WindowMain, public scanningDisplay {
public:
    // Needs the application's node, user settings, window states and
    // pictures; commands are the menu bar's, which the menu button shares.
    desktopMainWindow(mainWindowServices& app, menuCommands& commands);
    ~desktopMainWindow() override;

    QWidget& widget() { return *mainWidget; }

    void show() override;
    void setSortByLastName(bool byLastName) override;
    void setOnLineUsersColor(Color colour) override;
    void setOffLineUsersColor(Color colour) override;
    void scanning(bool running) override { menu.scanning = running; }
    scanningDisplay* scanReports() override { return this; }

private:
    // The widget, which is the window's controls, is made before the
    // WindowMain part that is made over it.
    desktopMainWindow(mainWindowServices& app, menuCommands& commands, std::unique_ptr<mainWindowWidget> widget);

    // The application's status pictures for the list's rows.
    class statusPictures : public destStatusPictures {
    public:
        explicit statusPictures(bundleResources* resources)
            : bundle(resources)
        {
        }
        std::shared_ptr<QImage> destOn() override { return bundle ? bundle->destOn() : nullptr; }
        std::shared_ptr<QImage> destOff() override { return bundle ? bundle->destOff() : nullptr; }
        std::shared_ptr<QImage> destDash() override { return bundle ? bundle->destDash() : nullptr; }

    private:
        bundleResources* bundle;
    };

    std::unique_ptr<mainWindowWidget> mainWidget;
    statusPictures pictures;
    destsListBox listBox;
    std::shared_ptr<QZdestsListBoxHandler> destsHandler;
    std::unique_ptr<peopleListLook> look;
    QZtransferProgressRef transferProgress;
    qtSendingServices services;
    std::unique_ptr<mainWindowSending> sending;
    mainWindowMenu menu;
};

} // namespace velloq
