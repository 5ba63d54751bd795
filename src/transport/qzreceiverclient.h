#pragma once
// What takes the arriving messages of one type from the node: the messenger
// registers itself for "msg".
#include "messages/qzmessage.h"

#include <string>

namespace velloq {

class QZreceiverClient {
public:
    virtual ~QZreceiverClient() = default;
    // Takes a message of the type the receiver registered for. local is true
    // for a message the node sent to itself without the network. The answer
    // is the body of the accepted reply: empty, or lines each ended by CR LF.
    // The message's bundle file, if any, is the receiver's from here on.
    virtual std::string QZreceiverClientReceiveMessage(const QZmessageRef& msg, const std::string& type,
                                                       bool local) = 0;
    // Asked before a message from a peer is handed over: empty to take it,
    // or the text of the refusal that the node sends back after "- ".
    virtual std::string QZreceiverClientRefusal(const QZmessageRef&, const std::string&) { return {}; }
};

} // namespace velloq
