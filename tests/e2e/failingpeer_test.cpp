// A peer that answers pings but drops every message connection without a
// reply costs its sender a few connections a minute, not one after another
// for the whole delivery period; the mail still goes once the peer takes it,
// and at once when the person comes on-line again. Between the node runners
// a program of the test's decides what "bob" does with each connection.
#include "mailrunners.h"
#include "middleman.h"

#include "messenger/retrypauses.h"
#include "support/eventwait.h"
#include "support/testaddresses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
// Where ann knows bob: the middleman.
const std::string& middleAddress = addresses::e2eC;

// bob answers pings and drops every message.
Middleman::Fate dropMessages(const std::string& bytes)
{
    if (Middleman::isPing(bytes))
        return Middleman::Fate::pass;
    return Middleman::isMessage(bytes) ? Middleman::Fate::drop : Middleman::Fate::undecided;
}

Middleman::Fate dropEverything(const std::string&)
{
    return Middleman::Fate::drop;
}

class FailingPeerTest : public MailRunnerTest {
protected:
    // bob behind the middleman, who judges his connections; ann's clock
    // stands still until the test moves it. ann sends bob a message.
    void startNodes(Middleman::Judge judge, const std::string& id, const std::string& text)
    {
        middle = std::make_unique<Middleman>(middleAddress, bobAddress, port, std::move(judge));
        ASSERT_TRUE(middle->listening);
        RunnerSettings bobSettings{"bob", bobAddress, port, scratch / "bob"};
        bobSettings.options = {"--messenger", "600", "--log-level", "6"};
        bob = startListening(bobSettings);
        RunnerSettings annSettings{"ann", annAddress, port, scratch / "ann"};
        annSettings.options = {"--messenger", "600", "--log-level", "6", "--manual-clock", "1"};
        ann = startListening(annSettings);
        ann->command({"know", "bob", middleAddress});
        ASSERT_TRUE(ann->waitForLine({"known", "bob"}));
        ann->command({"send", id, "bob", text});
        ASSERT_TRUE(waitForLog(*ann, "Delivery to bob failed"));
    }

    // Moves ann's clock on by seconds, a second at a time, each second once
    // the work the last one started is done: the pauses under test run on
    // ann's clock, and a connection or a ping that takes its real time
    // under load must not let many of its seconds pass meanwhile.
    void advance(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            const std::size_t from = ann->lines().size();
            ann->command({"advance", "1000"});
            ASSERT_TRUE(ann->waitForLine({"advanced", "1000"}, eventTimeoutMs, from));
            ASSERT_TRUE(annIdle()) << "ann kept a connection under way";
        }
    }

    bool annIdle()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(eventTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::size_t from = ann->lines().size();
            ann->command({"settle"});
            const auto line = ann->waitForLine({"settled"}, eventTimeoutMs, from);
            if (!line)
                return false;
            if (line->size() == 2 && (*line)[1] == "idle")
                return true;
        }
        return false;
    }

    const std::int32_t port = addresses::testPort();
    std::unique_ptr<Middleman> middle;
    std::unique_ptr<RunnerProcess> bob;
    std::unique_ptr<RunnerProcess> ann;
};

TEST_F(FailingPeerTest, APeerThatDropsEveryMessageIsTriedAFewTimesAMinuteAndTakesItOnceItCan)
{
    startNodes(dropMessages, "7001", "dropped on the floor");

    // Two minutes on ann's clock: tries after 5, 15, 35 and 75 seconds.
    advance(120);
    settle({ann.get(), bob.get()});
    const int dropped = middle->count(Middleman::Fate::drop);
    const int pinged = middle->count(Middleman::Fate::pass);
    std::cout << "figures: in two minutes " << dropped << " messages dropped, " << pinged << " pings answered"
              << std::endl;
    EXPECT_GE(dropped, 3) << "the mail must still be tried";
    EXPECT_LE(dropped, static_cast<int>(2 * RetryPauses::failingTriesPerMinute));
    EXPECT_LE(pinged, dropped + 2);
    EXPECT_EQ(messagesReceived(*bob), 0u);
    ASSERT_TRUE(waitForLog(*ann, "nothing is sent to bob again for 80 seconds"));

    // bob takes messages again: the next try delivers, once.
    middle->setJudge(Middleman::passAll);
    advance(90);
    ASSERT_TRUE(deliveredAndGone(*ann, "7001"));
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "dropped on the floor"}));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(messagesReceived(*bob), 1u);
}

TEST_F(FailingPeerTest, APersonWhoComesOnLineAgainIsSentTheirMailAtOnce)
{
    startNodes(dropEverything, "7002", "after your restart");
    // The presence check finds nobody: bob is off-line.
    ASSERT_TRUE(waitForLog(*ann, "bob did not answer at " + middleAddress + " and is off-line"));

    // bob answers again: on-line, he is sent his mail without waiting out
    // the pause, which ann's clock never ends.
    middle->setJudge(Middleman::passAll);
    ping(*ann, middleAddress);
    ASSERT_TRUE(deliveredAndGone(*ann, "7002"));
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "after your restart"}));
}

} // namespace
} // namespace velloq::testing::e2e
