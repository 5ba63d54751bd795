#pragma once
// What the parts of the messenger tell the re-queue road (requeuing.h),
// which sends stored mail again: a delivery failed, the routes through the
// servers changed, a stored message waits to go. The parts that hand mail
// on tell it here, below the road that calls them, so that neither holds
// the other.
#include "messages/qzenvelopedelivery.h"
#include "messages/qzmessage.h"

#include <string>

namespace velloq {

class RequeueNotices {
public:
    // After a failed attempt: the return of the message comes forward as
    // the return road says, and the message is re-queued.
    virtual void handleRequeuing(const std::string& messageID, const std::string& error, const QZmessageRef& msg,
                                 const QZenvelopeDeliveryRef& delivery) = 0;
    // After a failed attempt whose return waits (misseddeliveries.h): the
    // message is planned and sent again to its pending destinations.
    virtual void reQueueMessage(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery) = 0;
    // The routes changed: every stored message that is not delivered is planned and sent again.
    virtual void reQueueMessages() = 0;
    // The stored message of the delivery goes to its pending destinations.
    virtual void queuePendingMessage(const QZenvelopeDeliveryRef& delivery) = 0;

protected:
    RequeueNotices() = default;
    ~RequeueNotices() = default;
    RequeueNotices(const RequeueNotices&) = default;
    RequeueNotices& operator=(const RequeueNotices&) = default;
};

} // namespace velloq
