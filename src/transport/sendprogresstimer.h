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

class QZsendConn;

class sendProgressTimer {
public:
    // The watchdog's period, and how long it lets a connection go without
    // connecting or, once connected, without a send-progress report.
    static constexpr int watchdogPeriodMilliseconds = 10000;
    static constexpr std::int64_t connectTimeoutTicks = std::int64_t{30} * 60;
    static constexpr std::int64_t stallTicks = 7200;

    explicit sendProgressTimer(const std::shared_ptr<QZsendConn>& owner);

    // A sign of life: progress counts from now.
    void sendProgressFired();

private:
    void action();
    // The owner's connection is made, and its report waits behind a turn
    // of the event loop that was held: the connect itself did not time out.
    bool connectedUnreported(const QZsendConn& owner) const;

    // The tick count of the last sign of life; the connection's start at first.
    std::int64_t lastFired;
    std::weak_ptr<QZsendConn> sendConnOwner;

    Timer timer;
};

} // namespace velloq
