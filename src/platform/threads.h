#pragma once
// Cooperative threads: fibers on the main OS thread that switch only where the
// code yields. No locks are needed anywhere: between two yields a thread runs
// alone. The scheduler resumes ready threads from the Qt event loop (or, in
// tests, from Scheduler::runUntilIdle and ManualClock::advance).
#include "platform/object.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_set>

namespace velloq {

class CooperativeThread : public Object, public std::enable_shared_from_this<CooperativeThread> {
public:
    enum class State { NotStarted, Running, Suspended, Finished };

    static std::shared_ptr<CooperativeThread> create(std::function<void()> body);
    ~CooperativeThread() override;

    // Schedules the body to start at the next turn of the scheduler.
    void run();
    // Ends the thread: a suspended thread gets ThreadEndException at its yield
    // point; a thread that has not started never starts.
    void kill();
    State state() const { return state_; }
    bool finished() const { return state_ == State::Finished; }

    struct Impl;

private:
    explicit CooperativeThread(std::function<void()> body);
    friend class Scheduler;
    friend void sleepCurrentThread(int milliseconds);
    void resume();
    // Ends a suspended thread by unwinding its stack; one that never ran
    // does not start.
    void unwind();
    void finish();

    std::function<void()> body_;
    State state_ = State::NotStarted;
    bool killed_ = false;
    std::unique_ptr<Impl> impl_;
};

using CooperativeThreadRef = std::shared_ptr<CooperativeThread>;

class Scheduler {
public:
    static Scheduler& instance();

    // Resumes every thread that is ready now, once each.
    void runReadyOnce();
    // Resumes ready threads until none is ready (sleeping threads wait for
    // their clock).
    void runUntilIdle();
    bool hasReady() const { return !ready_.empty(); }
    int liveThreads() const { return static_cast<int>(live_.size()); }
    // Unwinds every suspended thread; one that never ran does not start.
    // A program does it when its event loop has ended, while what the
    // threads use still exists. Threads left at exit are unwound all the
    // same, while fibers can still be switched.
    void unwindSuspendedThreads();
    // The program's handling of an exception that leaves a thread's body (a
    // killed thread's end aside), called on the main context once the thread
    // has finished; the application sets it as it starts. Without one the
    // exception is a fault of the program: it is written to stderr and the
    // program aborts.
    void setUnhandledExceptionHandler(std::function<void(std::exception_ptr)> handler);

private:
    friend class CooperativeThread;
    friend void yieldToOtherThreads();
    friend void sleepCurrentThread(int milliseconds);
    friend bool inCooperativeThread();
    void makeReady(std::shared_ptr<CooperativeThread> thread);
    void schedulePump();
    void suspendCurrent();
    void escaped(std::exception_ptr exception);

    std::deque<std::shared_ptr<CooperativeThread>> ready_;
    CooperativeThread* current_ = nullptr;
    bool pumpPosted_ = false;
    std::function<void(std::exception_ptr)> unhandledException_;
    // The threads that started and have not finished.
    std::unordered_set<CooperativeThread*> live_;
};

// Lets the other ready threads run; does nothing outside a cooperative thread.
void yieldToOtherThreads();
// Suspends the current thread for at least the given time on the current
// clock; outside a cooperative thread it returns at once.
void sleepCurrentThread(int milliseconds);
bool inCooperativeThread();
// Whether exception is the unwinding of a cooperative thread that is being
// ended while suspended: a handler that catches every exception must raise
// that one again, or the thread's stack would not unwind.
bool endsCooperativeThread(const std::exception_ptr& exception);

} // namespace velloq
