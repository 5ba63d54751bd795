// An arrival alert over a second one, a row selected: arrival-alert.png.
// Twenty-five arrivals one after another, cascaded by the application, the
// window manager framing each as it opens: arrival-alert-cascade.png, the
// whole screen, where every title bar is on the screen.
#include "app/arrivalhandling.h"
#include "app/menu.h"
#include "screenshots.h"
#include "support/arrivalalertfixture.h"
#include "ui/dialogs/arrivalalertwindows.h"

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

} // namespace
} // namespace velloq::testing
