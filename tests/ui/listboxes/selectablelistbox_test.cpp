// Select All on list boxes: enabled by rows and the list's own switch; it
// selects every row, except on the list of people, which only tells its owner.
#include "ui/listboxes/selectablelistbox.h"

#include "platform/exceptions.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

// Exercises Select All on the general list box and on the people list box derived for an owner.
// The first handles the command itself by selecting rows; the second passes the command, status
// changes and clicks to callbacks and leaves its selection as it was. Both return false from
// EditSelectAll().
TEST(SelectableListBox, SelectAllIsEnabledByRowsUnlessSwitchedOff)
{
    struct Case {
        int rows;
        bool ignoreSelectAll;
        bool enabled;
    };
    for (const Case& c : {Case{0, false, false}, Case{1, false, true}, Case{3, false, true}, Case{1, true, false}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, ignore " + std::to_string(c.ignoreSelectAll));
        ListBoxSelectAllable box;
        for (int i = 0; i < c.rows; ++i)
            box.addRow("row " + std::to_string(i));
        box.ignoreSelectAll = c.ignoreSelectAll;
        menuItemStates items;
        // Starts from the opposite of the expected state, so the test passes only if
        // enableMenuItems() really sets the item.
        items.enable("EditSelectAll", !c.enabled);
        box.enableMenuItems(items);
        EXPECT_EQ(items.enabled("EditSelectAll"), c.enabled);
    }
}

TEST(SelectableListBox, SelectAllSelectsEveryRowAndLeavesTheCommandToGoOn)
{
    ListBoxSelectAllable box;
    for (const char* name : {"a", "b", "c"})
        box.addRow(name);
    // One row is selected beforehand to show that the command sets each row and does not toggle
    // it.
    box.setSelected(1, true);
    EXPECT_FALSE(box.EditSelectAll());
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(box.selected(row)) << row;
}

TEST(SelectableListBox, ThePeopleListTellsItsOwnerInsteadOfSelecting)
{
    destsListBox box;
    for (const char* name : {"a", "b", "c"})
        box.addRow(name);
    box.setSelected(1, true);
    // Calling an empty std::function would throw, so these three calls also show that unset
    // callbacks are skipped.
    EXPECT_FALSE(box.EditSelectAll()) << "no owner: nothing happens";
    box.doStatusChange();
    box.doSingleClick(2);

    int selectAll = 0;
    int statusChanges = 0;
    std::vector<std::int32_t> clicks;
    box.doSelectAll = [&] { ++selectAll; };
    box.statusChange = [&] { ++statusChanges; };
    box.verifiedSingleClick = [&](std::int32_t row) { clicks.push_back(row); };
    EXPECT_FALSE(box.EditSelectAll());
    box.doStatusChange();
    box.doSingleClick(2);
    EXPECT_EQ(selectAll, 1);
    EXPECT_EQ(statusChanges, 1);
    EXPECT_EQ(clicks, (std::vector<std::int32_t>{2}));
    // Only row 1, selected by the test, is still selected: neither the command nor the click on
    // row 2 changed it.
    EXPECT_FALSE(box.selected(0));
    EXPECT_TRUE(box.selected(1));
    EXPECT_FALSE(box.selected(2));
}

TEST(SelectableListBox, CellsOutsideTheListAreRefused)
{
    ListBoxSelectAllable box;
    box.addRow("a");
    EXPECT_EQ(box.cell(0, 0), "a");
    EXPECT_EQ(box.cellTag(0, 0), "");
    // With one row and one column only cell 0, 0 exists; the refused calls go one past the last
    // row, below zero and one past the last column.
    EXPECT_THROW(box.cell(1, 0), OutOfBoundsException);
    EXPECT_THROW(box.setSelected(-1, true), OutOfBoundsException);
    EXPECT_THROW(box.setCellTag(0, 1, "1"), OutOfBoundsException);
}

} // namespace
} // namespace velloq
