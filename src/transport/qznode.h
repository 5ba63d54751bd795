#pragma once
// The local messaging node, one per run: who this copy of the program is on
// the network (name, version, node flags, listening port), what it knows
// (the destination list, its own entry among the people), how it speaks (its
// cipher) and what is under way (its live sending connections). The
// application builds it at start-up from a QZnodeParameters and closes it at
// quit; every other part reaches it through the application.
//
// Everything runs on the one event loop and its cooperative threads; the
// node has no locks.
#include "platform/dictionary.h"
#include "platform/folderitem.h"
#include "platform/object.h"
#include "transport/qzencryption.h"
#include "transport/qznodeclient.h"
#include "transport/qznodeparameters.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class QZdestinationList;

class QZnode : public Object {
public:
    // The identity alone, without a destination list or an owner, for the
    // parts that only read who the node is.
    QZnode() = default;
    // Opens the destination list from the parameters' files and makes sure
    // the node's own entry is in it. client is the owner that makes ciphers.
    QZnode(const QZnodeParameters& parameters, QZnodeClient* client);

    // Copies the name, port, delivery to the own name, compression, version,
    // attachments folder and local address; the files stay with the parameters.
    void setParams(const QZnodeParameters& parameters);
    // Aborts every live send, then drops the destination list. Nothing uses
    // the node afterwards.
    void close();
    // Adds the one-letter flag to the node and to its own entry and saves
    // the list; nothing when the node has it already.
    void myFlagsSet(const std::string& flag);
    // Removes every occurrence of the flag likewise; nothing when it has none.
    void myFlagsClear(const std::string& flag);
    // Aborts the live sending connections of the ping batch, or every one for 0.
    void clearSendQueue(std::int32_t batchID);

    // The live sending connections: each key a connection, each value true.
    // The connections enter and leave it themselves; it keeps them alive.
    DictionaryRef sendQ = std::make_shared<Dictionary>();
    // The known people by name; nullptr after close.
    std::shared_ptr<QZdestinationList> destinations;
    // Set at most once, then kept for the run; every sending connection takes
    // the cipher of the moment it is made.
    QZencryptionRef crypter;
    // Outgoing bundles are written and received bundles stored here, one
    // file per bundle, named by a number.
    FolderItem attachmentsFolder;
    // The user's name on the network, the key of the own entry.
    std::string myname;
    // The port this node listens on, and the port of every peer.
    std::int32_t port = 0;
    // true: a message to the own name travels over TCP like any other;
    // false: it goes straight to the local receiver.
    bool realSendToSelf = false;
    bool useCompression = false;
    // The program's version text.
    std::string version;
    // One-letter flags of the node: "s" for a server node.
    std::string myFlags;
    // True while the node renames itself or another person.
    bool changingName = false;
    // The IPv4 address the listener and the outgoing connections bind to;
    // empty for any.
    std::string localAddress;

protected:
    QZnodeClient* nodeClient = nullptr;

private:
    // The own entry, which exists from construction on.
    void setOwnFlags();
};

} // namespace velloq
