/*
 * Drives the expiration queue with a clock set by hand and a messenger that only records calls.
 * Each entry holds a message id, a date and an action: 0 returns the message to its sender, 1
 * sends a deferred one. Entries stand in date order and a timer handles those whose date has
 * passed. A due send looks its envelope up in the messenger's table, hands it over and files the
 * message anew for its return. Dates count seconds, while the clock is advanced in milliseconds.
 */
#include "foundation/hash.h"
#include "messages/qzenvelopedelivery.h"
#include "messages/qzexpirationqueue.h"
#include "messages/qzmessengeroperations.h"
#include "platform/clock.h"
#include "support/messagesfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace velloq;

namespace {

constexpr std::int64_t tick = QZexpirationQueue::periodMilliseconds;

// The messenger as the queue sees it: an envelope table in memory, and a
// record of what the queue asked it to do.
class RecordingMessenger : public QZmessengerOperations {
public:
    hash& envelopeCache() override { return table; }
    bool rewriteEnvelope(const std::string& messageID, const std::shared_ptr<QZenvelope>& envelope) override
    {
        // Writing back into the same table lets later lookups by the queue find the changed
        // envelope.
        table.set(messageID, envelope);
        return true;
    }
    void returnMessageToSender(const std::string& messageID, const ReturnCause& cause) override
    {
        calls.push_back("return " + messageID + " (" + returnReasonText(cause) + ")");
        // Runs inside the queue's own call, so a test can act in the middle of a batch. An empty
        // std::function throws when called, hence the check.
        if (onReturn)
            onReturn();
    }
    void queuePendingMessage(const std::shared_ptr<QZenvelopeDelivery>& delivery) override
    {
        // The status is noted at the moment of the call, because the delivery is shared and can
        // change afterwards.
        calls.push_back("send " + delivery->id + " status " + delivery->status);
    }

    aHash table;
    std::vector<std::string> calls;
    std::function<void()> onReturn;
};

class ExpirationQueueTest : public velloq::testing::MessagesTest {
protected:
    // Files the envelope in the messenger's table as well, since a due send is looked up there by
    // id. It does not put it in the queue; the tests do that.
    std::shared_ptr<QZenvelopeDelivery> delivery(const std::string& id, double returnDate, double delay = 0)
    {
        auto d = std::make_shared<QZenvelopeDelivery>(pictures, &log);
        d->id = id;
        d->returnDate = returnDate;
        d->delay = delay;
        d->status = delay > 0 ? envelopeStatusDeferred : envelopeStatusQueued;
        messenger.table.set(id, d);
        return d;
    }

    std::vector<std::pair<std::string, std::int32_t>> entries() const
    {
        std::vector<std::pair<std::string, std::int32_t>> out;
        for (const QZmessageExpiration& e : queue.queue())
            out.emplace_back(e.messageID, e.action);
        return out;
    }

    // Members are built in this order and destroyed in reverse: the clock must exist before the
    // ScopedClock that takes it, and the messenger before the queue that takes it.
    ManualClock clock;
    ScopedClock scoped{clock};
    RecordingMessenger messenger;
    QZexpirationQueue queue{messenger, &log};
    // Read once at the start, so dates written as now + n stay fixed while the clock moves on.
    const double now = clock.now();
};

TEST_F(ExpirationQueueTest, TimerRunsExactlyWhileThereAreEntries)
{
    EXPECT_EQ(queue.mode(), Timer::Off);
    EXPECT_EQ(queue.period(), 15000);
    clock.advance(10 * tick);
    EXPECT_TRUE(messenger.calls.empty());

    queue.insert(delivery("a", now + 1000));
    EXPECT_EQ(queue.mode(), Timer::Multiple);
    queue.deleteKey("nothing");
    EXPECT_EQ(queue.mode(), Timer::Multiple);
    // Keys match without regard to case, so "A" removes "a", and the timer stops with the last
    // entry.
    queue.deleteKey("A");
    EXPECT_TRUE(queue.queue().empty());
    EXPECT_EQ(queue.mode(), Timer::Off);
}

TEST_F(ExpirationQueueTest, UndeliveredMessageGoesBackWhenItsReturnDatePasses)
{
    queue.insert(delivery("m", now + 20));
    // One period is 15 seconds, short of the 20; the second brings the clock to 30.
    clock.advance(tick);
    EXPECT_TRUE(messenger.calls.empty());
    clock.advance(tick);
    EXPECT_EQ(messenger.calls, std::vector<std::string>{"return m (Delivery period expired)"});
    EXPECT_EQ(queue.mode(), Timer::Off);
}

// The return comes at the date the log named ("tried again until …"), not
// at the next look of the 15-second timer; an entry that becomes the head
// brings the moment forward, and later ones never put it off.
TEST_F(ExpirationQueueTest, AMessageGoesBackAtItsReturnDateNotAtTheNextLook)
{
    queue.insert(delivery("late", now + 40));
    // Filed after "late" but due earlier, so it becomes the head and the timer has to be set for
    // it.
    queue.insert(delivery("m", now + 20));
    clock.advance(19990);
    queue.insert(delivery("later", now + 60));
    EXPECT_TRUE(messenger.calls.empty());
    // The clock now stands at 20.002 seconds, just past the date and well before the look at 30.
    clock.advance(12);
    EXPECT_EQ(messenger.calls, std::vector<std::string>{"return m (Delivery period expired)"});
    clock.advance(20000);
    EXPECT_EQ(messenger.calls.size(), 2u) << "late, at its own date";
    // The entry at 60 seconds was still waiting and kept the timer running; without it the queue
    // is empty.
    queue.deleteKey("later");
    EXPECT_EQ(queue.mode(), Timer::Off);
}

TEST_F(ExpirationQueueTest, EntryDueExactlyNowWaitsForTheNextTick)
{
    // At 15 seconds the date equals the clock. An entry is due only when its date lies before the
    // clock's time.
    queue.insert(delivery("m", now + 15));
    clock.advance(tick);
    EXPECT_TRUE(messenger.calls.empty());
    clock.advance(tick);
    EXPECT_EQ(messenger.calls.size(), 1u);
}

TEST_F(ExpirationQueueTest, EntriesAreKeptByDateEqualDatesInArrivalOrder)
{
    queue.insert(delivery("late", now + 50));
    queue.insert(delivery("first", now + 5));
    queue.insert(delivery("second", now + 5));
    queue.insert(delivery("middle", now + 20));
    EXPECT_EQ(entries(), (std::vector<std::pair<std::string, std::int32_t>>{
                             {"first", 0}, {"second", 0}, {"middle", 0}, {"late", 0}}));

    // At 30 seconds the dates 5, 5 and 20 have passed and 50 has not.
    clock.advance(2 * tick);
    EXPECT_EQ(messenger.calls, (std::vector<std::string>{"return first (Delivery period expired)",
                                                         "return second (Delivery period expired)",
                                                         "return middle (Delivery period expired)"}));
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(ExpirationQueueTest, OnlyAPositiveDelayFilesTheSendDate)
{
    queue.insert(delivery("none", now + 100, 0));
    // A negative delay counts like none: the entry is filed under the return date with action 0.
    // The positive one is filed under its send date with action 1 and so moves to the front.
    queue.insert(delivery("negative", now + 100, -5));
    queue.insert(delivery("deferred", now + 100, now + 10));
    EXPECT_EQ(entries(),
              (std::vector<std::pair<std::string, std::int32_t>>{{"deferred", 1}, {"none", 0}, {"negative", 0}}));
    EXPECT_EQ(queue.queue()[1].expirationDate, now + 100);
}

TEST_F(ExpirationQueueTest, ASecondInsertAddsASecondEntryAndDeleteRemovesTheFirst)
{
    auto d = delivery("m", now + 30);
    queue.insert(d);
    d->returnDate = now + 10;
    queue.insert(d);
    ASSERT_EQ(queue.queue().size(), 2u);
    // The entry at now + 10 was inserted second but stands first by date, so it is the one removed
    // and now + 30 remains.
    queue.deleteKey("m");
    ASSERT_EQ(queue.queue().size(), 1u);
    EXPECT_EQ(queue.queue()[0].expirationDate, now + 30);

    d->returnDate = now + 60;
    // Unlike a further insert, requeue replaces the message's entry, so there is still just one.
    queue.requeue(d);
    ASSERT_EQ(queue.queue().size(), 1u);
    EXPECT_EQ(queue.queue()[0].expirationDate, now + 60);
}

TEST_F(ExpirationQueueTest, DeferredMessageIsSentAtItsSendDateThenFiledForReturn)
{
    auto d = delivery("m", now + 400, now + 20);
    queue.insert(d);
    clock.advance(2 * tick);
    EXPECT_EQ(messenger.calls, std::vector<std::string>{"send m status 10"});
    // Sending clears the delay. If it stayed, filing the message again would choose the send date
    // once more instead of the return date.
    EXPECT_EQ(d->delay, 0);
    EXPECT_EQ(d->status, envelopeStatusQueued);
    EXPECT_EQ(messenger.table.get("m").objectValue(), d);
    EXPECT_EQ(entries(), (std::vector<std::pair<std::string, std::int32_t>>{{"m", 0}}));
    EXPECT_EQ(queue.queue()[0].expirationDate, now + 400);
}

TEST_F(ExpirationQueueTest, DeferredMessagePastItsReturnDateIsSentAndReturnedInOneTick)
{
    // Both dates have passed at 15 seconds. Sending files a return entry that is already due, and
    // the same tick must handle that one too.
    queue.insert(delivery("m", now + 10, now + 5));
    clock.advance(tick);
    EXPECT_EQ(messenger.calls, (std::vector<std::string>{"send m status 10", "return m (Delivery period expired)"}));
    EXPECT_TRUE(queue.queue().empty());
}

TEST_F(ExpirationQueueTest, DueSendWithoutItsDeliveryEnvelopeIsDropped)
{
    queue.insert(delivery("gone", now + 100, now + 5));
    messenger.table.deleteKey("gone");
    queue.insert(delivery("plain", now + 100, now + 5));
    // The id is found, but what lies there is a plain envelope, not a delivery, so there is
    // nothing to send. Neither case may hold up the queue or reach the fatal reporter.
    messenger.table.set("plain", std::make_shared<QZenvelope>(pictures, &log));
    clock.advance(tick);
    EXPECT_TRUE(messenger.calls.empty());
    EXPECT_TRUE(queue.queue().empty());
    EXPECT_TRUE(nothingReported());
}

// A date that is not a finite number, as a crash or another program may
// leave in a stored envelope, is due now: the message goes back (or, as a
// send date, goes out) at the next tick, with a log line, and the honest
// entries around it keep their order and are handled when they fall due.
TEST_F(ExpirationQueueTest, ADateThatIsNotAFiniteNumberIsDueNowAndStopsNoOtherEntry)
{
    // Each ordered comparison with NaN is false, so such a date would have no place in the date
    // order and would not count as passed.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double returnDate;
        bool deferred;
        std::string call;
    };
    // clang-format off
    const Case cases[] = {
        {"return date NaN",       nan,       false, "return bad (Delivery period expired)"},
        {"return date infinite",  infinity,  false, "return bad (Delivery period expired)"},
        {"return date -infinite", -infinity, false, "return bad (Delivery period expired)"},
        {"send date infinite",    0,         true,  "send bad status 10"},
    };
    // clang-format on
    using Entries = std::vector<std::pair<std::string, std::int32_t>>;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messenger.calls.clear();
        log.clear();
        // The clock moves on by two periods in each case, so dates are taken from its present time
        // and not from the fixture's now.
        const double at = clock.now();
        queue.insert(delivery("early", at + 5));
        if (c.deferred)
            queue.insert(delivery("bad", at + 10000, infinity));
        else
            queue.insert(delivery("bad", c.returnDate));
        queue.insert(delivery("late", at + 20));
        queue.insert(delivery("later", at + 5000));
        // The bad entry stands first whatever its value, even for plus infinity, which would sort
        // last as a number.
        EXPECT_EQ(entries(), (Entries{{"bad", c.deferred ? 1 : 0}, {"early", 0}, {"late", 0}, {"later", 0}}));
        EXPECT_TRUE(log.holds("message bad has a date that is not a finite number")) << log.text();

        clock.advance(2 * tick);
        EXPECT_EQ(messenger.calls, (std::vector<std::string>{c.call, "return early (Delivery period expired)",
                                                             "return late (Delivery period expired)"}));
        // Needed for the deferred case, whose return entry is still filed; in the others the
        // message has already gone back and there is nothing to remove.
        queue.deleteKey("bad");
        EXPECT_EQ(entries(), (Entries{{"later", 0}}));
        queue.deleteKey("later");
    }
}

TEST_F(ExpirationQueueTest, FrequentInsertionsDoNotPutTheTickOff)
{
    queue.insert(delivery("due", now + 1));
    // Each insertion comes 5 seconds after the last. If it started the 15-second period afresh,
    // the timer would not fire once in these 50 seconds.
    for (int i = 0; i < 10; ++i) {
        clock.advance(5000);
        queue.insert(delivery("later" + std::to_string(i), now + 100000));
    }
    EXPECT_EQ(messenger.calls, std::vector<std::string>{"return due (Delivery period expired)"});
}

// Each return writes and files a message anew: a thousand falling due at
// once would hold the event loop, and the node's peers, for as long as all
// of them take. Other work due meanwhile runs between the turns.
TEST_F(ExpirationQueueTest, ABatchDueAtOnceGoesBackAFewEntriesPerTurnOfTheEventLoop)
{
    // One more than three full turns, so the batch can't be finished in fewer than four.
    const int batch = 3 * QZexpirationQueue::entriesPerTurn + 1;
    for (int i = 0; i < batch; ++i)
        queue.insert(delivery("m" + std::to_string(i), now + 1));
    queue.insert(delivery("later", now + 1000));
    // Other work that becomes due while the first entries go back, as an
    // arriving message does.
    Timer otherWork([&] { messenger.calls.push_back("other work"); });
    // With a period of 0 it is due as soon as it is started, so it can run at the first gap
    // between two turns.
    otherWork.setPeriod(0);
    messenger.onReturn = [&] {
        // The messenger records a return before it calls this, so a size of 1 means the first
        // return is under way.
        if (messenger.calls.size() == 1)
            otherWork.setMode(Timer::Single);
    };
    clock.advance(tick);

    ASSERT_EQ(messenger.calls.size(), static_cast<std::size_t>(batch + 1));
    const auto other = std::find(messenger.calls.begin(), messenger.calls.end(), "other work");
    // The position equals the number of returns before the other work: at least the one that
    // started it, at most one turn's worth.
    EXPECT_GE(other - messenger.calls.begin(), 1);
    EXPECT_LE(other - messenger.calls.begin(), QZexpirationQueue::entriesPerTurn);
    // Splitting the batch into turns must neither lose an entry nor return one twice.
    for (int i = 0; i < batch; ++i)
        EXPECT_EQ(std::count(messenger.calls.begin(), messenger.calls.end(),
                             "return m" + std::to_string(i) + " (Delivery period expired)"),
                  1);
    EXPECT_EQ(entries(), (std::vector<std::pair<std::string, std::int32_t>>{{"later", 0}}));
    EXPECT_EQ(queue.mode(), Timer::Multiple);
}

} // namespace
