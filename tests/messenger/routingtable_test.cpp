// The routing table: reading and writing the routing setting, renaming its
// server, and the next hops and forwarding plan it works out for a message.
#include "destinations/qzdestinationlist.h"
#include "messages/qzmessage.h"
#include "messenger/routingtable.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"
#include "support/testproofs.h"
#include "transport/qznode.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velloq {
namespace {

using Names = std::vector<std::string>;

// Each call makes a new list, so a later pointer comparison can tell whether the very list handed
// in came back or only one with equal names.
listRef listOf(const Names& names)
{
    auto result = std::make_shared<list>();
    for (const std::string& name : names)
        result->append(name);
    return result;
}

// Copies the names in list order and keeps duplicates, so a comparison with the result also checks
// the order of the hops and any server named twice.
Names namesOf(const listRef& names)
{
    Names result;
    for (int i = 0; i < names->len(); ++i)
        result.push_back(names->get(i).textValue());
    return result;
}

TEST(RoutingText, ReadsEitherOneServerOrPairs)
{
    // singleServer is empty whenever the text is read as pairs, and written is what serialize
    // gives back after skipped, replaced or rejected items are gone. For "hub;x" both are empty:
    // the name check applies to a lone server as well.
    struct Case {
        const char* text;
        const char* singleServer;
        const char* written;
    };
    const Case cases[] = {
        {"hub", "hub", "hub"},
        {"ann:hub", "", "ann:hub"},
        {"ann:hub,bob:hub2", "", "ann:hub,bob:hub2"},
        {"ann:hub:x", "", "ann:hub:x"}, // the server is "hub:x"
        {"ann:hub,,bob,cy:hub2", "", "ann:hub,cy:hub2"}, // items without ":" are skipped
        {"ann:hub,ANN:hub2", "", "ann:hub2"}, // a later item for the name replaces the earlier
        {"ann:hub;x,bob:hub", "", "bob:hub"}, // a name that fails the name check is left out
        {"hub;x", "", ""},
    };
    for (const Case& c : cases) {
        QZroutingTable table(nullptr, c.text);
        EXPECT_EQ(table.singleServer, c.singleServer) << c.text;
        EXPECT_EQ(table.serialize(), c.written) << c.text;
    }
}

TEST(RoutingText, ServerNameChangeRenamesOnlyTheSingleServer)
{
    QZroutingTable single(nullptr, "hub");
    // The old name matches regardless of case, and true is returned because the setting really
    // changed.
    EXPECT_TRUE(single.serverNameChange("HUB", "hub2"));
    EXPECT_EQ(single.serialize(), "hub2");
    // The table holds "hub2" by now, so "hub" no longer matches and nothing is renamed.
    EXPECT_FALSE(single.serverNameChange("hub", "hub3"));
    EXPECT_FALSE(single.serverNameChange("hub2", "a;b")) << "the new name must pass the name check";
    EXPECT_EQ(single.serialize(), "hub2");

    QZroutingTable pairs(nullptr, "ann:hub");
    // A server named inside a pair stays as it is, even when it equals the old name.
    EXPECT_FALSE(pairs.serverNameChange("hub", "hub2"));
    EXPECT_EQ(pairs.serialize(), "ann:hub");
}

class RouteMessage : public ::testing::Test {
protected:
    void SetUp() override
    {
        node.setDestinations(std::make_shared<QZdestinationList>(
            std::make_shared<FolderItem>(scratch / "users"), std::make_shared<FolderItem>(scratch / "deleted names"),
            std::make_shared<FolderItem>(scratch / "notes"), node));
        // hub and ann are on-line and bob is off-line. The other names in the cases, such as cy,
        // zed, hub1 and nowhere, have no record at all, which is a case of its own for the table.
        addPerson("hub", true);
        addPerson("ann", true);
        addPerson("bob", false);
    }

    // Puts a finished record straight into the node's list, so a test picks the availability
    // itself and needs no network traffic to bring it about.
    void addPerson(const std::string& name, bool available)
    {
        auto record = std::make_shared<QZdestination>(name, "", "", "", 0.0, node.log());
        record->TCPIPdest->available = available;
        record->TCPIPdest->ipAddr = "127.0.0.2";
        record->lastTimeSeenByMe = 1000;
        TestProofs::put(*node.destinations(), name, record);
    }

    // Members are destroyed in reverse order: the node goes first, while the scratch folder its
    // destination list was built on and the application still exist.
    testing::TestApplication application;
    testing::ScratchFolder scratch;
    QZnode node;
};

TEST_F(RouteMessage, WorksOutNextHopsAndForwardingPlan)
{
    // A nil hopsBefore means the message starts without a hop count. hopsAfter is looked at only
    // when forward holds a plan.
    struct Case {
        const char* routing;
        Names destinations;
        Variant hopsBefore;
        Names nextHops;
        bool givenListBack;
        std::optional<std::string> forward; // none: the message gets no keys
        std::int32_t hopsAfter = 0;
    };
    // In the first row ann and cy share hub, which is listed once, and bob has no pair and goes
    // directly: hops hub and bob, plan "hub:ann;cy". The hop count starts at 0, 3 becomes 4, and
    // the largest 32-bit value stays put instead of overflowing. Pairs use hub1 without a record,
    // but a single server without one, "nowhere", is passed over. With "hub", ann alone is on-line
    // and goes directly, while adding the off-line bob sends both through hub.
    const Case cases[] = {
        {"ann:hub,cy:hub", {"ann", "bob", "cy"}, {}, {"hub", "bob"}, false, "hub:ann;cy", 0},
        {"ann:hub,cy:hub", {"ann", "bob", "cy"}, std::int32_t(3), {"hub", "bob"}, false, "hub:ann;cy", 4},
        {"ann:hub,cy:hub", {"ann"}, "3", {"hub"}, false, "hub:ann", 4}, // read back from a message text
        {"ANN:hub1,bob:hub1,cy:hub2", {"ann", "bob", "cy"}, {}, {"hub1", "hub2"}, false, "hub1:ann;bob/hub2:cy"},
        {"zed:hub", {"ann", "bob"}, {}, {"ann", "bob"}, false, std::nullopt},
        {"ann:bob", {"ann", "bob"}, {}, {"bob", "bob"}, false, "bob:ann"},
        {"ann:hub", {}, {}, {}, false, std::nullopt},
        {"ann:hub", {"ann"}, std::int32_t(2147483647), {"hub"}, false, "hub:ann", 2147483647},
        {"nowhere", {"ann", "bob"}, {}, {"ann", "bob"}, true, std::nullopt},
        {"hub", {"ann"}, {}, {"ann"}, true, std::nullopt},
        {"hub", {"bob"}, {}, {"hub"}, false, "hub:bob"},
        {"hub", {"ann", "bob"}, {}, {"hub"}, false, "hub:ann;bob"},
        {"hub", {}, {}, {"hub"}, false, "hub:"},
        {"", {"ann", "bob"}, {}, {"ann", "bob"}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("routing \"") + c.routing + "\", " + std::to_string(c.destinations.size())
                     + " destinations");
        QZroutingTable table(node.log(), c.routing);
        QZmessage message;
        // Left unset for nil, so that the first-hop case meets a message that has no count at all.
        if (!c.hopsBefore.isNil())
            message.set("hopCount", c.hopsBefore);
        const listRef destinations = listOf(c.destinations);

        const listRef nextHops = table.routeMessage(message, destinations, node);

        EXPECT_EQ(namesOf(nextHops), c.nextHops);
        // Compares the pointers, not the names: "zed:hub" yields the same names in a new list,
        // while an unusable or unneeded single server returns the caller's own list.
        EXPECT_EQ(nextHops == destinations, c.givenListBack);
        if (c.forward) {
            EXPECT_EQ(message.get("forward"), Variant(*c.forward));
            EXPECT_EQ(message.get("hopCount"), Variant(c.hopsAfter));
        } else {
            EXPECT_FALSE(message.defined("forward"));
            // Without a plan the count must stay untouched, since the message passes through no
            // server.
            EXPECT_EQ(message.get("hopCount"), c.hopsBefore);
        }
    }
}

// A server cannot open mail for a person who holds another network password:
// the table leaves her to be reached directly, in either form.
TEST_F(RouteMessage, APersonUnderAnotherPasswordIsANextHopHerself)
{
    // Off-line like bob, so under "hub" she would go through the server if the password mark did
    // not keep her out.
    addPerson("eve", false);
    ASSERT_TRUE(TestProofs::markOtherPassword(*node.destinations(), "eve", true));
    struct Case {
        const char* routing;
        Names destinations;
        Names nextHops;
        bool givenListBack;
        std::optional<std::string> forward;
    };
    // With pairs the hops follow the order of the destinations: eve, bob, hub. With a single
    // server, hub comes first and she is added after it, spelled as the message has her ("EVE").
    // Alone she leaves nothing for hub to carry, so the given list comes back and no plan is set.
    const Case cases[] = {
        {"eve:hub", {"eve"}, {"eve"}, false, std::nullopt},
        {"ann:hub,eve:hub", {"ann", "eve"}, {"hub", "eve"}, false, "hub:ann"},
        {"ann:hub,EVE:hub2", {"eve", "bob", "ann"}, {"eve", "bob", "hub"}, false, "hub:ann"},
        {"hub", {"eve"}, {"eve"}, true, std::nullopt},
        {"hub", {"eve", "bob"}, {"hub", "eve"}, false, "hub:bob"},
        {"hub", {"ann", "EVE", "bob"}, {"hub", "EVE"}, false, "hub:ann;bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("routing \"") + c.routing + "\", " + std::to_string(c.destinations.size())
                     + " destinations");
        QZroutingTable table(node.log(), c.routing);
        QZmessage message;
        const listRef destinations = listOf(c.destinations);

        const listRef nextHops = table.routeMessage(message, destinations, node);

        EXPECT_EQ(namesOf(nextHops), c.nextHops);
        EXPECT_EQ(nextHops == destinations, c.givenListBack);
        if (c.forward)
            EXPECT_EQ(message.get("forward").textValue(), *c.forward);
        else
            EXPECT_FALSE(message.defined("forward"));
    }
}

} // namespace
} // namespace velloq
