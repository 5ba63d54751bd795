// What a server node does with a message whose plan names it: it stores the
// message, makes itself the sender and sends it on, counting the delivery
// period from when it took it; it returns mail planned too often; and it
// refuses to store mail for others while it is no server, when the
// forwarding keys do not read, or when the disk reserve would be eaten.
#include "servermessengerfixture.h"

#include "messages/forwardingkeys.h"
#include "messenger/storeroom.h"

#include <filesystem>
#include <functional>
#include <limits>

namespace velloq::testing::messenger {
namespace {

// Hands hand-built messages to ann's node and reads back what was stored under the same id: the
// message from one store, its envelope from another. What ann knows of the others decides the
// outcome: a person seen directly gets mail straight from her, while one heard of from hub's list
// is planned through hub. Most tests set this up before the server opens, then receive one message
// and compare its forwarding keys with those it came with. Time passes by advancing the fixture's
// clock, so ends of delivery periods can be met to the second. The refusal test asks for the
// refusal text alone.
class RelayingTest : public ServerMessengerTest {
protected:
    // ann is a server that has seen bob (off-line) and knows the server hub.
    QZmessengerServer& openRelay()
    {
        makeAnnAServer();
        seen("bob", false);
        // The third argument is hub's flags text. The s in it marks a server, so mail may be
        // planned through hub but not through bob.
        seen("hub", true, "s");
        QZmessengerServer& relay = openServer();
        // In seconds. The period tests below count on this figure, while the clock is advanced in
        // milliseconds.
        relay.engine().returning().setReturnAfterDelta(600);
        return relay;
    }
    // Goes through the fixture's messenger, so a server must have been opened first. The answer is
    // empty for a message that was taken; most tests ignore it and judge by what was stored.
    std::string receive(const QZmessageRef& msg)
    {
        return messenger->arrivals().QZreceiverClientReceiveMessage(msg, "msg", false);
    }
};

TEST_F(RelayingTest, AMessageNamingTheServerIsStoredAndSentOnAsItsOwn)
{
    QZmessengerServer& relay = openRelay();
    auto msg = arriving("700", "bob;cy");
    // In a plan the name before the colon carries the copy and the one after it receives it; a
    // slash parts the shares. So ann has to serve bob, and far has to serve cy.
    msg->set(messageKey::forward, "ann:bob/far:cy");
    msg->set(messageKey::hopCount, 2);
    msg->set(messageKey::Mreceived, "yan");
    EXPECT_EQ(receive(msg), "");

    EXPECT_TRUE(client.arrived.empty()) << "a relayed message is not the local user's";
    const QZmessageRef stored = relay.engine().messages()->getM("700");
    ASSERT_TRUE(stored);
    // The sender becomes ann, with her own flags, while orig keeps zoe as the author.
    EXPECT_EQ(stored->get(messageKey::from).textValue(), "ann");
    EXPECT_EQ(stored->get(messageKey::fromFlags).textValue(), "s");
    EXPECT_EQ(stored->get(messageKey::orig).textValue(), "zoe");
    // The list of addressees stays whole although ann delivers to bob alone. Whom she still has to
    // serve is in the envelope, not in this key.
    EXPECT_EQ(stored->get(messageKey::to).textValue(), "bob;cy");
    // The trail came as yan, and the sender from whom ann took the message is added at its end.
    EXPECT_EQ(stored->get(messageKey::Mreceived).textValue(), "yan;zoe");
    // Sent on directly: no new plan, and the count stays as it came.
    EXPECT_FALSE(stored->defined(messageKey::forward));
    EXPECT_EQ(stored->get(messageKey::hopCount), Variant(2));
    const auto delivery = relay.engine().envelopes()->get("700").objectAs<QZenvelopeDelivery>();
    ASSERT_TRUE(delivery);
    // bob is off-line, so his copy waits. cy must not be pending, or he would be served by ann as
    // well as by far.
    EXPECT_TRUE(delivery->isMessagePending("bob"));
    EXPECT_FALSE(delivery->isMessagePending("cy"));
    EXPECT_TRUE(log.holds("Arrival from zoe for forwarding to bob"));
}

// Without auto-delete the folder depends on the kind: mail and alerts get 2, a file gets 0. With
// it, mail gets 0 too. The setting is made before the message comes, because the envelope already
// carries the folder when receive returns.
TEST_F(RelayingTest, TheFolderAfterDeliveryOfRelayedMailFollowsServerAutoDelete)
{
    struct Case {
        bool autoDelete;
        const char* kind;
        std::int32_t folder;
    };
    const Case cases[] = {{true, "mail", 0}, {false, "mail", 2}, {false, "alert", 2}, {false, "file", 0}};
    int id = 710;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.autoDelete ? " with" : " without") + " auto-delete");
        QZmessengerServer& relay = openRelay();
        relay.relaying().setDeleteServerMailAfterDelivery(c.autoDelete);
        // The id is raised before it is used, so the four rows take 711 to 714 and none finds the
        // message of an earlier one.
        auto msg = arriving(std::to_string(++id), "bob");
        msg->set(messageKey::forward, "ann:bob");
        msg->set(messageKey::OXtype, c.kind);
        receive(msg);
        const auto delivery = relay.engine().envelopes()->get(std::to_string(id)).objectAs<QZenvelopeDelivery>();
        ASSERT_TRUE(delivery);
        EXPECT_EQ(delivery->folderAfterSend, c.folder);
    }
}

TEST_F(RelayingTest, TheDeliveryPeriodRunsFromWhenTheRelayTookTheMessage)
{
    QZmessengerServer& relay = openRelay();
    // The author, as the transport records a sender before its message.
    seen("zoe", true);
    auto msg = arriving("720", "bob");
    // Written a day ago by the author's clock, or on its way that long.
    msg->set(messageKey::date, clock.now() - 86400);
    msg->set(messageKey::forward, "ann:bob");
    receive(msg);
    const auto delivery = relay.engine().envelopes()->get("720").objectAs<QZenvelopeDelivery>();
    ASSERT_TRUE(delivery);
    // Counted from the date key, the period would have ended 86400 - 600 = 85800 seconds ago and
    // the mail would be due for return at once.
    EXPECT_DOUBLE_EQ(delivery->returnDate, clock.now() + 600);

    // One second short of the 600, so it must still be ordinary mail.
    clock.advance(599'000);
    EXPECT_TRUE(relay.engine().messages()->getM("720"));
    EXPECT_EQ(relay.engine().messages()->getM("720")->get(messageKey::OXtype).textValue(), "mail");
    // Expiry is noticed by a periodic check, not at the very second, so two check periods leave
    // room for one after the end.
    clock.advance(2 * QZexpirationQueue::periodMilliseconds);
    EXPECT_EQ(relay.engine().messages()->getM("720")->get(messageKey::OXtype).textValue(), "ret");
}

TEST_F(RelayingTest, MailPlannedPastTheHopLimitGoesBackToItsAuthorWithoutForwardingKeys)
{
    // No limit is set here, so the rows find the default one: a message that comes with 4 is
    // stored with 5 and goes on, and one that comes with 5 would leave with 6 and is returned.
    struct Case {
        std::int32_t arrivingCount;
        bool returned;
    };
    // bob is known to ann only from hub's list: ann plans through hub and
    // counts one more hop.
    const Case cases[] = {{3, false}, {4, false}, {5, true}, {6, true}};
    int id = 730;
    for (const Case& c : cases) {
        SCOPED_TRACE("arriving with hop count " + std::to_string(c.arrivingCount));
        // Each row builds its acquaintances anew, so that nothing learnt in the row before can
        // change the route.
        forgetEverybody();
        makeAnnAServer();
        seen("hub", true, "s");
        // zoe is known directly, so the return needs no plan through a server. That is why the
        // forwarding keys must be gone altogether below, rather than replaced.
        seen("zoe", true);
        heard("carl", "hub");
        QZmessengerServer& relay = openServer();
        const std::string messageID = std::to_string(++id);
        auto msg = arriving(messageID, "carl");
        msg->set(messageKey::forward, "ann:carl");
        msg->set(messageKey::hopCount, c.arrivingCount);
        msg->set(messageKey::Mreceived, "yan");
        receive(msg);

        const QZmessageRef stored = relay.engine().messages()->getM(messageID);
        ASSERT_TRUE(stored);
        if (c.returned) {
            EXPECT_EQ(stored->get(messageKey::OXtype).textValue(), "ret");
            EXPECT_EQ(stored->get(messageKey::to).textValue(), "zoe");
            EXPECT_NE(stored->get(messageKey::text)
                          .textValue()
                          .find("hop count exceeded when forwarding message originally to carl, to hub"),
                      std::string::npos);
            EXPECT_FALSE(stored->defined(messageKey::forward));
            EXPECT_FALSE(stored->defined(messageKey::hopCount));
            EXPECT_FALSE(stored->defined(messageKey::Mreceived));
            // The envelope must now serve the return. A destination left over from the failed plan
            // would send hub the mail that is going back to zoe.
            const auto back = relay.engine().envelopes()->get(messageID).objectAs<QZenvelopeDelivery>();
            ASSERT_TRUE(back);
            EXPECT_FALSE(back->isMessagePending("hub"));
        } else {
            EXPECT_EQ(stored->get(messageKey::OXtype).textValue(), "mail");
            // The plan that named ann is used up; the new one gives carl's copy to hub.
            EXPECT_EQ(stored->get(messageKey::forward).textValue(), "hub:carl");
            EXPECT_EQ(stored->get(messageKey::hopCount), Variant(c.arrivingCount + 1));
        }
    }
}

TEST_F(RelayingTest, ReturnedMailStartsItsWayBackWithoutThePlanItCameWith)
{
    // The author is known only from hub's list: the way back is planned
    // anew, from a count of nothing.
    makeAnnAServer();
    seen("hub", true, "s");
    heard("zoe", "hub");
    QZmessengerServer& relay = openServer();
    // The way to carl would count 0 + 1 hops, past a limit of 0, so the mail turns back on
    // arrival. If the return carried that count on, it would be past the limit as well.
    relay.relaying().setMaxHopCount(0);
    auto msg = arriving("740", "carl");
    // It is enough that carl is known through hub before the message is received, since the route
    // is planned then.
    heard("carl", "hub");
    msg->set(messageKey::forward, "ann:carl");
    msg->set(messageKey::hopCount, 0);
    receive(msg);
    const QZmessageRef back = relay.engine().messages()->getM("740");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get(messageKey::OXtype).textValue(), "ret");
    // Planned once on its way back: a count of 0, within the limit, so it is
    // queued, not dropped or returned again.
    EXPECT_EQ(back->get(messageKey::forward).textValue(), "hub:zoe");
    EXPECT_EQ(back->get(messageKey::hopCount), Variant(0));
    const auto delivery = relay.engine().envelopes()->get("740").objectAs<QZenvelopeDelivery>();
    ASSERT_TRUE(delivery);
    // hub is on-line, so the send may already have begun when the envelope is read; either state
    // shows that the return was queued.
    EXPECT_TRUE(delivery->isMessagePending("hub") || delivery->isMessageInProgressTo("hub"));
}

TEST_F(RelayingTest, ReturnedMailLosesItsForwardingKeysWhateverFormItTakes)
{
    struct Case {
        const char* kind;
        ReturnPolicy policy;
    };
    // A kind that the policy does not cover is not returned at all, so each row brings a policy
    // that fits its kind.
    const Case cases[] = {{messageKind::mail, ReturnPolicy::mailAndAlerts()},
                          {messageKind::file, ReturnPolicy::filesAndMessages()}};
    makeAnnAServer();
    // bob stays off-line so that the mail waits until its period ends, and zoe is known directly
    // so that its return needs no new plan.
    seen("bob", false);
    seen("zoe", true);
    openServer();
    int id = 745;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        messenger->returning().setPolicy(c.policy);
        messenger->returning().setReturnAfterDelta(600);
        const std::string messageID = std::to_string(id++);
        auto msg = arriving(messageID, "bob");
        msg->set(messageKey::OXtype, c.kind);
        msg->set(messageKey::forward, "ann:bob");
        msg->set(messageKey::hopCount, 4);
        msg->set(messageKey::Mreceived, "yan");
        receive(msg);
        // One second past the period of 600, and one check period more for the expiry to be
        // noticed.
        clock.advance(601'000 + QZexpirationQueue::periodMilliseconds);
        const QZmessageRef back = messenger->messages()->getM(messageID);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->get(messageKey::OXtype).textValue(), "ret");
        EXPECT_FALSE(back->defined(messageKey::forward));
        EXPECT_FALSE(back->defined(messageKey::hopCount));
        EXPECT_FALSE(back->defined(messageKey::Mreceived));
    }
}

TEST_F(RelayingTest, ANodeRefusesToStoreMailForOthersUnlessItCanAndMay)
{
    struct Case {
        const char* what;
        bool server;
        std::uint64_t freeBytes;
        std::string forward;
        // Runs after the plan is set, so a row can overwrite the plan as well as add another key.
        std::function<void(QZmessage&)> spoil;
        std::string refusal;
    };
    const std::uint64_t plenty = Relaying::relayDiskReserveBytes * 4;
    // One byte under the reserve, to show that the reserve itself is the boundary.
    const std::uint64_t short_ = Relaying::relayDiskReserveBytes - 1;
    const auto nothing = [](QZmessage&) {};
    // The plan ann:bob asks ann to relay, which takes the server flag, room and readable keys.
    // With no plan, or with hub:cy, which does not name her, the flag does not matter but room
    // still does, and the refusal has the store room's words. The overlong plan exceeds its limit
    // by the four characters of "ann:", the overlong trail by one. An empty name in a trail
    // passes; a name with a tab does not.
    const Case cases[] = {
        {"a server with room relays", true, plenty, "ann:bob", nothing, ""},
        {"a node that is no server does not", false, plenty, "ann:bob", nothing, Relaying::refusalNotAServer},
        {"a server short of room does not", true, short_, "ann:bob", nothing, Relaying::refusalNoRoom},
        {"the own mail is taken with room", true, plenty, "", nothing, ""},
        {"the own mail is refused short of room", true, short_, "", nothing, storeRoom::refusalBelowReserve},
        {"a copy for a destination reached directly is taken by any node", false, plenty, "hub:cy", nothing, ""},
        {"a copy for a destination reached directly is refused short of room", false, short_, "hub:cy", nothing,
         storeRoom::refusalBelowReserve},
        {"a hop count that is no count", true, plenty, "ann:bob",
         [](QZmessage& m) { m.set(messageKey::hopCount, "-3"); }, Relaying::refusalBadForwardingKeys},
        {"a plan too long to be one", true, plenty, "ann:bob",
         [](QZmessage& m) { m.set(messageKey::forward, "ann:" + std::string(forwardingKeys::maxForwardLength, 'b')); },
         Relaying::refusalBadForwardingKeys},
        {"a trail too long to be one", true, plenty, "ann:bob",
         [](QZmessage& m) { m.set(messageKey::Mreceived, std::string(forwardingKeys::maxReceivedLength + 1, 'y')); },
         Relaying::refusalBadForwardingKeys},
        {"a trail with what is no name", true, plenty, "ann:bob",
         [](QZmessage& m) { m.set(messageKey::Mreceived, "yan;b\tob"); }, Relaying::refusalBadForwardingKeys},
        {"a trail of names, an empty one among them", true, plenty, "ann:bob",
         [](QZmessage& m) { m.set(messageKey::Mreceived, ";yan;zoe"); }, ""},
    };
    int id = 750;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The node is kept from row to row, so a row without a server would otherwise inherit the
        // flag from an earlier one.
        node->myFlagsClear("s");
        if (c.server)
            makeAnnAServer();
        QZmessengerServer& relay = openServer();
        // Replaces the reading of the disk, so that a shortage of one byte can be had on any
        // machine.
        relay.engine().setFreeDiskSpace([&c] { return c.freeBytes; });
        auto msg = arriving(std::to_string(++id), "bob");
        if (!c.forward.empty())
            msg->set(messageKey::forward, c.forward);
        c.spoil(*msg);
        const std::string refusal = relay.engine().arrivals().QZreceiverClientRefusal(msg, "msg");
        // The empty case needs its own check, since every text starts with the empty one.
        // Otherwise only the beginning is compared, which lets a refusal go on with details.
        if (c.refusal.empty())
            EXPECT_EQ(refusal, "");
        else
            EXPECT_TRUE(refusal.starts_with(c.refusal)) << refusal;
    }
}

TEST_F(RelayingTest, TheDiskReserveIsMeasuredOnTheDataFoldersFileSystem)
{
    QZmessengerServer& relay = openServer();
    ASSERT_NE(relay.engine().freeDiskSpace(), std::numeric_limits<std::uint64_t>::max());
    // The available figure is used, not the free one: it is what a process without special rights
    // may still write.
    const auto space = std::filesystem::space(scratch / "ann");
    // The figure moves with what others write meanwhile; a tenth of the disk is far more.
    EXPECT_NEAR(static_cast<double>(relay.engine().freeDiskSpace()), static_cast<double>(space.available),
                static_cast<double>(space.capacity) / 10);
}

} // namespace
} // namespace velloq::testing::messenger
