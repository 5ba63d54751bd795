#pragma once
// Restarting the networking after the machine wakes from sleep. No system
// notification is used: a repeating timer reads the wall clock every minute
// and takes a jump of more than three minutes between two ticks as a wake.
// It then closes the listening side at once and, ten seconds later, listens
// again, scans the network and has Bonjour start once that scan is done.
// The clock is the clock seam's, so tests move it.
#include "node/nodechanges.h"
#include "platform/clock.h"
#include "transport/starter.h"
#include "transport/starterclient.h"

#include <cstdint>
#include <memory>

namespace velloq {

class logger;

// What the machine's sleep asks of the program: a wake, and the sleep to
// come. The sleep watch below sees only the wake, after the fact, since it
// uses no notice of the system: nothing calls prepareForSleep, and its
// prepareForSleep is empty; a watch that were told of a sleep before it
// came would call it.
class SleepHandler {
public:
    virtual ~SleepHandler() = default;
    virtual void wakeFromSleep() = 0;
    virtual void prepareForSleep() = 0;
};

class SleepHandlerTimer : public Timer,
                          public SleepHandler,
                          public starterClient,
                          public std::enable_shared_from_this<SleepHandlerTimer> {
public:
    static constexpr int tickPeriodMilliseconds = 60000;
    // A gap must be strictly longer to count as a wake.
    static constexpr double wakeThresholdSeconds = 180.0;
    static constexpr std::int32_t restartDelayMilliseconds = 10000;

    // Starts watching at once; node must outlive the timer. A wake is
    // logged to log, the application's log.
    static std::shared_ptr<SleepHandlerTimer> create(NodeChanges& node, logger* log);

    // One tick: a wake when the wall clock moved more than the threshold.
    void Event_Action();
    // Nothing: see SleepHandler.
    void prepareForSleep() override {}
    // Closes the server and arms the restart.
    void wakeFromSleep() override;
    // The restart, ten seconds after a wake.
    void starterGo() override;

private:
    SleepHandlerTimer(NodeChanges& nodeToWake, logger* log);

    starter lookupStarter;
    double lastTime = 0;
    NodeChanges& node;
    logger* log_;
};

using SleepHandlerTimerRef = std::shared_ptr<SleepHandlerTimer>;

} // namespace velloq
