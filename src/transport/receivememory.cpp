#include "transport/receivememory.h"

#include "foundation/exceptionreporter.h"

#include <QCoreApplication>

#include <utility>

namespace velloq {

bool ReceiveMemory::mayRead(const void* who, std::size_t held)
{
    if (held <= share || total_ < limit_)
        return true;
    // Someone must always be able to finish, or all could wait for each
    // other; the others wait their turn.
    if (!pastLimit_)
        pastLimit_ = who;
    return pastLimit_ == who;
}

void ReceiveMemory::change(const void* who, std::size_t from, std::size_t to)
{
    total_ = total_ - from + to;
    if (pastLimit_ == who && to <= share)
        pastLimit_ = nullptr;
    if (to >= from || waiting_.empty())
        return;
    // Queued, so that a connection that lets go never hears of another's
    // reading from inside its own call.
    for (auto& resume : std::exchange(waiting_, {}))
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  betaStuff::atEdge("ReceiveMemory.resume", std::move(resume)), Qt::QueuedConnection);
}

void ReceiveMemory::waitForRelease(std::function<void()> resume)
{
    waiting_.push_back(std::move(resume));
}

} // namespace velloq
