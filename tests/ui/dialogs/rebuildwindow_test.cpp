// The store-rebuild window as the repair drives it: shown at the start, its
// wheel turned after every file, made again when the user closed it, and
// closed at the end.
#include "ui/dialogs/rebuildwindow.h"

#include "support/messengerfixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>

#include <string>
#include <vector>

namespace velloq {
namespace {

void deleteClosedWindows()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An empty store: shown, and closed again at once.
TEST(RebuildWindow, AnEmptyStoreShowsAndClosesIt)
{
    rebuildWindowShown shown;
    shown.show();
    QPointer<windowRebuild> window = shown.window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    shown.close();
    deleteClosedWindows();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(shown.window(), nullptr);
}

// Each file turns the wheel one step; a window the user closed comes back
// with the next file, and the end closes it.
TEST(RebuildWindow, TheWheelTurnsPerFileAndTheWindowComesBack)
{
    rebuildWindowShown shown;
    shown.show();
    for (int file = 1; file <= 3; ++file) {
        shown.turnWheel();
        EXPECT_EQ(shown.window()->ProgressWheel1->position(), file % progressWheel::spokes);
    }
    shown.window()->close();
    deleteClosedWindows();
    EXPECT_EQ(shown.window(), nullptr);
    shown.turnWheel();
    ASSERT_NE(shown.window(), nullptr);
    EXPECT_TRUE(shown.window()->isVisible());
    QPointer<windowRebuild> again = shown.window();
    shown.close();
    deleteClosedWindows();
    EXPECT_TRUE(again.isNull());
    // Closing when none is open makes none.
    shown.close();
    EXPECT_EQ(shown.window(), nullptr);
}

// The window watched through a real repair of the message store.
class watchedRebuild : public rebuildWindowShown {
public:
    void show() override
    {
        rebuildWindowShown::show();
        events.push_back(window()->isVisible() ? "shown" : "hidden");
    }
    void turnWheel() override
    {
        rebuildWindowShown::turnWheel();
        events.push_back("turn " + std::to_string(window()->ProgressWheel1->position()));
    }
    void close() override
    {
        rebuildWindowShown::close();
        events.push_back("closed");
    }
    std::vector<std::string> events;
};

using RebuildingStore = testing::messenger::MessengerTest;

// Two stored mails: two envelopes and two messages checked, one step each.
TEST_F(RebuildingStore, TheRepairShowsTurnsAndClosesTheWindow)
{
    open();
    storeMail("500", testing::messenger::names({"bob"}));
    storeMail("501", testing::messenger::names({"bob"}));
    messenger.reset();
    watchedRebuild watched;
    messenger = std::make_shared<QZmessenger>(dataFolder(), *node, &client, true, dataFolder(), &watched);
    EXPECT_EQ(watched.events, (std::vector<std::string>{"shown", "turn 1", "turn 2", "turn 3", "turn 4", "closed"}));
    EXPECT_EQ(watched.window(), nullptr);
}

// The text names this program and fits inside the window.
TEST(RebuildWindow, ItsTextFitsItsBox)
{
    windowRebuild window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Rebuilding Messages"));
    EXPECT_EQ(window.size(), QSize(300, 129));
    auto* text = window.findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Rebuilding your \nVelloq! messages...."));
    EXPECT_LE(text->geometry().right(), window.width() - 1);
    const QFontMetrics metrics(text->font());
    for (const QString& line : text->text().split('\n'))
        EXPECT_LE(metrics.horizontalAdvance(line), text->width()) << line.toStdString();
    EXPECT_LE(2 * metrics.lineSpacing(), text->height());
}

} // namespace
} // namespace velloq
