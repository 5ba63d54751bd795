/*
 * Shows the Preferences and About windows over the main window, looks for other visible windows
 * and brings a minimised main window back. The preferences dialog is built on the first call and
 * kept for later ones.
 */
#include "app/qtcommandwindows.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

namespace velloq {

QtCommandWindows::QtCommandWindows(QWidget* mainWindow) : mainWindow_(mainWindow)
{
}

void QtCommandWindows::preferencesInit(bool show, int)
{
    if (!preferences_) {
        preferences_ = new QDialog(mainWindow_);
        // Closing then only hides the dialog, so the same one can be shown again.
        preferences_->setAttribute(Qt::WA_DeleteOnClose, false);
        preferences_->setWindowTitle(QStringLiteral("Preferences"));
        auto* layout = new QVBoxLayout(preferences_);
        layout->addWidget(new QLabel(QStringLiteral("Velloq! Preferences"), preferences_));
    }
    if (show) {
        // Showing alone does nothing for a dialog already open behind other windows, so it is
        // raised and activated too.
        preferences_->show();
        preferences_->raise();
        preferences_->activateWindow();
    }
}

void QtCommandWindows::aboutInit()
{
    QMessageBox::about(mainWindow_, QStringLiteral("About Velloq!"),
                       QStringLiteral("Velloq!\nVersion: %1").arg(QCoreApplication::applicationVersion()));
}

bool QtCommandWindows::otherWindowVisible()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Menus, tool tips and other pop-ups are no windows to bring forward.
        const Qt::WindowType type = window->windowType();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool)
            continue;
        // Qt counts a minimised window as visible, so one of those also answers true.
        if (window->isVisible() && window != mainWindow_)
            return true;
    }
    return false;
}

void QtCommandWindows::HomePopOut()
{
    // This desktop parks a window by minimising it.
    if (mainWindow_ && mainWindow_->isMinimized())
        mainWindow_->showNormal();
}

} // namespace velloq
