// An arrival alert over a second one, a row selected: arrival-alert.png.
#include "app/menu.h"
#include "screenshots.h"
#include "ui/dialogs/arrivalalertfixture.h"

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

} // namespace
} // namespace velloq::testing
