// The memory that a node's receiving connections hold together: those that
// wait for it take their turns in the order they came, each once the memory
// lets it read, and a newcomer waits behind them.
#include "transport/receivememory.h"

#include "support/eventwait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velloq::testing {
namespace {

using Turns = std::vector<std::string>;

// A connection as the memory sees it: what it holds, and a read of
// readEachTime bytes whenever it may, recorded when it comes after a wait.
class Reader {
public:
    Reader(ReceiveMemory& memory, std::string name, Turns& turns, std::size_t readEachTime)
        : memory_(memory)
        , name_(std::move(name))
        , turns_(turns)
        , readEachTime_(readEachTime)
    {
    }
    ~Reader() { hold(0); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void hold(std::size_t bytes) { memory_.change(this, std::exchange(held_, bytes), bytes); }
    void read()
    {
        if (!memory_.mayRead(this, held_)) {
            memory_.waitForRelease(this, [this] {
                turns_.push_back(name_);
                read();
            });
            return;
        }
        hold(held_ + readEachTime_);
    }

private:
    ReceiveMemory& memory_;
    std::string name_;
    Turns& turns_;
    std::size_t held_ = 0;
    std::size_t readEachTime_;
};

// Has every event that is posted by now handled: what a release set off
// has happened, and nothing else will without a new release.
void handlePostedEvents()
{
    QCoreApplication::processEvents();
}

// One connection past the limit, and two over their share that wait for
// it: first, then second, each reading readEachTime bytes a turn.
struct Crowd {
    Crowd(std::size_t limit, std::size_t readEachTime)
        : memory(limit)
        , past(memory, "past", turns, 1)
        , first(memory, "first", turns, readEachTime)
        , second(memory, "second", turns, readEachTime)
    {
        first.hold(ReceiveMemory::share + 1);
        second.hold(ReceiveMemory::share + 1);
        past.hold(limit);
        past.read();
        first.read();
        second.read();
    }

    ReceiveMemory memory;
    Turns turns;
    Reader past;
    Reader first;
    Reader second;
};

TEST(ReceiveMemoryTurns, ThoseWaitingPastTheLimitReadOneAfterTheOtherInTheOrderTheyCame)
{
    Crowd crowd(1u << 20, 1);
    Reader newcomer(crowd.memory, "newcomer", crowd.turns, 1);
    EXPECT_TRUE(crowd.turns.empty());

    // The one past the limit lets go: the first that waited becomes it, and
    // one that comes now waits behind the others.
    crowd.past.hold(0);
    newcomer.hold(ReceiveMemory::share + 1);
    newcomer.read();
    ASSERT_TRUE(processEventsUntil([&] { return !crowd.turns.empty(); }));
    handlePostedEvents();
    EXPECT_EQ(crowd.turns, (Turns{"first"}));

    crowd.first.hold(0);
    ASSERT_TRUE(processEventsUntil([&] { return crowd.turns.size() == 2; }));
    handlePostedEvents();
    EXPECT_EQ(crowd.turns, (Turns{"first", "second"}));
    crowd.second.hold(0);
    ASSERT_TRUE(processEventsUntil([&] { return crowd.turns.size() == 3; }));
    EXPECT_EQ(crowd.turns, (Turns{"first", "second", "newcomer"}));
}

TEST(ReceiveMemoryTurns, ARoomyReleaseWakesAsManyAsMayReadInTheOrderTheyCame)
{
    constexpr std::size_t limit = 2u << 20;
    Crowd crowd(limit, 1 << 10);
    crowd.past.hold(0);
    ASSERT_TRUE(processEventsUntil([&] { return crowd.turns.size() == 2; }));
    EXPECT_EQ(crowd.turns, (Turns{"first", "second"}));
    EXPECT_LT(crowd.memory.total(), limit);
}

// A waiting connection that comes to hold no more than its share (its
// message ended, or it went) reads on at once, whoever waits before it.
TEST(ReceiveMemoryTurns, AWaiterBackWithinItsShareGoesAtOnce)
{
    Crowd crowd(1u << 20, 1);
    crowd.second.hold(ReceiveMemory::share);
    ASSERT_TRUE(processEventsUntil([&] { return !crowd.turns.empty(); }));
    handlePostedEvents();
    EXPECT_EQ(crowd.turns, (Turns{"second"}));
}

} // namespace
} // namespace velloq::testing
