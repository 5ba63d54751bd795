// Whether compressing a bundle pays: the share deflate keeps of the bytes,
// against the link they cross and the cores that deflate them.
#include "attachments/compressionsample.h"

#include <gtest/gtest.h>

namespace velloq::attachmentsStuff {
namespace {

TEST(CompressionDecision, PaysOnlyWhereTheLinkIsSlowerThanDeflatingSendingAndExpanding)
{
    const LinkSpeed gigabit = LinkSpeed::known(1'000'000'000);
    const struct {
        const char* what;
        double share;
        LinkSpeed link;
        int workers;
        bool expected;
    } cases[] = {
        {"log text toward this same machine", 0.3, LinkSpeed::sameMachine(), 7, false},
        {"log text over a link of unknown speed", 0.3, LinkSpeed::unknown(), 7, true},
        {"photos over a link of unknown speed", 0.95, LinkSpeed::unknown(), 7, false},
        {"bytes that shrink by just under a tenth", 0.91, LinkSpeed::known(10'000'000), 7, false},
        {"bytes that shrink by a little more than a tenth over 10 Mbit/s", 0.85, LinkSpeed::known(10'000'000), 7,
         true},
        {"log text over 100 Mbit/s", 0.3, LinkSpeed::known(100'000'000), 7, true},
        {"log text over 100 Mbit/s on one core", 0.3, LinkSpeed::known(100'000'000), 1, true},
        {"log text over a gigabit: expanding it takes longer than carrying it", 0.3, gigabit, 7, false},
        {"very repetitive text over a gigabit", 0.05, gigabit, 7, true},
        {"very repetitive text over a gigabit on one core", 0.05, gigabit, 1, false},
        {"very repetitive text over 10 Gbit/s", 0.05, LinkSpeed::known(10'000'000'000), 7, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compressionPays(c.share, c.link, c.workers), c.expected) << c.what;
}

} // namespace
} // namespace velloq::attachmentsStuff
