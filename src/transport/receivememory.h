#pragma once
// What the receiving connections of one node hold in memory together: the
// lines, blocks and values of messages on their way in (bundles go to disk:
// only their bytes on the way there count, and what their placers keep).
// Each connection may always hold its share. Beyond it, a connection reads
// on while all of them together hold less than the limit, or while it is
// the one connection let past the limit; otherwise it waits, unread, until
// another lets go. Unread bytes stay with the system and slow their sender
// down, so a crowd of peers that send without end costs the node a bounded
// amount of memory, while every message, one at a time if need be, still
// arrives whole. Those that wait take their turns in the order they came:
// a release wakes the first, and the next once the first has read, as long
// as the memory lets them read, so that no connection waits for ever behind
// others that keep coming back and a release costs no round of the crowd.
#include <QObject>

#include <cstddef>
#include <deque>
#include <functional>

namespace velloq {

class ReceiveMemory {
public:
    // Every connection may hold this much, whatever the others hold.
    static constexpr std::size_t share = 512u << 10;
    // All connections together, but for the one let past it, unless the
    // node's maker sets another limit. That one holds at most one message at
    // its longest (about 100 MiB, enciphered, with the largest catalog, a
    // line and a block in growing buffers).
    static constexpr std::size_t limit = 8u << 20;

    explicit ReceiveMemory(std::size_t limitBytes = limit)
        : limit_(limitBytes)
    {
    }

    // Whether the connection who, which holds held bytes, may read more now.
    bool mayRead(const void* who, std::size_t held);
    // The connection's holding went from one count to another; 0 once it is gone.
    void change(const void* who, std::size_t from, std::size_t to);
    // Runs resume once, from the event loop, when it is the turn of the
    // connection who, which mayRead refused, to read again.
    void waitForRelease(const void* who, std::function<void()> resume);

    std::size_t total() const { return total_; }

private:
    struct Waiter {
        const void* who;
        std::function<void()> resume;
    };

    // Whether the first waiting connection may read now.
    bool turnCanCome() const;
    // Has the first waiting connection read, from the event loop, when it may.
    void wakeInTurn();
    void takeTurn();

    std::size_t limit_;
    std::size_t total_ = 0;
    const void* pastLimit_ = nullptr;
    std::deque<Waiter> waiting_;
    // The connection woken for its turn while it reads.
    const void* turn_ = nullptr;
    bool wakePosted_ = false;
    // The receiver of the posted turns: a node that goes takes them with it.
    QObject turns_;
};

} // namespace velloq
