// Peers and servers coming and going on a server messenger: a server that
// changes has every stored message planned anew, the people learned from a
// server that went off-line become unreachable, a server that took a
// message for others counts as delivered, and a re-queue turns the servers
// of an old plan back into the people they were to carry.
#include "destinations/destinationqueries.h"
#include "servermessengerfixture.h"
#include "support/testproofs.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace velloq::testing::messenger {
namespace {

class ServerStatusTest : public ServerMessengerTest {
protected:
    // The name-list requests that ann stored to send, as what they ask from whom.
    std::vector<std::string> asked()
    {
        std::vector<std::string> requests;
        for (const QZmessageRef& msg : stored(controlMessageType::reqSettings))
            requests.push_back(msg->get(messageKey::OXreqSettings).textValue() + " from " + msg->getTo() + " id \""
                               + msg->get(messageKey::OXreqSettingsID).textValue() + "\"");
        return requests;
    }
    // The name lists that ann stored to push, as to whom each goes.
    std::vector<std::string> pushed()
    {
        std::vector<std::string> pushes;
        for (const QZmessageRef& msg : stored(controlMessageType::settings))
            pushes.push_back("to " + msg->getTo());
        return pushes;
    }
    // Past the pause between two pushes, so that a push left out is left
    // out for the reason the test gives.
    void pastThePushInterval() { clock.advance(NameLists::nameListPushIntervalTicks * 1000 / 60 + 1000); }

    // A stored "mail" from ann to dests whose plan sent it to servers.
    QZenvelopeDeliveryRef storePlanned(const std::string& id, const listRef& dests, const listRef& hops,
                                       const std::string& forward)
    {
        auto msg = node->sending().makeIDMessage(id, dests, "hello " + id, nullptr);
        msg->set(messageKey::OXtype, messageKind::mail);
        msg->set(messageKey::orig, node->myname());
        msg->set(messageKey::hopCount, 0);
        msg->set(messageKey::forward, forward);
        auto delivery = std::make_shared<QZenvelopeDelivery>(*msg, messenger->pictures(), "hello", hops, dests, 600);
        messenger->queueing().queueNewMessageDoStore(delivery, msg);
        return delivery;
    }
};

TEST_F(ServerStatusTest, ARequeueTurnsTheServersOfTheOldPlanBackIntoTheirPeopleAndPlansAnew)
{
    seen("hub", false, "s");
    seen("bob", true);
    seen("cy", true);
    QZmessenger& server = openServer().engine();
    const auto delivery = storePlanned("800", names({"bob", "cy"}), names({"hub"}), "hub:bob;cy");
    client.events.clear();

    server.deliveries().QZsenderClientFinished(nullptr, "800", "hub", "TCP/IP connection error: 103");

    const QZmessageRef stored = server.messages()->getM("800");
    ASSERT_TRUE(stored);
    // bob and cy are on-line: sent directly now, without a plan.
    EXPECT_FALSE(stored->defined(messageKey::forward));
    EXPECT_EQ(stored->get(messageKey::hopCount), Variant(0));
    const auto kept = server.envelopes()->get("800").objectAs<QZenvelopeDelivery>();
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->isMessagePending("hub") || kept->isMessageInProgressTo("hub"));
    EXPECT_TRUE(kept->isMessageInProgressTo("bob"));
    EXPECT_TRUE(kept->isMessageInProgressTo("cy"));
    EXPECT_EQ(liveSends(), (std::vector<std::string>{"800>bob", "800>cy"}));
    EXPECT_TRUE(log.holds("Message to bob;cy re-queued"));
    EXPECT_EQ(client.events, (std::vector<std::string>{"deleted 800 2", "added 800 2"}));
}

TEST_F(ServerStatusTest, SendingAgainThroughAServerIsNoFurtherHop)
{
    seen("hub", true, "s");
    seen("bob", false);
    QZmessenger& server = openServer().engine();
    storePlanned("806", names({"bob"}), names({"hub"}), "hub:bob");
    const QZmessageRef msg = server.messages()->getM("806");
    msg->set(messageKey::hopCount, 3);
    const auto delivery = server.envelopes()->get("806").objectAs<QZenvelopeDelivery>();

    // However often it is sent again, through the same server or another,
    // the message has passed as many nodes as before.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const listRef hops = server.requeuing().getDestinationsForRequeuing(msg, delivery);
        ASSERT_EQ(hops->len(), 1);
        EXPECT_EQ(hops->get(0).textValue(), "hub");
        EXPECT_EQ(msg->get(messageKey::forward).textValue(), "hub:bob");
        EXPECT_EQ(msg->get(messageKey::hopCount), Variant(3));
    }
    // A message that had no plan yet is planned as for the first time.
    seen("cy", false);
    storeMail("807", names({"cy"}));
    const QZmessageRef direct = server.messages()->getM("807");
    server.requeuing().getDestinationsForRequeuing(direct,
                                                   server.envelopes()->get("807").objectAs<QZenvelopeDelivery>());
    EXPECT_EQ(direct->get(messageKey::hopCount), Variant(0));
}

TEST_F(ServerStatusTest, ARequeueWhoseNextHopsAreUnchangedStoresNothingButStillSends)
{
    seen("bob", true);
    QZmessenger& server = openServer().engine();
    storeMail("801", names({"bob"}));
    const auto before = std::filesystem::last_write_time(storeFile("envelopes", "801"));
    const auto msg = server.messages()->getM("801");
    const auto delivery = server.envelopes()->get("801").objectAs<QZenvelopeDelivery>();
    server.requeuing().reQueueMessage(msg, delivery);
    EXPECT_EQ(std::filesystem::last_write_time(storeFile("envelopes", "801")), before);
    EXPECT_EQ(liveSends(), std::vector<std::string>{"801>bob"});
}

TEST_F(ServerStatusTest, AServerThatTookAMessageForOthersCountsAsDeliveredWithTheNamesItCarries)
{
    seen("hub", true, "s");
    QZmessenger& server = openServer().engine();
    storePlanned("802", names({"bob", "cy"}), names({"hub"}), "hub:bob;cy");
    server.deliveries().QZsenderClientFinished(nullptr, "802", "hub", "");
    EXPECT_TRUE(log.holds("Forwarded to hub for delivery to bob;cy on "));
    // Delivered to its one hop, the message leaves the store.
    EXPECT_FALSE(server.messages()->getM("802"));
}

TEST_F(ServerStatusTest, AServerGoingOffLineTakesThePeopleLearnedFromItAndEveryMessageIsPlannedAnew)
{
    seen("hub", true, "s");
    seen("relay", true, "s");
    seen("dora", true);
    seen("eve", true);
    node->destinations()->changeDataNoRefreshSave("dora", "s", "hub", "");
    node->destinations()->changeDataNoRefreshSave("eve", "s", "relay", "");
    QZmessenger& server = openServer().engine();
    storePlanned("803", names({"bob"}), names({"hub"}), "hub:bob");
    client.events.clear();
    std::vector<std::string> notices;
    struct Recorder : QZdestinationStatusClient {
        explicit Recorder(std::vector<std::string>& into)
            : notices(into)
        {
        }
        void destinationStatusChanged(const std::string& name, const std::string& status) override
        {
            notices.push_back(name + " " + status);
        }
        void destinationStatusRefresh(QZdestinationList&, const std::string& name) override
        {
            notices.push_back("refresh \"" + name + "\"");
        }
        std::vector<std::string>& notices;
    };
    auto recorder = std::make_shared<Recorder>(notices);
    node->destinations()->statusClients().registerClient(recorder);

    node->destinations()->setUnavailable("hub");

    EXPECT_FALSE(isAvailable(*node->destinations(), "dora"));
    EXPECT_TRUE(isAvailable(*node->destinations(), "eve"));
    // The refresh comes from inside the list's notice of hub, so it may reach
    // a client before that notice does.
    std::sort(notices.begin(), notices.end());
    EXPECT_EQ(notices, (std::vector<std::string>{"hub 2", "refresh \"\""}));
    // Planned anew: bob has no record, so he is sent to directly and waits.
    const QZmessageRef stored = server.messages()->getM("803");
    EXPECT_FALSE(stored->defined(messageKey::forward));
    EXPECT_TRUE(server.envelopes()->get("803").objectAs<QZenvelopeDelivery>()->isMessagePending("bob"));
    EXPECT_TRUE(log.holds("Message to bob re-queued"));
    node->destinations()->statusClients().unregisterClient(recorder);
}

// The walk over the people that a server going off-line sets off yields
// after each: the node may close meanwhile (at quit), and the walk ends over
// the people it started with.
TEST_F(ServerStatusTest, AServerGoingOffLineWhileTheNodeClosesEndsOverThePeopleItStartedWith)
{
    seen("hub", true, "s");
    seen("dora", true);
    seen("eve", true);
    node->destinations()->changeDataNoRefreshSave("dora", "s", "hub", "");
    node->destinations()->changeDataNoRefreshSave("eve", "s", "hub", "");
    const auto dora = node->destinations()->record("dora");
    const auto eve = node->destinations()->record("eve");
    Relaying* relay = openServer().engine().relaying();
    bool replanned = false;
    const auto walking = CooperativeThread::create([&] { replanned = relay->serverPeerChanged("hub", "2"); });
    walking->run();
    Scheduler::instance().runReadyOnce();
    ASSERT_FALSE(walking->finished()) << "the walk yields after each person";
    node->close();
    runThreads();

    ASSERT_TRUE(walking->finished());
    EXPECT_TRUE(replanned);
    EXPECT_FALSE(dora->TCPIPdest->available);
    EXPECT_FALSE(eve->TCPIPdest->available);
}

TEST_F(ServerStatusTest, AServerComingOnLinePlansEveryStoredMessageAnew)
{
    seen("hub", false, "s");
    seen("bob", false);
    seen("cy", false);
    QZmessenger& server = openServer().engine();
    storeMail("804", names({"bob"}));
    storeMail("805", names({"cy"}));

    node->destinations()->addTCPIP("hub", silentAddress, true, "", "2.0", "s", true, TestProofs::trusted());
    // Both are planned anew: bob and cy are off-line, so through hub.
    EXPECT_EQ(server.messages()->getM("804")->get(messageKey::forward).textValue(), "hub:bob");
    EXPECT_EQ(server.messages()->getM("805")->get(messageKey::forward).textValue(), "hub:cy");
    // One message at a time goes to hub: the other waits its turn.
    EXPECT_EQ(liveSends(), (std::vector<std::string>{"804>hub"}));
    EXPECT_TRUE(server.envelopes()->get("805").objectAs<QZenvelopeDelivery>()->isMessagePending("hub"));
}

TEST_F(ServerStatusTest, PeerStatusAsksServersForTheirListsAndAServerPushesItsOwn)
{
    seen("hub", true, "s");
    seen("bob", true);
    QZmessenger& server = openServer().engine();

    server.requeuing().destinationStatusRefresh(*node->destinations(), "");
    server.requeuing().destinationStatusRefresh(*node->destinations(), "bob");
    server.requeuing().destinationStatusRefresh(*node->destinations(), "hub");
    EXPECT_EQ(asked(), std::vector<std::string>{"OXnameList+ from hub id \"\""});
    EXPECT_TRUE(pushed().empty()) << "ann is no server";

    makeAnnAServer();
    server.requeuing().destinationStatusRefresh(*node->destinations(), "bob");
    pastThePushInterval();
    server.requeuing().destinationStatusChanged("bob", "2");
    pastThePushInterval();
    {
        const QZnode::Renaming renaming(*node);
        server.requeuing().destinationStatusRefresh(*node->destinations(), "bob");
    }
    server.scans().QZnetworkScannerScanning();
    server.requeuing().destinationStatusRefresh(*node->destinations(), "bob");
    server.requeuing().destinationStatusChanged("bob", "1");
    EXPECT_EQ(pushed(), (std::vector<std::string>{"to hub", "to hub;bob"}));
}

} // namespace
} // namespace velloq::testing::messenger
