#pragma once
// Why an outgoing message goes back to its author. Each reason has the text
// that the author reads after "returned: " in the "Delivery Failed" notice,
// which the log line of every return gives too; a reason whose text names
// something ("$1", "$2") takes it from the cause.
#include <string>

namespace velloq {

enum class ReturnReason {
    // Its delivery period ended before every destination had it.
    deliveryPeriodExpired,
    // The store keeps no message of its kind through a restart.
    notKeptThroughRestart,
    // The same, of mail that a server held for its author ("$1" the server):
    // the author is told that it was not his own program that quit.
    notKeptThroughServerRestart,
    // The program ended while the message's bundle was built.
    unfinishedSend,
    // It had been planned more often than a server sends on ("$1" the names
    // it was for, "$2" the servers it was planned to).
    hopLimitExceeded,
    // Its bundle file is gone, so it can never go whole ("$1" the failure).
    bundleMissing,
    // Its owner deleted it and asked for it to go back ("$1" the words given).
    deletedByOwner,
    // Its delivery period ended while the disk of the people it was for had
    // no room for its items ("$1" their names): the cause they gave.
    noRoomAtDestination,
    // Its delivery period ended while the people it was for refused it for
    // its date ("$1" their names): their clock and the sender's differ by
    // more than they allow, the cause they gave.
    refusedForItsDate,
    // Its delivery period ended while the people it was for ("$1" their
    // names) could not be reached from the node that held it ("$2" its
    // name): nobody answered at their address.
    notReachable,
    // Its delivery period ended while the nodes of the people it was for
    // ("$1" their names) no longer proved what they proved before: replies
    // without the proof of the key, or refusals of bound blocks, as from a
    // node that went back to an earlier build.
    noLongerProven,
};

struct ReturnCause {
    ReturnReason reason;
    std::string first = {};
    std::string second = {};
};

// What the notice of returned mail says of the cause.
std::string returnReasonText(const ReturnCause& cause);

} // namespace velloq
