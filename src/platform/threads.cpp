#include "platform/threads.h"

#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/systemthreads.h"

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace velloq {

namespace ctx = boost::context;

namespace {

// Every switch between fibers goes through Boost's record of this thread's
// own context, a thread-local object that goes away as the program ends,
// before the static objects that may still hold suspended threads (the ready
// queue among them). A suspended thread unwound after that would switch from
// a context that no longer exists. This guard is made just after that record,
// so it ends just before it: it unwinds every suspended thread while
// switching still works.
struct SuspendedThreadsUnwinder {
    SuspendedThreadsUnwinder() { ctx::detail::fiber_activation_record::current(); }
    ~SuspendedThreadsUnwinder() { Scheduler::instance().unwindSuspendedThreads(); }
};

void unwindSuspendedThreadsAtExit()
{
    thread_local SuspendedThreadsUnwinder unwinder;
}

} // namespace

struct CooperativeThread::Impl {
    ctx::fiber fiber;
    ctx::fiber caller;
    std::exception_ptr escaped;
    std::unique_ptr<Timer> wake;
};

std::shared_ptr<CooperativeThread> CooperativeThread::create(std::function<void()> body)
{
    return std::shared_ptr<CooperativeThread>(new CooperativeThread(std::move(body)));
}

CooperativeThread::CooperativeThread(std::function<void()> body)
    : body_(std::move(body))
    , impl_(std::make_unique<Impl>())
{
}

CooperativeThread::~CooperativeThread()
{
    unwind();
}

void CooperativeThread::run()
{
    if (state_ != State::NotStarted)
        return;
    state_ = State::Suspended;
    Scheduler::instance().live_.insert(this);
    unwindSuspendedThreadsAtExit();
    impl_->fiber = ctx::fiber(std::allocator_arg, ctx::protected_fixedsize_stack(1 << 20), [this](ctx::fiber&& caller) {
        impl_->caller = std::move(caller);
        try {
            if (!killed_)
                body_();
        } catch (const ctx::detail::forced_unwind&) {
            throw;
        } catch (const ThreadEndException&) {
        } catch (...) {
            impl_->escaped = std::current_exception();
        }
        finish();
        return std::move(impl_->caller);
    });
    Scheduler::instance().makeReady(shared_from_this());
}

void CooperativeThread::kill()
{
    if (state_ == State::Finished)
        return;
    killed_ = true;
    if (state_ == State::Suspended) {
        impl_->wake.reset();
        Scheduler::instance().makeReady(shared_from_this());
    } else if (state_ == State::NotStarted) {
        finish();
    }
}

void CooperativeThread::unwind()
{
    if (state_ != State::Suspended)
        return;
    // A fiber that never ran enters its function to unwind: the body must
    // not start then.
    killed_ = true;
    impl_->wake.reset();
    {
        // Destroying a suspended fiber unwinds its stack.
        const ctx::fiber ended = std::move(impl_->fiber);
    }
    finish();
}

void CooperativeThread::finish()
{
    if (state_ == State::Finished)
        return;
    state_ = State::Finished;
    Scheduler::instance().live_.erase(this);
    // What the body holds goes with it, not with the last holder of the
    // thread (the ready queue lasts until the program's static objects go).
    body_ = nullptr;
}

void CooperativeThread::resume()
{
    if (state_ != State::Suspended)
        return;
    auto keepAlive = shared_from_this();
    Scheduler& scheduler = Scheduler::instance();
    CooperativeThread* outer = scheduler.current_;
    scheduler.current_ = this;
    state_ = State::Running;
    impl_->fiber = std::move(impl_->fiber).resume();
    scheduler.current_ = outer;
    if (state_ == State::Running)
        state_ = State::Suspended;
    if (impl_->escaped)
        scheduler.escaped(std::exchange(impl_->escaped, nullptr));
}

Scheduler& Scheduler::instance()
{
    static Scheduler scheduler;
    return scheduler;
}

void Scheduler::setUnhandledExceptionHandler(std::function<void(std::exception_ptr)> handler)
{
    unhandledException_ = std::move(handler);
}

void Scheduler::escaped(std::exception_ptr exception)
{
    if (unhandledException_) {
        unhandledException_(std::move(exception));
        return;
    }
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velloq: exception escaped a cooperative thread: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "velloq: unknown exception escaped a cooperative thread\n");
    }
    std::abort();
}

void Scheduler::makeReady(std::shared_ptr<CooperativeThread> thread)
{
    ready_.push_back(std::move(thread));
    schedulePump();
}

void Scheduler::schedulePump()
{
    if (pumpPosted_ || !QCoreApplication::instance())
        return;
    pumpPosted_ = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this] {
            pumpPosted_ = false;
            runReadyOnce();
            if (!ready_.empty())
                schedulePump();
        },
        Qt::QueuedConnection);
}

void Scheduler::runReadyOnce()
{
    if (current_)
        return; // only the main context drives threads
    auto turn = std::move(ready_);
    ready_.clear();
    for (auto& thread : turn)
        thread->resume();
}

void Scheduler::unwindSuspendedThreads()
{
    const std::vector<CooperativeThread*> threads(live_.begin(), live_.end());
    for (CooperativeThread* thread : threads) {
        // Unwinding may end threads still in the list, and their owners.
        if (!live_.contains(thread))
            continue;
        if (const auto keepAlive = thread->weak_from_this().lock())
            thread->unwind();
    }
}

void Scheduler::runUntilIdle()
{
    while (!current_) {
        takeEndedWork();
        if (ready_.empty()) {
            if (awaitingWork_ == 0)
                return;
            std::unique_lock lock(endedLock_);
            workEnded_.wait(lock, [this] { return !ended_.empty(); });
            continue;
        }
        runReadyOnce();
    }
}

void Scheduler::workEnded(std::weak_ptr<CooperativeThread> waiting)
{
    bool first = false;
    {
        const std::lock_guard lock(endedLock_);
        first = ended_.empty();
        ended_.push_back(std::move(waiting));
    }
    workEnded_.notify_all();
    // One queued call takes every thread whose work ended before it runs.
    if (QCoreApplication* application = QCoreApplication::instance(); first && application)
        QMetaObject::invokeMethod(
            application, [this] { takeEndedWork(); }, Qt::QueuedConnection);
}

void Scheduler::takeEndedWork()
{
    std::vector<std::weak_ptr<CooperativeThread>> ended;
    {
        const std::lock_guard lock(endedLock_);
        ended.swap(ended_);
    }
    for (const std::weak_ptr<CooperativeThread>& waiting : ended)
        if (auto thread = waiting.lock())
            makeReady(std::move(thread));
}

void Scheduler::suspendCurrent()
{
    CooperativeThread* thread = current_;
    thread->impl_->caller = std::move(thread->impl_->caller).resume();
    if (thread->killed_)
        throw ThreadEndException("cooperative thread killed");
}

bool inCooperativeThread()
{
    return Scheduler::instance().current_ != nullptr;
}

bool endsCooperativeThread(const std::exception_ptr& exception)
{
    try {
        std::rethrow_exception(exception);
    } catch (const ctx::detail::forced_unwind&) {
        return true;
    } catch (...) {
        return false;
    }
}

void yieldToOtherThreads()
{
    Scheduler& scheduler = Scheduler::instance();
    if (!scheduler.current_)
        return;
    scheduler.makeReady(scheduler.current_->shared_from_this());
    scheduler.suspendCurrent();
}

void sleepCurrentThread(int milliseconds)
{
    Scheduler& scheduler = Scheduler::instance();
    CooperativeThread* thread = scheduler.current_;
    if (!thread)
        return;
    auto self = thread->shared_from_this();
    thread->impl_->wake = std::make_unique<Timer>([&scheduler, weak = std::weak_ptr(self)] {
        if (auto t = weak.lock())
            scheduler.makeReady(t);
    });
    thread->impl_->wake->setPeriod(milliseconds);
    thread->impl_->wake->setMode(Timer::Single);
    self.reset();
    scheduler.suspendCurrent();
    thread->impl_->wake.reset();
}

void runOnSystemThread(const std::function<void()>& work)
{
    Scheduler& scheduler = Scheduler::instance();
    CooperativeThread* thread = scheduler.current_;
    if (!thread) {
        work();
        return;
    }
    // A waiting thread is in no queue, so it holds itself until its work
    // ends, as a ready one is held by the queue: its owner may let it go.
    const std::shared_ptr<CooperativeThread> self = thread->shared_from_this();
    std::exception_ptr failure;
    // Awaited on every road out of here, the unwinding of a killed or ended
    // thread too, before the stack that work uses goes.
    struct Awaited {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        // Set once the system thread has told the scheduler as well: until
        // then it still uses what this frame holds.
        bool released = false;
        int& awaiting;
        bool isDone()
        {
            const std::lock_guard guard(lock);
            return done;
        }
        ~Awaited()
        {
            std::unique_lock guard(lock);
            ended.wait(guard, [this] { return released; });
            --awaiting;
        }
    } awaited{{}, {}, false, false, ++scheduler.awaitingWork_};
    systemThreads::run([&work, &failure, &awaited, &scheduler, waiting = std::weak_ptr(self)] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard guard(awaited.lock);
            awaited.done = true;
        }
        scheduler.workEnded(waiting);
        // Notified under the lock: once it is let go, the stack that holds
        // it may be gone, and the program may be ending.
        const std::lock_guard guard(awaited.lock);
        awaited.released = true;
        awaited.ended.notify_all();
    });
    // Only the end of the work, or a kill, makes this thread ready.
    while (!awaited.isDone())
        scheduler.suspendCurrent();
    if (failure)
        std::rethrow_exception(failure);
}

void runOnMainContext(std::function<void()> work)
{
    Scheduler& scheduler = Scheduler::instance();
    CooperativeThread* thread = scheduler.current_;
    QCoreApplication* application = QCoreApplication::instance();
    if (!thread || !application) {
        work();
        return;
    }
    struct Call {
        std::function<void()> work;
        std::weak_ptr<CooperativeThread> waiting;
        bool abandoned = false;
        bool ended = false;
        std::exception_ptr failure;
    };
    // As on a system thread, a waiting thread is in no queue and holds itself.
    const std::shared_ptr<CooperativeThread> self = thread->shared_from_this();
    const auto call = std::make_shared<Call>();
    call->work = std::move(work);
    call->waiting = self;
    QMetaObject::invokeMethod(
        application,
        [call] {
            if (call->abandoned)
                return;
            try {
                call->work();
            } catch (...) {
                call->failure = std::current_exception();
            }
            call->ended = true;
            if (auto waiting = call->waiting.lock())
                Scheduler::instance().makeReady(std::move(waiting));
        },
        Qt::QueuedConnection);
    // A kill or an unwinding leaves the wait: what has not started stays undone.
    struct Abandoning {
        Call& call;
        ~Abandoning() { call.abandoned = !call.ended; }
    } abandoning{*call};
    while (!call->ended)
        scheduler.suspendCurrent();
    if (call->failure)
        std::rethrow_exception(call->failure);
}

} // namespace velloq
