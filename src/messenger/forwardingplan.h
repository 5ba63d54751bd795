#pragma once
// The forwarding plan of a message: which of its destinations this node
// reaches itself and which go through a server node (a peer whose node flags
// hold "s"), and the message keys "forward" and "hopCount" that carry the
// plan from node to node. The plan is made from the node's list of people
// alone: whom this node has seen itself, who is a server, and from which
// server a person was learned. The server messenger holds one.
#include "foundation/list.h"
#include "messages/oxfhash.h"
#include "messages/qzmessage.h"
#include "platform/dictionary.h"

#include <string>

namespace velloq {

class QZnode;

class ForwardingPlan {
public:
    // messages is the store that getForwarding reads a stored message from.
    ForwardingPlan(QZnode& ownNode, OXfHash& store);
    ForwardingPlan(const ForwardingPlan&) = delete;
    ForwardingPlan& operator=(const ForwardingPlan&) = delete;

    // The node's own flags hold "s"; read anew at every call.
    bool amServer() const;

    // The plan of a message as server name -> names joined by ";"; nullptr
    // when the message is nullptr or carries no "forward".
    DictionaryRef getForwarding(const QZmessageRef& msg) const;
    // The names that the server is to deliver the stored message to; empty
    // when no message is stored under the id or its plan does not name the server.
    std::string getForwarding(const std::string& messageID, const std::string& serverName) const;
    std::string getForwarding(const QZmessageRef& msg, const std::string& serverName) const;
    std::string getForwarding(const DictionaryRef& plan, const std::string& serverName) const;

    // With a plan of at least one entry: "hopCount" 0, or one more than the
    // message had, and "forward" the plan's text.
    void setMessageForwarding(const QZmessageRef& msg, const DictionaryRef& plan) const;
    // The names to send the message to (destinations reached directly and
    // the servers that carry the rest); plan becomes the plan, or nullptr
    // when nothing goes through a server.
    listRef shouldForward(const QZmessageRef& msg, const listRef& dests, DictionaryRef& plan) const;

    // A node that is no server sends every destination it has seen through
    // a server whenever it knows one (a networking setting); off until set.
    bool directToServer() const { return direct; }
    void setDirectToServer(bool on) { direct = on; }

private:
    // Appends name to the server's list in the plan.
    void pushForForwarding(const std::string& name, const std::string& server, DictionaryRef& plan) const;

    QZnode& node;
    OXfHash& messages;
    bool direct = false;
};

} // namespace velloq
