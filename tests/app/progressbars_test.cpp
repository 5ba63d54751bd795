// Progress bars polled on the clock seam, scaled to the bar's width, and the
// icon mark that stands for one pending notification.
#include "app/notification.h"
#include "app/progressbars.h"
#include "platform/exceptions.h"
#include "support/casenames.h"
#include "support/testapplication.h"

#include <gtest/gtest.h>

#include <memory>

namespace velloq {
namespace {

// Drives progress bars and the arrival mark through fakes that remember what they were told, with
// time moved by hand. The fixture installs a ManualClock, and the polling tests then follow one
// path: set the client's value, advance the clock, look at the bar, which gets the value scaled to
// its width of 200. The scaling table leaves the clock alone and sets maximum and value directly.
// The last two tests count installs and removals on a marker that outlives the notifications using
// it, so the counts run on from one to the next.
class FakeBar : public progressBarControl {
public:
    explicit FakeBar(std::int32_t width)
        : width_(width)
    {
    }
    std::int32_t width() const override { return width_; }
    std::int32_t maximum() const override { return maximum_; }
    void setMaximum(std::int32_t maximum) override { maximum_ = maximum; }
    std::int32_t value() const override { return value_; }
    void setValue(std::int32_t value) override
    {
        value_ = value;
        // Counts a write even when the value stays the same, so that a needless one shows.
        ++writes;
    }
    bool visible() const override { return visible_; }
    void setVisible(bool visible) override { visible_ = visible; }

    int writes = 0;

private:
    std::int32_t width_;
    std::int32_t maximum_ = 0;
    std::int32_t value_ = 0;
    bool visible_ = false;
};

class FakeCaption : public visibleControl {
public:
    void setVisible(bool v) override { visible = v; }
    bool visible = false;
};

class FixedClient : public progressClient {
public:
    double ProgressClientGetValue() override { return value; }
    double value = 0;
};

class ProgressTest : public ::testing::Test {
protected:
    ManualClock clock;
    // Declared after the clock it is given, so it is destroyed first and the clock outlives its
    // installation.
    ScopedClock installed{clock};
    std::shared_ptr<FakeBar> bar = std::make_shared<FakeBar>(200);
    std::shared_ptr<FakeCaption> caption = std::make_shared<FakeCaption>();
    FixedClient client;
};

struct ScaleCase {
    double maximum;
    double value;
    std::int32_t barMaximum;
    std::int32_t shown;
};

class ScalingTest : public ProgressTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ScalingTest, TheBarRangeNeverExceedsItsWidth)
{
    pollingProgress p(&client, 250, bar);
    p.setMaximum(GetParam().maximum);
    p.setValue(GetParam().value);
    EXPECT_EQ(bar->maximum(), GetParam().barMaximum);
    EXPECT_EQ(bar->value(), GetParam().shown);
}

// The words of a row: its test's name, and what a failure shows of it.
std::string scaleWords(const ScaleCase& c)
{
    return testing::numberWords(c.value) + " of " + testing::numberWords(c.maximum);
}

// NOLINTNEXTLINE(readability-identifier-naming): gtest looks for PrintTo by its name
void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << scaleWords(c);
}

// With the width of 200, a maximum of 1000 is cut to 200 and 500 shows as 500 * 200 / 1000 = 100.
// A maximum below the width stays as it is, and 49.9 of 50 is cut to 49, not rounded up. A third
// of 1000 must still fill the bar, where a scale a little too small would end at 199. 8e12 does
// not fit 32 bits, so the scaling has to come before the narrowing.
INSTANTIATE_TEST_SUITE_P(Maxima, ScalingTest,
                         ::testing::Values(ScaleCase{1000, 500, 200, 100}, ScaleCase{200, 150, 200, 150},
                                           ScaleCase{50, 49.9, 50, 49}, ScaleCase{0, 0, 0, 0},
                                           ScaleCase{1000.0 / 3.0, 1000.0 / 3.0, 200, 200},
                                           ScaleCase{8e12, 4e12, 200, 100}),
                         testing::caseNamedBy(scaleWords));

// start shows the value at once, then every 250 ms; an unchanged value is
// not written again; stop ends the polling.
TEST_F(ProgressTest, PollsAtOnceThenEveryPeriodAndWritesOnlyChanges)
{
    sendProgress p(bar, caption);
    p.setClient(&client);
    p.setMaximum(1000);
    client.value = 500;
    p.start();
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(bar->writes, 1);

    // Two polls find 500 again, so the count of writes stays at 1.
    clock.advance(250);
    clock.advance(250);
    EXPECT_EQ(bar->writes, 1);
    client.value = 1000;
    // The third period ends at 750 ms: at 749 the bar still shows the old 100, and the last
    // millisecond brings 1000 of 1000, the full 200.
    clock.advance(249);
    EXPECT_EQ(bar->value(), 100);
    clock.advance(1);
    EXPECT_EQ(bar->value(), 200);

    p.stop();
    client.value = 0;
    clock.advance(1000);
    EXPECT_EQ(bar->value(), 200);
}

// The poll is a timer's action, an entry of its own: a client that fails
// once is reported under the poll's name, and the next period polls again.
TEST_F(ProgressTest, AFailingPollIsReportedAndTheNextPeriodPollsAgain)
{
    class FailingOnceClient : public progressClient {
    public:
        double ProgressClientGetValue() override
        {
            if (failNext) {
                // Cleared before the throw, or the polls after it would fail as well.
                failNext = false;
                throw NilObjectException("no transfer");
            }
            return 1000;
        }
        bool failNext = false;
    } failing;
    testing::TestApplication app;
    sendProgress p(bar, caption);
    p.setClient(&failing);
    p.setMaximum(1000);
    p.start();
    EXPECT_EQ(bar->value(), 200);

    // With the maximum doubled, a poll that succeeds gives 1000 of 2000, which is 100. The bar
    // staying at 200 shows that the failed poll wrote nothing and that setMaximum alone does not
    // move the value.
    p.setMaximum(2000);
    failing.failNext = true;
    clock.advance(250);
    EXPECT_EQ(app.messageBoxes, std::vector<std::string>{"NilObjectException in pollingProgress.getValue:  "});
    EXPECT_EQ(app.quitCodes, std::vector<int>{1});
    EXPECT_EQ(bar->value(), 200);

    clock.advance(250);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(app.messageBoxes.size(), 1u);
}

TEST_F(ProgressTest, ShowingMovesTheCaptionWithTheBarExceptOnTheMainWindows)
{
    sendProgress plain(bar, caption);
    plain.setVisible(true);
    EXPECT_TRUE(bar->visible());
    EXPECT_TRUE(caption->visible);
    EXPECT_TRUE(plain.getVisible());
    plain.setVisible(false);
    EXPECT_FALSE(bar->visible());
    EXPECT_FALSE(caption->visible);

    VLQsendProgress window(bar, caption);
    // Shown directly, since the steps above left the bar hidden; the window's setVisible(false)
    // must then leave it on.
    bar->setVisible(true);
    window.setVisible(false);
    EXPECT_TRUE(bar->visible());
    EXPECT_FALSE(caption->visible);
    EXPECT_TRUE(window.getVisible());
}

class CountingMarker : public dockMarker {
public:
    explicit CountingMarker(bool installSucceeds)
        : succeeds(installSucceeds)
    {
    }
    bool install() override
    {
        ++installs;
        return succeeds;
    }
    void remove() override { ++removals; }
    bool succeeds;
    int installs = 0;
    int removals = 0;
};

TEST(Notification, TheMarkGoesOnceWithItsObject)
{
    auto marker = std::make_shared<CountingMarker>(true);
    {
        notification n(marker);
        EXPECT_EQ(marker->installs, 1);
        EXPECT_TRUE(n.installed());
        n.stop();
        EXPECT_EQ(marker->removals, 1);
    }
    EXPECT_EQ(marker->removals, 1);
    {
        // Without a stop, the destructor takes the mark away.
        notification n(marker);
    }
    EXPECT_EQ(marker->removals, 2);

    auto failing = std::make_shared<CountingMarker>(false);
    {
        notification n(failing);
        EXPECT_FALSE(n.installed());
        // Nothing was installed, so neither stop nor the destructor may remove anything.
        n.stop();
    }
    EXPECT_EQ(failing->removals, 0);
}

// One mark for any number of arrivals in the background, none in front.
TEST(Notification, OnlyArrivalsInTheBackgroundMarkAndOneMarkServesThemAll)
{
    auto marker = std::make_shared<CountingMarker>(true);
    iconNotifier notifier(marker);
    notifier.notifyWithIcon();
    EXPECT_EQ(marker->installs, 0);

    notifier.deactivate();
    notifier.notifyWithIcon();
    notifier.notifyWithIcon();
    EXPECT_EQ(marker->installs, 1);
    notifier.doActivate();
    EXPECT_EQ(marker->removals, 1);
    EXPECT_FALSE(notifier.inBackground);

    notifier.deactivate();
    notifier.notifyWithIcon();
    // release takes the mark away but leaves the notifier in the background, so the next arrival
    // marks again without a new deactivate. That third mark is still up when counted, hence three
    // installs and two removals.
    notifier.release();
    notifier.notifyWithIcon();
    EXPECT_EQ(marker->installs, 3);
    EXPECT_EQ(marker->removals, 2);
}

} // namespace
} // namespace velloq
