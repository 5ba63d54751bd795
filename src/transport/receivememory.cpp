#include "transport/receivememory.h"

#include "foundation/exceptionreporter.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace velloq {

bool ReceiveMemory::mayRead(const void* who, std::size_t held)
{
    if (held <= share || pastLimit_ == who)
        return true;
    // Those that wait go first, in their order.
    if (!waiting_.empty() && who != turn_)
        return false;
    if (total_ < limit_)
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
    if (to <= share) {
        // Its share it may always hold: a connection that waited reads on
        // (or, gone, is forgotten) whoever is before it.
        const auto waiter = std::ranges::find(waiting_, who, &Waiter::who);
        if (waiter != waiting_.end()) {
            std::function<void()> resume = std::move(waiter->resume);
            waiting_.erase(waiter);
            QMetaObject::invokeMethod(&turns_, betaStuff::atEdge("ReceiveMemory.resume", std::move(resume)),
                                      Qt::QueuedConnection);
        }
    }
    if (to < from)
        wakeInTurn();
}

void ReceiveMemory::waitForRelease(const void* who, std::function<void()> resume)
{
    // A connection whose turn came and that cannot read after all keeps its place.
    if (who == turn_)
        waiting_.push_front({who, std::move(resume)});
    else
        waiting_.push_back({who, std::move(resume)});
}

bool ReceiveMemory::turnCanCome() const
{
    return !waiting_.empty() && (total_ < limit_ || !pastLimit_);
}

void ReceiveMemory::wakeInTurn()
{
    // Queued, so that a connection that lets go never hears of another's
    // reading from inside its own call.
    if (wakePosted_ || !turnCanCome())
        return;
    wakePosted_ = true;
    QMetaObject::invokeMethod(
        &turns_, [this] { takeTurn(); }, Qt::QueuedConnection);
}

void ReceiveMemory::takeTurn()
{
    wakePosted_ = false;
    if (!turnCanCome())
        return;
    Waiter next = std::move(waiting_.front());
    waiting_.pop_front();
    turn_ = next.who;
    betaStuff::atEdge("ReceiveMemory.resume", std::move(next.resume))();
    turn_ = nullptr;
    wakeInTurn();
}

} // namespace velloq
