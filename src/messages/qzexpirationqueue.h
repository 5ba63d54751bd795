#pragma once
// The moments at which something must happen to an undelivered outgoing
// message: a held-back message is handed to the sender code at its send date,
// and a message still undelivered at its return date goes back to its
// sender. Entries are kept sorted by date, equal dates in the order they
// came; a timer looks at the head every 15 seconds while there are entries.
#include "platform/clock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class QZenvelopeDelivery;
class QZmessengerOperations;

class QZmessageExpiration {
public:
    enum : std::int32_t { expireReturn = 0, expireDeferredSend = 1 };

    QZmessageExpiration(std::string messageID, double expirationDate, std::int32_t action)
        : messageID(std::move(messageID)), expirationDate(expirationDate), action(action)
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

    explicit QZexpirationQueue(QZmessengerOperations& messenger);

    // Handles every entry whose date has passed, earliest first, reading the
    // head and the time afresh for each.
    void Event_Action();
    // Files the envelope under its send date when delay is above 0, else
    // under its return date.
    void insert(const std::shared_ptr<QZenvelopeDelivery>& delivery);
    // Removes the first entry of the message; the timer stops once the queue is empty.
    void deleteKey(const std::string& messageID);
    // Puts the entry after every entry with an earlier or equal date and
    // makes sure the timer runs.
    void doInsert(const QZmessageExpiration& entry);
    // Files the envelope anew after its return date or delay changed.
    void requeue(const std::shared_ptr<QZenvelopeDelivery>& delivery);

    const std::vector<QZmessageExpiration>& queue() const { return queue_; }

private:
    std::vector<QZmessageExpiration> queue_;
    QZmessengerOperations& messenger_;
};

} // namespace velloq
