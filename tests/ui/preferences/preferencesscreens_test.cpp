// Pictures of the preferences window on each of its six tabs, at its made
// size and enlarged, for a look at them on a real screen: run with
// VELLOQ_SHOTS_DIR naming a folder and a display, e.g. with DISPLAY=:55
// QT_QPA_PLATFORM=xcb VELLOQ_SHOTS_DIR=/tmp/shots in the environment:
//   build/dev/tests/test_ui --gtest_filter='PreferencesScreens.*'
// (under the sanitizers, ASAN_OPTIONS=detect_leaks=0: the desktop's D-Bus
// library keeps a buffer to the end). It saves prefs-0-receiving.png to
// prefs-5-log.png, and the same with "-enlarged" for the window made 200
// wider and 120 taller, each with the window frame. Without VELLOQ_SHOTS_DIR
// it is skipped.
#include "preferencesfixture.h"

#include "app/menu.h"

#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace velloq {
namespace {

using namespace velloq::testing;

// Lets the window manager frame and draw the window.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
}

void saveFramed(QWidget& window, const std::filesystem::path& file)
{
    const QRect frame = window.frameGeometry();
    const QPixmap shot = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    EXPECT_TRUE(shot.save(QString::fromStdString(file.string()))) << file;
}

class PreferencesScreens : public PreferencesTest {};

TEST_F(PreferencesScreens, ShowEachTab)
{
    const QByteArray folder = qgetenv("VELLOQ_SHOTS_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "VELLOQ_SHOTS_DIR names no folder for the pictures";
    const std::filesystem::path shots(folder.toStdString());
    std::filesystem::create_directories(shots);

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
            saveFramed(*window, shots / ("prefs-" + std::to_string(tab) + "-" + names[static_cast<std::size_t>(tab)] +
                                         (enlarged ? "-enlarged" : "") + ".png"));
        }
    window->form().cancel_but->click();
}

} // namespace
} // namespace velloq
