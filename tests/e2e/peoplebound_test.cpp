// The bound on the people nobody vouches for, between node runners on a LAN
// without a password, where nobody is ever proven: a data folder opened a
// month later keeps everyone, and after a month of running still keeps
// whom its user mailed, the server its mail went through and, on the
// server, the author of the mail it holds for others; mail received alone
// keeps nobody. Floods of plain pings under made-up names, from one address
// and from many, push nobody on-line out of the list.
#include "mailrunners.h"
#include "support/peersocket.h"
#include "support/testaddresses.h"

#include "platform/clock.h"
#include "transport/qzwire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
const std::string& hubAddress = addresses::e2eC;
const std::string& carolAddress = addresses::e2eReplay;
// Where the made-up names come from.
const std::string strangersPrefix = addresses::e2eCrowdPrefix;

constexpr std::int64_t dayMs = 24LL * 3600 * 1000;
// The month away: longer than the age of the people nobody vouches for.
constexpr std::int64_t monthMs = 31 * dayMs;

class PeopleBoundTest : public MailRunnerTest {
protected:
    // A node with a server's messenger whose mail goes back after long,
    // driven by the test's clock from a month ahead when later.
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address,
                                         const std::vector<std::string>& more = {}, bool later = false)
    {
        RunnerSettings settings{name, address, port, scratch / name, {}};
        settings.options = {"--messenger", "99999999", "--server-messenger", "1", "--log-level", "5"};
        settings.options.insert(settings.options.end(), more.begin(), more.end());
        if (later)
            settings.options.insert(settings.options.end(),
                                    {"--manual-clock", "1", "--clock-ahead", std::to_string(monthMs / 1000)});
        return startListening(settings);
    }

    // A message of kind from name, as a stranger without the password writes it.
    static std::string plainFrom(const std::string& name, const std::string& id, const std::string& type)
    {
        using QZwire::textPair;
        return textPair("plat", "lnx") + textPair("vers", "1.0") + textPair("fromFlags", "") + textPair("from", name)
               + textPair("type", type)
               + textPair("date", std::to_string(static_cast<std::int64_t>(Clock::current().now())))
               + textPair("id", id) + std::string(QZwire::endLine);
    }
    // A plain ping to the node at to from the address from, under name; true
    // when the node answered.
    bool pingAs(const std::string& to, const std::string& from, const std::string& name)
    {
        return replyFrom(to, port, from, plainFrom(name, "p " + name, "ping")).starts_with("+");
    }

    // Whether the runner holds the person, on-line.
    static bool onLine(RunnerProcess& runner, const std::string& name)
    {
        const Fields line = person(runner, name);
        return line.size() > 3 && line[3] == "1";
    }

    const std::int32_t port = addresses::testPort();
};

TEST_F(PeopleBoundTest, AFolderOpenedAMonthLaterKeepsWhomOneMailedAndTheAuthorOfMailAServerHolds)
{
    {
        auto hub = start("hub", hubAddress, {"--server", "1"});
        auto carol = start("carol", carolAddress);
        auto ann = start("ann", annAddress, {"--direct-to-server", "1"});
        // hub holds ann's mail for bob, who is not on-line.
        ping(*ann, hubAddress);
        ann->command({"know", "bob", bobAddress});
        hub->command({"know", "bob", bobAddress});
        ASSERT_TRUE(hub->waitForLine({"known", "bob"}));
        ann->command({"send", "m1", "bob", "for bob"});
        ASSERT_TRUE(deliveredAndGone(*ann, "m1"));
        ASSERT_TRUE(waitForLog(*hub, "Arrival from ann for forwarding to bob"));
        ASSERT_TRUE(waitForLog(*hub, "Delivery to bob failed"));
        // Mail goes both ways between ann and carol, whom ann knows by a ping.
        ping(*ann, carolAddress);
        ping(*hub, carolAddress);
        ann->command({"send", "m2", "carol", "for carol"});
        ASSERT_TRUE(deliveredAndGone(*ann, "m2"));
        carol->command({"send", "m3", "ann", "for ann"});
        ASSERT_TRUE(ann->waitForLine({"pair", "text", "for ann"}));
        // dave only pings ann, and eve only mails her.
        ASSERT_TRUE(pingAs(annAddress, strangersPrefix + "1", "dave"));
        EXPECT_TRUE(replyFrom(annAddress, port, strangersPrefix + "2", plainFrom("eve", "e1", "msg")).starts_with("+"));
        ASSERT_TRUE(ann->waitForLine({"message", "msg", "eve"}));
        settle({hub.get(), carol.get(), ann.get()});
        for (const char* name : {"hub", "carol", "dave", "eve"})
            EXPECT_TRUE(holds(*ann, name)) << name;
        EXPECT_TRUE(holds(*hub, "ann"));
    }

    // A month later, the first newcomer drops nobody.
    auto hub = start("hub", hubAddress, {"--server", "1"}, true);
    auto ann = start("ann", annAddress, {"--direct-to-server", "1"}, true);
    ASSERT_TRUE(pingAs(annAddress, strangersPrefix + "3", "newcomer"));
    ASSERT_TRUE(pingAs(hubAddress, strangersPrefix + "3", "newcomer"));
    EXPECT_TRUE(holds(*hub, "ann")) << "the author of the mail hub holds";
    for (const char* name : {"hub", "carol", "dave", "eve", "newcomer"})
        EXPECT_TRUE(holds(*ann, name)) << name << " after a month away";

    // After a month of running, those nobody vouches for leave at the next
    // newcomer: dave, and eve, whose mail alone keeps her not; whom ann
    // mailed and the server her mail went through stay.
    ann->command({"advance", std::to_string(monthMs)});
    ASSERT_TRUE(ann->waitForLine({"advanced"}));
    ASSERT_TRUE(pingAs(annAddress, strangersPrefix + "4", "another newcomer"));
    EXPECT_TRUE(holds(*ann, "carol"));
    EXPECT_TRUE(holds(*ann, "hub"));
    EXPECT_FALSE(holds(*ann, "dave"));
    EXPECT_FALSE(holds(*ann, "eve"));
    EXPECT_TRUE(holds(*hub, "ann"));
}

// One source brings a few newcomers a minute: a flood from one address
// records a few names and pushes nobody out.
TEST_F(PeopleBoundTest, AFloodOfPingsFromOneAddressPushesNobodyOnLineOut)
{
    auto bob = start("bob", bobAddress);
    auto ann = start("ann", annAddress);
    ping(*bob, annAddress);
    ping(*ann, bobAddress);
    const std::string flooder = strangersPrefix + "10";
    for (int i = 0; i < 1100; ++i)
        pingAs(bobAddress, flooder, "made up " + std::to_string(i));
    settle({bob.get(), ann.get()});
    EXPECT_TRUE(onLine(*bob, "ann"));
    EXPECT_TRUE(holds(*bob, "made up 0"));
    EXPECT_FALSE(holds(*bob, "made up 1099")) << "made-up names past the source's allowance stay";
    EXPECT_TRUE(waitForLog(*bob, "people new to the list came from " + flooder));
}

// Made-up names from many addresses, a few each, fill the bound: those of the
// busiest sources leave, and the colleague at an address of their own stays.
TEST_F(PeopleBoundTest, AFloodOfPingsFromManyAddressesPushesNobodyOnLineOut)
{
    auto bob = start("bob", bobAddress);
    auto ann = start("ann", annAddress);
    ping(*bob, annAddress);
    ping(*ann, bobAddress);
    int sent = 0;
    for (const std::string& prefix : addresses::e2eFloodPrefixes)
        for (int fourth = 1; fourth <= 150; ++fourth)
            for (int name = 0; name < 4; ++name)
                pingAs(bobAddress, prefix + std::to_string(fourth), "made up " + std::to_string(sent++));
    settle({bob.get(), ann.get()});
    EXPECT_TRUE(onLine(*bob, "ann"));
    EXPECT_TRUE(waitForLog(*bob, "people nobody vouches for"));
}

} // namespace
} // namespace velloq::testing::e2e
