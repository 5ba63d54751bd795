#pragma once
// The queueing step of the messenger: new mail (a send, returned mail, a
// message relayed for others) is stored with its delivery envelope, message
// first, filed in the expiration queue, handed to the delivery road unless
// it is deferred, and shown to the client. The message form makes the
// envelope, of the delivery period the return road gives; on a node that can
// be a server the relaying part plans the message instead (relaying.h).
#include "messenger/mailqueue.h"

namespace velloq {

class Deliveries;
class MailStore;
class MessageKinds;
class MessengerLog;
class OutgoingSends;
class QZmessengerClient;
class Relaying;
class ReturningMail;

class Queueing : public MailQueue {
public:
    // The record of the sends (sends) hears of each message stored.
    Queueing(MailStore& mailStore, MessengerLog& logLines, const MessageKinds& kinds, QZmessengerClient* storeClient,
             Deliveries& deliveries, const ReturningMail& returning, OutgoingSends& sends);
    Queueing(const Queueing&) = delete;
    Queueing& operator=(const Queueing&) = delete;

    // The relaying part, which plans every message of the message form; none until set.
    void setRelaying(Relaying* relaying) { relay = relaying; }

    void queueNewMessage(const QZmessageRef& msg, const listRef& dests, const QZtransferProgressRef& progress,
                         std::int32_t folderAfterSend) override;
    bool queueNewMessage(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg, const listRef& dests,
                         const QZtransferProgressRef& progress) override;
    bool queueNewMessageDoStore(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg) override;
    // Files the stored message in the expiration queue, sends it unless it
    // is deferred, tells the client and logs it as queued.
    void queueNewMessageDoSend(const QZenvelopeDeliveryRef& delivery, const QZmessageRef& msg, const listRef& dests,
                               const QZtransferProgressRef& progress);

private:
    MailStore& store;
    MessengerLog& log;
    const MessageKinds& kindTable;
    QZmessengerClient* client;
    Deliveries& deliveryRoad;
    const ReturningMail& returnRoad;
    OutgoingSends& outgoing;
    Relaying* relay = nullptr;
};

} // namespace velloq
