// Pictures of the preferences window on each of its six tabs, at its made
// size and enlarged, each with its window frame: prefs-0-receiving.png to
// prefs-5-log.png, and the same with "-enlarged" for the window made 200
// wider and 120 taller (see ui/screenshots.h for how to take them).
#include "preferencesfixture.h"

#include "app/menu.h"
#include "ui/screenshots.h"

namespace velloq {
namespace {

using namespace velloq::testing;

class PreferencesScreens : public PreferencesTest {};

TEST_F(PreferencesScreens, ShowEachTab)
{
    SKIP_UNLESS_SHOTS();
    identity->set("name", "Alice Example");
    // The Users tab lists the node's people: on-line, off-line, a server.
    services.theNode = &node;
    know("Bob Builder", "192.168.1.23", true);
    know("Carla Diaz", "192.168.1.40", false);
    know("Office Hub", "192.168.1.2", true, "s");
    storeFileAction("Velloq! Strum", 90, "/home/alice/Desktop/Velloq! Files/received from the office network");
    writeFileAtomically(scratch / "log",
                        "12/13/26\t4:02:11 PM\tnode\tlistening on port 3548\n"
                        "12/13/26\t4:02:12 PM\tscan\tscanning 192.168.1.1-254\n"
                        "12/13/26\t4:02:15 PM\tscan\tfound Bob Builder at 192.168.1.23\n");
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
            saveFramed(*window, QString::fromStdString("prefs-" + std::to_string(tab) + "-" +
                                                       names[static_cast<std::size_t>(tab)] +
                                                       (enlarged ? "-enlarged" : "")));
        }
    window->form().cancel_but->click();
}

} // namespace
} // namespace velloq
