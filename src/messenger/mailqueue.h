#pragma once
// The queueing step of the messenger (queueing.h) as the parts that queue
// mail see it: a new message, returned mail or a message relayed for
// others is stored with its delivery envelope and sent. It stands below
// those parts, as the step itself, which asks the return road for each
// message's delivery period, cannot.
#include "foundation/list.h"
#include "messages/qzenvelopedelivery.h"
#include "messages/qzmessage.h"
#include "transport/qztransferprogress.h"

#include <cstdint>

namespace velloq {

class MailQueue {
public:
    // Stores msg with a delivery envelope of its delivery period and sends
    // it; through the relaying part's plan when there is one.
    virtual void queueNewMessage(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                                 std::int32_t folderAfterSend) = 0;
    // Stores msg with delivery, files it in the expiration queue, sends it
    // unless it is deferred and tells the client. False when the store could
    // not take the message (logged): it is not sent.
    virtual bool queueNewMessage(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg, const listRef& dests,
                                 const QZtransferProgressRef& progress) = 0;
    // False, with a log line, when message or envelope could not be
    // written; the store then holds neither, unless the message was there before.
    virtual bool queueNewMessageDoStore(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg) = 0;

protected:
    MailQueue() = default;
    ~MailQueue() = default;
    MailQueue(const MailQueue&) = default;
    MailQueue& operator=(const MailQueue&) = default;
};

} // namespace velloq
