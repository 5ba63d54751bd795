// The pauses by message and person after failed deliveries: what each
// failure holds back, and what ends it.
#include "messenger/retrypauses.h"
#include "messenger/storeroom.h"
#include "support/casenames.h"
#include "transport/qzsendconn.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velloq::testing {
namespace {

// Replays short histories of failures, successes, on-line news and waiting on one RetryPauses,
// then asks whether bob's two messages may go. The error text given with a failure decides what is
// held back, so the texts are built here from the same constants that the sending and storing code
// offers. Each table row lists its history as Step values, and one test body turns every step into
// a call. A manual clock is put in force before the pauses are made, so they end only when a step
// advances it. The last test follows the callback that asks for a retry.
const std::string noRoom = std::string(QZsendConn::refusedPrefix) + storeRoom::refusalNoRoomForItems;
const std::string earlierNoRoom = std::string(QZsendConn::refusedPrefix) + storeRoom::refusalNoRoomForMail;
const std::string belowReserve = std::string(QZsendConn::refusedPrefix) + storeRoom::refusalBelowReserve;
const std::string otherRefusal = std::string(QZsendConn::refusedPrefix) + "unknown message type";

// What happens to bob's mail, "a" and "b", in order.
struct Step {
    // The kind decides which other fields count: id and error for fail, id alone for succeed,
    // milliseconds for advance, none for onLine.
    enum Kind { fail, succeed, onLine, advance } kind;
    std::string id = {};
    std::string error = {};
    std::int64_t milliseconds = 0;
};

Step failed(const std::string& id, const std::string& error)
{
    return {Step::fail, id, error};
}
Step succeeded(const std::string& id)
{
    return {Step::succeed, id};
}
Step later(std::int64_t milliseconds)
{
    // The two empty braces keep the places of id and error, so that the figure lands in
    // milliseconds.
    return {Step::advance, {}, {}, milliseconds};
}
const Step bobOnLine{Step::onLine};

struct PauseCase {
    std::string words;
    std::vector<Step> steps;
    // Both answers are taken after the last step. A pause on the person makes both false; a pause
    // on one message leaves the other free.
    bool aMayGo;
    bool bMayGo;
};

std::string rowWords(const PauseCase& row)
{
    return row.words;
}

// gtest finds this through the namespace of its argument and prints the words in a failure instead
// of the row's bytes.
void PrintTo(const PauseCase& row, std::ostream* out)
{
    *out << row.words;
}

class RetryPausesTable : public ::testing::TestWithParam<PauseCase> {
protected:
    ManualClock clock;
    // Declared after clock, so it is destroyed first and never refers to a clock that is gone.
    ScopedClock onClock{clock};
    std::vector<std::string> due;
};

TEST_P(RetryPausesTable, HoldsBackWhatTheFailureSpeaksOfUntilWhatEndsIt)
{
    RetryPauses pauses(nullptr, [&](const std::string& name) { due.push_back(name); });
    for (const Step& step : GetParam().steps) {
        if (step.kind == Step::fail)
            pauses.pauseAfterFailure("bob", step.id, step.error);
        else if (step.kind == Step::succeed)
            pauses.endOnSuccess("bob", step.id);
        else if (step.kind == Step::onLine)
            pauses.endOnLine("Bob");
        else
            clock.advance(step.milliseconds);
    }
    // The failure was recorded for bob, the on-line news came for Bob and the question is for BOB:
    // the case of a name must not matter.
    EXPECT_EQ(pauses.mayTryNow("BOB", "a"), GetParam().aMayGo);
    EXPECT_EQ(pauses.mayTryNow("bob", "b"), GetParam().bMayGo);
    // An end of 0 means that nothing is paused, so it has to agree with mayTryNow.
    EXPECT_EQ(pauses.pausedUntil("bob", "a") == 0, GetParam().aMayGo);
    // Nobody else waits.
    EXPECT_TRUE(pauses.mayTryNow("cy", "a"));
}

// The length of a first pause. After a second refusal at the end of the first, the next pause runs
// from refusal to 3 * refusal: still closed at 2 * refusal, open two lengths after it began.
constexpr std::int64_t refusal = RetryPauses::refusalPauseMilliseconds;
constexpr std::int64_t failure = RetryPauses::failurePauseMilliseconds;

// A failure that pauses the person can also leave a pause on its own message, which is why b's
// success frees b while a still waits. In the last row both failures come at the same moment; if
// they counted as two, the longer pause would outlast the single length waited there.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryPausesTable,
    ::testing::Values(
        PauseCase{"a message without room pauses that message, not the person", {failed("a", noRoom)}, false, true},
        PauseCase{
            "an earlier build's refusal for room pauses the message alone", {failed("a", earlierNoRoom)}, false, true},
        PauseCase{"a data folder below its reserve pauses the person", {failed("a", belowReserve)}, false, false},
        PauseCase{"another refusal pauses the person", {failed("a", otherRefusal)}, false, false},
        PauseCase{"nobody reached pauses the person", {failed("a", QZsendConn::closedByPeerText)}, false, false},
        PauseCase{"another message's success does not end a message's pause for room",
                  {failed("a", noRoom), succeeded("b")},
                  false,
                  true},
        PauseCase{"another message's success ends the person's pause, not the failed message's",
                  {failed("a", belowReserve), succeeded("b")},
                  false,
                  true},
        PauseCase{"another message's success does not bring back a message after an unproven reply",
                  {failed("a", QZsendConn::unprovenReplyText), succeeded("b")},
                  false,
                  true},
        PauseCase{"the message's own success ends its pause", {failed("a", noRoom), succeeded("a")}, true, true},
        PauseCase{"the person coming on-line again ends every pause",
                  {failed("a", noRoom), failed("b", belowReserve), bobOnLine},
                  true,
                  true},
        PauseCase{"a pause for room ends after its length", {failed("a", noRoom), later(refusal)}, true, true},
        PauseCase{"a pause for room doubles with the next refusal",
                  {failed("a", noRoom), later(refusal), failed("a", noRoom), later(refusal)},
                  false,
                  true},
        PauseCase{"the doubled pause ends after twice the length",
                  {failed("a", noRoom), later(refusal), failed("a", noRoom), later(2 * refusal)},
                  true,
                  true},
        PauseCase{"the person's pause after a failure ends after its length",
                  {failed("a", QZsendConn::closedByPeerText), later(failure)},
                  true,
                  true},
        PauseCase{
            "failures of messages under way together count once for the person",
            {failed("a", QZsendConn::closedByPeerText), failed("b", QZsendConn::closedByPeerText), later(failure)},
            true,
            true}),
    caseNamedBy(rowWords));

// The retry comes for the person when the first thing that held mail back
// ends, and again for what still waits.
TEST(RetryPausesTest, TheRetryComesAtTheEndOfEachPause)
{
    ManualClock clock;
    ScopedClock onClock{clock};
    std::vector<std::int64_t> dueAt;
    // Notes when the callback comes, not for whom. The clock starts at 0, so the noted times are
    // also the time passed.
    RetryPauses pauses(nullptr, [&](const std::string&) { dueAt.push_back(clock.milliseconds()); });
    pauses.pauseAfterFailure("bob", "a", noRoom);
    clock.advance(10'000);
    pauses.pauseAfterFailure("bob", "b", noRoom);
    // Asked for b first, whose pause ends later. The retry must still come at the earlier end,
    // a's, and not at the one asked for first.
    EXPECT_FALSE(pauses.mayTryNow("bob", "b"));
    EXPECT_FALSE(pauses.mayTryNow("bob", "a"));
    clock.advance(refusal - 10'000);
    ASSERT_EQ(dueAt, std::vector<std::int64_t>{refusal});
    // What the retry finds still paused asks for its own end.
    EXPECT_TRUE(pauses.mayTryNow("bob", "a"));
    // This question is also what brings the second retry, 10 seconds later, when b's own pause
    // ends.
    EXPECT_FALSE(pauses.mayTryNow("bob", "b"));
    clock.advance(10'000);
    EXPECT_EQ(dueAt, (std::vector<std::int64_t>{refusal, 10'000 + refusal}));
    // The error outlasts the pause it caused and goes only when the message is forgotten.
    EXPECT_EQ(pauses.lastError("bob", "b"), noRoom);
    pauses.forgetMessage("b");
    EXPECT_EQ(pauses.lastError("bob", "b"), "");
}

} // namespace
} // namespace velloq::testing
