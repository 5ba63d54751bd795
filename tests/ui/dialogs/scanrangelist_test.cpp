// The scan-range list window's logic: the rows it shows of a range text, New,
// Edit and Delete, when its buttons are enabled, and the three values OK
// hands back. The edit window is stood in for by a script, or by the edit
// window's own logic where the two meet.
#include "ui/dialogs/scanrangelist.h"

#include "platform/exceptions.h"
#include "platform/folderitem.h"
#include "settings/oxnetworking.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"
#include "ui/dialogs/scanrangeedit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velloq {
namespace {

using testing::ScratchFolder;
using testing::TestApplication;

// Answers each edit with the next step of a script, recording what it was
// given.
class ScriptedEditor : public scanRangeEditor {
public:
    using step = std::function<bool(IPscanRange&, const std::set<std::string>&)>;

    bool editRange(IPscanRange& range, const std::set<std::string>& takenAddresses) override
    {
        // The range is recorded before the step runs, so `proposed` holds what the list offered
        // and not what the step made of it.
        proposed.push_back(range.serialize());
        taken.push_back(takenAddresses);
        // With no step left the edit counts as cancelled, but its arguments are already recorded,
        // so a test can look at them without writing a script.
        if (steps.empty())
            return false;
        // The step is copied out first, because erasing the front element destroys the function
        // stored there.
        const step next = steps.front();
        steps.erase(steps.begin());
        return next(range, takenAddresses);
    }

    std::vector<step> steps;
    std::vector<std::string> proposed;
    std::vector<std::set<std::string>> taken;
};

// Confirms the edit with the range of this text.
ScriptedEditor::step confirmAs(const std::string& text)
{
    // The text is captured by value, as the step runs after confirmAs has returned. The step
    // answers with the result of unserialize, so a text that does not parse would count as a
    // cancelled edit.
    return [text](IPscanRange& range, const std::set<std::string>&) { return range.unserialize(text); };
}

ScriptedEditor::step cancel()
{
    return [](IPscanRange&, const std::set<std::string>&) { return false; };
}

// Types a single address into the edit window's logic and presses OK, as
// the window does: refused input is answered false, as Cancel would after it.
ScriptedEditor::step typeAddress(const std::string& address)
{
    return [address](IPscanRange& range, const std::set<std::string>& taken) {
        ScanRangeEdit edit(range, taken);
        edit.address = address;
        edit.rangeOn = false;
        // A refused OK returns before writeTo, so the list's range keeps its old values.
        if (!edit.ok_but_Action())
            return false;
        edit.writeTo(range);
        return true;
    };
}

// Runs a ScanRangeList against real settings in a scratch folder and a scripted editor. The
// members are built in the order they are declared: the settings need the folder's path, and the
// list is given the settings, the local address and the editor, so it comes last and is destroyed
// first.
class ScanRangeListTest : public ::testing::Test {
protected:
    std::vector<std::string> addresses() const
    {
        std::vector<std::string> shown;
        for (std::int32_t row = 0; row < list.rowCount(); ++row)
            shown.push_back(list.rowAddress(row));
        return shown;
    }

    TestApplication app;
    ScratchFolder scratch;
    OXnetworking networking{std::make_shared<FolderItem>(scratch.path())};
    std::string localIP;
    ScriptedEditor editor;
    // The local address is read through `this` at each call, so a test can change localIP after
    // the list is built.
    ScanRangeList list{networking, [this] { return localIP; }, editor};
};

TEST_F(ScanRangeListTest, ShowsTheRangesAsTheSettingsHandThemOverAndWritesThemBack)
{
    struct Case {
        const char* what;
        const char* ranges;
        std::vector<std::string> shown;
        const char* written;
    };
    // A text "A,B" gives the rows B, A, and rangeText writes the rows from top to bottom, so it
    // returns "B,A". Each expected text follows from that, with port, flag and comment kept.
    for (const Case& c : {
             Case{"no ranges", "", {}, ""},
             Case{"one range", "192.168.1.1-254:3548:t=Office", {"192.168.1.1-254"}, "192.168.1.1-254:3548:t=Office"},
             Case{"two come back reversed",
                  "10.0.0.7-7:3548:f=,10.0.1.1-9:4000:t=lab",
                  {"10.0.1.1-9", "10.0.0.7"},
                  "10.0.1.1-9:4000:t=lab,10.0.0.7-7:3548:f="},
             Case{"a piece that does not parse is gone",
                  "garbage,10.0.0.7-7:3548:t=",
                  {"10.0.0.7"},
                  "10.0.0.7-7:3548:t="},
             Case{"two ranges with one address text are both kept",
                  "10.0.0.7-7:3548:t=a,10.0.0.7-7:3548:f=b",
                  {"10.0.0.7", "10.0.0.7"},
                  "10.0.0.7-7:3548:f=b,10.0.0.7-7:3548:t=a"},
         }) {
        // One list serves all the cases, so init has to drop the rows and the selection left from
        // the case before.
        list.init(c.ranges, 2, 50);
        EXPECT_EQ(addresses(), c.shown) << c.what;
        EXPECT_EQ(list.selectedRow(), -1) << c.what;
        EXPECT_EQ(list.rangeText(), c.written) << c.what;
        EXPECT_EQ(list.timeout(), 2) << c.what;
        EXPECT_EQ(list.maxConnections(), 50) << c.what;
    }
}

TEST_F(ScanRangeListTest, RowsShowTheCommentAndTheCheckBoxWritesTheFlag)
{
    // The rows are reversed against the text: row 0 is the active "lab" range and row 1 the
    // inactive one without a comment.
    list.init("10.0.0.7-7:3548:f=,10.0.1.1-9:4000:t=lab", 2, 50);
    EXPECT_EQ(list.rowComment(0), "lab");
    EXPECT_TRUE(list.rowActive(0));
    EXPECT_FALSE(list.rowActive(1));

    list.setRowActive(0, false);
    list.setRowActive(1, true);

    EXPECT_EQ(list.rangeText(), "10.0.1.1-9:4000:f=lab,10.0.0.7-7:3548:t=");
    // With two rows the last valid index is 1, so 2 is the first one that must throw.
    EXPECT_THROW(list.rowAddress(2), OutOfBoundsException);
}

TEST_F(ScanRangeListTest, OkFollowsBothNumberFieldsAsTheyAreTyped)
{
    struct Case {
        const char* timeout;
        const char* maxConnections;
        bool ok;
    };
    list.init("", 2, 50);
    EXPECT_TRUE(list.okEnabled());
    // Both fields need a whole number from 1 to 2147483647. Leading zeros do no harm, "007" being
    // 7, while 99999999999 does not fit in 32 bits and turns OK off.
    for (const Case& c : {Case{"2", "50", true}, Case{"0", "50", false}, Case{"", "50", false}, Case{"2", "", false},
                          Case{"2", "0", false}, Case{"007", "1", true}, Case{"99999999999", "5", false},
                          Case{"1", "2147483647", true}}) {
        // Only the two texts are set, with no call in between, so okEnabled has to work from them
        // each time it is asked.
        list.timeoutText = c.timeout;
        list.maxConnectionsText = c.maxConnections;
        EXPECT_EQ(list.okEnabled(), c.ok) << c.timeout << " / " << c.maxConnections;
    }

    // Values below 1 can also come from the caller. OK is then off from the start, whichever of
    // the two fields holds the bad one.
    for (std::int32_t opened : {0, -3}) {
        list.init("", opened, 50);
        EXPECT_FALSE(list.okEnabled()) << opened;
        list.init("", 2, opened);
        EXPECT_FALSE(list.okEnabled()) << opened;
    }
}

TEST_F(ScanRangeListTest, NewProposesOneAddressInThisNetworkOnTheListeningPort)
{
    networking.set("listenPort", std::int32_t(4100));
    struct Case {
        const char* localIP;
        const char* proposed;
    };
    for (const Case& c : {Case{"10.0.1.23", "10.0.1.1-1:4100:t="}, Case{"", "192.168.1.1-1:4100:t="},
                          Case{"127.0.0.1", "192.168.1.1-1:4100:t="}}) {
        localIP = c.localIP;
        editor.proposed.clear();
        editor.steps = {cancel()};
        list.init("", 2, 50);

        list.new_but_Action();

        ASSERT_EQ(editor.proposed.size(), 1u) << c.localIP;
        EXPECT_EQ(editor.proposed[0], c.proposed) << c.localIP;
        EXPECT_EQ(editor.taken[0], std::set<std::string>{}) << c.localIP;
        // A cancelled New must not leave the proposed range behind as a row.
        EXPECT_EQ(list.rowCount(), 0) << c.localIP;
    }
}

TEST_F(ScanRangeListTest, NewAddsARowOrReplacesTheRangeOfTheRowWithItsAddress)
{
    list.init("10.0.0.7-7:3548:f=old,10.0.1.1-9:4000:t=lab", 2, 50);
    int changes = 0;
    list.changed = [&] { ++changes; };

    // An address text that no row has yet is added below the existing rows, and `changed` is
    // called once for it.
    editor.steps = {confirmAs("10.0.2.1-20:3548:t=new")};
    list.new_but_Action();
    EXPECT_EQ(list.rangeText(), "10.0.1.1-9:4000:t=lab,10.0.0.7-7:3548:f=old,10.0.2.1-20:3548:t=new");
    EXPECT_EQ(changes, 1);

    editor.steps = {confirmAs("10.0.0.7-7:3548:t=replaced")};
    list.new_but_Action();
    EXPECT_EQ(list.rangeText(), "10.0.1.1-9:4000:t=lab,10.0.0.7-7:3548:t=replaced,10.0.2.1-20:3548:t=new");
}

TEST_F(ScanRangeListTest, EditChangesTheRowInPlaceAndCancelLeavesIt)
{
    list.init("10.0.0.7-7:3548:f=old,10.0.1.1-9:4000:t=lab", 2, 50);
    list.setSelectedRow(1);
    // The flag is changed before the edit, so the proposal below shows that the editor gets the
    // row as it is now, "t=old", and not as init read it.
    list.setRowActive(1, true);

    editor.steps = {cancel()};
    list.edit_but_Action();
    EXPECT_EQ(editor.proposed.back(), "10.0.0.7-7:3548:t=old");
    EXPECT_EQ(list.rangeText(), "10.0.1.1-9:4000:t=lab,10.0.0.7-7:3548:t=old");

    // A double-click takes the same way as the Edit button. The confirmed range replaces row 1 and
    // the row stays selected.
    editor.steps = {confirmAs("10.0.0.8-12:3548:f=moved")};
    list.ranges_DoubleClick();
    EXPECT_EQ(addresses(), (std::vector<std::string>{"10.0.1.1-9", "10.0.0.8-12"}));
    EXPECT_EQ(list.rangeText(), "10.0.1.1-9:4000:t=lab,10.0.0.8-12:3548:f=moved");
    EXPECT_EQ(list.selectedRow(), 1);
}

TEST_F(ScanRangeListTest, AnEditCannotGiveARangeTheAddressTextOfAnotherRow)
{
    // Two rows can share an address text when the range text itself brings them in, which is how
    // this test gets its pair.
    list.init("10.0.0.7-7:3548:f=a,10.0.0.7-7:3548:t=b,10.0.1.1-9:4000:t=c", 2, 50);
    ASSERT_EQ(addresses(), (std::vector<std::string>{"10.0.1.1-9", "10.0.0.7", "10.0.0.7"}));

    // Each row may keep its own text, even one another row shares.
    list.edit(1);
    EXPECT_EQ(editor.taken.back(), std::set<std::string>{"10.0.1.1-9"});

    // Taking another row's text is refused in the edit window.
    list.setSelectedRow(0);
    editor.steps = {typeAddress("10.0.0.7")};
    list.edit_but_Action();
    EXPECT_EQ(editor.taken.back(), std::set<std::string>{"10.0.0.7"});
    ASSERT_EQ(app.messageBoxes.size(), 1u);
    // rfind with position 0 matches only at the start of the message, so the wording after the
    // address is left open.
    EXPECT_EQ(app.messageBoxes[0].rfind("Another range already has the address 10.0.0.7", 0), 0u);
    EXPECT_EQ(list.rangeText(), "10.0.1.1-9:4000:t=c,10.0.0.7-7:3548:t=b,10.0.0.7-7:3548:f=a");

    // A free text passes.
    editor.steps = {typeAddress("10.0.3.3")};
    list.edit_but_Action();
    EXPECT_EQ(list.rangeText(), "10.0.3.3-3:4000:t=c,10.0.0.7-7:3548:t=b,10.0.0.7-7:3548:f=a");
}

TEST_F(ScanRangeListTest, DeleteRemovesTheSelectedRowAtOnceAndLeavesNoneSelected)
{
    list.init("10.0.0.7-7:3548:f=,10.0.1.1-9:4000:t=lab,10.0.2.1-1:3548:t=", 2, 50);
    EXPECT_FALSE(list.editEnabled());
    EXPECT_FALSE(list.deleteEnabled());

    list.setSelectedRow(1);
    EXPECT_TRUE(list.editEnabled());
    EXPECT_TRUE(list.deleteEnabled());
    list.delete_but_Action();

    EXPECT_EQ(list.rangeText(), "10.0.2.1-1:3548:t=,10.0.0.7-7:3548:f=");
    EXPECT_EQ(list.selectedRow(), -1);
    EXPECT_FALSE(list.editEnabled());
    EXPECT_FALSE(list.deleteEnabled());

    // With no row selected, a double-click, Edit and Delete do nothing.
    list.ranges_DoubleClick();
    list.edit_but_Action();
    list.delete_but_Action();
    // An empty record means that neither the double-click nor Edit opened an editor.
    EXPECT_TRUE(editor.proposed.empty());
    EXPECT_EQ(list.rowCount(), 2);
}

TEST_F(ScanRangeListTest, WhatOkWritesReadsBackAsTheSameRanges)
{
    list.init("", 2, 50);
    editor.steps = {[](IPscanRange& range, const std::set<std::string>& taken) {
        ScanRangeEdit edit(range, taken);
        edit.address = "172.16.0.10";
        edit.rangeOn = true;
        edit.rangeEnd = "40";
        // A comma separates two ranges in the text, so one left in the comment would cut this
        // range apart when it is read back.
        edit.comment = "Office, 2nd floor, west";
        if (!edit.ok_but_Action())
            return false;
        edit.writeTo(range);
        return true;
    }};
    list.new_but_Action();
    editor.steps = {confirmAs("10.0.0.7-7:3548:f=x")};
    list.new_but_Action();

    const listRef read = networking.getIPscanningRanges(list.rangeText());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->len(), 2);
    // Office was added first and is written first. Reading reverses the order, so it is found at
    // index 1.
    const auto office = read->get(1).objectAs<IPscanRange>();
    EXPECT_EQ(makeAddress(*office), "172.16.0.10-40");
    EXPECT_EQ(office->userComment, "Office 2nd floor west");
    EXPECT_EQ(office->port, 3548);
}

} // namespace
} // namespace velloq
