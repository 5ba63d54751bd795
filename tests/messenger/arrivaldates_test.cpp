// The dates a message that came under the network key may carry: as old as
// its sender's period and one period at each server within the hop limit,
// the clocks' allowance beside, and no further ahead than the allowance.
#include "messages/qzmessage.h"
#include "messenger/arrivaldates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velloq::testing::messenger {
namespace {

using namespace arrivalDates;

constexpr double now = 3'900'000'000;
constexpr double threeDays = 259'200;

TEST(ArrivalDatesTest, AMessageMayBeAsOldAsItsSendersPeriodAndOneAtEachServerWithinTheHopLimit)
{
    // Five hops: six servers, each holding it a whole period, after its sender.
    EXPECT_EQ(oldestHonestAge(threeDays, 5), 7 * threeDays + clockAllowance);
    EXPECT_EQ(oldestHonestAge(threeDays, 0), 2 * threeDays + clockAllowance) << "one server";
    EXPECT_EQ(oldestHonestAge(threeDays, -3), 2 * threeDays + clockAllowance) << "a hop limit below none";
}

TEST(ArrivalDatesTest, ADateBeyondTheBoundOrAheadOfTheAllowanceIsRefused)
{
    const double oldest = oldestHonestAge(threeDays, 5);
    struct Case {
        const char* what;
        std::optional<double> date;
        const char* refusal; // the start of the refusal; nullptr: taken
    };
    const std::vector<Case> cases = {
        {"dated now", now, nullptr},
        {"waited at its sender, then a whole period at a server", now - 2 * threeDays, nullptr},
        {"as old as the bound", now - oldest, nullptr},
        {"older than the bound", now - oldest - 1, refusalTooOld},
        {"a recording of a month ago", now - 30 * 86'400, refusalTooOld},
        {"from a clock ahead within the allowance", now + clockAllowance, nullptr},
        {"from a clock ahead beyond the allowance", now + clockAllowance + 1, refusalAhead},
        {"undated", std::nullopt, refusalUndated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string why = whyDateIsRefused(c.date, now, oldest);
        if (!c.refusal)
            EXPECT_EQ(why, "");
        else
            EXPECT_TRUE(why.starts_with(c.refusal)) << why;
    }
    EXPECT_EQ(whyDateIsRefused(now - oldest - 100, now, oldest),
              std::string(refusalTooOld) + ": dated " + std::to_string(static_cast<long long>(oldest) + 100)
                  + " seconds before this node's time, at most " + std::to_string(static_cast<long long>(oldest))
                  + " seconds are taken");
}

TEST(ArrivalDatesTest, TheCarriedDateIsTheLaterOfTheDateAndTheSendDate)
{
    const auto dated = [](const std::vector<std::pair<std::string, std::string>>& pairs) {
        QZmessage message;
        for (const auto& [key, value] : pairs)
            message.decodeAndSetFromPeer(key, value);
        return carriedDate(message);
    };
    EXPECT_EQ(dated({{"date", "3900000000"}}), 3'900'000'000);
    EXPECT_EQ(dated({{"date", "3900000000"}, {"Mdelay", "f3900086400"}}), 3'900'086'400) << "deferred a day";
    EXPECT_EQ(dated({{"date", "3900000000"}, {"Mdelay", "f3800000000"}}), 3'900'000'000);
    EXPECT_EQ(dated({{"date", "3900000000"}, {"Mdelay", "snot a date"}}), 3'900'000'000);
    EXPECT_EQ(dated({{"date", "tomorrow"}}), std::nullopt);
    EXPECT_EQ(dated({}), std::nullopt);
}

} // namespace
} // namespace velloq::testing::messenger
