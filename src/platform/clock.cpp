#include "platform/clock.h"

#include "platform/threads.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace velloq {
namespace {
Clock* installed = nullptr;

// Marks a QTimer as firing while its timeout runs, however the run ends.
class FiringMark {
public:
    FiringMark(std::vector<const QTimer*>& firing, const QTimer* timer)
        : firing_(firing)
    {
        firing_.push_back(timer);
    }
    ~FiringMark() { firing_.pop_back(); }
    FiringMark(const FiringMark&) = delete;
    FiringMark& operator=(const FiringMark&) = delete;

private:
    std::vector<const QTimer*>& firing_;
};

SystemClock& systemClock()
{
    static SystemClock clock;
    return clock;
}
} // namespace

Clock& Clock::current()
{
    return installed ? *installed : systemClock();
}

void Clock::setCurrent(Clock* clock)
{
    installed = clock;
}

void Clock::fire(Timer& timer)
{
    timer.fired();
}

void Clock::forget(Timer& timer)
{
    timer.mode_ = Timer::Off;
    timer.scheduledOn_ = nullptr;
}

Timer::Timer(std::function<void()> action)
    : action_(std::move(action))
{
}

Timer::~Timer()
{
    if (scheduledOn_)
        scheduledOn_->cancel(*this);
}

void Timer::setPeriod(int milliseconds)
{
    period_ = milliseconds < 0 ? 0 : milliseconds;
    if (mode_ != Off)
        setMode(mode_);
}

void Timer::setMode(Mode mode)
{
    if (scheduledOn_) {
        scheduledOn_->cancel(*this);
        scheduledOn_ = nullptr;
    }
    mode_ = mode;
    if (mode_ != Off) {
        scheduledOn_ = &Clock::current();
        scheduledOn_->schedule(*this, period_);
    }
}

void Timer::fired()
{
    if (mode_ == Single) {
        mode_ = Off;
        scheduledOn_ = nullptr;
    } else if (mode_ == Multiple) {
        scheduledOn_->schedule(*this, period_);
    }
    if (action_) {
        // The action may delete this timer; keep the callable alive while it runs.
        auto action = action_;
        action();
    }
}

struct SystemClock::Impl {
    using Table = std::unordered_map<Timer*, std::unique_ptr<QTimer>>;

    bool isFiring(const QTimer* q) const { return std::ranges::find(firing, q) != firing.end(); }

    // Takes the QTimer out of the table: deleted at once unless its timeout
    // is running (the Timer may be gone before that ends, and it must not
    // fire for it meanwhile), else once no timeout of its runs.
    void letGo(Table::iterator entry)
    {
        entry->second->stop();
        if (isFiring(entry->second.get()))
            spent.push_back(std::move(entry->second));
        timers.erase(entry);
    }

    // Deletes the QTimers let go of whose timeout has ended, from the event
    // loop, where none of theirs runs any more.
    void sweepSoon()
    {
        if (sweepPosted || spent.empty())
            return;
        sweepPosted = true;
        QMetaObject::invokeMethod(
            &sweeper, [this] { sweep(); }, Qt::QueuedConnection);
    }

    void sweep()
    {
        sweepPosted = false;
        std::erase_if(spent, [this](const std::unique_ptr<QTimer>& q) { return !isFiring(q.get()); });
    }

    QElapsedTimer elapsed;
    // A QTimer for each Timer that is on, and for one that fired once and
    // whose timeout still runs.
    Table timers;
    // The QTimers whose timeout is running now (an action may run the event
    // loop, so more than one).
    std::vector<const QTimer*> firing;
    // The QTimers let go of while their timeout ran. They are the clock's
    // until deleted, so that a Timer dropped where no event loop runs again
    // (at the end of the program, or of a test) leaves nothing behind.
    std::vector<std::unique_ptr<QTimer>> spent;
    bool sweepPosted = false;
    // The receiver of the posted sweep: a clock that goes takes it with it.
    QObject sweeper;
};

SystemClock::SystemClock()
    : impl_(std::make_unique<Impl>())
{
    impl_->elapsed.start();
}

SystemClock::~SystemClock() = default;

double SystemClock::now() const
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + kSecondsFrom1904To1970;
}

std::int64_t SystemClock::milliseconds() const
{
    return impl_->elapsed.elapsed();
}

void SystemClock::schedule(Timer& timer, int periodMilliseconds)
{
    auto& qtimer = impl_->timers[&timer];
    if (!qtimer) {
        qtimer = std::make_unique<QTimer>();
        qtimer->setSingleShot(true);
        QObject::connect(qtimer.get(), &QTimer::timeout, [impl = impl_.get(), q = qtimer.get(), t = &timer] {
            const FiringMark mark(impl->firing, q);
            fire(*t);
            // A Timer that fired once and was not set again (it may be gone:
            // t is only a key here) holds no system timer any more.
            if (const auto entry = impl->timers.find(t);
                entry != impl->timers.end() && entry->second.get() == q && !q->isActive())
                impl->letGo(entry);
            impl->sweepSoon();
        });
    }
    qtimer->start(periodMilliseconds);
}

void SystemClock::cancel(Timer& timer)
{
    if (const auto entry = impl_->timers.find(&timer); entry != impl_->timers.end())
        impl_->letGo(entry);
}

std::size_t SystemClock::systemTimers() const
{
    return impl_->timers.size() + impl_->spent.size();
}

ManualClock::ManualClock(double now)
    : now_(now)
{
}

ManualClock::~ManualClock()
{
    // Timers may outlive a test's clock, as those of objects made before it.
    for (auto& [due, timer] : due_)
        forget(*timer);
    if (&Clock::current() == this)
        Clock::setCurrent(nullptr);
}

void ManualClock::schedule(Timer& timer, int periodMilliseconds)
{
    cancel(timer);
    due_.emplace(std::make_pair(milliseconds_ + periodMilliseconds, sequence_++), &timer);
}

void ManualClock::cancel(Timer& timer)
{
    for (auto it = due_.begin(); it != due_.end(); ++it)
        if (it->second == &timer) {
            due_.erase(it);
            return;
        }
}

void ManualClock::advance(std::int64_t milliseconds)
{
    const std::int64_t target = milliseconds_ + milliseconds;
    Scheduler::instance().runUntilIdle();
    while (!due_.empty() && due_.begin()->first.first <= target) {
        auto first = due_.begin();
        const std::int64_t at = first->first.first;
        Timer* timer = first->second;
        due_.erase(first);
        now_ += static_cast<double>(at - milliseconds_) / 1000.0;
        milliseconds_ = at;
        fire(*timer);
        Scheduler::instance().runUntilIdle();
    }
    now_ += static_cast<double>(target - milliseconds_) / 1000.0;
    milliseconds_ = target;
    Scheduler::instance().runUntilIdle();
}

} // namespace velloq
