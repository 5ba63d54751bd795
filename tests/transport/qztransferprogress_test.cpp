// The transfer progress: items sum into one bar, which shows only after an
// item's delay and hides when the last item goes or every byte was sent.
#include "transport/qztransferprogress.h"

#include "support/testapplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velloq {
namespace {

// Tests QZtransferProgress against a fake bar and a fake caption that record what they are told,
// under a clock that moves only when a test advances it. Items enter with an id, a total and a
// delay in milliseconds; their totals add up to the bar's maximum, and the bar asks the progress
// object, its client, for the bytes sent so far. The tests compare the bar's records with the
// public sums and with the figures kept for an item.
class FakeBar : public progress {
public:
    void setClient(progressClient* newClient) override { client = newClient; }
    void setMaximum(double max) override { maximum = max; }
    void start() override
    {
        ++starts;
        polling = true;
        // Sampled once per start; -1 means that the bar never started or had no client then.
        shown = client ? client->ProgressClientGetValue() : -1;
    }
    // Leaves visible alone, so a hidden bar in a test proves that setVisible(false) was called.
    void stop() override { polling = false; }
    void setVisible(bool v) override { visible = v; }
    bool getVisible() override { return visible; }

    progressClient* client = nullptr;
    double maximum = 0;
    double shown = -1;
    int starts = 0;
    bool polling = false;
    bool visible = false;
};

class FakeCaption : public captionLabel {
public:
    std::string text() const override { return content; }
    void setText(const std::string& t) override { content = t; }
    std::string content;
};

class TransferProgressTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the clock is declared first so that it outlives the
    // progress object and its timer.
    ManualClock clock;
    ScopedClock useClock{clock};
    testing::TestApplication app;
    std::shared_ptr<FakeBar> bar = std::make_shared<FakeBar>();
    std::shared_ptr<FakeCaption> caption = std::make_shared<FakeCaption>();
    QZtransferProgress progress{bar, caption};
};

TEST_F(TransferProgressTest, AQuickTransferNeverShowsTheBar)
{
    EXPECT_EQ(bar->client, &progress);
    progress.addItem("a", 1000, 2000);
    EXPECT_EQ(bar->maximum, 1000);
    // One millisecond short of the delay; removing the only item now also ends the wait, so the
    // later 10000 start nothing.
    clock.advance(1999);
    progress.removeItem("a");
    clock.advance(10000);
    EXPECT_EQ(bar->starts, 0);
    EXPECT_FALSE(bar->visible);
}

TEST_F(TransferProgressTest, TheBarShowsOnceTheDelayHasRunOut)
{
    progress.addItem("a", 1000, 0);
    clock.advance(0);
    EXPECT_EQ(bar->starts, 1);
    EXPECT_TRUE(bar->visible);
    EXPECT_EQ(bar->shown, 0);

    // A visible bar leaves the timer alone: no second start.
    progress.addItem("b", 500, 0);
    EXPECT_EQ(bar->maximum, 1500);
    clock.advance(5000);
    EXPECT_EQ(bar->starts, 1);
}

TEST_F(TransferProgressTest, EachAddWhileHiddenRestartsTheWait)
{
    progress.addItem("a", 1000, 2000);
    clock.advance(1500);
    progress.addItem("b", 1000, 2000);
    // 3000 ms have passed since "a" but only 1500 since "b"; the next 500 complete the restarted
    // wait of 2000.
    clock.advance(1500);
    EXPECT_EQ(bar->starts, 0);
    clock.advance(500);
    EXPECT_EQ(bar->starts, 1);
}

TEST_F(TransferProgressTest, SendingEveryByteRemovesEveryItem)
{
    progress.addItem("a", 1000, 0);
    progress.addItem("b", 3000, 0);
    clock.advance(0);
    progress.increaseSent("a", 1000);
    // "a" is complete, but the sum is 1000 of 4000, so nothing is cleared until "b" brings it to
    // 4000.
    EXPECT_EQ(progress.ProgressClientGetValue(), 1000);
    progress.increaseSent("b", 3000);
    EXPECT_EQ(progress.itemCount(), 0u);
    EXPECT_EQ(progress.total, 0);
    EXPECT_EQ(progress.sent, 0);
    EXPECT_FALSE(bar->polling);
    EXPECT_FALSE(bar->visible);
}

TEST_F(TransferProgressTest, AnItemCountsNoMoreThanItsOwnTotal)
{
    // A send that reports more than it announced (a cipher's framing) must
    // not end the other items early.
    progress.addItem("small", 1000, 0);
    progress.addItem("large", 3000, 0);
    // Capped at the item's 1000, so the sum stands at 1000 of 4000, not 3500.
    progress.increaseSent("small", 3500);
    EXPECT_EQ(progress.itemSent("small"), 1000);
    EXPECT_EQ(progress.sent, 1000);
    EXPECT_EQ(progress.itemCount(), 2u);
    progress.increaseSent("large", -50);
    EXPECT_EQ(progress.sent, 1000);
    // The sum reaches 3999 of 4000, so both items stay; the one byte after it removes both.
    progress.increaseSent("large", 2999);
    EXPECT_EQ(progress.itemCount(), 2u);
    progress.increaseSent("large", 1);
    EXPECT_EQ(progress.itemCount(), 0u);
}

TEST_F(TransferProgressTest, SumsHoldTransfersBeyondFourGigabytes)
{
    const std::int64_t big = 5'000'000'000;
    progress.addItem("a", big, 0);
    progress.addItem("b", big, 0);
    // Each step fits a signed 32-bit integer, but their sum of 4,000,000,000 does not.
    progress.increaseSent("a", 2'000'000'000);
    progress.increaseSent("a", 2'000'000'000);
    EXPECT_EQ(progress.total, 2 * big);
    EXPECT_EQ(progress.sent, 4'000'000'000);
    EXPECT_EQ(bar->maximum, 1e10);
}

TEST_F(TransferProgressTest, ReAddingAnIdReplacesTheItem)
{
    progress.addItem("a", 1000, 0);
    progress.addItem("b", 2000, 0);
    progress.increaseSent("a", 400);
    // The old item leaves both sums first: 3000 - 1000 + 5000 gives 7000, and its 400 sent bytes
    // are taken back.
    progress.addItem("a", 5000, 0);
    EXPECT_EQ(progress.itemTotal("a"), 5000);
    EXPECT_EQ(progress.itemSent("a"), 0);
    EXPECT_EQ(progress.total, 7000);
    EXPECT_EQ(progress.sent, 0);
}

TEST_F(TransferProgressTest, RemovingOneItemKeepsTheMaximumUntilTheNextAdd)
{
    progress.addItem("a", 1000, 0);
    progress.addItem("b", 3000, 0);
    progress.increaseSent("b", 100);
    progress.removeItem("b");
    EXPECT_EQ(progress.total, 1000);
    EXPECT_EQ(progress.sent, 0);
    // The removal takes "b" out of both sums but does not set the bar's maximum again, which stays
    // at 1000 + 3000.
    EXPECT_EQ(bar->maximum, 4000);
}

TEST_F(TransferProgressTest, UnknownIdsAreIgnored)
{
    progress.addItem("a", 1000, 0);
    progress.increaseSent("nope", 500);
    progress.removeItem("nope");
    EXPECT_EQ(progress.sent, 0);
    EXPECT_EQ(progress.itemCount(), 1u);
    EXPECT_TRUE(app.quitCodes.empty());
}

TEST_F(TransferProgressTest, TheCaptionIsTheLabels)
{
    progress.setCaption("Sending...");
    EXPECT_EQ(caption->content, "Sending...");
    EXPECT_EQ(progress.getCaption(), "Sending...");

    // Bar and caption may both be null: the caption text is then not kept, while items are still
    // counted and removed at 10 of 10.
    QZtransferProgress bare(nullptr, nullptr);
    bare.setCaption("x");
    EXPECT_EQ(bare.getCaption(), "");
    bare.addItem("a", 10, 0);
    clock.advance(0);
    bare.increaseSent("a", 10);
    EXPECT_EQ(bare.itemCount(), 0u);
}

} // namespace
} // namespace velloq
