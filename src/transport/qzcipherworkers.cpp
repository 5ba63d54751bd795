#include "transport/qzcipherworkers.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace velloq::cipherWorkers {
namespace {

// More workers than this bring no more speed to one transfer, whose event
// loop writes or parses at about the rate of three sealing cores.
constexpr int maxWorkers = 4;

// Made on first use, from the event loop, and ended as the application goes.
QThreadPool* pool = nullptr;

void stopWorkers()
{
    // Waits for the work under way; its results are dropped with the
    // application's queued calls.
    delete pool;
    pool = nullptr;
}

QThreadPool& workers()
{
    if (!pool) {
        pool = new QThreadPool;
        // The cores this process may run on, one left for the event loop.
        pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, maxWorkers));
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
        // The last reference to what done holds goes on the event loop, with
        // the queued call, not here.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, std::move(done), Qt::QueuedConnection);
    });
}

} // namespace velloq::cipherWorkers
