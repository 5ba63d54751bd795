// The Appearance tab: the list's text size within its bounds, the previews
// on the main window and their return on Cancel, the style held in the
// change set, Factory Defaults, and the sample list's rows.
#include "ui/preferences/appearancetabmodel.h"

#include "support/preferencesfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloq {
namespace {

using namespace velloq::testing;

class AppearanceTabTest : public PreferencesTest {
protected:
    AppearanceTabTest() { mainWindow.transparency = 12; }

    // Loads again from the stored settings on each call, so a test that builds on earlier edits
    // goes on with tab itself.
    appearanceTabModel& shown()
    {
        tab.preview = &mainWindow;
        tab.load(*prefs, false);
        return tab;
    }

    appearanceTabModel tab{edits};
};

TEST_F(AppearanceTabTest, TheTypedSizeIsKeptWithinSixAndSeventyTwo)
{
    // 4294967296 is 2 to the power of 32, whose low 32 bits are zero: it ends at the lower bound,
    // where 73 and 99 end at the upper one.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"", 6},    {"0", 6},   {"5", 6},   {"6", 6},          {"13", 13},
        {"72", 72}, {"73", 72}, {"99", 72}, {"4294967296", 6}, {"1x", 6},
    };
    for (const auto& [typed, size] : cases) {
        SCOPED_TRACE("size text '" + typed + "'");
        shown().setSizeText(typed);
        EXPECT_EQ(tab.style->size, size);
        // Compares pointers, not contents. The change set is not cleared between rows, so each
        // edit has to put the style of the current showing there.
        EXPECT_EQ(changesPref.get("styleMainWindow").objectAs<TextAttributes>(), tab.style);
    }
}

TEST_F(AppearanceTabTest, AStoredSizeOutOfBoundsIsShownWithinThem)
{
    prefs->set("styleMainWindow", std::make_shared<TextAttributes>("Geneva", 400));
    EXPECT_EQ(shown().sizeText, "72");
    // Bringing 400 down to 72 for display is no edit, so the stored 400 stays until the user
    // changes something.
    EXPECT_EQ(changesPref.len(), 0);
}

TEST_F(AppearanceTabTest, AShowingRecordsAndPreviewsNothing)
{
    prefs->set("trans", std::int32_t(30));
    prefs->set("hideSpeed", std::int32_t(15));
    shown();
    EXPECT_EQ(changesPref.len(), 0);
    EXPECT_TRUE(mainWindow.events.empty());
    EXPECT_EQ(tab.transparency, 30);
    EXPECT_EQ(tab.hideSpeed, 15);
}

TEST_F(AppearanceTabTest, SlidersPreviewAtOnceAndCancelGivesTheLevelsBack)
{
    prefs->set("hideSpeed", std::int32_t(25));
    shown().setTransparency(40);
    tab.setHideSpeed(35);
    EXPECT_EQ(mainWindow.events, (std::vector<std::string>{"transparency 40", "speed 35"}));

    // The two levels come back from different places: 12 is what the window had when the tab was
    // shown, 25 is the stored hideSpeed.
    tab.givePreviewsBack();
    EXPECT_EQ(mainWindow.events,
              (std::vector<std::string>{"transparency 40", "speed 35", "transparency 12", "speed 25"}));
}

TEST_F(AppearanceTabTest, CancelWithoutAMovedSliderTouchesNothing)
{
    shown().setBold(true);
    tab.setOnlineColor(Color{1, 2, 3});
    tab.givePreviewsBack();
    EXPECT_TRUE(mainWindow.events.empty());
    EXPECT_FALSE(prefs->get("styleMainWindow").objectAs<TextAttributes>()->bold) << "the stored style is untouched";
}

TEST_F(AppearanceTabTest, TheChangeSetHoldsTheEditedStyleItself)
{
    shown().setBold(true);
    tab.setItalic(true);
    const auto held = changesPref.get("styleMainWindow").objectAs<TextAttributes>();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->bold);
    EXPECT_TRUE(held->italic);
    EXPECT_NE(held, prefs->get("styleMainWindow").objectAs<TextAttributes>());

    // held keeps the style alive after the clearing, so the last check can still look into it.
    changesPref.clear();
    // Font names are compared without regard to case, or this spelling would count as a change.
    tab.setFont("geneva");
    EXPECT_EQ(changesPref.len(), 0) << "the font the style has already";
    // The setter changes the style in place, which is why held sees the new font without being
    // fetched again.
    tab.setFont("DejaVu Sans");
    EXPECT_EQ(held->font, "DejaVu Sans");
}

TEST_F(AppearanceTabTest, ColoursAreRecordedEvenWhenUnchanged)
{
    shown().setHomeColor(tab.homeColor);
    tab.setOfflineColor(Color{9, 9, 9});
    EXPECT_EQ(keys(changesPref), (std::vector<std::string>{"homeColor", "offlineUsers"}));
    EXPECT_EQ(changesPref.get("offlineUsers").colorValue(), (Color{9, 9, 9}));
}

TEST_F(AppearanceTabTest, FactoryDefaultsRecordTheChangedStyleTheLevelsAndTheThreeColours)
{
    prefs->set("styleMainWindow", std::make_shared<TextAttributes>("Geneva", 20));
    prefs->set("trans", std::int32_t(30));
    shown();

    aHash defaults;
    OXprefs::getDefaults(defaults);
    tab.load(defaults, true);

    // The colours are listed although they were never changed here; hideSpeed, which was not
    // changed either, stays out.
    EXPECT_EQ(keys(changesPref),
              (std::vector<std::string>{"styleMainWindow", "trans", "homeColor", "offlineUsers", "onlineColor"}));
    EXPECT_EQ(tab.style->size, 11);
    EXPECT_EQ(changesPref.get("trans").integerValue(), 0);
    EXPECT_EQ(changesPref.get("homeColor").colorValue(), (Color{0xFF, 0x2D, 0xCE}));
    EXPECT_EQ(mainWindow.events, std::vector<std::string>{"transparency 0"});

    // Speed is given back after transparency when both were moved, so transparency as the last
    // event also shows that the unmoved speed was left alone.
    tab.givePreviewsBack();
    EXPECT_EQ(mainWindow.events.back(), "transparency 12") << "the level of the showing, not of the defaults";
}

TEST_F(AppearanceTabTest, ThePointerOnTheTransparencySliderBringsAParkedWindowOutAndBack)
{
    shown().pointerEnteredTransparency();
    tab.pointerLeftTransparency();
    EXPECT_TRUE(mainWindow.events.empty()) << "a window out stays where it is";

    mainWindow.isParked = true;
    tab.pointerEnteredTransparency();
    tab.pointerLeftTransparency();
    EXPECT_EQ(mainWindow.events, (std::vector<std::string>{"out", "home"}));
}

TEST_F(AppearanceTabTest, OnlyAReachablePersonsSampleRowIsHighlightedUnderThePointer)
{
    const int height = 15;
    // The row is the pointer's height divided by the row height: 3 / 15 is row 0, 20 / 15 row 1,
    // 31 / 15 row 2 and 76 / 15 row 5. Rows 1 and 5 answer -1.
    EXPECT_EQ(appearanceTabModel::hoverRow(3, 0, height), 0);
    EXPECT_EQ(appearanceTabModel::hoverRow(20, 0, height), -1);
    EXPECT_EQ(appearanceTabModel::hoverRow(31, 0, height), 2);
    EXPECT_EQ(appearanceTabModel::hoverRow(5 * height + 1, 0, height), -1);
    // 16 / 15 is 1, plus 1 for the first visible row.
    EXPECT_EQ(appearanceTabModel::hoverRow(16, 1, height), 2) << "rows count from the first visible one";
    // A row height of zero must not be divided by; the answer is then row 0.
    EXPECT_EQ(appearanceTabModel::hoverRow(40, 0, 0), 0);
    EXPECT_EQ(appearanceTabModel::sampleRowBackground(1), (Color{0xE2, 0xED, 0xFF}));
    EXPECT_EQ(appearanceTabModel::sampleRowBackground(2), (Color{0xFF, 0xFF, 0xFF}));
}

} // namespace
} // namespace velloq
