#pragma once
// The node's sending side: the messages it builds and sends to people, its
// pings, goodbyes and deletion notices, and its work on the send queue.
//
// Each message goes to each destination over a connection of its own, which
// enters the send queue, reports its start and its end to the sender client
// and leaves the queue when it ends; nothing else keeps a reference to it.
// The walks that abort connections, and isMessageInSendQueue, yield after
// each connection; the counts and the queries of what is under way do not,
// so that the queue holds still while they read it.
#include "platform/dictionary.h"
#include "platform/linkspeed.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloq {

class GrowingFile;
class PeerPresence;
class QZaddress;
class QZattachmentsSource;
class QZconnOwner;
class QZdestination;
class QZdestinationList;
class QZmessage;
class QZnodeParameters;
class QZpingConn;
class QZsendConn;
class QZsenderClient;
class QZtransferProgress;
class ReceiverClients;
class list;

class NodeSending {
public:
    // node: whose people and identity the sends read, and who owns their
    // connections; receivers: who takes a message delivered on this node;
    // presence: no message goes to a person whose presence is being checked.
    NodeSending(QZconnOwner& node, const ReceiverClients& receivers, const PeerPresence& presence);
    NodeSending(const NodeSending&) = delete;
    NodeSending& operator=(const NodeSending&) = delete;

    // Takes whether the own name is sent to over TCP and whether bundles are
    // compressed.
    void setParams(const QZnodeParameters& parameters);

    // A connection per name (duplicates included) whose person is known and
    // available; other names are skipped without a report. The own name,
    // when realSendToSelf is false, goes to the receiver of the message's
    // type instead, and its end is reported at once, with no connection:
    // a failure when no receiver takes that type. senderClient and progress
    // may be nullptr.
    void sendMessage(const std::shared_ptr<QZmessage>& msg, const std::shared_ptr<list>& names,
                     const std::shared_ptr<QZtransferProgress>& progress, QZsenderClient* senderClient);
    // The names separated by ";", without progress or sender client.
    void sendMessage(const std::shared_ptr<QZmessage>& msg, const std::string& names);
    // Whether mail for name is held back now: a check of their presence, or
    // of somebody's claim to be them elsewhere, is open. A claim asked so
    // tells the person's status clients when it closes.
    bool holdsMailFor(const std::string& name);
    // A message of type "msg" to the names with its id and text, and with the
    // attacher's items bundled in the attachments folder when it holds any:
    // as MacBinary when some destination's platform begins with "mac". When
    // somebody it goes to is on-line, the bundle may come before its files
    // are written (the attacher's bundlePending): the caller sends it, then
    // has the attacher finish it.
    std::shared_ptr<QZmessage> makeIDMessage(const std::string& id, const std::shared_ptr<list>& to,
                                             const std::string& text, QZattachmentsSource* attacher);
    // Pings ip at the node's port as part of batch (0: no batch); label
    // receives the connection's label.
    void sendPing(const std::string& ip, std::int32_t batch, std::string& label);
    // A ping to ip at the node's port: every ping of the node's goes through
    // here, and ends the goodbye.
    std::shared_ptr<QZpingConn> ping(const std::string& ip);
    // "bye" to every person known at an address but the node itself, on-line
    // or not: one who believes nobody is on-line may be wrong, and who is
    // left believing the node still there waits for the next scan. With
    // onlyOutsideSubnet, only to those outside the own subnet. Until the
    // node pings again, it answers pings as leaving.
    void sendGoodBye(bool onlyOutsideSubnet);
    // True from the goodbye until the next ping.
    bool leaving() const { return saidGoodBye; }
    // "delname" for name to every available person but the node itself.
    void sendDeleteName(const std::string& name);

    // What is under way. The send queue itself stays inside: the connections
    // enter and leave it, and whoever walked it would see them come and go.

    // How many sending connections are live.
    std::int32_t liveCount() const;
    // The live connections that carry the message id, in the order they
    // started.
    std::vector<std::shared_ptr<QZsendConn>> connectionsOf(const std::string& id) const;
    // The live connections that report their start and end to client.
    std::vector<std::shared_ptr<QZsendConn>> connectionsReportingTo(const QZsenderClient& client) const;
    // A message on its way: its id (empty for the node's own short messages:
    // pings, goodbyes, deletion notices) and the name it goes to (empty for
    // a ping).
    struct SendUnderWay {
        std::string messageID;
        std::string destination;
        bool operator==(const SendUnderWay& other) const
        {
            return messageID == other.messageID && destination == other.destination;
        }
    };
    // The messages on their way, one for each live connection, in the order
    // the connections started.
    std::vector<SendUnderWay> underWay() const;
    // Aborts the live sending connections of the ping batch, or every one for 0.
    void clearSendQueue(std::int32_t batchID);
    // The live connections of the ping batch; 0 counts those of no batch.
    std::int32_t batchCount(std::int32_t batch);
    // The first live connection that carries the message id; nullptr when none does.
    std::shared_ptr<QZsendConn> isMessageInSendQueue(const std::string& id);
    // Aborts that first connection only.
    void abortMessageSend(const std::string& id);

private:
    // The node hands the queue to its connections, which enter it themselves.
    friend class QZnode;
    // The live sending connections: each key a connection, each value true.
    // It keeps them alive.
    const DictionaryRef& sendQueue() const { return sendQ; }
    // Whether somebody of names other than this node is on-line.
    bool anyoneOnline(const std::shared_ptr<list>& names);
    // The slowest link toward the known addresses of names other than this
    // node (the same machine when there are none), or the link the node was
    // told it has.
    LinkSpeed linkToward(const std::shared_ptr<list>& names);
    // Where a message for the person goes, from the node's local address;
    // nullptr when the person is not available.
    std::shared_ptr<QZaddress> addressOf(const QZdestination& person);
    void sendOverNetwork(const std::shared_ptr<QZmessage>& msg, const std::string& name,
                         const std::shared_ptr<QZtransferProgress>& progress, QZsenderClient* senderClient);
    void deliverLocally(const std::shared_ptr<QZmessage>& msg, const std::string& name, QZsenderClient* senderClient);
    void deliverLocallyWhenWhole(const std::shared_ptr<GrowingFile>& bundle, const std::shared_ptr<QZmessage>& msg,
                                 const std::string& name, QZsenderClient* senderClient);
    void deliverLocallyNow(const std::shared_ptr<QZmessage>& msg, const std::string& name,
                           QZsenderClient* senderClient);
    void sendToEveryoneAvailable(const std::shared_ptr<QZmessage>& msg, bool onlyOutsideSubnet);
    void sendToEveryoneKnown(const std::shared_ptr<QZmessage>& msg, bool onlyOutsideSubnet);

    QZconnOwner& node;
    const ReceiverClients& receivers;
    const PeerPresence& presence;
    DictionaryRef sendQ = std::make_shared<Dictionary>();
    // true: a message to the own name travels over TCP like any other;
    // false: it goes straight to the local receiver.
    bool realSendToSelf = false;
    bool useCompression = false;
    // The node has said goodbye and has not pinged since.
    bool saidGoodBye = false;
};

// The names among names whose person's platform begins as platform's first
// three characters do, in order, joined by ";": whether a bundle goes as
// MacBinary.
std::string getPlatformDests(QZdestinationList& people, const std::string& platform,
                             const std::shared_ptr<list>& names);

} // namespace velloq
