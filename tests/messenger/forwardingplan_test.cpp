// The forwarding plan: which destinations a message goes to directly and
// which through which server, as the node's destination list, its server
// flag and "directToServer" decide; the keys that carry the plan, and how
// they are read back when they come from a peer.
#include "servermessengerfixture.h"
#include "support/testproofs.h"

#include "foundation/listutilities.h"
#include "messages/forwardingkeys.h"
#include "messenger/forwardingplan.h"

#include <functional>
#include <limits>
#include <optional>
#include <set>

namespace velloq::testing::messenger {
namespace {

// Checks how a message's destinations split into names sent to directly and names handed to a
// server. Tests fill the node's destination list, then openPlan builds a ForwardingPlan over that
// node and the open messenger's store. shouldForward returns the send list and leaves the plan, a
// dictionary from server to names, in its last argument. setMessageForwarding writes that plan and
// a hop count into the message, and getForwarding reads it back from a plan, a message or a stored
// message's id. The reading tests also feed it texts that no node would write.
class ForwardingPlanTest : public ServerMessengerTest {
protected:
    // The plan over a fresh server messenger's node and store.
    ForwardingPlan& openPlan()
    {
        // The messenger has to be open first, since the next line takes its message store.
        openServer();
        made = std::make_unique<ForwardingPlan>(*node, *messenger->messages());
        // The reference holds until the next openPlan, which destroys this plan when it assigns
        // the new one.
        return *made;
    }

    std::unique_ptr<ForwardingPlan> made;
};

// Each row seeds the destination list, plans one message and compares both results. The expected
// forward text reads "server:name;name", so "hub:bob;hub" means that hub gets the message for bob
// and for itself.
TEST_F(ForwardingPlanTest, ThePlanFollowsWhatTheNodeHasSeenAndWhichServersItKnows)
{
    // The names in sendList stand in the order expected. Where forward is none, shouldForward must
    // leave the plan pointer null, not merely empty.
    struct Case {
        const char* what;
        std::function<void()> setUp;
        bool directToServer;
        std::vector<const char*> dests;
        std::vector<const char*> sendList;
        std::optional<std::string> forward; // none: no plan
    };
    // A server on-line that the node has seen itself, which is what makes it a known server in the
    // rows below.
    const auto hub = [this] { seen("hub", true, "s"); };
    // clang-format off
    const Case cases[] = {
        {"no destinations", hub, true, {}, {}, std::nullopt},
        {"a name without a record goes directly", hub, true, {"zed"}, {"zed"}, std::nullopt},
        {"without a known server everything seen goes directly",
         [this] { seen("bob", false); }, true, {"bob"}, {"bob"}, std::nullopt},
        {"a server seen by another node only is no known server",
         [this] {
             // The record carries the flag "s" but is made without a sighting by this node, so bob
             // still goes directly: the flag alone does not make a server known.
             QZdestinationConstRef hubRecord;
             node->destinations()->makeIfNotDefined("hub", hubRecord, "", "2.0", "s", clock.now(), TestProofs::trusted());
             seen("bob", false);
         },
         true, {"bob"}, {"bob"}, std::nullopt},
        {"directToServer sends a person on-line through the server",
         [&] { hub(); seen("bob", true); }, true, {"bob"}, {"hub"}, "hub:bob"},
        {"without directToServer a person on-line goes directly",
         [&] { hub(); seen("bob", true); }, false, {"bob"}, {"bob"}, std::nullopt},
        {"without directToServer a person off-line goes through the server",
         [&] { hub(); seen("bob", false); }, false, {"bob"}, {"hub"}, "hub:bob"},
        {"a server node sends everybody it has seen directly",
         [&] { hub(); seen("bob", false); makeAnnAServer(); }, true, {"bob"},
         {"bob"}, std::nullopt},
        {"a person known from a server's list goes through that server",
         [this] {
             // With hub on-line and known there is a second way to go, so the row shows that the
             // server whose list named carl comes before other known servers.
             seen("hub", true, "s");
             QZdestinationConstRef far;
             node->destinations()->makeIfNotDefined("far", far, "", "2.0", "s", clock.now(), TestProofs::trusted());
             heard("carl", "far");
         },
         false, {"carl"}, {"far"}, "far:carl"},
        {"a server node too sends a person known from a list through a server",
         [&] { hub(); heard("carl", "hub"); makeAnnAServer(); }, false, {"carl"},
         {"hub"}, "hub:carl"},
        {"a person learned from a node that is no server goes through a known server",
         [&] { hub(); seen("bob", true); heard("carl", "bob"); }, false, {"carl"},
         {"hub"}, "hub:carl"},
        {"without any known server the node a person was learned from carries it",
         [this] { heard("carl", "relay"); }, false, {"carl"}, {"relay"}, "relay:carl"},
        {"a person learned from nobody, with no server known, goes directly",
         [this] { heard("carl", ""); }, false, {"carl"}, {"carl"}, std::nullopt},
        {"an entry for the node's own name is dissolved",
         [this] { heard("carl", "ann"); heard("dora", "ann"); }, false, {"carl", "dora"},
         {"carl", "dora"}, std::nullopt},
        {"a server that is also a destination stands once and carries its own name last",
         [&] { hub(); seen("bob", false); }, false, {"bob", "hub"}, {"hub"},
         "hub:bob;hub"},
        {"a name given twice is sent to once",
         [&] { hub(); seen("bob", true); }, false, {"bob", "bob"}, {"bob"},
         std::nullopt},
        {"a name given twice through a server is planned twice",
         [&] { hub(); seen("bob", false); }, false, {"bob", "bob"}, {"hub"},
         "hub:bob;bob"},
        {"direct and forwarded destinations of one message",
         [&] { hub(); seen("bob", true); seen("cy", false); }, false,
         {"cy", "bob"}, {"bob", "hub"}, "hub:cy"},
        {"with directToServer the server's own mail goes to it directly", hub, true, {"hub"}, {"hub"},
         std::nullopt},
        {"a server off-line, the only one known, is sent its own mail directly",
         [this] { seen("hub", false, "s"); }, false, {"hub"}, {"hub"}, std::nullopt},
        {"a server off-line gets its mail through another server",
         [this] { seen("hub", false, "s"); seen("relay", true, "s"); }, false, {"hub"}, {"relay"},
         "relay:hub"},
        {"a person said to be carried by itself, with no server known, goes directly",
         [this] { heard("carl", "carl"); }, false, {"carl"}, {"carl"}, std::nullopt},
        {"a person said to be carried by itself goes through a known server",
         [&] { hub(); heard("carl", "carl"); }, false, {"carl"}, {"hub"}, "hub:carl"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one node. People and the server flag left from the row before would
        // change the next plan, so both are cleared before setUp.
        forgetEverybody();
        node->myFlagsClear("s");
        c.setUp();
        ForwardingPlan& forwarding = openPlan();
        forwarding.setDirectToServer(c.directToServer);
        auto dests = std::make_shared<list>();
        for (const char* name : c.dests)
            dests->append(name);
        auto msg = std::make_shared<QZmessage>();
        // The plan starts as a real, empty dictionary, so the null expected at the end of a row
        // without forwarding can only come from shouldForward resetting the pointer.
        DictionaryRef plan = std::make_shared<Dictionary>();
        // Both results come from one call. For cy off-line and bob on-line, with hub known, it
        // returns {"bob", "hub"} and leaves hub with "cy" in the plan: direct names first, then
        // servers.
        const listRef sendList = forwarding.shouldForward(msg, dests, plan);

        std::vector<std::string> sent;
        for (int i = 0; i < sendList->len(); ++i)
            sent.push_back(sendList->get(i).textValue());
        // Compares order and repeats too: bob given twice and sent to directly must stand here
        // once.
        EXPECT_EQ(sent, std::vector<std::string>(c.sendList.begin(), c.sendList.end()));
        if (c.forward) {
            // A null plan ends the whole test here, before the next call would be given it.
            ASSERT_TRUE(plan);
            forwarding.setMessageForwarding(msg, plan);
            EXPECT_EQ(msg->get(messageKey::forward), Variant(*c.forward));
            // The message had no hop count, so its first plan starts the count at 0.
            EXPECT_EQ(msg->get(messageKey::hopCount), Variant(0));
        } else {
            EXPECT_FALSE(plan);
        }
    }
}

// The server is drawn for each destination and not once for the message, so a long list spreads
// over the known servers.
TEST_F(ForwardingPlanTest, EachDestinationDrawsItsOwnServerAmongSeveral)
{
    seen("hub", true, "s");
    seen("relay", true, "s");
    auto dests = std::make_shared<list>();
    // All forty are off-line, so that each needs a server.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "p" + std::to_string(i);
        seen(name, false);
        dests->append(name);
    }
    ForwardingPlan& forwarding = openPlan();
    // Null at the start, unlike in the table above: shouldForward has to make the dictionary
    // itself when somebody is forwarded.
    DictionaryRef plan;
    const listRef sendList = forwarding.shouldForward(std::make_shared<QZmessage>(), dests, plan);
    ASSERT_TRUE(plan);
    std::set<std::string> servers;
    for (int i = 0; i < sendList->len(); ++i)
        servers.insert(sendList->get(i).textValue());
    // Forty draws of two servers all falling on one: one chance in 2^39.
    EXPECT_EQ(servers, (std::set<std::string>{"hub", "relay"}));
    const listRef viaHub = listUtilities::splitList(forwarding.getForwarding(plan, "hub"), ";");
    const listRef viaRelay = listUtilities::splitList(forwarding.getForwarding(plan, "relay"), ";");
    // How the draws fall is left open: 17 and 23 pass as well as 20 and 20, as long as the two
    // lists together hold forty names.
    EXPECT_EQ(viaHub->len() + viaRelay->len(), 40);
}

// A sender thread plans between its turns: the node may close meanwhile
// (at quit), and the plan ends over the people it started with.
TEST_F(ForwardingPlanTest, APlanUnderWayWhenTheNodeClosesEndsOverThePeopleItStartedWith)
{
    // One person of each kind: bob off-line, to go through hub, and cy on-line, to go directly.
    seen("hub", true, "s");
    seen("bob", false);
    seen("cy", true);
    ForwardingPlan& forwarding = openPlan();
    // Both live outside the lambda because the planning thread writes them by reference and the
    // test reads them after it has ended.
    listRef sendList;
    DictionaryRef plan;
    const auto planning = CooperativeThread::create([&] {
        sendList = forwarding.shouldForward(std::make_shared<QZmessage>(), names({"bob", "cy"}), plan);
    });
    planning->run();
    Scheduler::instance().runReadyOnce();
    // Had the plan run through without yielding, the close below would come too late to test
    // anything.
    ASSERT_FALSE(planning->finished()) << "the plan yields after each destination";
    // Threads here change only where they yield, so the close falls between two destinations and
    // not in the middle of one.
    node->close();
    runThreads();

    ASSERT_TRUE(planning->finished());
    ASSERT_TRUE(sendList);
    std::vector<std::string> sent;
    for (int i = 0; i < sendList->len(); ++i)
        sent.push_back(sendList->get(i).textValue());
    // bob was listed first, yet hub stands last, since servers follow the direct names. cy is
    // still there although the node closed before the plan ended.
    EXPECT_EQ(sent, (std::vector<std::string>{"cy", "hub"}));
    ASSERT_TRUE(plan);
    EXPECT_EQ(forwarding.getForwarding(plan, "hub"), "bob");
}

// The hop count goes up by one with each plan. A count that cannot be read becomes the largest, so
// a peer cannot start it afresh by sending nonsense.
TEST_F(ForwardingPlanTest, EachPlanRaisesTheHopCountAndAnUnreadableCountIsTakenAsTheMost)
{
    ForwardingPlan& forwarding = openPlan();
    // Made by hand with one entry, so that every row must write the same text, "hub:bob".
    auto plan = std::make_shared<Dictionary>();
    plan->setValue("hub", "bob");
    struct Case {
        const char* what;
        std::optional<Variant> before;
        std::int32_t after;
    };
    // One more than this would overflow, so a count that has reached it stays.
    const std::int32_t most = std::numeric_limits<std::int32_t>::max();
    // clang-format off
    const Case cases[] = {
        {"none yet", std::nullopt, 0},
        {"a count", Variant(3), 4},
        {"a count as text", Variant("3"), 4},
        {"the most there can be stays", Variant(most), most},
        {"a negative count", Variant(-1), most},
        {"a text that is no count", Variant("3x"), most},
        {"a fraction", Variant(2.5), most},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto msg = std::make_shared<QZmessage>();
        // Without a value the key stays unset, which is a different case from a count of 0.
        if (c.before)
            msg->set(messageKey::hopCount, *c.before);
        forwarding.setMessageForwarding(msg, plan);
        // The result is a number even where the count came as text: "3" becomes 4, while "3x"
        // becomes the most.
        EXPECT_EQ(msg->get(messageKey::hopCount), Variant(c.after));
        EXPECT_EQ(msg->get(messageKey::forward), Variant("hub:bob"));
    }
    // An empty plan changes nothing.
    auto untouched = std::make_shared<QZmessage>();
    untouched->set(messageKey::hopCount, 3);
    forwarding.setMessageForwarding(untouched, std::make_shared<Dictionary>());
    // Still 3 and not 4: the count rises only when there is somebody to forward to.
    EXPECT_EQ(untouched->get(messageKey::hopCount), Variant(3));
    EXPECT_FALSE(untouched->defined(messageKey::forward));
}

TEST_F(ForwardingPlanTest, APlanReadsBackAndNamesThatFailTheNameCheckAreLeftOut)
{
    ForwardingPlan& forwarding = openPlan();
    // Reads a plan from a message that has no key but forward, or not even that when given none.
    const auto planOf = [&](const std::optional<std::string>& forward) {
        auto msg = std::make_shared<QZmessage>();
        if (forward)
            msg->set(messageKey::forward, *forward);
        return forwarding.getForwarding(msg);
    };
    // A message without the key and a null message both give no plan, while an empty text gives a
    // plan with no entries.
    EXPECT_FALSE(planOf(std::nullopt));
    EXPECT_FALSE(forwarding.getForwarding(QZmessageRef()));
    ASSERT_TRUE(planOf(""));
    EXPECT_EQ(planOf("")->count(), 0);

    // "/" parts the servers and ":" parts a server from its names. relay has no names here, so it
    // gets no entry and the count is 1.
    const DictionaryRef plan = planOf("hub:ann/relay");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->count(), 1);
    // The server is found whatever the case of its letters.
    EXPECT_EQ(forwarding.getForwarding(plan, "HUB"), "ann");
    EXPECT_EQ(forwarding.getForwarding(plan, "relay"), "");

    // Cut at "/", this gives three parts. The first keeps ann and cy and loses the name with a tab
    // and the empty one. The second falls with dora because its server name holds a carriage
    // return, and the third because its server name is empty.
    const DictionaryRef hostile = planOf("hub:ann;b\tob;;cy/re\rlay:dora/:eve");
    ASSERT_TRUE(hostile);
    EXPECT_EQ(forwarding.getForwarding(hostile, "hub"), "ann;cy");
    EXPECT_EQ(hostile->count(), 1);
    EXPECT_NE(log.text().find("leaves out a name"), std::string::npos);

    // Longer than any plan a node makes: not read at all.
    EXPECT_FALSE(planOf("hub:" + std::string(forwardingKeys::maxForwardLength, 'a')));
    // A number under the key is not turned into text; it gives no plan.
    auto notText = std::make_shared<QZmessage>();
    notText->set(messageKey::forward, 12);
    EXPECT_FALSE(forwarding.getForwarding(notText));

    // From the store, by message id.
    storeMail("501", names({"bob"}));
    // The key is set on the message taken from the store, which is then put back under its id, so
    // that the lookup by id finds it.
    auto stored = messenger->messages()->getM("501");
    stored->set(messageKey::forward, "hub:bob;cy");
    messenger->messages()->set("501", stored);
    EXPECT_EQ(forwarding.getForwarding("501", "hub"), "bob;cy");
    EXPECT_EQ(forwarding.getForwarding("501", "relay"), "");
    // An id that the store does not hold gives an empty text, just as a server outside the plan
    // does.
    EXPECT_EQ(forwarding.getForwarding("999", "hub"), "");
}

} // namespace
} // namespace velloq::testing::messenger
