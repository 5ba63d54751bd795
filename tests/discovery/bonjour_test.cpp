#include "discoveryfixture.h"
#include "netlab.h"

#include <csignal>

namespace velloq::testing::discovery {
namespace {

// DNS-SD for real: three nodes, each in a network namespace of its own with
// its own bus and avahi-daemon, on a bridge of the test's own.

class BonjourTest : public DiscoveryTest {
protected:
    void SetUp() override
    {
        if (const std::string why = NetLab::unavailableReason(true); !why.empty())
            GTEST_SKIP() << why;
        lab = std::make_unique<NetLab>(scratch / "lab");
        for (int host : {11, 12, 13}) {
            const int node = lab->addNode(host);
            ASSERT_GE(node, 0) << lab->failure();
            ASSERT_TRUE(lab->startDNSSD(node)) << lab->failure();
        }
    }

    std::unique_ptr<LabProcess> startNode(const std::string& name, int node)
    {
        auto runner = startRunner(name, lab->address(node), addresses::testPort(0), lab->enter(node),
                                  {"--bonjour", "1"}, lab->environment(node));
        EXPECT_TRUE(runner->printed({"bonjour", "browsing"})) << name << ": " << runner->errors();
        return runner;
    }

    std::unique_ptr<NetLab> lab;
};

TEST_F(BonjourTest, NodesFindEachOtherAndAWithdrawnServiceMarksSomebodyOffLineOnlyWhenNobodyAnswersThere)
{
    auto ann = startNode("Ann", 0);
    auto bob = startNode("Bob", 1);
    auto cy = startNode("Cy", 2);

    // Registered, browsed, resolved and added, from the text record.
    for (const char* name : {"Bob", "Cy"})
        EXPECT_TRUE(ann->waitForLine({"added", name}, eventTimeoutMs)) << name << ": " << ann->errors();
    EXPECT_TRUE(bob->waitForLine({"added", "Ann"}, eventTimeoutMs)) << bob->errors();
    EXPECT_EQ(person(*ann, "Cy"), (Fields{"person", "Cy", "198.18.0.13", "1", "", "1.0", ""}));
    EXPECT_EQ(person(*ann, "Bob"), (Fields{"person", "Bob", "198.18.0.12", "1", "", "1.0", ""}));

    // Bob announces himself again and then withdraws his service, as when
    // he turns DNS-SD off: the second registration took the place of the
    // first, so nothing of him stays announced. The others ping him, he
    // answers, and he stays on-line.
    bob->command({"bonjour-register"});
    EXPECT_TRUE(bob->waitForLine({"done", "bonjour-register"}));
    bob->command({"bonjour-close"});
    for (LabProcess* runner : {ann.get(), cy.get()}) {
        EXPECT_TRUE(runner->waitForError("Bob is still at 198.18.0.12", eventTimeoutMs)) << runner->errors();
        EXPECT_FALSE(runner->printed({"status", "Bob", "2"})) << runner->errors();
    }

    // Cy's program is killed: no goodbye, but his daemon withdraws his
    // service, and Ann's ping finds nobody (Bob, who closed his DNS-SD,
    // hears of nothing).
    ASSERT_EQ(::kill(static_cast<pid_t>(cy->pid()), SIGKILL), 0);
    EXPECT_TRUE(ann->waitForLine({"status", "Cy", "2"}, eventTimeoutMs)) << ann->errors();
    EXPECT_TRUE(ann->waitForError("Cy did not answer at 198.18.0.13", eventTimeoutMs)) << ann->errors();

    // Ann's daemon dies: her DNS-SD fails with an error, which is no news
    // about anybody.
    const std::size_t before = ann->lines().size();
    lab->killAvahi(0);
    EXPECT_TRUE(ann->waitForError("failed", eventTimeoutMs)) << ann->errors();
    EXPECT_EQ(person(*ann, "Bob"), (Fields{"person", "Bob", "198.18.0.12", "1", "", "1.0", ""}));
    EXPECT_FALSE(ann->printed({"status", "Bob", "2"}, before));
    EXPECT_TRUE(ann->running()) << ann->errors();
}

// avahi-daemon restarts (an upgrade, a crash): the node's announcement and
// browse went with the old daemon. Once the new one runs, the node is
// announced again and browses anew.
TEST_F(BonjourTest, AfterItsDaemonRestartsANodeIsAnnouncedAndBrowsesAgain)
{
    auto ann = startNode("Ann", 0);
    auto bob = startNode("Bob", 1);
    ASSERT_TRUE(bob->waitForLine({"added", "Ann"}, eventTimeoutMs)) << bob->errors();

    lab->killAvahi(0);
    EXPECT_TRUE(ann->waitForError("the connection to the DNS-SD daemon failed", eventTimeoutMs)) << ann->errors();
    ASSERT_TRUE(lab->restartAvahi(0)) << lab->failure();
    EXPECT_TRUE(ann->waitForError("announcing Ann again and browsing anew", eventTimeoutMs)) << ann->errors();

    // Dee comes up now, on a daemon that never heard Ann's first
    // announcement: he finds her by her new one alone, and she finds him by
    // her new browse (neither of them pings the other).
    const int dees = lab->addNode(14);
    ASSERT_GE(dees, 0) << lab->failure();
    ASSERT_TRUE(lab->startDNSSD(dees)) << lab->failure();
    auto dee = startNode("Dee", dees);
    EXPECT_TRUE(dee->waitForLine({"added", "Ann"}, eventTimeoutMs)) << dee->errors();
    EXPECT_TRUE(ann->waitForLine({"added", "Dee"}, eventTimeoutMs)) << ann->errors();
    EXPECT_TRUE(ann->running()) << ann->errors();

    // Ann quits: her connection, made again after the restart, goes after
    // the resolvers made on it, and the program ends well (a sanitizer's
    // report would end it otherwise).
    EXPECT_EQ(ann->quit(), 0) << ann->errors();
}

} // namespace
} // namespace velloq::testing::discovery
