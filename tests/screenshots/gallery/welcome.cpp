// The welcome window with the proposed name: welcome.png.
#include "builtaboutbox.h"
#include "screenshots.h"
#include "ui/dialogs/welcomewindow.h"

#include <QTimer>

#include <string>

namespace velloq::testing {
namespace {

TEST(WelcomeWindowScreenshot, WithTheProposedName)
{
    windowWelcome window([](const std::string&) { return true; }, [] {});
    window.aboutBox_cnv->setBackdrop(builtAboutBoxPicture());
    std::string name = "José Müller";
    QTimer::singleShot(0, &window, [&window] {
        settle(800);
        saveFramed(window, QStringLiteral("welcome"));
        window.cancel_but->click();
    });
    window.init(name);
}

} // namespace
} // namespace velloq::testing
