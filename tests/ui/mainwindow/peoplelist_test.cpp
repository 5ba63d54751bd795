// The look of the people list and the highlight that follows the pointer: the
// colour of each name by reach, selection and pulse, the stripes, and the
// rows the pointer selects.
#include "support/testproofs.h"
#include "ui/mainwindow/peoplelistlook.h"

#include "ui/mainwindow/peoplelistfixture.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

// Drives the look of the people list without a widget. The fixture fills the list box with three
// people and lays the look and the pulse counts over it; the tests then send pointer positions,
// ticks of the test clock and status changes, and read back colours, tips and selections. Rows are
// addressed by number but pulses by name, so several tests check which person sits on a row before
// they trust its index.
constexpr Color kWhite{0xFF, 0xFF, 0xFF};
// Also the base colour handed to the pulse, so a pulsing name brightens from black.
constexpr Color kBlack{0x00, 0x00, 0x00};
constexpr Color kGrey{0xAA, 0xAA, 0xAA};

// The names sort as ann, bob, cy, which makes them rows 0, 1 and 2; only bob is off-line.
class PeopleList : public testing::PeopleListTest {
protected:
    PeopleList()
        : pulses(window, [] { return kBlack; })
    {
        know("ann", true);
        know("bob", false);
        know("cy", true);
        open();
        look = std::make_unique<peopleListLook>(listBox, *handler, pulses);
        look->dests_lb_Open();
        // With 16 pixels a row, the three rows cover y 0 to 47.
        look->userListRowHeight = 16;
    }

    testing::FakePulseWindow window;
    // Declared after the window it is built on and before the look that uses it, so destruction
    // runs in the safe order.
    pulsingNames pulses;
    std::unique_ptr<peopleListLook> look;
};

TEST_F(PeopleList, NamesAreColouredByReachSelectionAndPulse)
{
    EXPECT_EQ(look->textColor(0), kBlack) << "on-line";
    EXPECT_EQ(look->textColor(1), kGrey) << "off-line";
    listBox.setSelected(0, true);
    listBox.setSelected(1, true);
    EXPECT_EQ(look->textColor(0), kWhite) << "on-line and selected";
    EXPECT_EQ(look->textColor(1), kGrey) << "off-line and selected";
    // The row is neither selected nor pulsing, so its tag alone decides the colour.
    listBox.setCellTag(2, 0, "3");
    EXPECT_EQ(look->textColor(2), kGrey) << "only \"1\" is on-line";

    pulses.controlPulseTimer(true, true, "ann");
    pulses.controlPulseTimer(true, true, "bob");
    // About 60 ticks, enough to lift the brightness clear of black. Both rows are still selected
    // here, so the pulse has to win over white, and off-line grey over both.
    clock.advance(1000);
    const Color pulse = pulses.myPulseTimer.getColor();
    ASSERT_NE(pulse, kBlack);
    EXPECT_EQ(look->textColor(0), pulse) << "selected and pulsing";
    EXPECT_EQ(look->textColor(1), kGrey) << "off-line and pulsing: the mail waits";

    look->onLineUsersColor = Color{0, 0x80, 0};
    look->offLineUsersColor = Color{0x80, 0, 0};
    EXPECT_EQ(look->textColor(2), (Color{0x80, 0, 0}));
    listBox.setCellTag(2, 0, "1");
    EXPECT_EQ(look->textColor(2), (Color{0, 0x80, 0}));
}

// abe sorts before ann and pushes her from row 0 to row 1; a pulse kept by row number would stay
// behind on abe.
TEST_F(PeopleList, APulseStaysOnItsPersonThroughAReSort)
{
    pulses.controlPulseTimer(true, true, "ann");
    clock.advance(1000);
    const Color pulse = pulses.myPulseTimer.getColor();

    know("abe", true);
    people->statusClients().refresh("abe");
    ASSERT_EQ(rows(), (std::vector<std::string>{"abe 1", "ann 1", "bob 2", "cy 1"}));
    EXPECT_EQ(look->textColor(0), kBlack) << "the row ann had before the re-sort";
    EXPECT_EQ(look->textColor(1), pulse);

    // cy starts before ann ends, so the count never drops to zero and the shared timer keeps
    // running.
    pulses.controlPulseTimer(true, true, "cy");
    pulses.controlPulseTimer(true, false, "ann");
    EXPECT_EQ(look->textColor(1), kBlack) << "ann's receipt ends ann's pulse";
    EXPECT_EQ(look->textColor(3), pulses.myPulseTimer.getColor()) << "and not cy's";
}

TEST_F(PeopleList, AReceiptEndsThePulseOfAPersonWhoseRowWentMeanwhile)
{
    pulses.controlPulseTimer(true, true, "bob");
    // Hiding does not refresh the list, so the row goes only with the refresh below. The receipt
    // must then find its count by name, as there is no row left to look up.
    hide("bob");
    people->statusClients().refresh("");
    ASSERT_EQ(handler->getDestRow("bob"), -1);
    pulses.controlPulseTimer(true, false, "bob");
    EXPECT_FALSE(pulses.any());
    EXPECT_FALSE(window.sendingVisible) << "no pulse is left running for nobody";
}

TEST_F(PeopleList, APersonWithAnotherNetworkPasswordSaysSoInTheTip)
{
    TestProofs::markOtherPassword(*people, "bob", true);
    ASSERT_EQ(listBox.cell(1, QZdestsListBoxHandler::kColumnUser), "bob");
    EXPECT_EQ(look->rowTip(1), "uses another network password");
    EXPECT_EQ(look->rowTip(0), "");
    // A y past the rows must still give rowTip something it answers with an empty tip.
    EXPECT_EQ(look->rowTip(look->rowAt(1000)), "") << "below the last row";
    TestProofs::markOtherPassword(*people, "bob", false);
    EXPECT_EQ(look->rowTip(1), "");
}

TEST_F(PeopleList, StripesDependOnTheRowAlone)
{
    // Rows 10 and 11 do not exist in this list: the stripe comes from odd or even alone.
    for (std::int32_t row : {0, 2, 10})
        EXPECT_EQ(peopleListLook::rowBackground(row), kWhite) << row;
    for (std::int32_t row : {1, 3, 11})
        EXPECT_EQ(peopleListLook::rowBackground(row), (Color{0xE2, 0xED, 0xFF})) << row;
}

TEST_F(PeopleList, TheHighlightFollowsThePointerOverOnLineNames)
{
    struct Case {
        std::int32_t y;
        std::int32_t row;
        const char* selected;
    };
    // The cases run in order on one look, so an empty selection also proves the previous one was
    // cleared: 20 / 16 is row 1, off-line bob, and ann is dropped. 31 is the last pixel of row 1,
    // and 48 the first below the list.
    for (const Case& c : {Case{5, 0, "ann"}, Case{20, 1, ""}, Case{40, 2, "cy"}, Case{31, 1, ""}, Case{48, -1, ""},
                          Case{0, 0, "ann"}, Case{500, -1, ""}}) {
        SCOPED_TRACE(c.y);
        look->dests_lb_MouseMove(3, c.y);
        EXPECT_EQ(look->userListRow, c.row);
        EXPECT_EQ(handler->getCurrentSelections(), c.selected);
    }

    look->dests_lb_MouseMove(3, 40);
    look->dests_lb_MouseExit();
    EXPECT_EQ(handler->getCurrentSelections(), "");
    EXPECT_EQ(look->userListRow, 2) << "leaving keeps the last row";

    // Row 1 is now at the top, so y 20 gives 1 + 20 / 16 = 2.
    listBox.setScrollPosition(1);
    look->dests_lb_MouseMove(3, 20);
    EXPECT_EQ(look->userListRow, 2) << "counted from the first visible row";
    // A zero height must not be divided by.
    look->userListRowHeight = 0;
    look->dests_lb_MouseMove(3, 40);
    EXPECT_EQ(look->userListRow, 1) << "no row height: the first visible row";
}

TEST_F(PeopleList, AnEmptyListSelectsNothing)
{
    // The fixture's destructor calls cleanup again, so it has to bear a second call.
    handler->cleanup();
    people->deleteKey("ann", now(), false, TestProofs::trusted());
    people->deleteKey("bob", now(), false, TestProofs::trusted());
    people->deleteKey("cy", now(), false, TestProofs::trusted());
    handler->destinationStatusRefresh(*people, "");
    ASSERT_EQ(listBox.rowCount(), 0);
    // In a filled list y 0 is row 0; here the row count must rule it out.
    look->dests_lb_MouseMove(0, 0);
    EXPECT_EQ(look->userListRow, -1);
    EXPECT_EQ(handler->getCurrentSelectionCount(), 0);
}

TEST_F(PeopleList, OpeningSwitchesSelectAllOffAndAPressEndsTheDockMark)
{
    EXPECT_TRUE(listBox.ignoreSelectAll);
    int released = 0;
    // This press comes before a callback is set and must pass without one; only the second press
    // is counted.
    look->dests_lb_MouseDown();
    look->releaseNotification = [&] { ++released; };
    look->dests_lb_MouseDown();
    EXPECT_EQ(released, 1);
}

} // namespace
} // namespace velloq
