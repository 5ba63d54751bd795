// The welcome window with the proposed name: welcome.png.
#include "builtaboutbox.h"
#include "screenshots.h"
#include "ui/dialogs/welcomewindow.h"

#include <QTimer>

#include <string>

namespace velloq::testing {
namespace {

void shoot(bool startsAtLogin, const QString& file)
{
    windowWelcome window([](const std::string&) { return true; }, [] {}, startsAtLogin);
    window.aboutBox_cnv->setBackdrop(builtAboutBoxPicture());
    std::string name = "José Müller";
    QTimer::singleShot(0, &window, [&window, &file] {
        settle(800);
        saveFramed(window, file);
        window.cancel_but->click();
    });
    window.init(name);
}

TEST(WelcomeWindowScreenshot, WithTheProposedName)
{
    shoot(true, QStringLiteral("welcome"));
}

// Run from its build tree, the program does not start at login:
// welcome-no-login-start.png.
TEST(WelcomeWindowScreenshot, RunFromItsBuildTree)
{
    shoot(false, QStringLiteral("welcome-no-login-start"));
}

} // namespace
} // namespace velloq::testing
