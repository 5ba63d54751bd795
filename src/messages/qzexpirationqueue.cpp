#include "messages/qzexpirationqueue.h"

#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "messages/qzenvelopedelivery.h"
#include "messages/qzmessengeroperations.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace velloq {
namespace {

// Orders entries and dates by date, for the searches by halving.
struct EarlierDate {
    bool operator()(const QZmessageExpiration& e, double date) const { return e.expirationDate < date; }
    bool operator()(double date, const QZmessageExpiration& e) const { return date < e.expirationDate; }
};

// The queue's one entry: both of its timers, the dates' and the next
// turn's, run the same turn.
std::function<void()> turnOf(QZexpirationQueue* queue)
{
    return betaStuff::atEdge("QZexpirationQueue:Action", [queue] { queue->Event_Action(); });
}

} // namespace

QZexpirationQueue::QZexpirationQueue(QZmessengerOperations& messenger, logger* log)
    : Timer(turnOf(this))
    , nextTurn_(turnOf(this))
    , headDue_(turnOf(this))
    , messenger_(messenger)
    , log_(log)
{
    setMode(Off);
    setPeriod(periodMilliseconds);
    nextTurn_.setPeriod(0);
}

void QZexpirationQueue::Event_Action()
{
    // The turn's budget is of the time spent, which the node's clock does not tell.
    const auto started = std::chrono::steady_clock::now();
    // Called operations may insert and remove entries: the head is read
    // anew in every pass, so an entry they make that is already due is
    // handled in this same batch.
    for (int handled = 0; !queue_.empty() && queue_.front().expirationDate < Clock::current().now(); ++handled) {
        if (handled == entriesPerTurn || (handled > 0 && std::chrono::steady_clock::now() - started >= turnBudget)) {
            nextTurn_.setMode(Single);
            return;
        }
        const QZmessageExpiration entry = queue_.front();
        erase(queue_.begin());
        handle(entry);
    }
    armForHead();
}

void QZexpirationQueue::armForHead()
{
    if (queue_.empty()) {
        headDue_.setMode(Off);
        return;
    }
    // A millisecond past the date: an entry is due once its date has passed.
    const double untilDue = std::ceil((queue_.front().expirationDate - Clock::current().now()) * 1000) + 1;
    headDue_.setPeriod(static_cast<int>(std::clamp(untilDue, 1.0, double(periodMilliseconds))));
    headDue_.setMode(Single);
}

void QZexpirationQueue::handle(const QZmessageExpiration& entry)
{
    if (entry.action == QZmessageExpiration::expireReturn) {
        messenger_.returnMessageToSender(entry.messageID, {ReturnReason::deliveryPeriodExpired});
    } else if (entry.action == QZmessageExpiration::expireDeferredSend) {
        auto delivery = messenger_.envelopeCache().get(entry.messageID).objectAs<QZenvelopeDelivery>();
        if (!delivery)
            return;
        delivery->delay = 0;
        delivery->status = envelopeStatusQueued;
        messenger_.rewriteEnvelope(delivery->id, delivery);
        // Now filed under its return date, which may have passed already.
        insert(delivery);
        messenger_.queuePendingMessage(delivery);
    }
}

void QZexpirationQueue::insert(const std::shared_ptr<QZenvelopeDelivery>& delivery)
{
    if (!delivery)
        throw NilObjectException("no delivery envelope to file in the expiration queue");
    if (delivery->delay > 0)
        doInsert({delivery->id, delivery->delay, QZmessageExpiration::expireDeferredSend});
    else
        doInsert({delivery->id, delivery->returnDate, QZmessageExpiration::expireReturn});
}

void QZexpirationQueue::deleteKey(const std::string& messageID)
{
    // The message's first entry is the one under its earliest date, and
    // among entries of one date the queue keeps the order they came in.
    const auto [from, to] = datesByMessage_.equal_range(text::fold(messageID));
    if (from == to)
        return;
    const double date =
        std::min_element(from, to, [](const auto& a, const auto& b) { return a.second < b.second; })->second;
    const auto [first, last] = std::equal_range(queue_.begin(), queue_.end(), date, EarlierDate());
    const auto isTheMessage = [&](const QZmessageExpiration& e) {
        return text::equalsIgnoringCase(e.messageID, messageID);
    };
    const auto at = std::find_if(first, last, isTheMessage);
    if (at != last)
        erase(at);
}

void QZexpirationQueue::erase(std::vector<QZmessageExpiration>::iterator at)
{
    const auto [from, to] = datesByMessage_.equal_range(text::fold(at->messageID));
    const auto dated = std::find_if(from, to, [&](const auto& each) { return each.second == at->expirationDate; });
    if (dated != to)
        datesByMessage_.erase(dated);
    queue_.erase(at);
    if (queue_.empty()) {
        setMode(Off);
        nextTurn_.setMode(Off);
        headDue_.setMode(Off);
    }
}

void QZexpirationQueue::doInsert(QZmessageExpiration entry)
{
    // A stored date that a crash or another program left as no finite
    // number would never come due (infinity), or would order with no other
    // date and stop the queue once at its head (NaN): the message is due
    // now, so that it goes on, or back, rather than waiting for ever.
    if (!std::isfinite(entry.expirationDate)) {
        QZstuff::QZNlog(log_, 3, "QZexpirationQueue",
                        "message " + entry.messageID + " has a date that is not a finite number ("
                            + std::to_string(entry.expirationDate) + "): it is due now");
        entry.expirationDate = Clock::current().now();
    }
    // After every entry with an earlier or equal date, found by halving: the
    // start-up restore files every stored message, and a walk from the head
    // for each would grow with the square of the store.
    const auto after = std::upper_bound(queue_.begin(), queue_.end(), entry.expirationDate, EarlierDate());
    const bool newHead = after == queue_.begin();
    queue_.insert(after, entry);
    datesByMessage_.emplace(text::fold(entry.messageID), entry.expirationDate);
    // Only a timer that is off is started: restarting a running one would
    // put its next tick off again with every insertion, and a steady flow of
    // new messages would keep the queue from ever being looked at.
    if (mode() != Multiple)
        setMode(Multiple);
    // The head's timer moves only for a new head: a steady flow of later
    // entries never puts it off.
    if (newHead || headDue_.mode() == Off)
        armForHead();
}

void QZexpirationQueue::requeue(const std::shared_ptr<QZenvelopeDelivery>& delivery)
{
    if (!delivery)
        throw NilObjectException("no delivery envelope to file anew in the expiration queue");
    deleteKey(delivery->id);
    insert(delivery);
}

} // namespace velloq
