// Pictures of the preferences window on each of its six tabs, at its made
// size and enlarged, each with its window frame: prefs-0-receiving.png to
// prefs-5-log.png, and the same with "-enlarged" for the window made 200
// wider and 120 taller; and prefs-font-popup.png, the screen with the
// Appearance tab's font pop-up open, the stored font not installed. The log
// opens at its newest line.
#include "platform/streams.h"
#include "support/preferencesfixture.h"
#include "support/testproofs.h"

#include "app/menu.h"
#include "screenshots.h"

namespace velloq {
namespace {

using namespace velloq::testing;

class PreferencesScreens : public PreferencesTest {};

TEST_F(PreferencesScreens, ShowEachTab)
{
    identity->set("name", "Alice Example");
    // A password of sixteen characters: every dot shows.
    networking->set_("netPass", std::string("orchard-lantern9"));
    // The Users tab lists the node's people: on-line, off-line, a server.
    services.theNode = &nodePeople;
    know("Bob Builder", "192.168.1.23", true);
    know("Carla Diaz", "192.168.1.40", false);
    know("Office Hub", "192.168.1.2", true, "s");
    know("Dan Evers", "192.168.1.51", false);
    TestProofs::markOtherPassword(*node.destinations(), "Dan Evers", true);
    storeFileAction("Velloq! Strum", 90, "/home/alice/Desktop/Velloq! Files/received from the office network");
    std::string logText = "12/13/26\t4:02:11 PM\tnode\tlistening on port 3548\n";
    for (int i = 0; i < 60; ++i)
        logText += "12/13/26\t4:02:12 PM\tscan\tscanning 192.168.1." + std::to_string(i + 1) + "\n";
    logText += "12/13/26\t4:02:15 PM\tscan\tfound Bob Builder at 192.168.1.23\n"
               "12/13/26\t4:03:40 PM\tconnection 617\tconnection refused (192.168.1.40:3548)\n"
               "12/13/26\t4:03:40 PM\tDelivery to Carla Diaz failed (TCP/IP connection error: connection refused "
               "(nothing listens at that address and port)); it will be tried again\n";
    writeFileAtomically(scratch / "log", logText);
    // The shared menus, so that the window shows its own menu bar.
    Menu menus;
    auto window = makeWindow();
    const std::vector<const char*> names{"receiving", "users", "appearance", "misc", "networking", "log"};
    for (const bool enlarged : {false, true})
        for (std::int32_t tab = 0; tab < preferencesTabCount; ++tab) {
            window->init(true, tab);
            window->move(100, 80);
            const QSize made = window->minimumSize();
            window->resize(enlarged ? made + QSize(200, 120) : made);
            settle();
            saveFramed(*window,
                       QString::fromStdString("prefs-" + std::to_string(tab) + "-"
                                              + names[static_cast<std::size_t>(tab)] + (enlarged ? "-enlarged" : "")));
        }

    // The stored font of a fresh install is missing on this desktop.
    window->init(true, appearanceTab);
    window->resize(window->minimumSize());
    window->form().appearance.textFont_pop->showPopup();
    settle();
    const QPixmap screen = window->screen()->grabWindow(0);
    EXPECT_TRUE(screen.save(QDir(shotsFolder()).filePath(QStringLiteral("prefs-font-popup.png"))));
    window->form().appearance.textFont_pop->hidePopup();
    window->form().cancel_but->click();
}

} // namespace
} // namespace velloq
