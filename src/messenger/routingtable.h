#pragma once
// The instruction to hand outgoing messages to server nodes instead of
// delivering them directly. Its text is the networking setting of routing:
// either the name of the one server everything goes through, or pairs
// "destination:server" joined by ",". From the table and a message's
// destinations, routeMessage works out the next hops and writes the
// forwarding plan into the message ("hopCount" and "forward").
#include "foundation/list.h"
#include "platform/dictionary.h"
#include "platform/object.h"

#include <memory>
#include <string>

namespace velloq {

class QZmessage;
class QZnode;
class logger;

class QZroutingTable : public Object {
public:
    // Reads the routing text (unserialize). The names it leaves out are
    // logged to log, the node's log.
    QZroutingTable(logger* log, const std::string& routingText);

    // The single server's name, or else the pairs "destination:server" joined
    // by "," in the table's order.
    std::string serialize();
    // A text holding ":" is read as pairs (each item split at its first ":",
    // items without one skipped, a later item for a name replacing an
    // earlier one) and replaces the pairs; any other text becomes the single
    // server. Names that fail the shared name check are left out, with a log line.
    void unserialize(const std::string& routingText);
    // Renames the single server when it is oldName (ignoring case); true when
    // it did. Servers named in pairs never change, and a new name that fails
    // the shared name check changes nothing.
    bool serverNameChange(const std::string& oldName, const std::string& newName);

    // The next hops for the destination names: each server once, at the
    // place of its first destination, and every destination without a server
    // itself. When some destination goes through a server, the message gets
    // "hopCount" (0, or one more than it had) and "forward" (the plan,
    // "server:name;name/server:name"). A person marked as holding another
    // network password is a next hop herself, as no server can open her
    // mail. Without routing, or when the single server is unknown to the
    // node, or for one destination that is available now, or when every
    // destination holds another password, the given list itself comes back
    // and the message is unchanged.
    listRef routeMessage(QZmessage& message, const listRef& destinations, QZnode& node);

    // Empty in the pairs form.
    std::string singleServer;
    // Destination name to server name; nullptr until pairs are read.
    DictionaryRef theHash;

private:
    logger* log_;
};

using QZroutingTableRef = std::shared_ptr<QZroutingTable>;

} // namespace velloq
