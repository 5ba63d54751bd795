#pragma once
// The moments at which something must happen to an undelivered outgoing
// message: a held-back message is handed to the sender code at its send date,
// and a message still undelivered at its return date goes back to its
// sender. Entries are kept sorted by date, equal dates in the order they
// came; a timer looks at the head every 15 seconds while there are entries,
// and another at the moment the head falls due, so that a message goes back
// at the time its log lines name rather than up to 15 seconds later.
// Each entry handled writes and files a message anew: a batch that falls
// due at once (mail whose authors are gone, a node back after a long time
// off) is handled a few entries per turn of the event loop, so that the
// node keeps taking mail and answering pings meanwhile.
#include "platform/clock.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace velloq {

class QZenvelopeDelivery;
class QZmessengerOperations;
class logger;

class QZmessageExpiration {
public:
    enum : std::int32_t { expireReturn = 0, expireDeferredSend = 1 };

    QZmessageExpiration(std::string id, double date, std::int32_t what)
        : messageID(std::move(id))
        , expirationDate(date)
        , action(what)
    {
    }

    std::string messageID;
    // Seconds on the stored-date scale.
    double expirationDate;
    std::int32_t action;
};

class QZexpirationQueue : public Timer {
public:
    static constexpr int periodMilliseconds = 15000;
    // Entries handled in one turn of the event loop: at most entriesPerTurn,
    // and no more once the turn has taken turnBudget (on a slow disk one
    // entry may take that long). The rest of a due batch waits for the next
    // turn, which comes as soon as the events that arrived meanwhile are
    // handled.
    static constexpr int entriesPerTurn = 8;
    static constexpr std::chrono::milliseconds turnBudget{50};

    // log: the node's log, for the dates it cannot file.
    QZexpirationQueue(QZmessengerOperations& messenger, logger* log);

    // Handles the entries whose date has passed, earliest first, reading the
    // head and the time afresh for each, as many as one turn takes; the
    // next turn goes on with the rest.
    void Event_Action();
    // Files the envelope under its send date when delay is above 0, else
    // under its return date.
    void insert(const std::shared_ptr<QZenvelopeDelivery>& delivery);
    // Removes the first entry of the message; the timer stops once the queue is empty.
    void deleteKey(const std::string& messageID);
    // Puts the entry after every entry with an earlier or equal date and
    // makes sure the timer runs; a date that is not a finite number is
    // taken as now.
    void doInsert(QZmessageExpiration entry);
    // Files the envelope anew after its return date or delay changed.
    void requeue(const std::shared_ptr<QZenvelopeDelivery>& delivery);

    const std::vector<QZmessageExpiration>& queue() const { return queue_; }

private:
    void handle(const QZmessageExpiration& entry);
    // Sets the timer of the head's date: just past it, at most one period
    // ahead; off while the queue is empty.
    void armForHead();
    // Removes the entry at the position from the queue and from the dates by message.
    void erase(std::vector<QZmessageExpiration>::iterator at);

    std::vector<QZmessageExpiration> queue_;
    // The dates each message is filed under, by its folded id: a delivery or
    // return takes its message off the queue, and a walk of the whole queue
    // for each would grow with the square of a batch.
    std::unordered_multimap<std::string, double> datesByMessage_;
    // The next turn of a batch that was not handled whole.
    Timer nextTurn_;
    // The turn at the head's date.
    Timer headDue_;
    QZmessengerOperations& messenger_;
    logger* log_;
};

} // namespace velloq
