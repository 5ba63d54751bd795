// Merging a received name list, record by record: which record wins, and
// which lists are not taken at all.
#include "controlfixture.h"
#include "support/testproofs.h"

namespace velloq::testing::messenger {
namespace {

// hub is a server that ann has heard from herself; carl is no server. No
// routing setting names any.
class NameListMergeTest : public ControlTest {};

// What ann's own record of the person says before the list comes. A seenByMe of 0 means that she
// never heard from the person herself.
struct Local {
    bool available;
    double seenByMe;
    std::string version = "2.0";
};

// What ann's record must say afterwards. Where present is false the other fields are not looked
// at. An empty address goes with a person who is now reached through the server in serverMark.
struct Expected {
    bool present;
    bool available = false;
    std::string serverMark{};
    std::string address{};
    std::string version = "2.0";
};

// Each row delivers a list with one record and looks at what became of it. A sighting by the
// server itself must be more than 30 s later than ann's own: against now - 100, now - 69 wins and
// now - 70 does not.
TEST_F(NameListMergeTest, RecordsMergeByTheRules)
{
    // ann has heard from relay, whose flags hold "s", only through others.
    node->destinations()->addTCPIP("relay", "127.0.0.33", false, "", "2.0", "s", false, TestProofs::trusted());
    // The members after deletedAgo are what the list says. seenByMe there is the sender's own
    // sighting and seenByAnyone the latest by anybody, so 0 with now - 70 is news that the sender
    // only passed on.
    struct Case {
        const char* what;
        const char* origin;
        std::optional<Local> local;
        // Deleted on ann this many seconds ago, before the list came.
        std::optional<double> deletedAgo;
        bool available;
        double seenByMe;
        double seenByAnyone;
        std::string version;
        Expected expected;
    };
    // clang-format off
    const Case cases[] = {
        {"a new person from a server takes the server's availability and mark", "hub", {}, {}, true, now - 5,
         now - 5, "2.0", {true, true, "hub"}},
        {"a node that is no server is not heard", "carl", {}, {}, true, now - 5, now - 5, "2.0", {false}},
        {"a server that ann never heard from herself is not heard", "relay", {}, {}, true, now - 5, now - 5,
         "2.0", {false}},
        {"a server's sighting 31 s after ann's moves the person to the server", "hub", Local{false, now - 100},
         {}, true, now - 69, now - 69, "2.0", {true, true, "hub", ""}},
        {"30 s after ann's is not later enough", "hub", Local{false, now - 100}, {}, true, now - 70, now - 70,
         "2.0", {true, false, "", "10.1.1.1"}},
        {"a node that is no server believes a server that only passed it on", "hub", Local{false, 0}, {},
         true, 0, now - 70, "2.0", {true, true, "hub", ""}},
        {"but not over what it heard from the person itself", "hub", Local{false, now - 100}, {},
         true, 0, now - 70, "2.0", {true, false, "", "10.1.1.1"}},
        {"the same availability leaves the version alone", "hub", Local{true, now - 100}, {}, true, now, now,
         "9.9", {true, true, "", "10.1.1.1", "2.0"}},
        {"a changed availability brings the version along", "hub", Local{false, now - 100}, {}, true, now, now,
         "9.9", {true, true, "hub", "", "9.9"}},
        {"a name deleted after the record's time stays deleted", "hub", {}, 10.0, true, now - 20, now - 20, "2.0",
         {false}},
        {"a record newer than the deletion brings the name back", "hub", {}, 10.0, true, now - 5, now - 5, "2.0",
         {true, true, "hub"}},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh name for each row, p1, p2 and so on, keeps the records and deletions of earlier
        // rows out of this one.
        const std::string name = "p" + std::to_string(++n);
        if (c.local) {
            node->destinations()->addTCPIP(name, "10.1.1.1", c.local->available, "", c.local->version, "", false,
                                           TestProofs::trusted());
            // The time is written straight into the record, because the merge weighs it against
            // the times in the list.
            TestProofs::writable(*node->destinations(), name)->lastTimeSeenByMe = c.local->seenByMe;
        }
        // The name is added first so that there is something to delete. With a deletion at now -
        // 10, a record of now - 20 stays out and one of now - 5 comes back.
        if (c.deletedAgo) {
            node->destinations()->addTCPIP(name, "10.1.1.1", false, "", "2.0", "", false, TestProofs::trusted());
            node->doDeleteName(name, now - *c.deletedAgo, TestProofs::trusted());
        }
        const std::string origin = c.origin;
        // Each list comes from the address its sender is on record with, so a refusal in this
        // table is about who the sender is and not about where it sent from.
        const std::string address = origin == "hub" ? hubAddress : origin == "carl" ? carlAddress : "127.0.0.33";
        // The answer is empty for refused lists too, so only the record shows whether the list was
        // taken.
        EXPECT_EQ(deliver(nameList(c.origin, address,
                                   {listed(name, c.available, c.seenByMe, c.seenByAnyone, "", c.version)})),
                  "");
        const QZdestinationConstRef record = person(name);
        ASSERT_EQ(record != nullptr, c.expected.present);
        if (!record)
            continue;
        EXPECT_EQ(record->TCPIPdest->available, c.expected.available);
        EXPECT_EQ(record->getData("s"), c.expected.serverMark);
        EXPECT_EQ(record->TCPIPdest->ipAddr, c.expected.address);
        EXPECT_EQ(record->version, c.expected.version);
        // A person moved to a server loses ann's own sighting together with the address.
        if (c.local && c.expected.address.empty()) {
            EXPECT_EQ(record->lastTimeSeenByMe, 0);
        }
    }
}

// A list's times are cut to this node's clock: now + 1e6 is kept as now.
TEST_F(NameListMergeTest, TimesAheadOfThisNodesClockCountAsNow)
{
    // Kept ahead, a time would outweigh every later deletion of the name.
    deliver(nameList("hub", hubAddress, {listed("dora", true, now + 1e6, now + 1e6)}));
    ASSERT_TRUE(person("dora"));
    EXPECT_EQ(person("dora")->lastTimeSeenByAnyone, now);
}

// On a server node, a sighting that hub did not make itself leaves the availability as it was.
TEST_F(NameListMergeTest, AServerNodeTakesNoAvailabilityThatAServerOnlyPassedOn)
{
    node->myFlagsSet("s");
    node->destinations()->addTCPIP("dora", "10.1.1.1", false, "", "2.0", "", false, TestProofs::trusted());
    // Ann's own sighting is 100 s old, so a sighting of hub's own at now is late enough to win.
    TestProofs::writable(*node->destinations(), "dora")->lastTimeSeenByMe = now - 100;
    deliver(nameList("hub", hubAddress, {listed("dora", true, 0, now)}));
    EXPECT_FALSE(person("dora")->TCPIPdest->available);
    // The same record, now seen by hub itself, is taken. This shows that the first was left out
    // for want of hub's own sighting.
    deliver(nameList("hub", hubAddress, {listed("dora", true, now, now)}));
    EXPECT_TRUE(person("dora")->TCPIPdest->available);
}

// Losing the flag "s" reaches beyond the record itself: others marked as reached through that
// person lose their mark as well.
TEST_F(NameListMergeTest, APersonWhoStopsBeingAServerLeavesNobodyMarkedWithIt)
{
    node->destinations()->addTCPIP("relay", "10.1.1.1", false, "", "2.0", "s", false, TestProofs::trusted());
    // An old sighting lets hub's record of relay win. Without that, relay would keep its flag and
    // dora's mark would have no cause to go.
    TestProofs::writable(*node->destinations(), "relay")->lastTimeSeenByMe = now - 100;
    node->destinations()->addTCPIP("dora", "10.1.1.2", false, "", "2.0", "", false, TestProofs::trusted());
    node->destinations()->changeDataNoRefreshSave("dora", "s", "relay", "");
    // The list names relay alone, with empty flags. dora's mark has to go although the list does
    // not mention her.
    deliver(nameList("hub", hubAddress, {listed("relay", true, now, now, "")}));
    EXPECT_EQ(person("relay")->flags, "");
    // relay is now an ordinary person reached through hub, so it gets a mark of its own.
    EXPECT_EQ(person("relay")->getData("s"), "hub");
    EXPECT_EQ(person("dora")->getData("s"), "");
}

// A server's list can neither change what a node says of itself nor bring in a name with a ";" in
// it.
TEST_F(NameListMergeTest, ThisNodesOwnRecordAndBadNamesAreNeverTaken)
{
    // The record for ann differs from her own in availability, flags and version, so taking over
    // any one of them would show below.
    deliver(nameList("hub", hubAddress,
                     {listed("ann", false, now, now, "s", "0.1"), listed("eve;mallory", true, now, now)}));
    const QZdestinationConstRef own = person("ann");
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->TCPIPdest->available);
    EXPECT_EQ(own->flags, "");
    EXPECT_EQ(own->version, "2.0");
    EXPECT_FALSE(person("eve;mallory"));
}

// Every list here would bring in somebody new if it were taken. Each is refused for a reason of
// its own, which the log must give.
TEST_F(NameListMergeTest, ListsNotTakenChangeNothing)
{
    struct Case {
        const char* what;
        QZmessageRef msg;
        const char* logged;
    };
    // The list is built as hub's and its orig is then changed to carl, so origin and sender no
    // longer agree.
    const auto otherSender = [&] {
        QZmessageRef msg = nameList("hub", hubAddress, {listed("dora", true, now, now)});
        msg->set(messageKey::orig, "carl");
        return msg;
    };
    // The arrival is marked by hand as coming from an address not known for hub; everything else
    // about the list would do.
    const auto movedSender = [&] {
        QZmessageRef msg = nameList("hub", "127.0.0.99", {listed("dora", true, now, now)});
        msg->arrival->senderAtKnownAddress = false;
        return msg;
    };
    // The arrival is replaced by that of a message the node handed on itself, which came over no
    // peer's connection.
    const auto handedOnHere = [&] {
        QZmessageRef msg = nameList("hub", hubAddress, {listed("dora", true, now, now)});
        msg->arrival = QZmessage::Arrival{true};
        return msg;
    };
    // The loop runs up to and including the limit, so the list has 2049 records where 2048 are
    // allowed.
    const auto tooLong = [&] {
        std::vector<QZdestinationRef> records;
        for (int i = 0; i <= NameLists::maxNameListEntries; ++i)
            records.push_back(listed("dora" + std::to_string(i), true, now, now));
        return nameList("hub", hubAddress, records);
    };
    // Differs from a good list only in not having come enciphered, which matters because the
    // cipher set below requires it.
    const auto plain = [&] {
        QZmessageRef msg = nameList("hub", hubAddress, {listed("dora", true, now, now)});
        msg->arrival->enciphered = false;
        return msg;
    };
    // A server that ann knows only from others' lists, speaking for itself
    // from its address on record.
    node->destinations()->addTCPIP("mallory", "127.0.0.98", true, "", "2.0", "s", false, TestProofs::trusted());
    // From here on the node requires the password, which the row with the plain list depends on.
    node->setCipher({nullptr, true, {}});
    // clang-format off
    const Case cases[] = {
        {"a list from a server that ann never heard from herself",
         nameList("mallory", "127.0.0.98", {listed("dora", true, now, now)}),
         "\"mallory\" is not a server that this node has heard from itself"},
        {"a list from a node that is no server", nameList("carl", carlAddress, {listed("dora", true, now, now)}),
         "\"carl\" is not a server that this node has heard from itself"},
        {"a list that came plain while the password is required", plain(),
         "ignored a name list: it did not come under the network password's cipher"},
        {"a whole list, to replace ann's", nameList("hub", hubAddress, {listed("dora", true, now, now)}, false),
         "never replaced"},
        {"a list whose origin is not its sender", otherSender(), "is not its sender"},
        {"a list from an address not known for its sender", movedSender(), "not the address known for it"},
        {"a list handed on to ann by her own node", handedOnHere(), "did not come from a peer's connection"},
        {"a list of too many records", tooLong(), "at most 2048 are taken"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(deliver(c.msg), "");
        // The logged reason tells this refusal from the others; a missing record alone would not
        // show which rule was at work.
        EXPECT_TRUE(log.holds(c.logged));
        EXPECT_FALSE(person("dora"));
        // The list that is too long is refused whole, not cut at the limit: even its first record
        // stays out.
        EXPECT_FALSE(person("dora0"));
        // A whole list put in place of ann's would hold dora alone, so hub and carl would be gone.
        EXPECT_TRUE(person("hub"));
        EXPECT_TRUE(person("carl"));
    }
    // None of the refused lists was passed on to the client either.
    EXPECT_TRUE(client.arrived.empty());
}

} // namespace
} // namespace velloq::testing::messenger
