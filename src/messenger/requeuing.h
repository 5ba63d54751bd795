#pragma once
// The re-queue road of the messenger: stored messages are sent again when a
// person comes on-line (or a check finds them still there), when a deferred
// send falls due, after a failed delivery (once its pause, retrypauses.h, is
// over), when the whole store is gone through, and, for the mail this node
// keeps for itself, once the messenger has started. The part hears of the
// people coming and going from the node's destination list while it lives,
// and what the parts below it tell it (requeuenotices.h).
#include "messages/qzenvelopedelivery.h"
#include "messages/qzmessage.h"
#include "messenger/requeuenotices.h"
#include "messenger/retrypauses.h"
#include "platform/clock.h"

#include <memory>
#include <string>

namespace velloq {

class ControlMail;
class Deliveries;
class MailStore;
class MessengerLog;
class QZdestinationList;
class QZmessengerClient;
class QZnode;
class Relaying;
class ReturningMail;

class Requeuing final : public RequeueNotices {
public:
    // Registers with the node's destination list, if it has one. Sends go
    // down the delivery road; the return road brings returns forward.
    Requeuing(MailStore& mailStore, QZnode& ownNode, MessengerLog& logLines, QZmessengerClient* storeClient,
              Deliveries& deliveries, ReturningMail& returning);
    // Unregisters from the list.
    ~Requeuing();
    Requeuing(const Requeuing&) = delete;
    Requeuing& operator=(const Requeuing&) = delete;

    // The mail waiting for name goes now; the message whose delivery to
    // name failed last goes after the others.
    void queuePendingMessages(const std::string& name);
    // The stored message of the delivery goes to its pending destinations.
    void queuePendingMessage(const QZenvelopeDeliveryRef& delivery) override;
    void reQueueMessage(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery) override;
    void reQueueMessages() override;
    // The names a stored message goes to when sent again: its pending ones,
    // planned anew by the relaying part.
    listRef getDestinationsForRequeuing(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery);
    void handleRequeuing(const std::string& messageID, const std::string& error, const QZmessageRef& msg,
                         const QZenvelopeDeliveryRef& delivery) override;
    // The pauses of destinations whose deliveries fail.
    RetryPauses& pauses() { return retries; }
    // The parts of a node that can be a server, which plan the mail sent
    // again and hear of the people coming and going; none until set.
    void setServerParts(Relaying* relaying, ControlMail* controlMail)
    {
        relay = relaying;
        controls = controlMail;
    }

    // The destination list's notices: a person came on-line ("1") or went
    // off-line; a person is new to the list or still there.
    void destinationStatusChanged(const std::string& name, const std::string& status);
    void destinationStatusRefresh(QZdestinationList& list, const std::string& name);

private:
    // Relays the destination list's notices to the part while it lives.
    class StatusRelay;

    // queuePendingMessages(name) when the node's list has name on-line.
    void queuePendingMessagesIfOnline(const std::string& name);

    MailStore& store;
    QZnode& node;
    MessengerLog& log;
    QZmessengerClient* client;
    Deliveries& deliveryRoad;
    ReturningMail& returnRoad;
    Relaying* relay = nullptr;
    ControlMail* controls = nullptr;
    RetryPauses retries;
    std::shared_ptr<StatusRelay> statusRelay;
    // Fires once, from the event loop, after the start: see the constructor.
    Timer ownMailAfterStart;
};

} // namespace velloq
