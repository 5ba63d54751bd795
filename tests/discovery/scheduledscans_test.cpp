/*
 * Checks at which seconds scanTimer asks for scheduled scans, and that scanStarter asks once after
 * start-up. Schedule joins a hand-moved clock, the stored settings and a timer, and notes the
 * second of each request; the tests change settings, advance the clock and compare those seconds.
 */
#include "discoveryfixture.h"

#include "discovery/scantimer.h"
#include "platform/folderitem.h"
#include "settings/oxnetworking.h"

namespace velloq::testing::discovery {
namespace {

// One run of the timer on a clock of its own, from the start of the run.
class Schedule {
public:
    explicit Schedule(const std::filesystem::path& folder)
    {
        auto item = std::make_shared<FolderItem>(folder);
        std::filesystem::create_directories(folder);
        networking = std::make_unique<OXnetworking>(item);
        // The callback keeps this, so a Schedule has to stay where it was built. The clock and its
        // scope are set up before this body runs, so the timer counts from second 0.
        timer =
            scanTimer::make(*networking, [this] { scans.push_back(static_cast<int>(clock.milliseconds() / 1000)); });
    }
    void runMinutes(int minutes) { clock.advance(minutes * 60000LL); }

    ManualClock clock;
    ScopedClock useClock{clock};
    std::unique_ptr<OXnetworking> networking;
    std::shared_ptr<scanTimer> timer;
    // Seconds from the start at which a scan was asked for.
    std::vector<int> scans;
};

class ScheduledScansTest : public DiscoveryTest {};

TEST_F(ScheduledScansTest, ScansWhenMoreThanThePeriodHasPassedAtMinuteTicks)
{
    struct Case {
        const char* what;
        Variant length;
        Variant unit;
        int minutes;
        std::vector<int> scans;
    };
    // The first tick scans at 60, and after that strictly more than the period must pass. With ten
    // minutes, the tick at 660 comes exactly 600 seconds later and asks for nothing, so 720 is
    // next, then 1380.
    const std::vector<Case> cases = {
        {"no length or unit stored: every tick", Variant(), Variant(), 3, {60, 120, 180}},
        {"ten minutes", 10, 0, 25, {60, 720, 1380}},
        {"one hour", 1, 1, 125, {60, 3720, 7380}},
        {"two days", 2, 2, 2 * 1440 + 2, {60, 2 * 86400 + 120}},
        {"unknown unit", 1, 3, 30, {}},
    };
    int run = 0;
    for (const Case& c : cases) {
        // A new folder for each case keeps one case's stored settings out of the next.
        Schedule schedule(scratch / ("run " + std::to_string(++run)));
        schedule.networking->set("scheduleScan", true);
        if (!c.length.isNil())
            schedule.networking->set("scheduleScanTimelength", c.length);
        if (!c.unit.isNil())
            schedule.networking->set("scheduleScanTimeUnit", c.unit);
        schedule.runMinutes(c.minutes);
        EXPECT_EQ(schedule.scans, c.scans) << c.what;
        std::int32_t length = -9;
        std::int32_t unit = -9;
        EXPECT_TRUE(schedule.timer->getValues(length, unit)) << c.what;
    }
}

TEST_F(ScheduledScansTest, SwitchedOffAndOnAgainItTicksWithoutScanning)
{
    Schedule schedule(scratch / "run");
    auto& networking = schedule.networking;
    auto& timer = schedule.timer;
    auto& scans = schedule.scans;
    auto runMinutes = [&](int minutes) { schedule.runMinutes(minutes); };
    networking->set("scheduleScan", true);
    networking->set("scheduleScanTimelength", 1);
    networking->set("scheduleScanTimeUnit", 0);
    runMinutes(3);
    EXPECT_EQ(scans, (std::vector<int>{60, 180}));

    networking->set("scheduleScan", false);
    runMinutes(5);
    std::int32_t length = 0;
    std::int32_t unit = 0;
    // Switched off, the timer answers false yet still fills both values, with 1000 and -1 rather
    // than the stored 1 and 0.
    EXPECT_FALSE(timer->getValues(length, unit));
    EXPECT_EQ(length, 1000);
    EXPECT_EQ(unit, -1);

    networking->set("scheduleScan", true);
    runMinutes(10);
    EXPECT_EQ(scans.size(), 2u);
}

TEST_F(ScheduledScansTest, StarterAsksOnceOneSecondAfterStartUp)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    int asked = 0;
    scanStarter starter([&] { ++asked; });
    // Stopping one millisecond short pins the delay at exactly 1000; the ten minutes further down
    // rule out a repeat.
    clock.advance(999);
    EXPECT_EQ(asked, 0);
    clock.advance(1);
    EXPECT_EQ(asked, 1);
    clock.advance(600000);
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace velloq::testing::discovery
