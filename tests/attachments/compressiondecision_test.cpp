// Whether compressing a bundle pays, and how hard to deflate it: the share
// deflate keeps of the bytes at each level and how fast it went, against
// the link they cross and the cores that deflate them.
#include "attachments/compressionsample.h"

#include <gtest/gtest.h>

namespace velloq::attachmentsStuff {
namespace {

TEST(CompressionDecision, PaysOnlyWhereTheLinkIsSlowerThanDeflatingSendingAndExpanding)
{
    const LinkSpeed gigabit = LinkSpeed::known(1'000'000'000);
    // What deflate keeps of log text, of text that repeats itself and of
    // bytes that barely shrink, at the fastest and the thorough level.
    const DeflatedShares logText{0.3, 0.22};
    const DeflatedShares repetitive{0.05, 0.04};
    const struct {
        const char* what;
        DeflatedShares shares;
        LinkSpeed link;
        int workers;
        int expected;
    } cases[] = {
        {"log text toward this same machine", logText, LinkSpeed::sameMachine(), 7, 0},
        {"log text over a link that has not shown its speed: the fastest level, never far behind the best choice at "
         "100 Mbit/s nor at a gigabit",
         logText, LinkSpeed::unknown(), 7, fastestLevel},
        {"photos over a link of unknown speed", {0.95, 0.94}, LinkSpeed::unknown(), 7, 0},
        {"bytes that shrink by just under a tenth", {0.91, 0.905}, LinkSpeed::known(10'000'000), 7, 0},
        {"bytes that shrink by a little more than a tenth over 10 Mbit/s",
         {0.85, 0.84},
         LinkSpeed::known(10'000'000),
         7,
         thoroughLevel},
        {"log text over 100 Mbit/s: deflating harder saves more wire time than it costs", logText,
         LinkSpeed::known(100'000'000), 7, thoroughLevel},
        {"log text over 100 Mbit/s on one core: the fastest level", logText, LinkSpeed::known(100'000'000), 1,
         fastestLevel},
        {"log text over 100 Mbit/s on a machine so busy that the thorough level crawls",
         {0.3, 0.22, 50e6, 3e6},
         LinkSpeed::known(100'000'000),
         7,
         fastestLevel},
        {"log text over 100 Mbit/s on a machine so busy that both levels crawl: whether to compress is the same "
         "every time",
         {0.3, 0.22, 1e6, 0.3e6},
         LinkSpeed::known(100'000'000),
         7,
         fastestLevel},
        {"log text over 1.4 Gbit/s on a machine that deflates fast: still judged for a modest one",
         {0.3, 0.22, 1e9, 5e8},
         LinkSpeed::known(1'400'000'000),
         7,
         0},
        {"log text over a gigabit: the receiver expands it while it arrives, sooner than the raw bytes cross", logText,
         gigabit, 7, fastestLevel},
        {"log text over 2.5 Gbit/s: expanding it takes longer than carrying it", logText,
         LinkSpeed::known(2'500'000'000), 7, 0},
        {"very repetitive text over a gigabit", repetitive, gigabit, 7, fastestLevel},
        {"very repetitive text over a gigabit on one core", repetitive, gigabit, 1, 0},
        {"very repetitive text over 10 Gbit/s", repetitive, LinkSpeed::known(10'000'000'000), 7, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compressionLevel(c.shares, c.link, c.workers), c.expected) << c.what;
}

} // namespace
} // namespace velloq::attachmentsStuff
