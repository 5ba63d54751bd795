// An arrival alert over a second one, a row selected: arrival-alert.png.
// Twenty-five arrivals one after another, cascaded by the application, the
// window manager framing each as it opens: arrival-alert-cascade.png, the
// whole screen, where every title bar is on the screen. Open on a file
// that no program opens: no-program.png, the window that says so.
#include "app/arrivalhandling.h"
#include "app/desktopapplication.h"
#include "app/menu.h"
#include "screenshots.h"
#include "support/arrivalalertfixture.h"
#include "ui/dialogs/arrivalalertopener.h"
#include "ui/dialogs/arrivalalertwindows.h"

#include <QMessageBox>

namespace velloq::testing {
namespace {

TEST_F(ArrivalAlertTest, Screenshot)
{
    Menu menus;
    WindowAlert* window = openWindow({folder("Holiday photos"), file("Quarterly report <final>.pdf", "%PDF-1.4\n"),
                                      file("notes $1 %2.txt", "x"), file("install.sh", "#!/bin/sh\n")},
                                     "Ann Lee");
    WindowAlert* second = openWindow({file("minutes.txt", "x")}, "Bob");
    second->handle()->moveTo(window->geometry().top() + 20, window->geometry().left() + 20);
    window->raise();
    select(*window, {1});
    settle(800);
    saveFramed(*window, QStringLiteral("arrival-alert"));
}

TEST_F(ArrivalAlertTest, CascadeScreenshot)
{
    arrivalAlertWindows windows{[this] { return services(); }, nullptr};
    arrivalHandling handling;
    handling.windows = &windows;
    handling.alerts = alerts;
    for (int i = 0; i < 25; ++i) {
        const QZmessageRef msg = message();
        handling.notifyWithAlert(msg, itemsOf({}));
        if (const auto handle = alerts->get(msg->get(messageKey::id).textValue()).objectAs<alertWindowHandle>())
            keep(handle->window());
        settle(150);
    }
    settle(600);
    QScreen* screen = QGuiApplication::primaryScreen();
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            EXPECT_GE(window->frameGeometry().top(), screen->availableGeometry().top())
                << "a title bar above the screen";
        }
    }
    EXPECT_TRUE(screen->grabWindow(0).save(QDir(shotsFolder()).filePath(QStringLiteral("arrival-alert-cascade.png"))));
}

TEST_F(ArrivalAlertTest, NoProgramScreenshot)
{
    Menu menus;
    DesktopApplication desktop;
    const auto recording = file("Interview 3.flac", "fLaC");
    QTimer::singleShot(800, [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                saveFramed(*box, QStringLiteral("no-program"));
                box->accept();
            }
    });
    // The desktop's opener found no program for it.
    desktopItemOpener([](const QUrl&, const std::function<void()>& failed) { failed(); }).launch(recording.string());
}

} // namespace
} // namespace velloq::testing
