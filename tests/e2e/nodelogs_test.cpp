// Several nodes in one process each write to their own log: a line about
// what reached one node never shows in another's log, nor in the log of the
// process around them.
#include "e2efixture.h"

#include <gtest/gtest.h>

namespace velloq::testing::e2e {
namespace {

TEST_F(EndToEndTest, TwoNodesInOneProcessEachLogToTheirOwnLog)
{
    log.logLevel = 10;
    auto ann = startInProcess("ann", addressA);
    auto bob = startInProcess("bob", addressB, networkPassword);
    ann->know("bob", addressB);
    ann->send("m1", "bob", "hi");
    ASSERT_TRUE(waitFor([&] { return ann->results.size() == 1; }));
    ASSERT_FALSE(ann->results[0].error.empty());

    // The receiving side's line.
    const std::string refused = "refused a plain message from " + addressA;
    EXPECT_TRUE(bob->log.holds(refused)) << bob->log.text();
    EXPECT_FALSE(ann->log.holds(refused)) << ann->log.text();
    // The sending side's line.
    const std::string reply = "reply from " + addressB;
    EXPECT_TRUE(ann->log.holds(reply)) << ann->log.text();
    EXPECT_FALSE(bob->log.holds(reply)) << bob->log.text();

    EXPECT_FALSE(log.holds(refused) || log.holds(reply)) << log.text();
}

} // namespace
} // namespace velloq::testing::e2e
