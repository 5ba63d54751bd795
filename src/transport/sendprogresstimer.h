#pragma once
// The watchdog of one sending connection, running from the connection's
// start: it gives up a connection that does not connect within
// connectTimeoutTicks, and aborts one whose sending has made no progress for
// more than stallTicks. It times the connect itself: a connection the system
// made while the event loop was held, its report still waiting, is not given
// up. It stops when it is released.
#include "platform/clock.h"

#include <cstdint>
#include <memory>

namespace velloq {

// What the watchdog asks of the connection it watches. The sending
// connection (QZsendConn) implements it; the watchdog holds this face, not
// the connection.
class WatchedSend {
public:
    // The connection is not made: neither has it reported it, nor has the
    // system made it while its report waits behind a turn of the event loop
    // that was held.
    virtual bool stillConnecting() const = 0;
    // Ends the connection, which never connected, as a failure to connect.
    virtual void giveUpConnecting() = 0;
    // Ends the connection at once.
    virtual void abort() = 0;

protected:
    ~WatchedSend() = default;
};

class sendProgressTimer {
public:
    // The watchdog's period, and how long it lets a connection go without
    // connecting or, once connected, without a send-progress report.
    static constexpr int watchdogPeriodMilliseconds = 10000;
    static constexpr std::int64_t connectTimeoutTicks = std::int64_t{30} * 60;
    static constexpr std::int64_t stallTicks = 7200;

    explicit sendProgressTimer(const std::shared_ptr<WatchedSend>& owner);

    // A sign of life: progress counts from now.
    void sendProgressFired();

private:
    void action();

    // The tick count of the last sign of life; the connection's start at first.
    std::int64_t lastFired;
    std::weak_ptr<WatchedSend> sendConnOwner;

    Timer timer;
};

} // namespace velloq
