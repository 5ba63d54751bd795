#pragma once
// The return road of the messenger: undeliverable mail goes back to its
// author. The stored message is rewritten in place into returned mail ("ret")
// to its "orig", in the form of the return policy (returnpolicy.h), and
// queued like a new message; returned mail that cannot be delivered in its
// turn is deleted. Every return, and every message that fails and is not
// returned, leaves a log line naming its reason. The part also gives each
// message its delivery period and says which undelivered mail the start-up
// restore keeps.
#include "messages/qzenvelopedelivery.h"
#include "messages/qzmessage.h"
#include "messages/returnreason.h"
#include "messenger/returnpolicy.h"

#include <cstddef>
#include <map>
#include <string>

namespace velloq {

class MailQueue;
class MailStore;
class QZmessengerClient;
class QZnode;

class ReturningMail {
public:
    // Seconds an outgoing message may wait for delivery before it goes back: three days.
    static constexpr double defaultReturnAfterDelta = 259200;
    // The reason that returned mail gives for its failure (at most
    // returnedReasonLimit characters of it); empty when it gives none.
    static std::string returnedReason(const QZmessageRef& returned);
    static constexpr std::size_t returnedReasonLimit = 300;

    // Returned mail goes into queue like new mail.
    ReturningMail(MailStore& mailStore, QZnode& ownNode, QZmessengerClient* storeClient, MailQueue& queue);
    ReturningMail(const ReturningMail&) = delete;
    ReturningMail& operator=(const ReturningMail&) = delete;

    // Returns the stored message to its sender for cause, in the form of the
    // return policy, or deletes it when it does not go back.
    void returnToSender(const std::string& messageID, const ReturnCause& cause);
    // Returns a message that the start-up restore does not keep: the
    // author of mail this node held for him is told which program quit.
    void returnNotKeptThroughRestart(const std::string& messageID);
    // Returned mail of this node's whose return the end of the last run cut
    // short, under the envelope of the mail that failed, goes on to its
    // author; false, and nothing done, for any other message.
    bool resumeCutShortReturn(const std::string& messageID);
    // After a failed attempt: the return of the message comes forward as
    // the return policy says (never for mail kept for others, nor after a
    // refusal of this node's own name: those keep their whole period).
    void bringForwardAfterFailure(const std::string& messageID, const std::string& error, QZmessage& msg,
                                  const QZenvelopeDeliveryRef& delivery);
    // A return that a failure brought forward, due now while somebody the
    // message is for can be reached, is put off by afterFailurePeriod, never
    // past the message's own period: true when it is, and the message waits.
    bool putOffWhileReachable(const std::string& messageID, const QZenvelopeDeliveryRef& delivery);
    // The message left the queue, delivered or deleted.
    void forget(const std::string& messageID) { ownReturnDates.erase(messageID); }
    // Whether the start-up restore keeps the undelivered message, as the
    // return policy says; one that is not kept goes back to its sender.
    bool keepMessage(const std::string& messageID) const;
    // The delivery period of msg: the return policy's, from the owner's.
    double getReturnAfterDelta(QZmessage& msg) const { return returnPolicy.getReturnAfterDelta(msg, ownerPeriod); }

    // Mail and alerts go back unless the owner sets another policy.
    const ReturnPolicy& policy() const { return returnPolicy; }
    void setPolicy(ReturnPolicy policy) { returnPolicy = std::move(policy); }
    // The owner's delivery period, from which the return policy takes each message's.
    double returnAfterDelta() const { return ownerPeriod; }
    void setReturnAfterDelta(double seconds) { ownerPeriod = seconds; }

private:
    // True when msg's kind does not go back; for returned mail that could
    // not be returned in turn, reason is the line saying it is deleted.
    bool dontReturnMessage(QZmessage& msg, std::string& reason) const;
    bool resumeCutShortReturn(const std::string& messageID, const QZmessageRef& msg,
                              const QZenvelopeDeliveryRef& delivery);
    // The message leaves the mail waiting for its people and the owner's sent folder.
    void unfile(const std::string& messageID);

    MailStore& store;
    QZnode& node;
    QZmessengerClient* client;
    MailQueue& mailQueue;
    ReturnPolicy returnPolicy = ReturnPolicy::mailAndAlerts();
    double ownerPeriod = defaultReturnAfterDelta;
    // Message id -> the return date of its own period, of the messages whose
    // return a failure brought forward.
    std::map<std::string, double> ownReturnDates;
};

} // namespace velloq
