// A short message does not wait behind a bundle to the same person: while
// the connection of a large drop to bob is held (bob still busy with it), a
// note to bob arrives, and once the drop goes through after all, bob has
// each message once. Between the node runners a program of the test's holds
// the drop's connection.
#include "mailrunners.h"
#include "middleman.h"

#include "platform/streams.h"
#include "support/eventwait.h"
#include "support/testaddresses.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
const std::string& middleAddress = addresses::e2eC;

// bob is slow with bundles: he takes their bytes and does not answer.
Middleman::Fate holdBundles(const std::string& bytes)
{
    if (Middleman::announcesBundle(bytes))
        return Middleman::Fate::hold;
    if (Middleman::isPing(bytes) || Middleman::headerRead(bytes))
        return Middleman::Fate::pass;
    return Middleman::Fate::undecided;
}

class ShortMailTest : public MailRunnerTest {};

TEST_F(ShortMailTest, ANoteToAPersonArrivesWhileABundleToThemIsHeld)
{
    const std::int32_t port = addresses::testPort();
    Middleman middle(middleAddress, bobAddress, port, holdBundles);
    ASSERT_TRUE(middle.listening);
    RunnerSettings bobSettings{"bob", bobAddress, port, scratch / "bob"};
    bobSettings.options = {"--messenger", "600", "--log-level", "5"};
    auto bob = startListening(bobSettings);
    RunnerSettings annSettings{"ann", annAddress, port, scratch / "ann"};
    annSettings.options = {"--messenger", "600", "--log-level", "6"};
    auto ann = startListening(annSettings);
    ann->command({"know", "bob", middleAddress});
    ASSERT_TRUE(ann->waitForLine({"known", "bob"}));

    const std::filesystem::path items = scratch / "items";
    std::filesystem::create_directories(items);
    writeFileAtomically(items / "film.mov", std::string(4 << 20, 'f'));
    ann->command({"mail", "7101", "bob", "the film", items.string()});
    ASSERT_TRUE(processEventsUntil([&] { return middle.count(Middleman::Fate::hold) == 1; }));

    QElapsedTimer waited;
    waited.start();
    ann->command({"send", "7102", "bob", "a short note"});
    ASSERT_TRUE(processEventsUntil([&] { return bob->printed({"pair", "text", "a short note"}); }));
    const auto took = waited.elapsed();
    std::cout << "figures: the note arrived " << took << " ms after it was sent, the bundle's connection held"
              << std::endl;
    EXPECT_EQ(middle.count(Middleman::Fate::hold), 1);
    ASSERT_TRUE(deliveredAndGone(*ann, "7102"));

    // bob gives up the drop's connection and takes bundles again: the drop
    // goes again, and bob has each message once.
    middle.setJudge(Middleman::passAll);
    middle.releaseHeld();
    ASSERT_TRUE(deliveredAndGone(*ann, "7101"));
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "the film"}));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(messagesReceived(*bob), 2u);
}

} // namespace
} // namespace velloq::testing::e2e
