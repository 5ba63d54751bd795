#pragma once
// Which kinds of outgoing mail go back to their authors when they cannot be
// delivered, when (the delivery period of each message, and how soon after a
// failed attempt), and the form of the returned mail ("ret"): the message that
// failed, rewritten in place, to its author from this node, with the
// "Delivery Failed" notice before its text. Returned mail starts its way
// back without the forwarding plan and hop count it failed with, so that it
// is planned afresh and not taken for mail to relay.
#include "messages/qzenvelopedelivery.h"
#include "messages/qzmessage.h"
#include "messages/returnreason.h"

#include <string>
#include <vector>

namespace velloq {

class QZnode;

class ReturnPolicy {
public:
    // Seconds a message with attachments may wait for delivery, whatever its
    // kind, where the policy gives them a period of their own.
    static constexpr double attachmentsPeriod = 900;
    // Seconds a message of a kind that goes back may still wait after a
    // failed attempt, where the policy brings the return forward.
    static constexpr double afterFailurePeriod = 120;

    // Mail and alerts go back, with what they carried, when their period ends.
    static ReturnPolicy mailAndAlerts();
    // Files and messages go back without their bundles, naming the
    // recipients and the date of the message that failed; a message with
    // attachments has a period of its own, and a failed attempt brings the
    // return of this node's own files and messages forward.
    static ReturnPolicy filesAndMessages();

    // Whether mail of the kind (its "OXtype") goes back.
    bool canReturnThisMailType(const std::string& kind) const;
    // Whether the start-up restore keeps an undelivered message: every kind,
    // or, where files go back, every kind but file transfers, which go back
    // to their senders.
    bool keepsEveryKindThroughRestart() const { return !fileTransfers; }
    bool keptThroughRestart(QZmessage& msg) const;
    // The delivery period of msg, in seconds, where the owner gives
    // ownerPeriod: a control message's is its kind's (controlkinds.h).
    double getReturnAfterDelta(QZmessage& msg, double ownerPeriod) const;
    // The latest return date, after a failed attempt now, of a message of
    // this node's of the kind; 0 when a failure does not bring it forward.
    double latestAfterFailure(const std::string& kind) const;
    // Rewrites msg into returned mail of node's for the cause; answers the
    // author it now goes to. delivery may be nullptr (an envelope gone).
    std::string returnMessageResetKeys(QZmessage& msg, const QZenvelopeDeliveryRef& delivery, const ReturnCause& cause,
                                       const QZnode& node) const;

private:
    ReturnPolicy(std::vector<std::string> returnedKinds, bool returnsFileTransfers);

    std::vector<std::string> kinds;
    // Keeps "VLQrrDate" and "VLQrrOrigTo" and drops the bundle; gives
    // attachments their period and brings returns forward after a failure.
    bool fileTransfers;
};

} // namespace velloq
