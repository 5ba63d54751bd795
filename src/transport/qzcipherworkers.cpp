#include "transport/qzcipherworkers.h"

#include "foundation/exceptionreporter.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace velloq::cipherWorkers {
namespace {

// More workers than this bring no more speed to one transfer, whose event
// loop writes or parses at about the rate of three sealing cores.
constexpr int maxWorkers = 4;
// Fewer than this and one drop whose items are slow to place (a slow disk)
// would hold every other connection's blocks behind it.
constexpr int leastWorkers = 2;

// Made on first use, from the event loop, and ended as the application goes.
QThreadPool* pool = nullptr;

// The done calls of finished work, in the order it finished, waiting for
// the event loop. One queued call runs all that gathered meanwhile, so that
// a busy event loop is woken, and turns, once for many blocks, not once
// for each.
std::mutex finishedLock;
std::vector<std::function<void()>> finished;

void runFinished()
{
    std::vector<std::function<void()>> calls;
    {
        const std::lock_guard lock(finishedLock);
        calls.swap(finished);
    }
    // One call that fails must not keep the others from their turn: each of
    // them ends a block that its pipeline waits for.
    for (std::function<void()>& call : calls)
        betaStuff::reporting("cipherWorkers.runFinished", std::exchange(call, {}));
}

void stopWorkers()
{
    // Waits for the work under way; its results are dropped with the
    // application's queued calls.
    delete pool;
    pool = nullptr;
    const std::lock_guard lock(finishedLock);
    finished.clear();
}

QThreadPool& workers()
{
    if (!pool) {
        pool = new QThreadPool;
        // The cores this process may run on, one left for the event loop.
        pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, leastWorkers, maxWorkers));
        qAddPostRoutine(stopWorkers);
    }
    return *pool;
}

} // namespace

bool available()
{
    return QCoreApplication::instance() != nullptr;
}

void run(std::function<void()> work, std::function<void()> done)
{
    workers().start([work = std::move(work), done = std::move(done)]() mutable {
        work();
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        // The last reference to what done holds goes on the event loop, with
        // the queued call, not here.
        bool first = false;
        {
            const std::lock_guard lock(finishedLock);
            first = finished.empty();
            finished.push_back(std::move(done));
        }
        if (first)
            QMetaObject::invokeMethod(application, runFinished, Qt::QueuedConnection);
    });
}

} // namespace velloq::cipherWorkers
