#pragma once
// Cooperative threads: fibers on the main OS thread that switch only where the
// code yields. No locks are needed anywhere: between two yields a thread runs
// alone. The scheduler resumes ready threads from the Qt event loop (or, in
// tests, from Scheduler::runUntilIdle and ManualClock::advance). A call that
// blocks for long goes to a system thread of its own while its cooperative
// thread waits (runOnSystemThread).
#include "platform/object.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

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
    friend void runOnSystemThread(const std::function<void()>& work);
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
    // their clock); a thread whose work runs on a system thread is waited
    // for, since it is ready as soon as its work ends, whatever the clock.
    void runUntilIdle();
    // Whether a thread is ready, or will be once its work on a system
    // thread ends.
    bool hasReady() const { return !ready_.empty() || awaitingWork_ > 0; }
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
    friend void runOnSystemThread(const std::function<void()>& work);
    friend void runOnMainContext(std::function<void()> work);
    void makeReady(std::shared_ptr<CooperativeThread> thread);
    void schedulePump();
    void suspendCurrent();
    void escaped(std::exception_ptr exception);
    // Called on the system thread whose work for waiting has ended.
    void workEnded(std::weak_ptr<CooperativeThread> waiting);
    // Makes ready the threads whose work has ended.
    void takeEndedWork();

    std::deque<std::shared_ptr<CooperativeThread>> ready_;
    CooperativeThread* current_ = nullptr;
    bool pumpPosted_ = false;
    std::function<void(std::exception_ptr)> unhandledException_;
    // The threads that started and have not finished.
    std::unordered_set<CooperativeThread*> live_;
    // The threads waiting for their work on a system thread, and those whose
    // work has ended, as the system threads tell (under endedLock_).
    int awaitingWork_ = 0;
    std::mutex endedLock_;
    std::condition_variable workEnded_;
    std::vector<std::weak_ptr<CooperativeThread>> ended_;
};

// Lets the other ready threads run; does nothing outside a cooperative thread.
void yieldToOtherThreads();
// Suspends the current thread for at least the given time on the current
// clock; outside a cooperative thread it returns at once.
void sleepCurrentThread(int milliseconds);
// Runs work on a system thread of its own while the current thread waits for
// it, so that a call that blocks for long (a kernel copy of megabytes) holds
// up neither the event loop nor the other threads; an exception that leaves
// work comes out here. work may use what the waiting thread's stack holds, so
// the wait is never cut short: a thread killed or unwound meanwhile ends once
// work has. work must not wait for the event loop. Outside a cooperative
// thread, work runs here.
void runOnSystemThread(const std::function<void()>& work);
// Runs work on the main context, from the event loop, while the current
// thread waits for it: a modal loop (an alert waiting for its answer) must
// not run on a cooperative thread's stack, since any handler that it
// dispatches may yield and leave it in the middle of its dispatch, with the
// main context's own loop going on over the same sources. work holds what it
// uses, since a thread ended while it waits goes before work does; work that
// has not started by then never starts. An exception that leaves work comes
// out here. Outside a cooperative thread, or without an event loop, work
// runs here.
void runOnMainContext(std::function<void()> work);
bool inCooperativeThread();
// Whether exception is the unwinding of a cooperative thread that is being
// ended while suspended: a handler that catches every exception must raise
// that one again, or the thread's stack would not unwind.
bool endsCooperativeThread(const std::exception_ptr& exception);

} // namespace velloq
