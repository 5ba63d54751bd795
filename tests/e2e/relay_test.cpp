// Mail through a server node, between node runners that run server
// messengers: ann sends everything she has seen through the server hub, and
// hub stores what she sends for bob until bob comes on-line, across a
// SIGKILL of hub, and sends it back to ann when its delivery period, counted
// on hub's own clock from when hub took it, ends, and not sooner because
// one try to reach bob failed. A server short of disk
// space refuses to store mail for others. Relayed mail that has travelled
// too far goes back to its author, and forwarding keys that do not read are
// refused: that mail the test writes to the server over a real socket.
// Mail that finds nobody where its person was goes through the server once
// the look for them is over.
// Mail for hub itself goes to hub directly, and a control message that hub
// carries for others and for itself is acted on at hub as ann sent it. A
// server that stops serving is planned through no more.
#include "mailrunners.h"
#include "support/peersocket.h"
#include "support/smallfilesystem.h"

#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messenger/misseddeliveries.h"
#include "messenger/qzmessengerserver.h"
#include "messenger/relaying.h"
#include "platform/streams.h"
#include "support/eventwait.h"
#include "support/testaddresses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
const std::string& hubAddress = addresses::e2eC;
// Two servers in a row.
const std::string& server1Address = hubAddress;
const std::string& server2Address = addresses::e2eRelayServer;
// The runners' messengers return mail after this many seconds.
const std::string returnAfter = "600";

class RelayTest : public MailRunnerTest {
protected:
    enum class Role { sender, server, receiver };

    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, Role role,
                                         bool manualClock = false, const std::vector<std::string>& more = {})
    {
        RunnerSettings settings{name, address, port, scratch / name, {}};
        settings.options = {"--messenger", returnAfter, "--server-messenger", "1", "--log-level", "6"};
        settings.options.insert(settings.options.end(), more.begin(), more.end());
        if (role == Role::sender)
            settings.options.insert(settings.options.end(), {"--direct-to-server", "1"});
        if (role == Role::server)
            settings.options.insert(settings.options.end(), {"--server", "1"});
        if (manualClock)
            settings.options.insert(settings.options.end(), {"--manual-clock", "1"});
        return startListening(settings);
    }

    // A runner whose messenger is the application's, whose own messages come
    // back 120 seconds after a failed try; a server's clock is the test's.
    std::unique_ptr<RunnerProcess> startApp(const std::string& name, const std::string& address, Role role)
    {
        RunnerSettings settings{name, address, port, scratch / name, {}};
        settings.options = {"--messenger", returnAfter, "--app-messenger", "1", "--log-level", "6"};
        if (role == Role::sender)
            settings.options.insert(settings.options.end(), {"--direct-to-server", "1"});
        if (role == Role::server)
            settings.options.insert(settings.options.end(), {"--server", "1", "--manual-clock", "1"});
        return startListening(settings);
    }

    // ann knows hub as a server and bob as a person she has seen; hub knows
    // bob, who is not on-line yet. ann's mail to bob goes to hub, which takes
    // it for bob, and hub holds it once its own try to reach bob failed.
    void sendThroughHub(RunnerProcess& ann, RunnerProcess& hub, const std::string& id, const std::string& text)
    {
        ping(ann, hubAddress);
        ann.command({"know", "bob", bobAddress});
        hub.command({"know", "bob", bobAddress});
        ASSERT_TRUE(hub.waitForLine({"known", "bob"}));
        ann.command({"send", id, "bob", text});
        ASSERT_TRUE(deliveredAndGone(ann, id));
        EXPECT_TRUE(waitForLog(ann, "Forwarded to hub for delivery to bob"));
        ASSERT_TRUE(waitForLog(hub, "Arrival from ann for forwarding to bob"));
        ASSERT_TRUE(waitForLog(hub, "Delivery to bob failed"));
        EXPECT_TRUE(stored("hub", id));
    }

    // bob comes on-line for hub, and hub's stored mail reaches him as mail
    // from hub whose author is ann, without a plan.
    void bobTakesTheMail(RunnerProcess& hub, RunnerProcess& bob, const std::string& id, const std::string& text)
    {
        ping(hub, bobAddress);
        const auto arrived = bob.waitForLine({"pair", "text"});
        ASSERT_TRUE(arrived);
        ASSERT_TRUE(bob.waitForLine({"end"}));
        EXPECT_EQ((*arrived)[2], text);
        EXPECT_TRUE(bob.printed({"message", "msg", "hub"}));
        EXPECT_TRUE(bob.printed({"pair", "orig", "ann"}));
        EXPECT_FALSE(bob.printed({"pair", "forward"}));
        ASSERT_TRUE(deliveredAndGone(hub, id));
        EXPECT_FALSE(stored("hub", id));
        EXPECT_EQ(messagesReceived(bob), 1u);
    }

    // server2 knows bob and alice, off-line; server1 learns bob from it, and
    // alice, who sends through servers, learns him from server1.
    void chainOfTwoServers(RunnerProcess& server2, RunnerProcess& server1, RunnerProcess& alice)
    {
        for (const auto& [name, address] : {std::pair{"bob", bobAddress}, std::pair{"alice", annAddress}}) {
            server2.command({"know-off-line", name, address});
            ASSERT_TRUE(server2.waitForLine({"known", name}));
        }
        ping(server1, server2Address);
        ASSERT_TRUE(becomes(server1, "bob", true));
        ping(alice, server1Address);
        ASSERT_TRUE(becomes(alice, "bob", true));
    }

    const std::int32_t port = addresses::testPort();
};

TEST_F(RelayTest, MailReachesAPersonThroughTheServerWhenTheyComeOnLineAfterTheSend)
{
    auto hub = start("hub", hubAddress, Role::server);
    auto ann = start("ann", annAddress, Role::sender);
    sendThroughHub(*ann, *hub, "2001", "through the hub");
    EXPECT_FALSE(stored("ann", "2001"));

    auto bob = start("bob", bobAddress, Role::receiver);
    bobTakesTheMail(*hub, *bob, "2001", "through the hub");
}

// A server that stops serving, as its user's change of the setting does, is
// no longer planned through: once ann has heard from hub again, her mail for
// bob is hers to deliver, and hub takes none of it.
TEST_F(RelayTest, AServerThatStopsServingIsNoLongerPlannedThrough)
{
    auto hub = start("hub", hubAddress, Role::server);
    auto ann = start("ann", annAddress, Role::sender);
    ping(*ann, hubAddress);
    ASSERT_EQ(person(*ann, "hub").back(), "s");
    // Her question to the server she found and its answer, which still
    // names hub a server, come and go first: arriving after the ping below,
    // the answer would show hub a server again.
    settle({ann.get(), hub.get()});

    hub->command({"set-server", "0"});
    ASSERT_TRUE(hub->waitForLine({"done", "set-server"}));
    ping(*ann, hubAddress);
    ASSERT_EQ(person(*ann, "hub").back(), "");
    ann->command({"know", "bob", bobAddress});
    hub->command({"know", "bob", bobAddress});
    ASSERT_TRUE(hub->waitForLine({"known", "bob"}));
    ann->command({"send", "2002", "bob", "not through the hub"});
    ASSERT_TRUE(waitForLog(*ann, "Delivery to bob failed"));
    settle({ann.get(), hub.get()});
    EXPECT_FALSE(waitForLog(*ann, "Forwarded to hub", 0));
    EXPECT_FALSE(waitForLog(*hub, "Arrival from ann for forwarding", 0));
    EXPECT_TRUE(stored("ann", "2002"));
    EXPECT_FALSE(stored("hub", "2002"));
}

TEST_F(RelayTest, AServerKilledAndRestartedStillDeliversWhatItTook)
{
    auto hub = start("hub", hubAddress, Role::server);
    auto ann = start("ann", annAddress, Role::sender);
    sendThroughHub(*ann, *hub, "2002", "kept across a kill");

    hub->kill();
    hub = start("hub", hubAddress, Role::server);
    auto bob = start("bob", bobAddress, Role::receiver);
    bobTakesTheMail(*hub, *bob, "2002", "kept across a kill");
}

TEST_F(RelayTest, MailThePersonNeverTakesGoesBackToItsAuthorAfterTheServersDeliveryPeriod)
{
    auto hub = start("hub", hubAddress, Role::server, true);
    auto ann = start("ann", annAddress, Role::sender);
    ping(*hub, annAddress);
    // hub's clock runs an hour ahead of ann's: the period counts from when
    // hub took the mail, not from the date ann gave it.
    hub->command({"advance", "3600000"});
    ASSERT_TRUE(hub->waitForLine({"advanced", "3600000"}));
    sendThroughHub(*ann, *hub, "2003", "nobody takes this");

    hub->command({"advance", "580000"});
    ASSERT_TRUE(hub->waitForLine({"advanced", "580000"}));
    ping(*hub, annAddress);
    // Nothing in flight when the clock jumps: what ann's coming on-line set off is over.
    settle({hub.get(), ann.get()});
    EXPECT_FALSE(ann->printed({"pair", "OXtype", "ret"}));
    hub->command({"advance", "40000"});
    ASSERT_TRUE(ann->waitForLine({"pair", "OXtype", "ret"}));
    const auto text = ann->waitForLine({"pair", "text"});
    ASSERT_TRUE(text);
    ASSERT_TRUE(ann->waitForLine({"end"}));
    EXPECT_EQ((*text)[2],
              "Delivery Failed\rMessage to bob returned: bob could not be reached from hub until its delivery period "
              "ended\rOriginal message:\r"
              "nobody takes this");
    // The returned mail carries no forwarding keys back.
    EXPECT_FALSE(ann->printed({"pair", "forward"}));
    EXPECT_FALSE(ann->printed({"pair", "hopCount"}));
    ASSERT_TRUE(deliveredAndGone(*hub, "2003"));
    EXPECT_FALSE(stored("hub", "2003"));
}

TEST_F(RelayTest, AnApplicationServerKeepsAPersonsMessageForItsWholePeriodAfterAFailedTry)
{
    auto hub = startApp("hub", hubAddress, Role::server);
    auto ann = startApp("ann", annAddress, Role::sender);
    sendThroughHub(*ann, *hub, "2005", "kept while bob is away");

    // Far past the 120 seconds after hub's failed try, within its period.
    settle({ann.get(), hub.get()});
    hub->command({"advance", "300000"});
    ASSERT_TRUE(hub->waitForLine({"advanced", "300000"}));
    settle({ann.get(), hub.get()});
    EXPECT_TRUE(stored("hub", "2005"));
    EXPECT_FALSE(ann->printed({"delivery-failed"}));

    // bob comes back and gets it.
    auto bob = startApp("bob", bobAddress, Role::receiver);
    ping(*hub, bobAddress);
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "kept while bob is away"}));
    ASSERT_TRUE(deliveredAndGone(*hub, "2005"));
    EXPECT_FALSE(ann->printed({"delivery-failed"}));
}

// ann sends everything through hub, but hub's own mail goes to hub itself:
// ann's request for hub's list, planned through hub, would come back to hub
// from hub and be ignored. hub's answer counts: ann has heard from hub, a server.
TEST_F(RelayTest, MailForTheServerGoesStraightToItAndItAnswers)
{
    auto hub = start("hub", hubAddress, Role::server);
    auto ann = start("ann", annAddress, Role::sender, false, {"--routing", "hub"});
    hub->command({"know", "bob", bobAddress});
    ASSERT_TRUE(hub->waitForLine({"known", "bob"}));
    ping(*ann, hubAddress);
    EXPECT_TRUE(becomes(*ann, "bob", true));
    settle({ann.get(), hub.get()});
    EXPECT_EQ(logLines(*hub, "for forwarding to hub"), 0u);
    EXPECT_EQ(logLines(*hub, "ignored a"), 0u);
    EXPECT_EQ(logLines(*ann, "Forwarded to hub for delivery to hub"), 0u);
}

// ann's message to bob goes through hub: her log names bob and hub when
// hub takes it, and bob's delivery when his receipt comes back.
TEST_F(RelayTest, TheSendersLogNamesThePersonThroughTheServerAndTheDeliveryWithTheReceipt)
{
    auto hub = startApp("hub", hubAddress, Role::server);
    auto ann = startApp("ann", annAddress, Role::sender);
    auto bob = startApp("bob", bobAddress, Role::receiver);
    ping(*ann, hubAddress);
    ping(*hub, bobAddress);
    ann->command({"know", "bob", bobAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    bob->command({"know", "ann", annAddress});
    ASSERT_TRUE(bob->waitForLine({"known", "ann"}));

    ann->command({"send", "2201", "bob", "through the hub, with a receipt"});
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "through the hub, with a receipt"}));
    EXPECT_TRUE(waitForLog(*ann, "Items to bob through hub sent"));
    ASSERT_TRUE(ann->waitForLine({"pulse-ended", "bob"}));
    EXPECT_TRUE(waitForLog(*ann, "Items to bob delivered"));
    EXPECT_EQ(logLines(*ann, "Items to hub delivered"), 0u);
    EXPECT_EQ(logLines(*ann, "Items to bob delivered"), 1u);
}

// ann's rename goes to bob and hub through hub, and hub finds its own name
// among those it carries: it takes the rename as ann sent it, not as mail
// to itself from itself.
TEST_F(RelayTest, AServerCarryingAControlMessageForItselfTooActsOnIt)
{
    auto hub = start("hub", hubAddress, Role::server);
    auto ann = start("ann", annAddress, Role::sender);
    ping(*ann, hubAddress);
    ann->command({"know", "bob", bobAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
    ASSERT_TRUE(becomes(*hub, "ann", true));
    settle({ann.get(), hub.get()});
    const std::size_t from = ann->lines().size();
    ann->command({"rename", "ann", "anna"});
    ASSERT_TRUE(ann->waitForLine({"done", "rename"}, eventTimeoutMs, from));
    // The rename comes from ann under her new name; hub sends it on to bob alone.
    EXPECT_TRUE(waitForLog(*hub, "for forwarding to bob"));
    EXPECT_TRUE(becomes(*hub, "anna", true));
    EXPECT_TRUE(becomes(*hub, "ann", false));
    EXPECT_EQ(logLines(*hub, "ignored a"), 0u);
}

// alice knows bob only from server1's name list, server1 only from
// server2's, and server2 has seen bob itself: alice's mail goes to server1,
// which hands it on to server2, which keeps it until bob comes. server2 has
// seen alice too, not through server1: it takes her mail as server1 hands it
// on. Nobody has a routing setting.
TEST_F(RelayTest, MailCrossesTwoServersToAPersonOnlyTheSecondKnows)
{
    auto server2 = start("server2", server2Address, Role::server);
    auto server1 = start("server1", server1Address, Role::server);
    auto alice = start("alice", annAddress, Role::sender);
    ASSERT_NO_FATAL_FAILURE(chainOfTwoServers(*server2, *server1, *alice));

    alice->command({"send", "2101", "bob", "across two servers"});
    ASSERT_TRUE(deliveredAndGone(*alice, "2101"));
    EXPECT_TRUE(waitForLog(*alice, "Forwarded to server1 for delivery to bob"));
    EXPECT_TRUE(waitForLog(*server1, "Arrival from alice for forwarding to bob"));
    ASSERT_TRUE(waitForLog(*server2, "Arrival from alice for forwarding to bob"));
    EXPECT_TRUE(processEventsUntil([&] { return stored("server2", "2101"); }, eventTimeoutMs));

    auto bob = start("bob", bobAddress, Role::receiver);
    ping(*server2, bobAddress);
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "across two servers"}));
    ASSERT_TRUE(bob->waitForLine({"end"}));
    EXPECT_TRUE(bob->printed({"message", "msg", "server2"}));
    EXPECT_TRUE(bob->printed({"pair", "orig", "alice"}));
    EXPECT_TRUE(bob->printed({"pair", "hopCount", "1"}));
    ASSERT_TRUE(deliveredAndGone(*server2, "2101"));
    EXPECT_EQ(logLines(*server2, "refused message"), 0u);
}

// server2 was installed afresh since server1 learned bob from it: server1's
// mail for bob is server1's first word to it. server2 takes it at once, from
// the address it has just recorded for server1, and holds it for bob.
TEST_F(RelayTest, AServerTakesMailAnotherServerHandsOnAtTheirFirstContact)
{
    auto server2 = start("server2", server2Address, Role::server);
    auto server1 = start("server1", server1Address, Role::server);
    auto alice = start("alice", annAddress, Role::sender);
    ASSERT_NO_FATAL_FAILURE(chainOfTwoServers(*server2, *server1, *alice));

    // Killed, it said no goodbye: server1 still has it on-line.
    server2->kill();
    std::filesystem::remove_all(scratch / "server2");
    server2 = start("server2", server2Address, Role::server);
    server2->command({"know-off-line", "bob", bobAddress});
    ASSERT_TRUE(server2->waitForLine({"known", "bob"}));

    alice->command({"send", "2102", "bob", "to a server met anew"});
    ASSERT_TRUE(deliveredAndGone(*alice, "2102"));
    ASSERT_TRUE(waitForLog(*server2, "Arrival from alice for forwarding to bob"));
    EXPECT_TRUE(processEventsUntil([&] { return stored("server2", "2102"); }, eventTimeoutMs));
    EXPECT_EQ(logLines(*server2, "refused message"), 0u);
    EXPECT_EQ(logLines(*server1, "server2 refused a message"), 0u);
}

// A server whose record names another address than the one it speaks from
// hands on nothing: hub knows "srv" at ann's address, where ann answers,
// and a stranger speaks as "srv" from an address of its own.
TEST_F(RelayTest, MailHandedOnFromAnotherAddressThanTheServersRecordIsRefused)
{
    auto hub = start("hub", hubAddress, Role::server);
    auto ann = start("ann", annAddress, Role::receiver);
    hub->command({"know", "srv", annAddress, QZstuff::QZNplatform, "s"});
    hub->command({"know-off-line", "bob", bobAddress});
    ASSERT_TRUE(hub->waitForLine({"known", "bob"}));
    const std::string mail = peerMessage("srv", "s", "bob", "2103",
                                         {{messageKey::OXtype, messageKind::mail},
                                          {messageKey::text, "in ann's name"},
                                          {messageKey::orig, "ann"},
                                          {messageKey::hopCount, std::int32_t{0}},
                                          {messageKey::forward, "hub:bob"}});
    const int fd = connectAsPeer(hubAddress, port, addresses::e2eReplay, 20);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, mail));
    const std::string reply = replyOn(fd);
    ::close(fd);
    EXPECT_EQ(reply, QZwire::refusedReply(std::string(Relaying::refusalOriginNotSender)
                                          + ": its origin \"ann\" is not its sender \"srv\", and the server \"srv\" "
                                            "spoke from "
                                          + addresses::e2eReplay + ", which is not the address known for it"));
    EXPECT_FALSE(stored("hub", "2103"));
    EXPECT_EQ(person(*hub, "srv").at(2), annAddress);
}

// dave sends everything through the server carol; his deletion of erin and
// his rename reach alice and bob from carol, which checked the rename where
// it entered, and they delete erin and rename dave as he did, for good.
TEST_F(RelayTest, ADeletionAndARenameThroughAServerReachTheOthers)
{
    auto carol = start("carol", hubAddress, Role::server);
    auto dave = start("dave", addresses::e2eRelayServer, Role::sender);
    auto alice = start("alice", annAddress, Role::receiver);
    auto bob = start("bob", bobAddress, Role::receiver);
    for (RunnerProcess* runner : {alice.get(), bob.get()}) {
        runner->command({"know", "dave", addresses::e2eRelayServer});
        ASSERT_TRUE(runner->waitForLine({"known", "dave"}));
        runner->command({"know-off-line", "erin", addresses::e2eReplay});
        ASSERT_TRUE(runner->waitForLine({"known", "erin"}));
        ping(*runner, hubAddress);
        dave->command({"know", runner->settings().name, runner->settings().address});
        ASSERT_TRUE(dave->waitForLine({"known", runner->settings().name}));
    }
    ping(*dave, hubAddress);
    settle({carol.get(), dave.get(), alice.get(), bob.get()});

    std::size_t from = dave->lines().size();
    dave->command({"delete", "erin"});
    ASSERT_TRUE(dave->waitForLine({"done", "delete"}, eventTimeoutMs, from));
    EXPECT_TRUE(waitForLog(*carol, "Arrival from dave for forwarding to"));
    for (RunnerProcess* runner : {alice.get(), bob.get()}) {
        SCOPED_TRACE(runner->settings().name);
        EXPECT_TRUE(becomes(*runner, "erin", false));
        EXPECT_EQ(logLines(*runner, "ignored a deletion"), 0u);
    }

    from = dave->lines().size();
    dave->command({"rename", "dave", "David"});
    ASSERT_TRUE(dave->waitForLine({"done", "rename"}, eventTimeoutMs, from));
    EXPECT_TRUE(waitForLog(*carol, "Arrival from David for forwarding to"));
    for (RunnerProcess* runner : {carol.get(), alice.get(), bob.get()}) {
        SCOPED_TRACE(runner->settings().name);
        EXPECT_TRUE(becomes(*runner, "David", true));
        EXPECT_TRUE(becomes(*runner, "dave", false));
        EXPECT_EQ(logLines(*runner, "ignored a \"chgName\""), 0u);
    }
}

TEST_F(RelayTest, AServerShortOfDiskSpaceRefusesMailForOthersAndTheSenderKeepsIt)
{
    // Far less free space than the reserve a node keeps for its own mail.
    SmallFileSystem disk(scratch / "hub");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    auto hub = start("hub", hubAddress, Role::server);
    auto ann = start("ann", annAddress, Role::sender, true);
    ping(*ann, hubAddress);
    ann->command({"know", "bob", bobAddress});
    ann->command({"send", "2004", "bob", "no room at the hub"});
    // hub on-line as a server makes ann ask it for its names, a message that
    // hub refuses as well, as it refuses every message short of room. Each
    // refusal pauses ann's sending to hub, one message at a time; while the
    // mail to bob waits behind the request, ann's clock, moved once nothing
    // is under way, ends each pause at once.
    const std::string refused2004 = "refused message \"2004\" from \"ann\": not enough disk space to store";
    ASSERT_TRUE(waitForLog(*ann, "hub refused a message; it is not sent to again"));
    for (int pause = 0; pause < 5 && logLines(*hub, refused2004) == 0; ++pause) {
        settle({ann.get(), hub.get()});
        if (logLines(*hub, refused2004) > 0)
            break;
        const std::size_t from = ann->lines().size();
        ann->command({"advance", std::to_string(RetryPauses::refusalPauseMilliseconds)});
        ASSERT_TRUE(ann->waitForLine({"advanced"}, eventTimeoutMs, from));
    }
    EXPECT_TRUE(waitForLog(*hub, refused2004));
    EXPECT_TRUE(waitForLog(*ann, "Delivery to hub failed (recipient did not accept the message and gave the error "
                                 "message: not enough disk space to store"));
    EXPECT_TRUE(stored("ann", "2004"));
    EXPECT_FALSE(stored("hub", "2004"));
    EXPECT_FALSE(waitForLog(*hub, "Arrival from ann", 200));
}

// Mail from ann to bob as ann's node writes it to hub, to deliver to bob,
// after it has been planned as often as hopCount counts; origin is whom it
// says it comes from.
std::string mailThroughHub(const std::string& id, const std::string& text, const Variant& hopCount,
                           const std::string& origin = "ann")
{
    return peerMessage("ann", "", "bob", id,
                       {{messageKey::OXtype, messageKind::mail},
                        {messageKey::text, text},
                        {messageKey::orig, origin},
                        {messageKey::hopCount, hopCount},
                        {messageKey::forward, "hub:bob"}});
}

// Writes the mail to hub from ann's address, and gives back hub's reply.
std::string writeToHub(const std::string& mail, std::int32_t port)
{
    const int fd = connectAsPeer(addresses::e2eRelayServer, port, addresses::e2eRelayA, 20);
    if (fd < 0)
        return "cannot connect to hub";
    const std::string reply = sendAll(fd, mail) ? replyOn(fd) : "cannot write to hub";
    ::close(fd);
    return reply;
}

// hub, and ann and bob on-line for it, at addresses of their own: the test
// writes ann's mail to hub itself.
class WrittenMailTest : public RelayTest {
protected:
    void SetUp() override
    {
        hub = start("hub", addresses::e2eRelayServer, Role::server);
        ann = start("ann", addresses::e2eRelayA, Role::receiver);
        bob = start("bob", addresses::e2eRelayB, Role::receiver);
        ping(*hub, addresses::e2eRelayA);
        ping(*hub, addresses::e2eRelayB);
    }

    std::unique_ptr<RunnerProcess> hub;
    std::unique_ptr<RunnerProcess> ann;
    std::unique_ptr<RunnerProcess> bob;
};

TEST_F(WrittenMailTest, RelayedMailPastTheHopLimitGoesBackToItsAuthorAndNeverOnward)
{
    // As many hops as hub allows: hub sends it on as it came.
    const std::int32_t limit = Relaying::defaultMaxHopCount;
    EXPECT_EQ(writeToHub(mailThroughHub("3001", "at the limit", limit), port), QZwire::acceptedReply({}));
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "at the limit"}));
    ASSERT_TRUE(bob->waitForLine({"end"}));
    EXPECT_TRUE(bob->printed({"pair", "hopCount", std::to_string(limit)}));
    ASSERT_TRUE(deliveredAndGone(*hub, "3001"));

    // One more: hub takes it and returns it to ann without its forwarding keys.
    EXPECT_EQ(writeToHub(mailThroughHub("3002", "one hop too far", limit + 1), port), QZwire::acceptedReply({}));
    const std::size_t returned = ann->lines().size();
    ASSERT_TRUE(ann->waitForLine({"pair", "OXtype", "ret"}));
    const auto text = ann->waitForLine({"pair", "text"}, eventTimeoutMs, returned);
    ASSERT_TRUE(text);
    ASSERT_TRUE(ann->waitForLine({"end"}, eventTimeoutMs, returned));
    EXPECT_EQ((*text)[2], "Delivery Failed\rMessage to bob returned: hop count exceeded when forwarding message "
                          "originally to bob, to bob\rOriginal message:\rone hop too far");
    EXPECT_FALSE(ann->printed({"pair", messageKey::forward}));
    EXPECT_FALSE(ann->printed({"pair", messageKey::hopCount}));
    EXPECT_TRUE(ann->printed({"message", "msg", "hub"}));
    ASSERT_TRUE(deliveredAndGone(*hub, "3002"));
    EXPECT_EQ(messagesReceived(*ann), 1u);

    // bob got the first only, and hub goes on answering.
    ping(*ann, addresses::e2eRelayServer);
    EXPECT_FALSE(bob->printed({"pair", "text", "one hop too far"}));
    EXPECT_EQ(messagesReceived(*bob), 1u);
    EXPECT_TRUE(hub->running());
    // Nothing of either stays at hub once its own name lists are delivered.
    EXPECT_TRUE(processEventsUntil([&] { return storeIsEmpty("hub"); }, eventTimeoutMs));
}

TEST_F(WrittenMailTest, AHopCountThatDoesNotReadIsRefusedAndTheServerGoesOn)
{
    const std::string refusal = QZwire::refusedReply(std::string(Relaying::refusalBadForwardingKeys)
                                                     + ": the hop count is no whole number from 0 up");
    const std::vector<std::pair<const char*, Variant>> counts = {
        {"below 0", std::string("-3")},
        {"past the 32-bit range", std::string("99999999999999999999")},
        {"a negative number", std::int32_t{-1}},
    };
    int id = 3100;
    for (const auto& [what, count] : counts) {
        SCOPED_TRACE(what);
        const std::string mailID = std::to_string(++id);
        EXPECT_EQ(writeToHub(mailThroughHub(mailID, what, count), port), refusal);
        EXPECT_TRUE(waitForLog(*hub, "refused message \"" + mailID + "\" from \"ann\": unreadable forwarding keys"));
        EXPECT_FALSE(stored("hub", mailID));
        EXPECT_TRUE(hub->running());
    }
    ping(*ann, addresses::e2eRelayServer);
    ping(*bob, addresses::e2eRelayServer);
    EXPECT_EQ(messagesReceived(*ann), 0u);
    EXPECT_EQ(messagesReceived(*bob), 0u);
    EXPECT_TRUE(processEventsUntil([&] { return storeIsEmpty("hub"); }, eventTimeoutMs));
}

TEST_F(WrittenMailTest, MailWhoseOriginDidNotHandItOverIsRefusedSoNoFailureGoesBackToThatOrigin)
{
    // ann writes mail that claims to come from bob: undelivered, it would
    // go back to bob as "Delivery Failed".
    const std::string refusal = QZwire::refusedReply(std::string(Relaying::refusalOriginNotSender)
                                                     + ": its origin \"bob\" is not its sender \"ann\", and "
                                                       "\"ann\" is not a server");
    EXPECT_EQ(writeToHub(mailThroughHub("3201", "in bob's name", 0, "bob"), port), refusal);
    EXPECT_TRUE(waitForLog(*hub, "refused message \"3201\" from \"ann\": the message's origin did not send it"));
    EXPECT_FALSE(stored("hub", "3201"));
    ping(*bob, addresses::e2eRelayServer);
    EXPECT_EQ(messagesReceived(*bob), 0u);
    EXPECT_TRUE(hub->running());
}

// ann's header carries the server flag, so hub takes from her what she
// hands on in others' names, for a person hub cannot reach; when its period
// ends, hub returns it to an origin it has a record of and to no other.
TEST_F(RelayTest, MailAServerHandsOnGoesBackOnlyToAnOriginOnRecord)
{
    auto hub = start("hub", addresses::e2eRelayServer, Role::server, true);
    auto ann = start("ann", addresses::e2eRelayA, Role::receiver);
    auto bob = start("bob", addresses::e2eRelayB, Role::receiver);
    ping(*hub, addresses::e2eRelayA);
    ping(*hub, addresses::e2eRelayB);
    const auto handedOn = [](const std::string& id, const std::string& origin) {
        return peerMessage("ann", "s", "nobody", id,
                           {{messageKey::OXtype, messageKind::mail},
                            {messageKey::text, "in the name of " + origin},
                            {messageKey::orig, origin},
                            {messageKey::hopCount, std::int32_t{0}},
                            {messageKey::forward, "hub:nobody"}});
    };
    for (const auto& [id, origin] : {std::pair{"3301", "bob"}, std::pair{"3302", "zed"}}) {
        SCOPED_TRACE(origin);
        EXPECT_EQ(writeToHub(handedOn(id, origin), port), QZwire::acceptedReply({}));
        EXPECT_TRUE(waitForLog(*hub, std::string("Arrival from ") + origin + " for forwarding to nobody"));
    }
    settle({hub.get()});
    hub->command({"advance", "700000"});
    ASSERT_TRUE(hub->waitForLine({"advanced"}));
    ASSERT_TRUE(bob->waitForLine({"pair", "text"}));
    ASSERT_TRUE(bob->waitForLine({"end"}));
    EXPECT_TRUE(bob->printed({"pair", "OXtype", "ret"}));
    EXPECT_TRUE(waitForLog(*hub, "message \"3302\" is not returned: its origin \"zed\" is not known here"));
    EXPECT_TRUE(processEventsUntil([&] { return storeIsEmpty("hub"); }, eventTimeoutMs)) << storeListing("hub");
    settle({hub.get(), ann.get(), bob.get()});
    EXPECT_EQ(messagesReceived(*bob), 1u);
    EXPECT_EQ(messagesReceived(*ann), 0u);
}

// bob's laptop leaves without a word. ann's note finds nobody at his
// address, and her node looks for him; once the look is over without him,
// the note goes to hub, a server on-line, which keeps it for him, and does
// not come back.
TEST_F(RelayTest, MailThatFindsNobodyWhereThePersonWasGoesThroughAServerOnceTheLookIsOver)
{
    auto hub = start("hub", hubAddress, Role::server);
    RunnerSettings settings{"ann", annAddress, port, scratch / "ann", {}};
    settings.options = {"--messenger", returnAfter, "--app-messenger", "1", "--log-level", "6", "--manual-clock", "1"};
    auto ann = startListening(settings);
    auto bob = start("bob", bobAddress, Role::receiver);
    ping(*ann, hubAddress);
    ping(*ann, bobAddress);
    hub->command({"know", "bob", bobAddress});
    ASSERT_TRUE(hub->waitForLine({"known", "bob"}));
    bob->kill();

    writeFileAtomically(scratch / "note", "ann's note");
    ann->command({"mail", "m1", "bob", "for bob", (scratch / "note").string()});
    ASSERT_TRUE(waitForLog(*ann, "looking for \"bob\" elsewhere"));
    EXPECT_EQ(logLines(*hub, "Arrival from ann for forwarding to bob"), 0u);
    const std::string look = std::to_string(MissedDeliveries::lookMilliseconds);
    ann->command({"advance", look});
    ASSERT_TRUE(ann->waitForLine({"advanced", look}));
    EXPECT_TRUE(waitForLog(*hub, "Arrival from ann for forwarding to bob"));
    EXPECT_TRUE(waitForLog(*ann, "Forwarded to hub for delivery to bob"));
    EXPECT_FALSE(ann->printed({"delivery-failed"}));
}

} // namespace
} // namespace velloq::testing::e2e
