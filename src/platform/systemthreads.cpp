#include "platform/systemthreads.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace velloq::systemThreads {
namespace {

// How long a thread without work waits for more before it ends.
constexpr auto idleWait = std::chrono::seconds(10);

class Pool {
public:
    void run(std::function<void()> work)
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(work));
        if (waiting_.size() > idle_)
            std::thread([this] { serve(); }).detach();
        else
            wake_.notify_one();
    }

private:
    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool more = wake_.wait_for(lock, idleWait, [this] { return !waiting_.empty(); });
            --idle_;
            if (!more)
                return;
            std::function<void()> work = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            work();
            // What the work held goes before the thread waits again.
            work = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> waiting_;
    // Threads waiting for work, or woken for it and not yet holding it.
    std::size_t idle_ = 0;
};

} // namespace

void run(std::function<void()> work)
{
    // Never destroyed: idle threads may still wait on it as the program ends.
    static Pool* const pool = new Pool;
    pool->run(std::move(work));
}

} // namespace velloq::systemThreads
