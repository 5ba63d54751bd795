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

    std::unique_ptr<LabProcess> startNode(const std::string& name, int node, std::vector<std::string> more = {})
    {
        more.insert(more.begin(), {"--bonjour", "1"});
        auto runner = startRunner(name, lab->address(node), addresses::testPort(0), lab->enter(node), more,
                                  lab->environment(node));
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

    // Registered, browsed, resolved and added, from the text record. Each
    // knows Bob before he announces himself again: a resolve that his new
    // registration cut short would leave somebody who never heard of him.
    for (const char* name : {"Bob", "Cy"})
        EXPECT_TRUE(ann->waitForLine({"added", name}, eventTimeoutMs)) << name << ": " << ann->errors();
    EXPECT_TRUE(bob->waitForLine({"added", "Ann"}, eventTimeoutMs)) << bob->errors();
    EXPECT_TRUE(cy->waitForLine({"added", "Bob"}, eventTimeoutMs)) << cy->errors();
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

// Bob's machine changes its address, his program running. Whether Ann's
// daemon reports his service anew or only answers a new resolve with the
// new address, mail that finds nobody at the old one reaches him at the
// new one at once, with no scan: the look that follows the failure
// resolves him anew, and mail held while his old address was checked goes
// as soon as he moves.
TEST_F(BonjourTest, MailThatFindsNobodyAtAnAddressThatChangedReachesThePersonAtTheNewOne)
{
    const std::string old = "198.18.0.12";
    const std::string next = "198.18.0.22";
    // Bob's program listens at his next address already, as a program that
    // listens on every address does once the machine takes it.
    ASSERT_TRUE(lab->run(1, {"sysctl", "-q", "-w", "net.ipv4.ip_nonlocal_bind=1"}));
    auto ann = startNode("Ann", 0, {"--messenger", "600"});
    auto bob = startNode("Bob", 1, {"--second-address", next});
    ASSERT_TRUE(ann->waitForLine({"added", "Bob"}, eventTimeoutMs)) << ann->errors();
    EXPECT_EQ(person(*ann, "Bob").at(2), old);

    // The machine's address changes, and Ann's table of neighbours forgets
    // the old one, as it does in a while.
    const std::string device = lab->interfaceName(1);
    ASSERT_TRUE(lab->run(1, {"ip", "addr", "del", old + "/24", "dev", device}));
    ASSERT_TRUE(lab->run(1, {"ip", "addr", "add", next + "/24", "dev", device}));
    ASSERT_TRUE(lab->run(0, {"ip", "neigh", "flush", "all"}));
    ann->command({"send", "m1", "Bob", "for Bob"});
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "for Bob"}, eventTimeoutMs)) << ann->errors();
    EXPECT_EQ(person(*ann, "Bob").at(2), next);
}

} // namespace
} // namespace velloq::testing::discovery
