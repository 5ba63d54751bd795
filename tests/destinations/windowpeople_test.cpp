// What the windows may do to the people a node knows: read them, show or
// hide a person's row, and have the list boxes rebuilt and the list saved;
// once the node has closed its list, nothing, and nothing raises.
#include "destinations/qzdestinationlist.h"
#include "destinations/qznodepeople.h"
#include "destinations/windowpeople.h"

#include "support/destinationsfixture.h"
#include "support/testproofs.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

// A node whose list the test opens and closes.
class ListedNode : public QZnodePeople {
public:
    std::shared_ptr<QZdestinationList> destinations() const override { return list; }
    std::shared_ptr<QZdestinationList> list;
};

class WindowPeopleTest : public testing::DestinationsTestOf<ListedNode> {
protected:
    WindowPeopleTest()
    {
        node.list = openList();
        node.list->addTCPIP("bob", "127.0.0.2", true, "", "", "", true, TestProofs::trusted());
    }

    WindowPeople people{node};
};

TEST_F(WindowPeopleTest, ARowShownOrHiddenIsTheUsersMarkAloneAndIsKeptOnceSaved)
{
    const auto box = client("box");
    people.watch(box);
    const QZdestinationConstRef before = people.known()->record("bob");

    people.setShown("bob", false);
    const QZdestinationConstRef hidden = people.known()->record("bob");
    EXPECT_EQ(hidden->getData("h"), "1");
    EXPECT_EQ(hidden->TCPIPdest->ipAddr, before->TCPIPdest->ipAddr);
    EXPECT_EQ(hidden->getStatus(), before->getStatus());
    EXPECT_TRUE(trace.empty()) << "no row is rebuilt before the refresh";

    people.refreshAndSave();
    EXPECT_EQ(trace, (std::vector<std::string>{"box refresh "}));
    ASSERT_TRUE(TestProofs::saveNow(*node.list));
    EXPECT_EQ(openList()->record("bob")->getData("h"), "1");

    people.setShown("bob", true);
    EXPECT_EQ(people.known()->record("bob")->getData("h"), "");
    people.leave(box);
    trace.clear();
    people.refreshAndSave();
    EXPECT_TRUE(trace.empty()) << "a list box that left hears nothing";
}

TEST_F(WindowPeopleTest, AfterCloseTheWindowsReadNothingAndChangeNothing)
{
    const std::shared_ptr<QZdestinationList> closed = std::exchange(node.list, nullptr);
    const auto box = client("box");

    EXPECT_EQ(people.known(), nullptr);
    EXPECT_FALSE(people.usesOtherPassword("bob"));
    people.watch(box);
    people.setShown("bob", false);
    people.refreshAndSave();
    people.leave(box);

    EXPECT_EQ(closed->record("bob")->getData("h"), "");
    closed->statusClients().refresh("");
    EXPECT_TRUE(trace.empty());
}

} // namespace
} // namespace velloq
