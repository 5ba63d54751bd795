#include "discoveryfixture.h"
#include "netlab.h"

#include "discovery/qzserver.h"
#include "support/capturedlog.h"
#include "support/eventwait.h"

#include <utility>

namespace velloq::testing::discovery {
namespace {

// DNS-SD for real, with two nodes in the test's own process, each with a
// server of its own and so its own connection to the Avahi daemon: the
// process lives in a lab node's network namespace, on its bus and daemon.
// The other nodes run in programs of their own, in namespaces of their own.
class BonjourInProcessTest : public DiscoveryTest {
protected:
    struct Member {
        explicit Member(std::string memberName)
            : name(std::move(memberName))
        {
        }

        std::string name;
        CapturedLog log{10};
        std::unique_ptr<QZnode> node;
        std::shared_ptr<QZserver> server;
    };

    void SetUp() override
    {
        if (const std::string why = NetLab::unavailableReason(true); !why.empty())
            GTEST_SKIP() << why;
        lab = std::make_unique<NetLab>(scratch / "lab");
        const int home = lab->addNode(11);
        ASSERT_GE(home, 0) << lab->failure();
        ASSERT_TRUE(lab->startDNSSD(home)) << lab->failure();
        ASSERT_EQ(lab->joinNetwork(home), "");
        // One host, one port: neither listens, so they need no addresses of
        // their own. What finds them is their announcement, which each other
        // node pings (the answer, where one comes, enters them).
        for (Member* member : {&ann, &bob}) {
            member->node = makeNode(member->name, lab->address(home), addresses::testPort(0), &member->log);
            member->server = std::make_shared<QZserver>(member->node->port(), *member->node, false, true);
            member->server->startBonjour(true);
            ASSERT_TRUE(member->server->usesBonjour()) << member->log.text();
        }
    }

    // The server goes first: its handler's resolvers, then its connection.
    void TearDown() override
    {
        for (Member* member : {&ann, &bob}) {
            member->server.reset();
            if (member->node)
                member->node->close();
        }
    }

    // A node runner with Bonjour in a new lab node at 198.18.0.<host>.
    std::unique_ptr<LabProcess> startOutside(const std::string& name, int host)
    {
        const int node = lab->addNode(host);
        EXPECT_GE(node, 0) << lab->failure();
        EXPECT_TRUE(lab->startDNSSD(node)) << lab->failure();
        auto runner = startRunner(name, lab->address(node), addresses::testPort(0), lab->enter(node),
                                  {"--bonjour", "1"}, lab->environment(node));
        EXPECT_TRUE(runner->printed({"bonjour", "browsing"})) << name << ": " << runner->errors();
        return runner;
    }

    static bool knows(const Member& member, const std::string& name)
    {
        return processEventsUntil([&] { return isAvailable(*member.node->destinations(), name); });
    }

    // The member resolved name's service at address through its own
    // connection, and pings there.
    static bool resolved(const Member& member, const std::string& name, const std::string& address)
    {
        return logged(member, name + " announced at " + address + ", pinging");
    }

    static bool logged(const Member& member, const std::string& fragment)
    {
        return processEventsUntil([&] { return member.log.holds(fragment); });
    }

    std::unique_ptr<NetLab> lab;
    Member ann{"Ann"};
    Member bob{"Bob"};
};

TEST_F(BonjourInProcessTest, TwoNodesFindEachOtherEachThroughItsOwnConnection)
{
    EXPECT_TRUE(resolved(ann, "Bob", lab->address(0))) << ann.log.text();
    EXPECT_TRUE(resolved(bob, "Ann", lab->address(0))) << bob.log.text();

    // Ann's server goes, and her connection with it, the resolvers made on
    // its client first. Bob's connection is his own and goes on: he finds
    // Cy, who comes up only now, and Cy finds him.
    ann.server.reset();
    auto cy = startOutside("Cy", 12);
    EXPECT_TRUE(knows(bob, "Cy")) << bob.log.text();
    EXPECT_TRUE(cy->waitForError("Bob announced at " + lab->address(0))) << cy->errors();
}

// The daemon restarts under both: each node's connection fails and comes
// back, each node hears of it in its own log, announces itself again and
// browses anew (the model is BonjourTest's restart, with one node).
TEST_F(BonjourInProcessTest, BothNodesFollowTheirDaemonThroughARestart)
{
    ASSERT_TRUE(resolved(ann, "Bob", lab->address(0))) << ann.log.text();
    ASSERT_TRUE(resolved(bob, "Ann", lab->address(0))) << bob.log.text();

    lab->killAvahi(0);
    for (const Member* member : {&ann, &bob})
        EXPECT_TRUE(logged(*member, "the connection to the DNS-SD daemon failed")) << member->log.text();
    ASSERT_TRUE(lab->restartAvahi(0)) << lab->failure();
    EXPECT_TRUE(logged(ann, "announcing Ann again and browsing anew")) << ann.log.text();
    EXPECT_TRUE(logged(bob, "announcing Bob again and browsing anew")) << bob.log.text();
    EXPECT_FALSE(ann.log.holds("announcing Bob")) << ann.log.text();
    EXPECT_FALSE(bob.log.holds("announcing Ann")) << bob.log.text();

    // Dee comes up now, on a daemon that never heard their first
    // announcements: he finds both by their new ones, and both find him by
    // their new browses.
    auto dee = startOutside("Dee", 14);
    for (const char* name : {"Ann", "Bob"})
        EXPECT_TRUE(dee->waitForError(std::string(name) + " announced at " + lab->address(0)))
            << name << ": " << dee->errors();
    EXPECT_TRUE(knows(ann, "Dee")) << ann.log.text();
    EXPECT_TRUE(knows(bob, "Dee")) << bob.log.text();
}

} // namespace
} // namespace velloq::testing::discovery
