#pragma once
// What takes the arriving messages of one type from the node: the messenger
// registers itself for "msg".
#include "bundle/bundledigest.h"
#include "messages/qzmessage.h"

#include <stdexcept>
#include <string>

namespace velloq {

// Raised by a receiver that cannot take a message after all (its store could
// not write it): the node refuses the message with the text, as it does a
// refusal given beforehand, and the sender keeps it. No run-time exception,
// so that no handler on the way reports it as a fault of the program.
class QZreceiveRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class QZreceiverClient {
public:
    virtual ~QZreceiverClient() = default;
    // Takes a message of the type the receiver registered for. local is true
    // for a message the node sent to itself without the network. The answer
    // is the body of the accepted reply: empty, or lines each ended by CR LF.
    // The message's bundle file, if any, is the receiver's from here on,
    // unless it raises QZreceiveRefused.
    virtual std::string QZreceiverClientReceiveMessage(const QZmessageRef& msg, const std::string& type,
                                                       bool local) = 0;
    // Asked before a message from a peer is handed over: empty to take it,
    // or the text of the refusal that the node sends back after "- ".
    virtual std::string QZreceiverClientRefusal(const QZmessageRef&, const std::string&) { return {}; }
    // Whether a whole message from a peer can be no new one: the receiver
    // took it before, or refuses it by its date. Asked before what it says
    // of its sender counts (a claim to be them at a new address).
    virtual bool QZreceiverClientReplayed(const QZmessageRef&) { return false; }
    // The digests by which the receiver knows the bundle of msg, which has
    // come as far as the bundle's key line.
    virtual BundleDigest::Kinds QZreceiverClientBundleDigests(QZmessage&) { return {}; }
};

} // namespace velloq
