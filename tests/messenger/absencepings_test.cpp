// The pings a node sends by itself to the people it holds mail for while
// they are shown off-line: when each is asked, and how many the whole node
// asks within a minute.
#include "messenger/absencepings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace velloq::testing {
namespace {

class AbsencePingsTest : public ::testing::Test {
protected:
    // The clock's milliseconds at each ping of name, from the first absence.
    std::vector<std::int64_t> pingsOf(const std::string& name) const
    {
        std::vector<std::int64_t> result;
        for (const auto& [at, who] : pinged)
            if (who == name)
                result.push_back(at - start);
        return result;
    }

    // Moves the clock by milliseconds, a second at a time, as the event loop would.
    void runFor(std::int64_t milliseconds)
    {
        for (std::int64_t done = 0; done < milliseconds; done += 1'000)
            clock.advance(1'000);
    }

    ManualClock clock;
    ScopedClock onClock{clock};
    const std::int64_t start = clock.milliseconds();
    std::set<std::string> away;
    std::vector<std::pair<std::int64_t, std::string>> pinged;
    AbsencePings pings{[this](const std::string& name) { return away.contains(name); },
                       [this](const std::string& name) { pinged.emplace_back(clock.milliseconds(), name); }};
};

// Every few seconds at first, then at most 30 s apart for ten minutes, at
// most five minutes apart after.
TEST_F(AbsencePingsTest, AnAbsentPersonIsAskedOftenAtFirstThenLessOftenButNeverLeftAlone)
{
    away.insert("bob");
    pings.away("bob");
    runFor(std::int64_t{40} * 60'000);
    const std::vector<std::int64_t> at = pingsOf("bob");
    ASSERT_GE(at.size(), 5u);
    EXPECT_LE(at[0], 5'000);
    EXPECT_LE(at[1] - at[0], 10'000);
    for (std::size_t i = 1; i < at.size(); ++i) {
        const std::int64_t most = at[i - 1] < AbsencePings::earlyMilliseconds
                                      ? AbsencePings::earlyGapMaximumMilliseconds
                                      : AbsencePings::lateGapMaximumMilliseconds;
        EXPECT_LE(at[i] - at[i - 1], most + 1'000) << "ping " << i;
        EXPECT_GE(at[i] - at[i - 1], at[1] - at[0]) << "ping " << i;
    }
    // Less often once the absence is long.
    EXPECT_GT(at.back() - at[at.size() - 2], AbsencePings::earlyGapMaximumMilliseconds);
}

// Back on-line, or nothing left waiting for them: nobody asks any more, and
// a new absence starts again from the first few seconds.
TEST_F(AbsencePingsTest, ThePingsEndWhenThePersonIsBackAndStartAfreshAtTheNextAbsence)
{
    away = {"bob", "cy"};
    pings.away("bob");
    pings.away("Cy");
    runFor(std::int64_t{15} * 60'000);
    pings.back("BOB");
    away.erase("cy");
    const std::size_t before = pinged.size();
    runFor(std::int64_t{10} * 60'000);
    EXPECT_LE(pinged.size(), before + 1) << "at most the one that was due for cy";
    EXPECT_EQ(pings.nextPing("bob"), 0);
    EXPECT_EQ(pings.nextPing("cy"), 0);

    pinged.clear();
    const std::int64_t again = clock.milliseconds();
    pings.away("bob");
    pings.away("bob");
    runFor(10'000);
    ASSERT_FALSE(pinged.empty());
    EXPECT_LE(pinged.front().first - again, 5'000);
}

// A server holding mail for hundreds pings at most pingsPerMinute a minute
// in all; each is still asked in turn, the longest due first.
TEST_F(AbsencePingsTest, TheWholeNodePingsAtMostItsBoundAMinuteAndAsksEveryoneInTurn)
{
    constexpr int people = 600;
    for (int i = 0; i < people; ++i) {
        away.insert("p" + std::to_string(i));
        pings.away("p" + std::to_string(i));
    }
    runFor(std::int64_t{30} * 60'000);
    std::map<std::int64_t, int> perMinute;
    std::set<std::string> asked;
    for (const auto& [at, who] : pinged) {
        // A window of a minute from each ping holds at most the bound.
        const auto first = std::lower_bound(pinged.begin(), pinged.end(), std::pair{at, std::string()});
        const auto last = std::lower_bound(pinged.begin(), pinged.end(), std::pair{at + 60'000, std::string()});
        EXPECT_LE(last - first, static_cast<std::ptrdiff_t>(AbsencePings::pingsPerMinute)) << "at " << at - start;
        asked.insert(who);
    }
    EXPECT_EQ(asked.size(), static_cast<std::size_t>(people));
    // Nobody waits much beyond the turn of everybody.
    const std::int64_t turn = people * 60'000 / static_cast<std::int64_t>(AbsencePings::pingsPerMinute);
    for (int i = 0; i < people; i += 97) {
        const std::vector<std::int64_t> at = pingsOf("p" + std::to_string(i));
        for (std::size_t k = 1; k < at.size(); ++k)
            EXPECT_LE(at[k] - at[k - 1], turn + AbsencePings::lateGapMaximumMilliseconds + 2'000) << i;
    }
}

} // namespace
} // namespace velloq::testing
