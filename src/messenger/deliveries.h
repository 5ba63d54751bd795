#pragma once
// The delivery road of the messenger: a stored message is handed to the node
// for the destinations that are on-line and free on its lane (sendlanes.h),
// and each connection's result comes back here. A delivery is recorded in
// the envelope and logged; once every destination has the message, it
// moves to its after-send folder or leaves the store. A failure is recorded,
// pauses the destination (retrypauses.h) and sends the message again, or
// returns a message whose bundle is gone; one that found nobody at the
// person's address counts toward the return only after a look for them
// (misseddeliveries.h). Whatever the result, the next
// message waiting on the lane goes at the scheduler's next turn. The road
// also ends a message's sends, and deletes messages.
#include "messages/qzenvelopedelivery.h"
#include "messages/qzmessage.h"
#include "messages/returnreason.h"
#include "messenger/absencepings.h"
#include "messenger/misseddeliveries.h"
#include "messenger/sendlanes.h"
#include "transport/qzsenderclient.h"
#include "transport/qztransferprogress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

namespace velloq {

class MailStore;
class MessengerLog;
class QZmessengerClient;
class QZnode;
class Relaying;
class RequeueNotices;
class RetryPauses;
class ReturningMail;

class Deliveries : public QZsenderClient {
public:
    // What keeps the road alive while a lane's next turn waits for the
    // scheduler: its engine's shared owner, or nothing while the engine has
    // none (the next message then goes at once).
    using Lifetime = std::function<std::shared_ptr<const void>()>;

    // A failed delivery, once recorded and paused (retries), is told to
    // requeuing; one whose bundle is gone goes back on the return road.
    Deliveries(MailStore& mailStore, QZnode& ownNode, MessengerLog& logLines, QZmessengerClient* storeClient,
               RetryPauses& retries, RequeueNotices& requeuing, ReturningMail& returning, Lifetime lifetime);
    Deliveries(const Deliveries&) = delete;
    Deliveries& operator=(const Deliveries&) = delete;

    // Hands msg to the node for those of dests that are on-line, out of
    // their pause and free on the message's lane; nothing new starts on the
    // quit road.
    void sendMessage(const QZmessageRef& msg, const QZenvelopeDeliveryRef& delivery, const listRef& dests,
                     const QZtransferProgressRef& progress);
    // Ends the message's sends for its removal from the store: their
    // failures are recorded but not sent again.
    void abortForRemoval(const std::string& messageID);
    // Returns the message to its author for cause, its sends under way
    // ended first as for its removal.
    void returnToSender(const std::string& messageID, const ReturnCause& cause);
    // Ends every send of the message and takes it off the expiration queue.
    void abortMessageSend(const std::string& messageID);
    // Deleting. With a cause, an undelivered message of a kind that goes
    // back is returned for it: the message's send is aborted, its failure
    // then not sent again, and the message returned or deleted.
    void deleteMessage(const std::string& messageID, const std::optional<ReturnCause>& returnFor);
    // The message's bundle is being written while it is sent, or no longer
    // is: a send that meanwhile finds the bundle changed or gone found it
    // failed, and the end of the writing deletes the message.
    void noteBundleWriting(const std::string& messageID, bool writing);
    bool bundleBeingWritten(const std::string& messageID) const { return bundlesBeingWritten.contains(messageID); }
    // Whether a message is under way to name now, rather than waiting its
    // turn or out a pause after a failure.
    bool underWayTo(const std::string& name) const { return lanes.carriesTo(name); }
    // The node's list shows name off-line, or on-line again: while mail
    // waits for an absent person, their address on record is asked by itself.
    void offLine(const std::string& name) { absence.away(name); }
    void onLine(const std::string& name) { absence.back(name); }
    // The relaying part, which marks and logs a delivery to a server; none until set.
    void setRelaying(Relaying* relaying) { relay = relaying; }

    // The results, one per connection, of the connections this part starts.
    void QZsenderClientFinished(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                const std::string& destName, const std::string& error) override;
    void QZsenderClientStarting(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID,
                                const std::string& destName) override;

private:
    // The result of one delivery, on record before the lane passes its turn.
    void finished(const std::shared_ptr<QZsendConn>& conn, const std::string& messageID, const std::string& destName,
                  const std::string& error);
    void failed(const QZenvelopeDeliveryRef& delivery, const std::string& destName, const std::string& error);
    // The author's words at the first refusal of the message for want of
    // room on destName's disk: which items, and until when they are tried.
    void tellNoRoom(const std::string& destName, QZmessage& msg, const QZenvelopeDelivery& delivery);
    // A return for the period, due while somebody the message is for can be
    // reached, waits and the message goes to them: true when it does.
    bool putOffWhileReachable(const std::string& messageID);
    // The cause of a return, as the people it was for gave it: at the end
    // of its period, a disk without room for it, or its date; or that they
    // could not be reached.
    ReturnCause causeGiven(const std::string& messageID, const ReturnCause& cause) const;
    void delivered(const std::shared_ptr<QZsendConn>& conn, const QZenvelopeDeliveryRef& delivery,
                   const std::string& destName);
    // Records destName's delivery in the envelope, as handed to a server
    // when the relaying part says it was one.
    void markEnvelopeAsDelivered(const QZenvelopeDeliveryRef& delivery, const std::string& destName);
    // Every destination has the message: to its after-send folder, or out of the store.
    void leaveQueue(const QZenvelopeDeliveryRef& delivery);
    // The live connection of the node that carries the message to name.
    bool hasLiveConnection(const std::string& messageID, const std::string& name) const;
    // Destinations handed to the node that it skipped (no record or address
    // any more, or a message it could not encode) are pending again.
    void pendingAgainWhenSkipped(const std::string& messageID, const QZenvelopeDeliveryRef& delivery,
                                 const listRef& handedOver);
    // Nothing goes to name now on a lane: the next message waiting on it
    // goes at the scheduler's next turn.
    void passTurn(const std::string& name);
    void sendNextTo(const std::string& name, SendLanes::Lane lane);
    // work at the scheduler's next turn, while the messenger lives (at once
    // without a lifetime to watch); label names it to the fatal reporter.
    void atNextTurn(const char* label, std::function<void()> work);
    // Whether name is shown off-line with mail waiting for them.
    bool awaitedOffLine(const std::string& name) const;
    // Pings name's address on record, whether they are back.
    void askWhetherBack(const std::string& name);

    MailStore& store;
    QZnode& node;
    MessengerLog& log;
    QZmessengerClient* client;
    RetryPauses& pauses;
    RequeueNotices& requeue;
    ReturningMail& returnRoad;
    Lifetime alive;
    Relaying* relay = nullptr;
    SendLanes lanes;
    MissedDeliveries missed;
    AbsencePings absence;
    // The messages whose sends are ended for their removal.
    std::unordered_set<std::string> leavingStore;
    // The messages stored and sent while their bundles are written.
    std::unordered_set<std::string> bundlesBeingWritten;
};

} // namespace velloq
