#pragma once
// The mark on the program's icon on a Linux desktop: the main window asks for
// attention (QApplication::alert, which the window manager shows in its task
// list until the window is activated), and where a system tray exists the
// tray icon gets a dot. Removing the mark restores the tray icon; the
// window's request ends when the user turns to the window.
#include "app/notification.h"

#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>

namespace velloq {

class QtDockMarker : public dockMarker {
public:
    // mainWindow answers the main window of the moment (or nullptr); tray may be nullptr.
    QtDockMarker(std::function<QWidget*()> mainWindow, QSystemTrayIcon* tray);
    bool install() override;
    void remove() override;

private:
    std::function<QWidget*()> mainWindow_;
    QPointer<QSystemTrayIcon> tray_;
    QIcon unmarkedIcon_;
};

} // namespace velloq
