// How nodes learn of each other and say goodbye over real TCP: a ping
// answered with the peer's hello packet, "bye" on request and on the quit
// road, which ends the runner with status 0.
#include "e2efixture.h"

#include <gtest/gtest.h>

namespace velloq::testing::e2e {
namespace {

class PeersTest : public EndToEndTest, public ::testing::WithParamInterface<std::string> {
protected:
    const std::string password = GetParam();
};

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, PeersTest, ::testing::Values("", networkPassword),
                         [](const auto& instance) { return instance.param.empty() ? "plain" : "enciphered"; });

TEST_P(PeersTest, APingMakesBothNodesKnowEachOther)
{
    auto ann = startRunner("ann", addressA, password);
    auto bob = startRunner("bob", addressB, password);
    ann->command({"ping", addressB});

    EXPECT_EQ(ann->waitForLine({"pinged"}), (Fields{"pinged", addressB, "bob"}));
    EXPECT_TRUE(ann->printed({"added", "bob"}));
    // The ping carried the sender's header pairs.
    EXPECT_TRUE(bob->waitForLine({"added", "ann"}));
}

TEST_P(PeersTest, APingToAnAddressWhereNobodyListensFindsNobody)
{
    auto ann = startRunner("ann", addressA, password);
    ann->command({"ping", addressC});

    EXPECT_EQ(ann->waitForLine({"pinged"}), (Fields{"pinged", addressC, ""}));
    EXPECT_FALSE(ann->printed({"added"}));
}

TEST_P(PeersTest, ByeMarksTheSenderUnavailable)
{
    auto ann = startRunner("ann", addressA, password);
    auto bob = startInProcess("bob", addressB, password);
    bob->know("ann", addressA);
    ann->command({"know", "bob", addressB});
    ann->command({"bye"});

    ASSERT_TRUE(waitFor([&] { return !bob->isAvailable("ann"); }));
    // ann goes on: bye says nothing of the one who sends it.
    ann->command({"ping", addressB});
    EXPECT_EQ(ann->waitForLine({"pinged"}), (Fields{"pinged", addressB, "bob"}));
}

TEST_P(PeersTest, TheQuitRoadSaysGoodbyeToEveryAvailablePeer)
{
    auto ann = startRunner("ann", addressA, password);
    auto bob = startRunner("bob", addressB, password);
    auto cy = startRunner("cy", addressC, password);
    ann->command({"know", "bob", addressB});
    ann->command({"know", "cy", addressC});
    bob->command({"know", "ann", addressA});
    cy->command({"know", "ann", addressA});
    ASSERT_TRUE(ann->waitForLine({"known", "cy"}));
    ASSERT_TRUE(bob->waitForLine({"known", "ann"}));
    ASSERT_TRUE(cy->waitForLine({"known", "ann"}));

    EXPECT_EQ(ann->terminate(), 0);
    EXPECT_TRUE(ann->printed({"quitting"}));
    EXPECT_TRUE(ann->printed({"closed"}));
    EXPECT_TRUE(bob->waitForLine({"status", "ann", "2"}));
    EXPECT_TRUE(cy->waitForLine({"status", "ann", "2"}));
}

} // namespace
} // namespace velloq::testing::e2e
