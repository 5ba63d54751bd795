#pragma once
// The wait at quit: the goodbyes and any send still running get a short time
// to finish before the final clean-up aborts what is left and the program
// ends. It looks every 33 milliseconds and ends when the node's send queue
// is empty or its deadline has passed: 600 ticks (10 seconds) on a server
// node, 150 ticks (2.5 seconds) on any other.
#include "platform/clock.h"

#include <cstdint>
#include <functional>

namespace velloq {

class quitTimer {
public:
    static constexpr int periodMilliseconds = 33;
    static constexpr std::int64_t serverWaitTicks = 600;
    static constexpr std::int64_t clientWaitTicks = 150;

    // queueEmpty tells whether the node's send queue is empty; done runs
    // once, when the wait ends.
    quitTimer(bool amServer, std::function<bool()> queueEmpty, std::function<void()> done);

    void Event_Action();

    // The tick count after which the wait ends.
    std::int64_t endTicks;

private:
    std::function<bool()> queueEmpty_;
    std::function<void()> done_;
    Timer timer_;
};

} // namespace velloq
