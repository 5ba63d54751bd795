// Control messages between node runners that run server messengers: a
// rename and a deletion reach every node and hold against an older name
// list that comes later, and one dated before the user put the person back
// changes nothing; and control messages that a peer may not send, written to
// a node over a real socket, are accepted and change nothing.
#include "mailrunners.h"
#include "recorder.h"
#include "support/peersocket.h"

#include "destinations/qzdestination.h"
#include "foundation/hash.h"
#include "foundation/serializable.h"
#include "messages/messagekeys.h"
#include "support/eventwait.h"
#include "support/testaddresses.h"
#include "transport/qzwire.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eControlA;
const std::string& bobAddress = addresses::e2eControlB;
const std::string& hubAddress = addresses::e2eControlC;
const std::string& carlAddress = addresses::e2eControlD;

class ControlMessagesTest : public MailRunnerTest {
protected:
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, bool server,
                                         bool manualClock = false, const std::string& password = {})
    {
        RunnerSettings settings{name, address, port, scratch / name, password};
        settings.options = {"--messenger", "600", "--server-messenger", "1", "--log-level", "5"};
        if (server)
            settings.options.insert(settings.options.end(), {"--server", "1"});
        if (manualClock)
            settings.options.insert(settings.options.end(), {"--manual-clock", "1"});
        return startListening(settings);
    }

    static void command(RunnerProcess& runner, const Fields& fields)
    {
        const std::size_t from = runner.lines().size();
        runner.command(fields);
        ASSERT_TRUE(runner.waitForLine({"done", fields.front()}, eventTimeoutMs, from));
    }

    // Waits until the runner logged the line more than count times.
    static bool loggedMoreThan(const RunnerProcess& runner, const std::string& text, std::size_t count)
    {
        return processEventsUntil([&] { return logLines(runner, text) > count; });
    }

    const std::int32_t port = addresses::testPort();
};

TEST_F(ControlMessagesTest, ARenameAndADeletionReachEveryNodeAndHoldAgainstAnOlderList)
{
    // carl learns of ann and dora, meets bob, which saves his list, and
    // goes away with that list.
    auto bob = start("bob", bobAddress, false);
    auto carl = start("carl", carlAddress, false);
    carl->command({"know", "ann", annAddress});
    carl->command({"know", "dora", addresses::e2eControlNobody});
    ASSERT_TRUE(carl->waitForLine({"known", "dora"}));
    ping(*carl, bobAddress);
    ASSERT_EQ(carl->terminate(), 0);

    // Times travel in whole seconds, and a sighting is not earlier than a
    // deletion in the same second: the others' clocks run ahead of carl's.
    ASSERT_EQ(bob->terminate(), 0);
    bob = start("bob", bobAddress, false, true);
    auto hub = start("hub", hubAddress, true, true);
    auto ann = start("ann", annAddress, false, true);
    ping(*ann, hubAddress);
    ping(*ann, bobAddress);
    ping(*bob, hubAddress);
    for (RunnerProcess* runner : {ann.get(), hub.get(), bob.get()}) {
        runner->command({"know", "dora", addresses::e2eControlNobody});
        ASSERT_TRUE(runner->waitForLine({"known", "dora"}));
    }

    // What the pings set off (the messengers' mail to and from the server)
    // is done first: the clocks' jump would time out a connection in flight.
    settle({ann.get(), hub.get(), bob.get()});
    for (RunnerProcess* runner : {ann.get(), hub.get(), bob.get()}) {
        runner->command({"advance", "60000"});
        ASSERT_TRUE(runner->waitForLine({"advanced"}));
    }
    command(*ann, {"rename", "ann", "anna"});
    command(*ann, {"delete", "dora"});
    EXPECT_TRUE(becomes(*ann, "dora", false));
    for (RunnerProcess* runner : {hub.get(), bob.get()}) {
        SCOPED_TRACE(runner->settings().name);
        EXPECT_TRUE(becomes(*runner, "anna", true));
        EXPECT_TRUE(becomes(*runner, "ann", false));
        EXPECT_TRUE(becomes(*runner, "dora", false));
    }

    // Back, carl meets everyone and pushes his older list to them; what
    // they learned holds against it.
    carl = start("carl", carlAddress, false);
    for (const std::string& address : {hubAddress, bobAddress, annAddress})
        ping(*carl, address);
    std::map<std::string, std::size_t> deliveries;
    for (const std::string name : {"hub", "bob", "anna"})
        deliveries[name] = logLines(*carl, "Message to " + name + " delivered");
    command(*carl, {"push"});
    for (const auto& [name, before] : deliveries)
        ASSERT_TRUE(loggedMoreThan(*carl, "Message to " + name + " delivered", before)) << name;
    for (RunnerProcess* runner : {ann.get(), hub.get(), bob.get()}) {
        SCOPED_TRACE(runner->settings().name);
        EXPECT_FALSE(holds(*runner, "dora"));
        EXPECT_FALSE(holds(*runner, "ann"));
        EXPECT_TRUE(holds(*runner, "anna"));
        EXPECT_TRUE(holds(*runner, "carl"));
    }
}

// No node has a routing setting: ann learns people from hub because hub's
// record carries the server flag and ann has heard from hub herself, when
// hub comes on-line for her and again after each of her scans.
TEST_F(ControlMessagesTest, ANodeLearnsPeopleFromAServerItHasHeardAfterAScan)
{
    auto hub = start("hub", hubAddress, true, true);
    auto ann = start("ann", annAddress, false);
    hub->command({"know", "carl", carlAddress});
    ASSERT_TRUE(hub->waitForLine({"known", "carl"}));
    ping(*ann, hubAddress);
    EXPECT_TRUE(becomes(*ann, "carl", true));

    // hub answers one request a pause: past it, ann's scan asks again.
    hub->command({"know", "dora", addresses::e2eControlNobody});
    ASSERT_TRUE(hub->waitForLine({"known", "dora"}));
    settle({ann.get(), hub.get()});
    EXPECT_FALSE(holds(*ann, "dora"));
    hub->command({"advance", "11000"});
    ASSERT_TRUE(hub->waitForLine({"advanced"}));
    command(*ann, {"scanned"});
    EXPECT_TRUE(becomes(*ann, "dora", true));
    EXPECT_EQ(logLines(*ann, "ignored a name list"), 0u);
    EXPECT_EQ(logLines(*hub, "ignored a"), 0u);
}

// hub was installed afresh since ann heard it: ann's request after her scan
// is her first word to it, taken from the address just recorded for her.
TEST_F(ControlMessagesTest, AServerAnswersANodesRequestAtTheirFirstContact)
{
    auto hub = start("hub", hubAddress, true);
    auto ann = start("ann", annAddress, false);
    ping(*ann, hubAddress);
    // ann's request on meeting hub is answered before hub goes. Killed, hub
    // says no goodbye: ann still has it on-line.
    settle({ann.get(), hub.get()});
    hub->kill();
    std::filesystem::remove_all(scratch / "hub");
    hub = start("hub", hubAddress, true);
    hub->command({"know", "carl", carlAddress});
    ASSERT_TRUE(hub->waitForLine({"known", "carl"}));

    command(*ann, {"scanned"});
    EXPECT_TRUE(becomes(*ann, "carl", true));
    EXPECT_EQ(logLines(*hub, "ignored a"), 0u);
}

// With the network password a deletion is taken only under its cipher: a
// plain one written from bob's address deletes nothing, bob's own deletes.
TEST_F(ControlMessagesTest, WithAPasswordADeletionIsTakenOnlyUnderTheCipher)
{
    const std::string password = "shared secret";
    auto ann = start("ann", annAddress, false, false, password);
    auto bob = start("bob", bobAddress, false, false, password);
    for (RunnerProcess* runner : {ann.get(), bob.get()}) {
        runner->command({"know", "dora", addresses::e2eControlNobody});
        ASSERT_TRUE(runner->waitForLine({"known", "dora"}));
    }
    ping(*bob, annAddress);

    static int id = 4811;
    const int fd = connectAsPeer(annAddress, port, bobAddress, 20);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(sendAll(fd, peerMessage("bob", "", "ann", std::to_string(++id),
                                        {{messageKey::OXtype, messageKind::ctrl},
                                         {"orig", "bob"},
                                         {messageKey::OXctrlType, controlMessageType::delName},
                                         {messageKey::name, "dora"}})));
    EXPECT_NE(replyOn(fd), QZwire::acceptedReply({}));
    ::close(fd);
    settle({ann.get(), bob.get()});
    EXPECT_TRUE(holds(*ann, "dora"));

    command(*bob, {"delete", "dora"});
    EXPECT_TRUE(becomes(*ann, "dora", false));
    EXPECT_TRUE(becomes(*bob, "dora", false));
}

// A deletion dated before this node last heard of the person for good
// changes nothing. bob's deletion of dora, held on its way by a host between
// him and ann, reaches ann after her user put dora at her address again;
// played back three days and two hours later by ann's clock, when the record
// of arrivals used to have forgotten it, it changes nothing either.
TEST_F(ControlMessagesTest, ADeletionDatedBeforeTheUserPutThePersonBackChangesNothing)
{
    const std::string password = "shared secret";
    auto ann = start("ann", annAddress, false, true, password);
    auto bob = start("bob", bobAddress, false, false, password);
    // Each knows the other at the recorder's address, by the user's word.
    Recorder recorder(carlAddress, port);
    ASSERT_TRUE(recorder.listening);
    for (const auto& [runner, other] : {std::pair{ann.get(), "bob"}, std::pair{bob.get(), "ann"}}) {
        runner->command({"know", other, carlAddress});
        ASSERT_TRUE(runner->waitForLine({"known", other}));
        runner->command({"know", "dora", addresses::e2eControlNobody});
        ASSERT_TRUE(runner->waitForLine({"known", "dora"}));
    }
    command(*bob, {"delete", "dora"});
    ASSERT_TRUE(recorder.take());
    const auto advanceAnn = [&](const std::string& milliseconds) {
        // Nothing in flight when the clock jumps.
        settle({ann.get()});
        ann->command({"advance", milliseconds});
        return ann->waitForLine({"advanced", milliseconds}).has_value();
    };

    // Ten minutes later by ann's clock her user puts dora back; then the
    // deletion comes.
    ASSERT_TRUE(advanceAnn("600000"));
    ann->command({"know", "dora", addresses::e2eControlNobody});
    ASSERT_TRUE(ann->waitForLine({"known", "dora"}));
    const std::string recorded = recorder.passTo(annAddress);
    ASSERT_FALSE(recorded.empty());
    recorder.close();
    ASSERT_TRUE(waitForLog(*ann, "ignored a deletion of \"dora\""));
    settle({ann.get(), bob.get()});
    EXPECT_TRUE(holds(*ann, "dora"));

    // Played back from an address nobody has, three days and two hours on.
    ASSERT_TRUE(advanceAnn("266400000"));
    const int fd = connectAsPeer(annAddress, port, addresses::e2eReplay, 20);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(sendAll(fd, recorded));
    EXPECT_FALSE(replyOn(fd).empty());
    ::close(fd);
    ASSERT_TRUE(waitForLog(*ann, "arrived before; it is not taken again"));
    settle({ann.get()});
    EXPECT_TRUE(holds(*ann, "dora"));
    EXPECT_FALSE(holds(*bob, "dora"));
}

// A control message from bob as a node writes it, with the pairs after its header.
// Each with an id of its own, as a node gives them.
std::string controlFromBob(std::vector<std::pair<std::string, Variant>> pairs)
{
    static int id = 4711;
    pairs.insert(pairs.begin(), {messageKey::OXtype, messageKind::ctrl});
    return peerMessage("bob", "", "ann", std::to_string(++id), pairs);
}

std::string hashText(hash& table)
{
    return CRLFstuff::CRLFencoder(hashStuff::serializeHash(table));
}

TEST_F(ControlMessagesTest, WhatAPeerMayNotSendIsAcceptedAndChangesNothing)
{
    auto ann = start("ann", annAddress, true);
    for (const auto& [name, address] : {std::pair{"bob", bobAddress}, std::pair{"carl", addresses::e2eControlNobody}}) {
        ann->command({"know", name, address});
        ASSERT_TRUE(ann->waitForLine({"known", name}));
    }
    aHash networking;
    networking.set("netPass", "stolen");
    networking.set("useEncryption", false);
    aHash people;
    people.set("zed", std::make_shared<QZdestination>("zed", "", "2.0", "s", 0, nullptr));

    const auto nameListFromBob = [&](const std::string& origin) {
        return controlFromBob({{"orig", origin},
                               {messageKey::OXctrlType, controlMessageType::settings},
                               {messageKey::OXreqSettingsID, ""},
                               {messageKey::OXnameList, hashText(people)},
                               {messageKey::OXnameListMerge, true}});
    };

    struct Case {
        const char* what;
        std::string message;
        const char* logged;
    };
    const Case cases[] = {
        {"settings from a node that is not the configured server",
         controlFromBob({{"orig", "bob"},
                         {messageKey::OXctrlType, controlMessageType::settings},
                         {messageKey::OXreqSettingsID, ""},
                         {messageKey::OXnet, hashText(networking)}}),
         "is not a server that the routing setting names"},
        {"a name list from a node that is no server", nameListFromBob("bob"),
         "ignored a name list: \"bob\" is not a server that this node has heard from itself"},
        {"a name list whose origin is not its sender", nameListFromBob("hub"),
         "its origin \"hub\" is not its sender \"bob\""},
        {"a rename of this node's own name",
         controlFromBob({{"orig", "bob"},
                         {messageKey::OXctrlType, controlMessageType::chgName},
                         {messageKey::name, "ann"},
                         {messageKey::nameNew, "mallory"}}),
         "would rename this node's own name \"ann\""},
        {"a rename of a third party",
         controlFromBob({{"orig", "bob"},
                         {messageKey::OXctrlType, controlMessageType::chgName},
                         {messageKey::name, "carl"},
                         {messageKey::nameNew, "mallory"}}),
         "is not \"carl\" renaming itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // From bob's address, where ann knows bob.
        const int fd = connectAsPeer(annAddress, port, bobAddress, 20);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(sendAll(fd, c.message));
        EXPECT_EQ(replyOn(fd), QZwire::acceptedReply({}));
        ::close(fd);
        EXPECT_TRUE(waitForLog(*ann, c.logged));
        EXPECT_TRUE(ann->running());
    }
    EXPECT_FALSE(holds(*ann, "zed"));
    EXPECT_FALSE(holds(*ann, "mallory"));
    EXPECT_TRUE(holds(*ann, "ann"));
    EXPECT_TRUE(holds(*ann, "carl"));
    EXPECT_EQ(messagesReceived(*ann), 0u);
}

// Without a password the LAN is trusted, yet a server's word does not clear
// the address of a person this node has on-line from their own answers:
// neither word it only passed on nor word it dates later, which this node
// checks with the person first.
TEST_F(ControlMessagesTest, AServersListClearsNoAddressThisNodeHeardFromThePersonItself)
{
    auto hub = start("hub", hubAddress, true);
    auto ann = start("ann", annAddress, false, true);
    auto bob = start("bob", bobAddress, false);
    ping(*ann, hubAddress);
    ping(*ann, bobAddress);
    ASSERT_EQ(person(*ann, "bob").at(2), bobAddress);
    // Later than ann last heard bob by far.
    ann->command({"advance", "120000"});
    ASSERT_TRUE(ann->waitForLine({"advanced"}));

    for (const double seenByHub : {0.0, 4e9}) {
        SCOPED_TRACE(seenByHub);
        aHash people;
        const auto gone = std::make_shared<QZdestination>("bob", "lnx", "1.0", "", 0, nullptr);
        gone->lastTimeSeenByMe = seenByHub;
        people.set("bob", gone);
        static int id = 5811;
        const int fd = connectAsPeer(annAddress, port, hubAddress, 20);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(sendAll(fd, peerMessage("hub", "s", "ann", std::to_string(++id),
                                            {{messageKey::OXtype, messageKind::ctrl},
                                             {"orig", "hub"},
                                             {messageKey::OXctrlType, controlMessageType::settings},
                                             {messageKey::OXreqSettingsID, ""},
                                             {messageKey::OXnameList, hashText(people)},
                                             {messageKey::OXnameListMerge, true}})));
        EXPECT_EQ(replyOn(fd), QZwire::acceptedReply({}));
        ::close(fd);
        settle({ann.get(), hub.get(), bob.get()});
        const Fields seen = person(*ann, "bob");
        ASSERT_GT(seen.size(), 3u);
        EXPECT_EQ(seen[2], bobAddress);
        EXPECT_EQ(seen[3], "1");
    }
}

} // namespace
} // namespace velloq::testing::e2e
