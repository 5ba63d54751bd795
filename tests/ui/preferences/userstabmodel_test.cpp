// The Users tab over a real list of people in a scratch folder: the rows
// and their status, who may be deleted and what the alert says, what counts
// as unsaved, and what OK does to the list and announces.
#include "ui/preferences/userstabmodel.h"

#include "support/preferencesfixture.h"
#include "support/testproofs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloq {
namespace {

using namespace velloq::testing;

// Runs the Users tab model over the fixture's list of people: know() adds a person, shown() loads
// the rows, and the tests then select, tick, delete or sort. Deletions and ticks stay in the model
// until doUsersOK() writes them to the list and hands the deleted names to the callback, which the
// fixture collects in announced. A new showing before OK drops them. The name lists expected here
// include "me", this node's own user, whom no test adds through know().
class UsersTabTest : public PreferencesTest {
protected:
    UsersTabTest() { node.destinations()->setDefault(true); }

    // Loads as a plain showing, with the Factory Defaults flag false, and returns the tab so that
    // a test can act on it in the same statement.
    usersTabModel& shown(bool sortByLastName = false)
    {
        tab.load(&nodePeople, sortByLastName, false);
        return tab;
    }
    // Gives the index in the present rows, or -1 for a name not listed. Deleting or refilling
    // moves the rows, so tests ask again instead of keeping an index.
    int rowOf(const std::string& name) const
    {
        for (std::size_t i = 0; i < tab.rows.size(); ++i)
            if (tab.rows[i].name == name)
                return static_cast<int>(i);
        return -1;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& row : tab.rows)
            all.push_back(row.name);
        return all;
    }
    std::vector<int> all() const
    {
        std::vector<int> rows;
        for (std::size_t i = 0; i < tab.rows.size(); ++i)
            rows.push_back(static_cast<int>(i));
        return rows;
    }

    // One inner list for each call of the callback, so a test can tell one announcement of several
    // names from several announcements, and an empty announcement from none.
    std::vector<std::vector<std::string>> announced;
    std::vector<std::string> refreshes;
    // The callback writes to announced, which is declared above the tab so that it is built before
    // it and outlives it.
    usersTabModel tab{edits, [this](const listRef& names) {
                          std::vector<std::string> told;
                          for (int i = 0; i < names->len(); ++i)
                              told.push_back(names->get(i).textValue());
                          announced.push_back(told);
                      }};
};

TEST_F(UsersTabTest, RowsShowEveryPersonWithStatusAndAServerMark)
{
    know("Bea", "127.0.0.7", true, "s");
    know("Cid", "127.0.0.8", false);
    know("Dot", "127.0.0.9", false);
    know("Eve", "127.0.0.12", false);
    // Dot is made available by hand and then given Bea as server, which yields "on via Bea" where
    // Bea, on without a server, shows her address.
    TestProofs::writable(*node.destinations(), "Dot")->TCPIPdest->available = true;
    node.destinations()->changeDataNoRefreshSave("Dot", "s", "Bea", "");
    node.destinations()->changeDataNoRefreshSave("Cid", "h", "1", "");
    TestProofs::markOtherPassword(*node.destinations(), "Eve", true);

    shown();

    // Stops the test on a wrong list, since the checks below index the rows by number.
    ASSERT_EQ(names(), (std::vector<std::string>{"Bea", "Cid", "Dot", "Eve", "me"}));
    EXPECT_EQ(tab.rows[0].shownName, "Bea (server)");
    EXPECT_EQ(tab.rows[0].status, "on at 127.0.0.7");
    EXPECT_EQ(tab.rows[1].status, "off");
    EXPECT_FALSE(tab.rows[1].shown);
    EXPECT_EQ(tab.rows[2].status, "on via Bea");
    EXPECT_EQ(tab.rows[2].server, "Bea");
    // Grey for a reason: the row says which.
    EXPECT_EQ(tab.rows[3].status, "off: other network password");
    EXPECT_EQ(tab.myName, "me");
    // Cid is hidden in the store and shows an unticked box, which does not count as a change.
    EXPECT_FALSE(tab.hasUnsavedChanges());
    EXPECT_EQ(changesPref.len(), 0);
}

TEST_F(UsersTabTest, DeletingRemovesTheOffLinePeopleAndNamesThoseOnInOneAlert)
{
    for (const char* off : {"Al", "Cy", "Ed"})
        know(off, "127.0.0.10", false);
    for (const char* on : {"Bo", "Di"})
        know(on, "127.0.0.11", true);
    shown();
    std::vector<int> selection = all();
    selection.erase(selection.begin() + rowOf("me"));

    const auto refused = tab.deleteSelected(selection);

    // The selection runs upwards (Al, Bo, Cy, Di, Ed), but both results come out from the last row
    // to the first: Di, Bo refused and Ed, Cy, Al deleted. Going backwards keeps the lower indexes
    // valid while rows are removed.
    EXPECT_EQ(refused, (std::vector<std::string>{"Di", "Bo"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"Bo", "Di", "me"}));
    EXPECT_EQ(tab.deleteNames, (std::vector<std::string>{"Ed", "Cy", "Al"}));
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Di, Bo are currently on.  Please turn off before deleting."});
    EXPECT_TRUE(tab.hasUnsavedChanges());
    EXPECT_TRUE(record("Al")) << "nobody leaves the list of people before OK";
}

TEST_F(UsersTabTest, ManyLongNamesOnAreNotNamedButOneIsWhateverItsLength)
{
    const std::string longName(80, 'x');
    know(longName, "127.0.0.12", true);
    // rowOf() needs the rows that shown() has just filled; since C++17 the object expression is
    // evaluated before the arguments.
    shown().deleteSelected({rowOf(longName)});
    EXPECT_EQ(alertTexts(), std::vector<std::string>{longName + " is currently on.  Please turn off before deleting."});

    // Alerts pile up in the list, so the first one is cleared before the next is compared.
    app.alerts.clear();
    know("Yolanda Featherstonehaugh-Smythe", "127.0.0.13", true);
    know("Zebulon Montgomery-Worthington", "127.0.0.14", true);
    know("Quentin Abernathy", "127.0.0.15", true);
    // Joined with commas these names take 32 + 30 + 17 + 4 = 83 characters and give way to the
    // general wording, while the single name of 80 above was still spelled out.
    shown().deleteSelected({rowOf("Yolanda Featherstonehaugh-Smythe"), rowOf("Zebulon Montgomery-Worthington"),
                            rowOf("Quentin Abernathy")});
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"Many users are currently on.  Please turn off before deleting."});
}

TEST_F(UsersTabTest, ThisNodesOwnUserIsNeverDeleted)
{
    know("Al", "127.0.0.10", false);
    shown();
    EXPECT_FALSE(tab.deleteEnabled({rowOf("me")}));
    EXPECT_FALSE(tab.deleteEnabled({}));
    EXPECT_TRUE(tab.deleteEnabled({rowOf("Al")}));
    // One deletable row is enough to enable the button; the node's own user in the same selection
    // is then passed over without an alert.
    EXPECT_TRUE(tab.deleteEnabled({rowOf("me"), rowOf("Al")}));

    tab.deleteSelected({rowOf("me"), rowOf("Al")});
    EXPECT_EQ(names(), std::vector<std::string>{"me"});
    EXPECT_TRUE(app.alerts.empty());
}

TEST_F(UsersTabTest, CancelledDeletionsAndBoxesComeBackAtTheNextShowing)
{
    know("Al", "127.0.0.10", false);
    know("Bo", "127.0.0.11", false);
    shown().deleteSelected({rowOf("Al")});
    tab.setShown(rowOf("Bo"), false);

    // No OK came before this showing, so the rows are built again from the untouched list.
    shown();
    EXPECT_EQ(names(), (std::vector<std::string>{"Al", "Bo", "me"}));
    EXPECT_TRUE(tab.rows[rowOf("Bo")].shown);
    EXPECT_FALSE(tab.hasUnsavedChanges());
    EXPECT_TRUE(announced.empty());
}

TEST_F(UsersTabTest, ABoxChangedIsUnsavedUntilItIsBackAsStored)
{
    know("Al", "127.0.0.10", false);
    shown().setShown(rowOf("Al"), false);
    EXPECT_TRUE(tab.hasUnsavedChanges());
    // Unsaved means different from the stored mark, not merely touched, so ticking the box back
    // clears it.
    tab.setShown(rowOf("Al"), true);
    EXPECT_FALSE(tab.hasUnsavedChanges());
}

TEST_F(UsersTabTest, OkHidesAndShowsPeopleSavesTheListAndAnnouncesTheDeletions)
{
    know("Al", "127.0.0.10", false);
    know("Bo", "127.0.0.11", false);
    know("Cy", "127.0.0.12", false);
    // Bo starts out hidden, so that OK has one person to hide, one to show and one to delete.
    node.destinations()->changeDataNoRefreshSave("Bo", "h", "1", "");
    shown();
    tab.setShown(rowOf("Al"), false);
    tab.setShown(rowOf("Bo"), true);
    tab.deleteSelected({rowOf("Cy")});

    tab.doUsersOK();

    EXPECT_EQ(record("Al")->getData("h"), "1");
    EXPECT_EQ(record("Bo")->getData("h"), "");
    EXPECT_EQ(announced, (std::vector<std::vector<std::string>>{{"Cy"}}));
    ASSERT_TRUE(TestProofs::saveNow(*node.destinations()));
    // A second list opened on the same files proves that Al's mark reached the disk and not just
    // the list in memory.
    QZdestinationList reread(file("people"), file("deleted names"), file("notes"), node);
    EXPECT_EQ(reread.record("Al")->getData("h"), "1");
}

TEST_F(UsersTabTest, OkWithNothingChangedAnnouncesNothing)
{
    know("Al", "127.0.0.10", false);
    shown().doUsersOK();
    EXPECT_TRUE(announced.empty());
}

TEST_F(UsersTabTest, TheSortBoxRefillsAndIsRecordedWhileDeletedPeopleStayOut)
{
    know("Zed Adams", "127.0.0.10", false);
    know("Amy Young", "127.0.0.11", false);
    know("Bob Brown", "127.0.0.12", false);
    shown().setShown(rowOf("Amy Young"), false);
    tab.deleteSelected({rowOf("Bob Brown")});

    tab.setSortByLastName(true);

    // Adams, me, Young: a single word sorts as its own last name. Bob Brown would come second, but
    // his pending deletion survives the refill, unlike Amy's unticked box.
    EXPECT_EQ(names(), (std::vector<std::string>{"Zed Adams", "me", "Amy Young"}));
    EXPECT_TRUE(tab.rows[rowOf("Amy Young")].shown) << "a refill shows the stored boxes again";
    EXPECT_TRUE(changesPref.get("sortlast").booleanValue());
}

TEST_F(UsersTabTest, FactoryDefaultsRecordTheSortOnlyWhenItChanges)
{
    know("Al", "127.0.0.10", false);
    shown(true).deleteSelected({rowOf("Al")});
    // The tab was sorted by last name and the default is off, so false is recorded. The same load
    // repeated below finds the sort already off and records nothing.
    tab.load(&nodePeople, false, true);
    EXPECT_FALSE(changesPref.get("sortlast").booleanValue());
    EXPECT_EQ(names(), std::vector<std::string>{"me"}) << "deleted people stay out until the next showing";

    changesPref.clear();
    tab.load(&nodePeople, false, true);
    EXPECT_EQ(changesPref.len(), 0);
}

TEST_F(UsersTabTest, TheHiddenKeyWidensTheServerColumnOnlyWithTwoServers)
{
    know("Bea", "127.0.0.7", true, "s");
    shown().widenColumns();
    EXPECT_EQ(tab.versionWidth, 50);
    EXPECT_EQ(tab.serverWidth, 0);
    know("Cal", "127.0.0.8", true, "s");
    // There is no new showing after Cal is added, so the servers are not counted from the rows
    // loaded earlier. One server leaves the width at 0, two make it 100.
    tab.widenColumns();
    EXPECT_EQ(tab.serverWidth, 100);
}

} // namespace
} // namespace velloq
