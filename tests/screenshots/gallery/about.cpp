// The about box, with its credits running: about.png.
#include "builtaboutbox.h"
#include "screenshots.h"
#include "ui/dialogs/aboutwindow.h"

#include <QCoreApplication>
#include <QPointer>

namespace velloq::testing {
namespace {

TEST(AboutBoxScreenshot, WithTheCreditsRunning)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QPointer<windowAbout> box = new windowAbout(nullptr, true, [] {});
    box->aboutBox_cnv->setBackdrop(builtAboutBoxPicture());
    box->init();
    // The wait is ten times the 400 ms that settle takes by default. Its event loop keeps the
    // box's own timers firing, so the credits are under way when the picture is taken.
    settle(4000);
    saveFramed(*box, QStringLiteral("about"));
    delete box.data();
}

} // namespace
} // namespace velloq::testing
