// The drain of a long bundle is asked of the kernel at a few points of it
// only, and the latest rate that told the link's pace is what the node hears.
#include "transport/bundledrain.h"

#include "transport/sendfixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>

namespace velloq {
namespace {

constexpr std::uint64_t KiB = 1 << 10;
constexpr std::uint64_t MiB = 1 << 20;

// Answers each question for the drain with the next rate of its list, 0 (it
// cannot tell) once they are spent, and counts the questions.
class DrainingEndpoint : public testing::sending::FakeEndpoint {
public:
    std::int64_t drainRate() override
    {
        ++asked;
        if (rates.empty())
            return 0;
        const std::int64_t rate = rates.front();
        rates.pop_front();
        return rate;
    }

    std::deque<std::int64_t> rates;
    int asked = 0;
};

TEST(BundleDrainTest, AShortBundleIsNeverMeasured)
{
    DrainingEndpoint link;
    link.rates = {5000};
    bundleDrain drain;
    drain.start(4 * MiB - 1);
    for (const std::uint64_t taken : {2 * MiB, 3 * MiB, 4 * MiB - 1})
        drain.note(link, taken, taken == 4 * MiB - 1);
    EXPECT_EQ(link.asked, 0);
    EXPECT_EQ(drain.take(), 0);
}

TEST(BundleDrainTest, ALongBundleIsAskedEveryFewMiBSoonerAgainWhenTheKernelCannotTellAndAtItsEnd)
{
    struct Step {
        std::uint64_t taken;
        bool last;
        bool asked;
    };
    DrainingEndpoint link;
    link.rates = {0, 5000, 7000, 0};
    bundleDrain drain;
    drain.start(20 * MiB);
    // clang-format off
    const Step steps[] = {
        {1 * MiB,              false, false}, // the start says little of the link
        {2 * MiB,              false, true},  // cannot tell: asked again soon
        {2 * MiB + 128 * KiB,  false, false},
        {2 * MiB + 256 * KiB,  false, true},  // 5000: the next in a few MiB
        {6 * MiB,              false, false},
        {6 * MiB + 256 * KiB,  false, true},  // 7000
        {8 * MiB,              true,  true},  // the last bytes: cannot tell, 7000 stands
    };
    // clang-format on
    for (const Step& step : steps) {
        SCOPED_TRACE(step.taken);
        const int before = link.asked;
        drain.note(link, step.taken, step.last);
        EXPECT_EQ(link.asked - before, step.asked ? 1 : 0);
    }
    EXPECT_EQ(drain.take(), 7000);
    EXPECT_EQ(drain.take(), 0) << "taken once";
}

} // namespace
} // namespace velloq
