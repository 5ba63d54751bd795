#pragma once
// Time and timers go through one seam: the current Clock. The application runs
// on the system clock (Qt timers); tests install a ManualClock and move time
// forward themselves instead of sleeping.
#include "platform/object.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace velloq {

class Timer;

// Seconds between 1904-01-01 00:00:00 UTC, the origin of stored dates, and
// the Unix epoch.
inline constexpr double kSecondsFrom1904To1970 = 2082844800.0;

class Clock {
public:
    virtual ~Clock() = default;
    // The current moment as seconds since 1904-01-01 00:00:00 UTC.
    virtual double now() const = 0;
    // A monotonic count of milliseconds from an arbitrary origin.
    virtual std::int64_t milliseconds() const = 0;
    // Ticks are sixtieths of a second on the monotonic count.
    std::int64_t ticks() const { return milliseconds() * 60 / 1000; }

    static Clock& current();
    // Installs clock as the current one; nullptr goes back to the system clock.
    static void setCurrent(Clock* clock);

protected:
    friend class Timer;
    virtual void schedule(Timer& timer, int periodMilliseconds) = 0;
    virtual void cancel(Timer& timer) = 0;
    static void fire(Timer& timer);
    // The clock goes: the timer is off and no longer refers to it.
    static void forget(Timer& timer);
};

// A timer with a period in milliseconds and a mode: off, fire once, or fire
// every period. The action runs on the main context.
class Timer : public Object {
public:
    enum Mode { Off = 0, Single = 1, Multiple = 2 };

    explicit Timer(std::function<void()> action = {});
    ~Timer() override;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void setAction(std::function<void()> action) { action_ = std::move(action); }
    void setPeriod(int milliseconds);
    int period() const { return period_; }
    // Setting a mode other than Off (re)starts the period from now.
    void setMode(Mode mode);
    Mode mode() const { return mode_; }

private:
    friend class Clock;
    void fired();

    std::function<void()> action_;
    int period_ = 1000;
    Mode mode_ = Off;
    Clock* scheduledOn_ = nullptr;
};

class SystemClock : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    double now() const override;
    std::int64_t milliseconds() const override;

    // The system timers it holds: one for each timer that is on, and each
    // whose timeout has just run, until the event loop's next turn.
    std::size_t systemTimers() const;

protected:
    void schedule(Timer& timer, int periodMilliseconds) override;
    void cancel(Timer& timer) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A clock whose time moves only when the test advances it. Timers fire in
// order of their due time, and ready cooperative threads run between firings,
// as the event loop would run them.
class ManualClock : public Clock {
public:
    explicit ManualClock(double now = 3'900'000'000.0);
    ~ManualClock() override;
    double now() const override { return now_; }
    std::int64_t milliseconds() const override { return milliseconds_; }
    void setNow(double seconds) { now_ = seconds; }
    void advance(std::int64_t milliseconds);

protected:
    void schedule(Timer& timer, int periodMilliseconds) override;
    void cancel(Timer& timer) override;

private:
    double now_;
    std::int64_t milliseconds_ = 0;
    std::uint64_t sequence_ = 0;
    // Due time and insertion order, so timers due together fire in the order set.
    std::map<std::pair<std::int64_t, std::uint64_t>, Timer*> due_;
};

// Installs a clock for the lifetime of a scope.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { Clock::setCurrent(&clock); }
    ~ScopedClock() { Clock::setCurrent(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

} // namespace velloq
