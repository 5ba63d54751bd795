// The people list box follows the node's destination list: which rows, in
// which order, with which status; a status change reaches its one row; the
// selection by name survives rebuilds; and the selection operations by name.
#include "support/casenames.h"
#include "support/testproofs.h"
#include "ui/listboxes/peoplelistboxhandler.h"

#include "platform/threads.h"

#include "ui/mainwindow/peoplelistfixture.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

using testing::PeopleListTest;
using Rows = std::vector<std::string>;

// Fills a node's list of people, opens the handler on a list box and reads the box back as text.
// Each string from rows() is the name, a blank and the status tag, with a star if the row is
// selected: "bob 2*" is bob, off line and selected, and 1 stands for on line. The tests then
// change the people or call the handler and compare the rows again. Where people are added or
// hidden after open(), an explicit refresh follows; a status change or a deletion reaches the box
// by itself. One fixture runs a refresh in a cooperative thread to place a change in the middle of
// it.
struct ContentCase {
    const char* title;
    std::vector<std::pair<std::string, bool>> known;
    std::vector<std::string> hidden;
    bool sortByLastName;
    Rows expected;
};

// A failing row names itself by its title, not its bytes.
void PrintTo(const ContentCase& c, std::ostream* os)
{
    *os << c.title;
}

// PeopleListTest is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PeopleListContent : public PeopleListTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(PeopleListContent, RowsFollowTheSortedListWithoutHiddenPeople)
{
    const ContentCase& c = GetParam();
    // People are made known and hidden before open(), so the expected rows come from the first
    // build and not from a later update.
    for (const auto& [name, available] : c.known)
        know(name, available);
    for (const std::string& name : c.hidden)
        hide(name);
    open(false, c.sortByLastName);
    EXPECT_EQ(rows(), c.expected);
    EXPECT_TRUE(nothingReported());
}

// Sorting by whole name gives amy, bob, Zed, where plain byte order would put the capital Z first.
// By last name the keys are Adams, bob and Young: a name of one word is its own last name, so bob
// lands in the middle.
INSTANTIATE_TEST_SUITE_P(Cases, PeopleListContent,
                         ::testing::Values(ContentCase{"empty", {}, {}, false, {}},
                                           ContentCase{"on and off line, own name listed",
                                                       {{"me", true}, {"bob", false}, {"ann", true}},
                                                       {},
                                                       false,
                                                       {"ann 1", "bob 2", "me 1"}},
                                           ContentCase{"whole names ignore letter case",
                                                       {{"Zed Adams", true}, {"amy Young", false}, {"bob", true}},
                                                       {},
                                                       false,
                                                       {"amy Young 2", "bob 1", "Zed Adams 1"}},
                                           ContentCase{"by last name",
                                                       {{"Zed Adams", true}, {"amy Young", false}, {"bob", true}},
                                                       {},
                                                       true,
                                                       {"Zed Adams 1", "bob 1", "amy Young 2"}},
                                           ContentCase{"hidden people have no row",
                                                       {{"ann", true}, {"bob", true}, {"cy", false}},
                                                       {"bob", "cy"},
                                                       false,
                                                       {"ann 1"}}),
                         testing::caseNamedBy([](const ContentCase& c) { return c.title; }));

TEST_F(PeopleListTest, AHiddenPersonStillCountsForThePlaceInTheSortedNames)
{
    know("a", true);
    know("b", true);
    hide("a");
    open();
    EXPECT_EQ(rows(), (Rows{"b 1"}));
    // The index counts hidden people too: b has index 1 but stands in row 0, so an index must not
    // be used as a row number.
    EXPECT_EQ(record("a")->index, 0);
    EXPECT_EQ(record("b")->index, 1);
}

TEST_F(PeopleListTest, AStatusChangeReachesItsOneRowOnce)
{
    know("ann", true);
    know("bob", true);
    know("cy", true);
    hide("cy");
    QZdestsListBoxHandler& h = open();
    h.setCurrentSelections("bob");
    int raised = 0;
    // Set after opening, so that only the changes below are counted.
    listBox.statusChange = [&] { ++raised; };

    // The name matches in any letter case, and the tag goes from 1 to 2 with no refresh called.
    people->setUnavailable("BOB");
    EXPECT_EQ(rows(), (Rows{"ann 1", "bob 2*"})) << "the row keeps its place and its selection";
    EXPECT_EQ(raised, 1);

    people->setUnavailable("cy");
    people->setUnavailable("nobody");
    EXPECT_EQ(rows(), (Rows{"ann 1", "bob 2*"}));
    EXPECT_EQ(raised, 1) << "a hidden or unknown person raises nothing";
}

TEST_F(PeopleListTest, ARefreshKeepsTheSelectionByName)
{
    know("bob", true);
    know("cy", false);
    QZdestsListBoxHandler& h = open();
    h.setCurrentSelections("bob");

    // ann sorts before bob and pushes him from row 0 to row 1. A selection kept by row number
    // would now mark ann.
    know("ann", true);
    people->statusClients().refresh("ann");
    EXPECT_EQ(rows(), (Rows{"ann 1", "bob 1*", "cy 2"}));

    hide("bob");
    people->statusClients().refresh("");
    hide("cy");
    // Emptying this field gives bob a row again at the next refresh. He comes back without the
    // star, because the selection was dropped while he had no row.
    people->changeDataNoRefreshSave("bob", "h", "", "");
    people->statusClients().refresh("");
    EXPECT_EQ(rows(), (Rows{"ann 1", "bob 1"})) << "a name that lost its row loses its selection for good";
}

TEST_F(PeopleListTest, ARefreshKeepsTheScrollPositionWithinTheRows)
{
    for (const char* name : {"ann", "bob", "cy"})
        know(name, true);
    open();
    listBox.setScrollPosition(2);
    people->statusClients().refresh("");
    EXPECT_EQ(listBox.scrollPosition(), 2);
    // Two rows remain, so position 2 no longer exists and is brought back to the last row, 1.
    people->deleteKey("cy", now(), true, TestProofs::trusted());
    EXPECT_EQ(listBox.scrollPosition(), 1);
}

// Cooperative threads run only when the scheduler gives them a turn, so the change falls at the
// same point of the refresh in every run.
class RefreshDuringChanges : public PeopleListTest {
protected:
    // A refresh runs in a thread and yields after each name; change runs
    // when it has read everybody but "dee". The rows it leaves.
    Rows refreshInterruptedBy(const std::function<void()>& change)
    {
        for (const char* name : {"ann", "bob", "cy", "dee"})
            know(name, true);
        open();
        auto refresh = CooperativeThread::create([&] { handler->destinationStatusRefresh(*people, ""); });
        refresh->run();
        for (int turn = 0; turn < 7; ++turn)
            Scheduler::instance().runReadyOnce();
        // Guards the test itself: had the refresh already ended, the change would interrupt
        // nothing and the tests below would prove nothing.
        EXPECT_FALSE(refresh->finished());
        change();
        // Lets the interrupted refresh finish, along with whatever work the change started.
        Scheduler::instance().runUntilIdle();
        EXPECT_TRUE(refresh->finished());
        EXPECT_TRUE(nothingReported());
        return rows();
    }
};

TEST_F(RefreshDuringChanges, AStatusChangedMeanwhileIsShown)
{
    // cy had been read as on line before the change; the rows must show 2 and not the older
    // reading.
    EXPECT_EQ(refreshInterruptedBy([&] { people->setUnavailable("cy"); }), (Rows{"ann 1", "bob 1", "cy 2", "dee 1"}));
}

TEST_F(RefreshDuringChanges, ARefreshThatOvertookItIsNotUndone)
{
    // bob had been read before he was deleted; the older refresh must not put his row back when it
    // goes on.
    EXPECT_EQ(refreshInterruptedBy([&] { people->deleteKey("bob", now(), true, TestProofs::trusted()); }),
              (Rows{"ann 1", "cy 1", "dee 1"}));
}

TEST_F(PeopleListTest, SelectingAHiddenPersonShowsItInAdditionToTheSelection)
{
    know("ann", true);
    know("bob", true);
    hide("bob");
    QZdestsListBoxHandler& h = open();
    h.setCurrentSelections("ann");

    // Selecting bob empties the field that hid him, which gives him a row, and leaves ann
    // selected. The result is the row number, and the letter case of the name does not matter.
    h.selectDest("Bob");
    EXPECT_EQ(rows(), (Rows{"ann 1*", "bob 1*"}));
    EXPECT_EQ(record("bob")->getData("h"), "");
    EXPECT_EQ(h.selectDest("ann"), 0);
    EXPECT_EQ(h.selectDest("bob"), 1);
}

TEST_F(PeopleListTest, ChangingTheOrderRebuildsOnlyForANewValue)
{
    know("Zed Adams", true);
    know("Amy Young", true);
    QZdestsListBoxHandler& h = open();
    h.setCurrentSelections("Amy Young");
    int changes = 0;
    listBox.changed = [&] { ++changes; };

    // The list is already in this order, so nothing is rebuilt and the selection is not disturbed.
    h.setSortByLastName(false);
    EXPECT_EQ(changes, 0);
    h.setSortByLastName(true);
    // Adams now comes before Young, so Amy Young moves from row 0 to row 1 and her selection goes
    // with her.
    EXPECT_EQ(rows(), (Rows{"Zed Adams 1", "Amy Young 1*"}));
}

TEST_F(PeopleListTest, SelectOnlyRowSelectsAnOnLineRowAlone)
{
    know("ann", true);
    know("bob", false);
    know("cy", true);
    QZdestsListBoxHandler& h = open();
    struct Case {
        const char* before;
        std::int32_t row;
        Rows after;
    };
    // An off line row cannot be newly selected: row 1 after "ann;cy" clears everything and leaves
    // nothing selected. If bob was selected already, he stays so and only the others are cleared.
    for (const Case& c :
         {Case{"ann;bob;cy", 2, {"ann 1", "bob 2", "cy 1*"}}, Case{"", 0, {"ann 1*", "bob 2", "cy 1"}},
          Case{"ann;cy", 1, {"ann 1", "bob 2", "cy 1"}}, Case{"ann;bob;cy", 1, {"ann 1", "bob 2*", "cy 1"}}}) {
        SCOPED_TRACE(std::string(c.before) + " then row " + std::to_string(c.row));
        // Replaces the whole selection, so no case depends on the one before it; an empty string
        // clears it.
        h.setCurrentSelections(c.before);
        h.selectOnlyRow(c.row);
        EXPECT_EQ(rows(), c.after);
    }
    // The three rows are 0 to 2, so 3 is the first number out of range.
    EXPECT_THROW(h.selectOnlyRow(3), OutOfBoundsException);
}

TEST_F(PeopleListTest, SelectionsByNameRoundTripAndLeaveTheOwnNameOut)
{
    know("me", true);
    know("ann", true);
    know("bob", false);
    QZdestsListBoxHandler& h = open();

    EXPECT_EQ(h.getAllDestinations(false), "ann;bob;me");
    EXPECT_EQ(h.getAllDestinations(true), "ann;bob");

    h.selectAllOnDestinations();
    EXPECT_EQ(h.getCurrentSelections(), "ann;bob") << "every other person, reachable or not";
    // The trailing semicolon adds no empty name, and the answer comes in row order with the listed
    // spelling: "me;BOB;" reads back as "bob;me".
    h.setCurrentSelections("me;BOB;");
    EXPECT_EQ(h.getCurrentSelections(), "bob;me");
    EXPECT_EQ(h.getCurrentSelectionCount(), 2);
    // True leaves the own name out, so of bob and me only bob remains; the count above includes
    // both.
    EXPECT_EQ(h.getCurrentSelectionsAsList(true)->len(), 1);
    EXPECT_EQ(h.getCurrentSelectionsAsList(false)->len(), 2);
    h.selectDestsFromString(h.getCurrentSelections());
    EXPECT_EQ(h.getCurrentSelections(), "bob;me");
    h.setCurrentSelections("");
    EXPECT_EQ(h.getCurrentSelections(), "");
    EXPECT_EQ(h.getCurrentSelectionCount(), 0);

    h.setCurrentSelections("ann;me");
    h.clearAllSelections();
    EXPECT_EQ(h.getCurrentSelections(), "");

    listRef one;
    // Rows count from 0 and stand as ann, bob, me, so row 1 is bob.
    h.getDestAsList(one, 1);
    ASSERT_EQ(one->len(), 1);
    EXPECT_EQ(one->get(0).textValue(), "bob");
}

TEST_F(PeopleListTest, NameSearchesFindTheFirstMatchingRow)
{
    know("anna", true);
    know("annabel", true);
    know("bob", false);
    QZdestsListBoxHandler& h = open();
    h.setCurrentSelections("bob");
    // An empty prefix matches the first row. "ANNAB" passes over anna and finds annabel in row 1,
    // while "bobby" is longer than bob and matches nothing.
    for (const auto& [prefix, row] :
         std::vector<std::pair<std::string, std::int32_t>>{{"", 0}, {"ANNAB", 1}, {"b", 2}, {"bobby", -1}, {"x", -1}})
        EXPECT_EQ(h.getDestGuess(prefix), row) << prefix;
    EXPECT_EQ(h.getDestRow("BOB"), 2);
    // Unlike the guess, this search wants the whole name: "ann" merely begins two of the names.
    EXPECT_EQ(h.getDestRow("ann"), -1);
    EXPECT_EQ(h.getCurrentSelections(), "bob") << "searches leave the selection alone";
}

TEST_F(PeopleListTest, AnEmptyListAnswersEmpty)
{
    QZdestsListBoxHandler& h = open();
    EXPECT_EQ(listBox.rowCount(), 0);
    EXPECT_EQ(h.getCurrentSelections(), "");
    EXPECT_EQ(h.getAllDestinations(false), "");
    EXPECT_EQ(h.getCurrentSelectionsAsList(false)->len(), 0);
    // The empty prefix finds row 0 only if there is a row; here it gives -1 like a failed search.
    EXPECT_EQ(h.getDestGuess(""), -1);
    EXPECT_EQ(h.getDestRow("ann"), -1);
}

TEST_F(PeopleListTest, StatusPicturesFollowTheTagWithoutARebuild)
{
    know("ann", true);
    know("bob", false);
    QZdestsListBoxHandler& h = open(true);
    EXPECT_EQ(listBox.rowPicture(0), pictures.on);
    EXPECT_EQ(listBox.rowPicture(1), pictures.off);

    people->addTCPIP("bob", "127.0.0.2", true, "", "", "", true, TestProofs::trusted());
    EXPECT_EQ(listBox.rowPicture(1), pictures.on);

    // The tags are written straight into the cells, past the people list. A rebuild would
    // overwrite them, so finding 3 and 7 at the end proves that switching the pictures touches
    // only the pictures.
    listBox.setCellTag(0, 0, "3");
    listBox.setCellTag(1, 0, "7");
    h.setShowOnOff(false);
    EXPECT_EQ(listBox.rowPicture(0), nullptr);
    h.setShowOnOff(true);
    EXPECT_EQ(listBox.rowPicture(0), pictures.dash);
    EXPECT_EQ(listBox.rowPicture(1), nullptr) << "an unknown status has no picture";
    EXPECT_EQ(rows(), (Rows{"ann 3", "bob 7"})) << "not rebuilt";
}

TEST_F(PeopleListTest, CleanupLeavesTheListsClients)
{
    know("ann", true);
    QZdestsListBoxHandler& h = open();
    // Must come before the handler is destroyed: it takes the handler off the list's clients, so
    // the later refresh does not call an object that is gone. The box then keeps its old rows,
    // without bob.
    h.cleanup();
    handler.reset();
    know("bob", true);
    people->statusClients().refresh("");
    EXPECT_EQ(rows(), (Rows{"ann 1"}));
}

// The list is no entry: its error rises to the one that opens it.
TEST_F(PeopleListTest, ANodeWithoutAListFailsTheOpening)
{
    node.setDestinations(nullptr);
    // The error has to reach the caller as an exception; a message box here would mean it was
    // handled too early.
    EXPECT_THROW(open(), NilObjectException);
    EXPECT_EQ(listBox.rowCount(), 0);
    EXPECT_TRUE(app.messageBoxes.empty());
    handler.reset();
}

} // namespace
} // namespace velloq
