// The level a stretch of a bundle goes at: what deflate keeps of it, how
// fast the workers deflate as the machine goes now, and the link's drain.
#include "bundle/deflatechoice.h"

#include <gtest/gtest.h>

#include <string>

namespace velloq {
namespace {

TEST(DeflateChoice, TheLevelThatBringsTheBytesSoonestFromTheDrainAndTheWorkersRates)
{
    constexpr double hundredMbit = 12.5e6;
    constexpr double gigabit = 125e6;
    constexpr double unknownLink = 0;
    // Log text, at a modest machine's rates, a fast machine's, and a busy
    // one's (bytes a second one worker deflates at each level).
    const DeflatedShares modest{0.25, 0.2, 100e6, 30e6};
    const DeflatedShares fast{0.25, 0.2, 300e6, 60e6};
    const DeflatedShares busy{0.25, 0.2, 10e6, 3e6};
    const DeflatedShares crawling{0.25, 0.2, 2e6, 0.6e6};
    const struct {
        const char* what;
        DeflatedShares shares;
        double linkRate;
        int workers;
        int expected;
    } cases[] = {
        {"100 Mbit/s: deflating harder saves more wire time than it costs", modest, hundredMbit, 7, thoroughLevel},
        {"100 Mbit/s on one core", modest, hundredMbit, 1, fastestLevel},
        {"100 Mbit/s from a busy machine", busy, hundredMbit, 7, fastestLevel},
        {"100 Mbit/s from a machine where deflate crawls", crawling, hundredMbit, 7, storedLevel},
        {"a gigabit from a modest machine: the receiver expands while the bytes arrive", modest, gigabit, 7,
         fastestLevel},
        {"2.5 Gbit/s from a modest machine: the receiver's expansion would set the pace", modest, 312.5e6, 7,
         storedLevel},
        {"a gigabit from a fast machine", fast, gigabit, 7, fastestLevel},
        {"a gigabit from a busy machine", busy, gigabit, 7, storedLevel},
        {"10 Gbit/s from a fast machine", fast, 1.25e9, 7, storedLevel},
        {"a link not yet measured: the fastest level, close to the best at either end", modest, unknownLink, 7,
         fastestLevel},
        {"a link not yet measured from a busy machine: deflate would hold a gigabit up most", busy, unknownLink, 7,
         storedLevel},
        {"photos over 10 Mbit/s", {0.95, 0.94, 100e6, 30e6}, 1.25e6, 7, storedLevel},
        {"rates not timed: a modest machine's", {0.25, 0.2}, hundredMbit, 7, thoroughLevel},
    };
    for (const auto& c : cases)
        EXPECT_EQ(soonestLevel({c.shares, c.linkRate, c.workers}), c.expected) << c.what;
}

TEST(DeflateChoice, ALargeBundleIsStreamedWhereDeflatingWhileSendingBringsItSooner)
{
    constexpr double hundredMbit = 12.5e6;
    constexpr double gigabit = 125e6;
    constexpr double unknownLink = 0;
    // Log text at a modest machine's rates, and at a busy one's (bytes a
    // second one worker deflates at the fastest, thorough and middle level).
    DeflatedShares modest{0.25, 0.2, 100e6, 30e6};
    modest.middle = 0.22;
    modest.middleRate = 60e6;
    DeflatedShares busy = modest;
    busy.fastestRate = 10e6;
    busy.thoroughRate = 3e6;
    busy.middleRate = 5e6;
    const struct {
        const char* what;
        DeflatedShares shares;
        double linkRate;
        DeflatePlan expected;
    } cases[] = {
        {"100 Mbit/s: the wire sets the pace, the thorough level keeps the least",
         modest,
         hundredMbit,
         {true, thoroughLevel}},
        {"a gigabit: the receiver's expansion sets the pace, the fastest level reaches it",
         modest,
         gigabit,
         {true, fastestLevel}},
        {"a link not yet measured: the thorough level keeps up with the expansion at a gigabit",
         modest,
         unknownLink,
         {true, thoroughLevel}},
        {"a link not yet measured from a busy machine: the fastest level, deflate holding a gigabit up least",
         busy,
         unknownLink,
         {true, fastestLevel}},
        {"2.5 Gbit/s: raw bytes come sooner than the receiver expands", modest, 312.5e6, {false, storedLevel}},
        {"photos", {0.95, 0.94, 100e6, 30e6}, hundredMbit, {false, storedLevel}},
        {"a disk image of holes, 100 Mbit/s: written whole, a sample's error would cross the wire",
         {0.017, 0.015, 300e6, 200e6},
         hundredMbit,
         {false, fastestLevel}},
        {"a disk image of holes, a link not yet measured",
         {0.017, 0.015, 300e6, 200e6},
         unknownLink,
         {false, fastestLevel}},
    };
    for (const auto& c : cases) {
        const DeflatePlan plan = soonestPlan({c.shares, c.linkRate, 7});
        EXPECT_EQ(plan.streamed, c.expected.streamed) << c.what;
        EXPECT_EQ(plan.level, c.expected.level) << c.what;
    }
}

// A sender told to stream streams whatever its cores' pace, at the level
// that brings the bytes soonest that way; bytes that barely shrink, or are
// nearly all holes, still go as they would.
TEST(DeflateChoice, ASenderToldToStreamTakesTheSoonestStreamedWay)
{
    constexpr double tenMbit = 1.25e6;
    const auto plan = [](const DeflatedShares& shares, DeflateRoads roads) {
        DeflatePace pace{shares, tenMbit, 7};
        pace.roads = roads;
        return soonestPlan(pace);
    };
    // Log text deflated by fast cores: written whole first, it comes sooner.
    DeflatedShares fast{0.25, 0.2, 1e9, 300e6};
    fast.middle = 0.22;
    fast.middleRate = 600e6;
    const DeflatePlan wholeFirst = plan(fast, DeflateRoads::any);
    EXPECT_FALSE(wholeFirst.streamed);
    EXPECT_EQ(wholeFirst.level, thoroughLevel);
    const DeflatePlan streamed = plan(fast, DeflateRoads::streamed);
    EXPECT_TRUE(streamed.streamed);
    EXPECT_EQ(streamed.level, thoroughLevel) << "the level that keeps the least for the wire";

    const struct {
        const char* what;
        DeflatedShares shares;
    } asTheyWould[] = {
        {"photos", {0.95, 0.94, 100e6, 30e6}},
        {"a disk image of holes", {0.017, 0.015, 300e6, 200e6}},
    };
    for (const auto& c : asTheyWould) {
        const DeflatePlan told = plan(c.shares, DeflateRoads::streamed);
        const DeflatePlan own = plan(c.shares, DeflateRoads::any);
        EXPECT_FALSE(told.streamed) << c.what;
        EXPECT_EQ(told.level, own.level) << c.what;
    }
}

TEST(DeflateChoice, DeflatedLengthIsWhatZlibKeeps)
{
    const std::string repeated(100000, 'a');
    EXPECT_LT(deflatedLength(repeated, fastestLevel), 1000u);
    EXPECT_GT(deflatedLength(repeated, storedLevel), repeated.size());
    EXPECT_EQ(deflatedLength("", fastestLevel), 8u);
}

} // namespace
} // namespace velloq
