// A test's wait: it answers what the condition answered at its last look,
// which is the only look on the turn it ends, so a condition over what
// another process changes cannot hold and then be reported as failed.
#include "support/eventwait.h"

#include <gtest/gtest.h>

using velloq::testing::processEventsUntil;

TEST(EventWait, ItEndsOnTheLookThatHoldsAndAnswersWhatThatLookSaw)
{
    // Holds at the third look only, as a store that is empty for a moment
    // between two messages.
    int looks = 0;
    EXPECT_TRUE(processEventsUntil([&] { return ++looks == 3; }));
    EXPECT_EQ(looks, 3);
}

TEST(EventWait, ItGivesUpAtItsDeadlineWhenTheConditionNeverHolds)
{
    int looks = 0;
    EXPECT_FALSE(processEventsUntil(
        [&] {
            ++looks;
            return false;
        },
        100));
    // Looked again after the deadline's turn, not only at the start.
    EXPECT_GT(looks, 1);
}
