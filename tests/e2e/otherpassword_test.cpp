// A person met under another network password, between node runners over
// real TCP: from the first refusal for another password at an address,
// whoever is then recorded there is off-line and marked so, as the list's
// tip shows, and mail for her waits for her directly instead of going to a
// server, which could not open her mail either. Once her node holds the
// network's password, she is on-line and the mail goes. A newcomer with the
// password is on-line, unmarked. A server's name list that has her on-line
// does not set her on-line either: only her own proof of the key does.
#include "mailrunners.h"

#include "foundation/qzstuff.h"
#include "support/eventwait.h"
#include "support/peersocket.h"
#include "support/testaddresses.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qzwire.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& eveAddress = addresses::e2eB;
const std::string& hubAddress = addresses::e2eC;
const std::string password = "lan party";

// Somebody who takes a person's address while the person's node is away a
// moment: it takes one connection there, gives the address up, and answers
// the connection when told, as whoever it likes, without the network key.
class OneConnectionTaker {
public:
    OneConnectionTaker(const std::string& address, std::int32_t port)
        : listener_(listenAsPeer(address, port, 1, SOCK_NONBLOCK))
        , listening_(listener_ >= 0)
    {
    }
    ~OneConnectionTaker()
    {
        for (const int fd : {listener_, taken_})
            if (fd >= 0)
                ::close(fd);
    }
    OneConnectionTaker(const OneConnectionTaker&) = delete;
    OneConnectionTaker& operator=(const OneConnectionTaker&) = delete;

    bool listening() const { return listening_; }
    // Whether a connection came; the first one is taken and held.
    bool taken()
    {
        if (taken_ < 0 && listener_ >= 0)
            taken_ = ::accept(listener_, nullptr, nullptr);
        return taken_ >= 0;
    }
    // Nothing more is taken at the address: its owner may listen there again.
    void leave()
    {
        ::close(listener_);
        listener_ = -1;
    }
    // Reads what the connection brought, answers reply and waits until the
    // other side has read it and closed: a socket closed with bytes unread
    // would reset the connection, the reply with it.
    bool answer(const std::string& reply)
    {
        char buffer[4096];
        while (::recv(taken_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {}
        if (!sendAll(taken_, reply))
            return false;
        timeval timeout{10, 0};
        ::setsockopt(taken_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        while (::recv(taken_, buffer, sizeof buffer, 0) > 0) {}
        return true;
    }

private:
    int listener_ = -1;
    int taken_ = -1;
    bool listening_ = false;
};

class OtherPasswordTest : public MailRunnerTest {
protected:
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, const std::string& key,
                                         std::vector<std::string> options)
    {
        RunnerSettings settings{name, address, port, scratch / name, key};
        settings.options = std::move(options);
        settings.options.insert(settings.options.end(), {"--log-level", "5"});
        return startListening(settings);
    }

    // The runner's record of name: off-line and marked for another password.
    static bool offLineWithAnotherPassword(RunnerProcess& runner, const std::string& name)
    {
        const Fields seen = person(runner, name);
        return seen.size() == 8 && seen[3] == "2" && seen[7] == "other-password";
    }

    const std::int32_t port = addresses::testPort();
};

TEST_F(OtherPasswordTest, ANewcomerUnderAnotherPasswordIsOffLineAndHerMailWaitsForHerDirectly)
{
    auto ann = start("ann", annAddress, password, {"--messenger", "600", "--server-messenger", "1"});
    auto hub = start("hub", hubAddress, password, {"--messenger", "600", "--server-messenger", "1", "--server", "1"});
    auto eve = start("eve", eveAddress, "another password", {});

    // hub, new to ann with her password, is on-line for her and unmarked.
    ping(*ann, hubAddress);
    const Fields annSeesHub = person(*ann, "hub");
    ASSERT_EQ(annSeesHub.size(), 7u);
    EXPECT_EQ(annSeesHub[3], "1");

    // eve's first word to ann is refused: ann knows nobody there yet.
    ping(*eve, annAddress);
    ASSERT_TRUE(waitForLog(*ann, "the node at " + eveAddress + " uses another network password"));
    // Then eve's name at that address comes, as her DNS-SD service's would.
    ann->command({"know", "eve", eveAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "eve"}));
    EXPECT_TRUE(offLineWithAnotherPassword(*ann, "eve"));
    EXPECT_EQ(logLines(*ann, "\"eve\" at " + eveAddress + " uses another network password"), 1u);

    // Mail for her stays with ann, not handed to hub.
    ann->command({"send", "8001", "eve", "for eve"});
    ASSERT_TRUE(ann->waitForLine({"filed", "8001"}));
    settle({ann.get(), hub.get()});
    EXPECT_TRUE(stored("ann", "8001"));
    EXPECT_EQ(logLines(*ann, "Forwarded to hub"), 0u);
    EXPECT_EQ(logLines(*hub, "for forwarding to eve"), 0u);
    EXPECT_FALSE(eve->printed({"message", "msg", "ann"}));
    EXPECT_TRUE(offLineWithAnotherPassword(*ann, "eve"));

    // eve takes the network's password: her ping comes under it, and the
    // mail goes to her directly.
    ASSERT_EQ(eve->terminate(), 0);
    eve = start("eve", eveAddress, password, {});
    ping(*eve, annAddress);
    ASSERT_TRUE(eve->waitForLine({"pair", "text", "for eve"}));
    ASSERT_TRUE(deliveredAndGone(*ann, "8001"));
    EXPECT_TRUE(waitForLog(*ann, "\"eve\" uses this network's password again"));
    EXPECT_EQ(person(*ann, "eve").size(), 7u);
    EXPECT_EQ(logLines(*hub, "for forwarding to eve"), 0u);
}

TEST_F(OtherPasswordTest, AServersNameListDoesNotSetHerOnLine)
{
    auto ann =
        start("ann", annAddress, password, {"--messenger", "600", "--server-messenger", "1", "--manual-clock", "1"});
    auto hub = start("hub", hubAddress, password,
                     {"--messenger", "600", "--server-messenger", "1", "--server", "1", "--manual-clock", "1"});
    auto eve = start("eve", eveAddress, "another password", {});
    ping(*ann, hubAddress);
    ping(*eve, annAddress);
    ASSERT_TRUE(waitForLog(*ann, "the node at " + eveAddress + " uses another network password"));
    ann->command({"know", "eve", eveAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "eve"}));
    ASSERT_TRUE(offLineWithAnotherPassword(*ann, "eve"));
    settle({ann.get(), hub.get()});

    // Two minutes on, hub has heard eve on-line itself, later than ann
    // last did, and pushes its list to ann.
    for (RunnerProcess* runner : {ann.get(), hub.get()}) {
        runner->command({"advance", "120000"});
        ASSERT_TRUE(runner->waitForLine({"advanced"}));
    }
    hub->command({"know", "eve", eveAddress});
    ASSERT_TRUE(hub->waitForLine({"known", "eve"}));
    ASSERT_EQ(person(*hub, "eve").at(3), "1");
    const std::size_t from = hub->lines().size();
    hub->command({"push"});
    ASSERT_TRUE(hub->waitForLine({"done", "push"}, eventTimeoutMs, from));
    ASSERT_TRUE(hub->waitForLine({"changed"}, eventTimeoutMs, from));
    settle({ann.get(), hub.get()});

    // ann took the list: eve stays off-line with the tip.
    EXPECT_TRUE(offLineWithAnotherPassword(*ann, "eve"));
}

// bob proved the key to ann at his address. A connection from there with a
// header under another password, once or again and again, is anybody's
// word: ann asks bob first, his proven answer keeps him on-line and
// unmarked, and her mail goes to him at once.
TEST_F(OtherPasswordTest, AHeaderUnderAnotherPasswordFromWhereAPersonProvedTheKeyIsCheckedFirst)
{
    auto ann = start("ann", annAddress, password, {"--messenger", "600", "--server-messenger", "1"});
    auto bob = start("bob", eveAddress, password, {});
    ping(*ann, eveAddress);
    ASSERT_EQ(person(*ann, "bob").size(), 7u);
    QZencryptionStandard other("another password");
    for (std::size_t times = 1; times <= 5; ++times) {
        SCOPED_TRACE(times);
        replyFrom(annAddress, port, eveAddress, QZwire::cipherHeader(other));
        ASSERT_TRUE(processEventsUntil([&] {
            return logLines(*ann, "\"bob\" at " + eveAddress + " proves this network's password again") >= times;
        }));
        const Fields seen = person(*ann, "bob");
        ASSERT_EQ(seen.size(), 7u);
        EXPECT_EQ(seen[3], "1");
    }
    ann->command({"send", "8101", "bob", "for bob"});
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "for bob"}));
    EXPECT_TRUE(deliveredAndGone(*ann, "8101"));
    EXPECT_EQ(logLines(*ann, "uses another network password"), 0u);
}

// bob proved the key to ann and is on-line at his address. His node is away
// a moment, unknown to ann, and somebody who takes his address for one
// connection refuses her ping as a node under another password does,
// without the key's proof. ann asks the address first; bob, back, answers
// with the proof: he stays on-line and unmarked, and her mail goes. Beside
// it, bob himself under another password: his refusal and his answer to her
// check, neither proven, mark him.
TEST_F(OtherPasswordTest, AnUnprovenRefusalOfTheCipherFromWhereAPersonProvedTheKeyIsCheckedFirst)
{
    auto ann = start("ann", annAddress, password, {"--messenger", "600", "--server-messenger", "1"});
    auto bob = start("bob", eveAddress, password, {});
    ping(*ann, eveAddress);
    ASSERT_EQ(person(*ann, "bob").size(), 7u);
    const std::string asked = "another network password at " + eveAddress + ", where \"bob\" proved this one";

    bob->kill();
    {
        OneConnectionTaker stranger(eveAddress, port);
        ASSERT_TRUE(stranger.listening());
        ann->command({"ping", eveAddress});
        ASSERT_TRUE(processEventsUntil([&] { return stranger.taken(); }));
        stranger.leave();
        bob = start("bob", eveAddress, password, {});
        ASSERT_TRUE(stranger.answer(QZwire::refusedReply(QZwire::refusal::badTestText)));
    }
    ASSERT_TRUE(processEventsUntil(
        [&] { return logLines(*ann, "\"bob\" at " + eveAddress + " proves this network's password again") == 1; }));
    EXPECT_EQ(logLines(*ann, asked), 1u);
    const Fields seen = person(*ann, "bob");
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[3], "1");
    ann->command({"send", "8301", "bob", "for bob"});
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "for bob"}));
    EXPECT_TRUE(deliveredAndGone(*ann, "8301"));
    EXPECT_EQ(logLines(*ann, "uses another network password"), 0u);

    bob->kill();
    bob = start("bob", eveAddress, "another password", {});
    ping(*ann, eveAddress);
    EXPECT_TRUE(processEventsUntil([&] { return offLineWithAnotherPassword(*ann, "bob"); }));
    EXPECT_EQ(logLines(*ann, asked), 2u);
}

// bob proved the key, then really takes another password: ann's mail meets
// his refusal of her cipher, which gives no proof; her check finds no proof
// either, and marks him. Back on the network's password, his ping clears
// the mark and the mail goes.
TEST_F(OtherPasswordTest, APersonWhoProvedTheKeyAndTakesAnotherPasswordIsMarkedOnceAskedAndReachedWhenBack)
{
    auto ann = start("ann", annAddress, password, {"--messenger", "600", "--server-messenger", "1"});
    auto bob = start("bob", eveAddress, password, {});
    ping(*ann, eveAddress);
    ASSERT_EQ(person(*ann, "bob").size(), 7u);
    ASSERT_EQ(bob->terminate(), 0);
    bob = start("bob", eveAddress, "another password", {});
    // bob's node says it is back, as a starting program does; whether ann
    // looked for him before it started or after, she hears him now.
    bob->command({"ping", annAddress});
    ann->command({"send", "8201", "bob", "for bob"});
    ASSERT_TRUE(processEventsUntil([&] { return offLineWithAnotherPassword(*ann, "bob"); }));
    // Asked first where ann still had bob on-line; marked at once where she
    // had already seen him go, since only a person on-line is asked.
    EXPECT_GT(logLines(*ann, "another network password at " + eveAddress)
                  + logLines(*ann, "\"bob\" at " + eveAddress + " uses another network password"),
              0u);

    ASSERT_EQ(bob->terminate(), 0);
    bob = start("bob", eveAddress, password, {});
    ping(*bob, annAddress);
    EXPECT_TRUE(bob->waitForLine({"pair", "text", "for bob"}));
    EXPECT_TRUE(deliveredAndGone(*ann, "8201"));
}

} // namespace
} // namespace velloq::testing::e2e
