#pragma once
// The local messaging node, one per run: who this copy of the program is on
// the network (name, version, node flags, listening port), what it knows
// (the destination list, its own entry among the people), how it speaks (its
// cipher) and what is under way (its live sending connections). The running
// node (node/runningnode.h) builds it from a QZnodeParameters and closes it
// at quit; the parts the running node makes are handed it, and the windows
// read it through its QZnodePeople face.
//
// Everything runs on the one event loop and its cooperative threads; the
// node has no locks.
#include "destinations/namechange.h"
#include "platform/dictionary.h"
#include "platform/object.h"
#include "transport/addressmoves.h"
#include "transport/addresspings.h"
#include "transport/drainedlinks.h"
#include "transport/formernames.h"
#include "transport/nodesending.h"
#include "transport/peerpresence.h"
#include "transport/presenceproof.h"
#include "transport/qzbundleplacer.h"
#include "transport/qzconnowner.h"
#include "transport/qzencryption.h"
#include "transport/qznodecipher.h"
#include "transport/qznodeclient.h"
#include "transport/qznodeparameters.h"
#include "transport/receivememory.h"
#include "transport/receiverclients.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class QZdestinationList;
class QZreceiveConn;
class QZreceiverClient;

class QZnode : public Object, public QZconnOwner, public AddressPings {
public:
    // The identity alone, without a destination list or an owner, for the
    // parts that only read who the node is.
    QZnode() = default;
    // Opens the destination list from the parameters' files and makes sure
    // the node's own entry is in it. client is the owner, told of names in
    // use and of renames of the node (nullptr: nobody is told); cipher is
    // the network password's, as it stands when the node is made.
    QZnode(const QZnodeParameters& parameters, QZnodeClient* client, QZnodeCipher cipher);
    // Ends the claims of the move rule still waiting, also without close():
    // they report to the node's parts, which go before the rule.
    ~QZnode() override;

    // Aborts every live send, then drops the destination list. Nothing uses
    // the node afterwards.
    void close();
    // Adds the one-letter flag to the node and to its own entry and saves
    // the list; nothing when the node has it already.
    void myFlagsSet(const std::string& flag);
    // Removes every occurrence of the flag likewise; nothing when it has none.
    void myFlagsClear(const std::string& flag);
    // The listening-port setting changed: the node listens and sends there
    // from now on.
    using QZnodeInfo::setPort;

    // Sending: the messages, pings and goodbyes, and the send queue.
    NodeSending& sending() { return sends; }
    // Who is there, from what pings and refusals show of peers, and the
    // checks of those said to have left.
    PeerPresence& presence() override { return peers; }
    std::shared_ptr<QZpingConn> ping(const std::string& address) override { return sends.ping(address); }

    // Receiving. Whatever a peer sent ends in a reply or a log line: nothing
    // it sends reaches the fatal reporter.

    // client receives every arriving message of the type (compared ignoring
    // case); a later registration for the type replaces the earlier one. The
    // client outlives the node.
    void registerReceiverClient(QZreceiverClient* client, const std::string& type);
    // The owner's word on the network password as it now stands: connections
    // made from now on take it, those under way keep the cipher they took.
    void setCipher(QZnodeCipher cipher);
    const QZnodeCipher& networkCipher() const override { return nodeCipher; }
    // Who asked for a rename: the user may rename the node itself, a peer
    // only other people.
    enum class NameChangeBy { user, peer };
    // Renames a person, and the node when by is user and oldName is its own
    // name and the list took the rename (QZdestinationList::changeName, which
    // weighs the names and the date on proof). A peer's rename that touches
    // the own name (as the old or the new name) changes nothing, with a log
    // line, and is refused. proof: the message that asked opened with the
    // key, a LAN without a password, or the user's act.
    NameChange doChangeName(const std::string& oldName, const std::string& newName, double time, NameChangeBy by,
                            const PersonProof& proof);
    // True while the node renames itself or another person: the list of
    // people is then half changed, and a server does not push it.
    bool isChangingName() const { return changingName; }
    // The node counts as renaming while one of these lives: doChangeName
    // holds one, and a test may hold one to stand for a rename.
    class Renaming {
    public:
        explicit Renaming(QZnode& node);
        ~Renaming();
        Renaming(const Renaming&) = delete;
        Renaming& operator=(const Renaming&) = delete;

    private:
        QZnode& renamed;
    };
    // Deletes a person other than the node itself, as the list's deleteKey
    // weighs it, and saves the list; true when it deleted.
    bool doDeleteName(const std::string& name, double time, const PersonProof& proof);

    std::shared_ptr<QZdestinationList> destinations() const override { return destList; }
    // A node made with the identity alone reads the people from this list.
    void setDestinations(std::shared_ptr<QZdestinationList> people) { destList = std::move(people); }
    AddressMoves& moves() override { return addressMoves; }
    BlockFramings& framings() override { return blockFramings; }

private:
    // Copies the name, port, delivery to the own name, compression, told
    // link speed, version, attachments folder, local address and log; the
    // files stay with the parameters.
    void setParams(const QZnodeParameters& parameters);
    // The own entry, which exists from construction on.
    void setOwnFlags();

    // What the node's connections alone reach, through QZconnOwner.
    const DictionaryRef& sendQueue() const override { return sends.sendQueue(); }
    QZencryptionRef sendingCipher() const override { return nodeCipher.required ? nodeCipher.cipher : nullptr; }
    std::int32_t getCrypter(const std::string& data, QZencryptionRef& crypter, std::string& error) override;
    ReceiveMemory& receivingMemory() override { return receiveMemory; }
    DrainedLinks& drainedLinks() override { return links; }
    void handleMessage(QZreceiveConn& conn, const QZmessageRef& msg) override;
    // The refusal of the enciphered msg's framing, or empty where its
    // sender may use it: bound blocks teach the node that the sender uses
    // them, and from then on a lower framing under the sender's name is
    // refused.
    const char* framingRefusal(const QZreceiveConn& conn, QZmessage& msg);
    QZbundlePlacerRef bundlePlacer(QZreceiveConn& conn, const QZmessageRef& msg, std::uint64_t length) override;
    BundleDigest::Kinds bundleDigests(QZmessage& msg) override;
    bool replayed(const QZmessageRef& msg) override;

    // The move rule's pings, which only ask.
    std::shared_ptr<Ping> pingForProof(const std::string& address, Ended ended) override;

    std::shared_ptr<QZdestinationList> destList;
    DrainedLinks links;
    BlockFramings blockFramings{*this};
    ReceiveMemory receiveMemory;
    AddressMoves addressMoves{*this, *this};
    // The token of this run, which the node's answers to pings carry: peers
    // tell one node at two addresses from two nodes under one name by it.
    const std::string instance = presenceProof::newToken();
    // Given by the owner; a key is derived only there, never for an arrival,
    // so strangers cannot make the node spend a key derivation per
    // connection.
    QZnodeCipher nodeCipher;
    // Given by the owner when it made the node.
    QZbundlePlacing bundlePlacing;
    bool changingName = false;
    // The names this node left lately: blocks bound to them still open.
    FormerNames formerNames;
    QZnodeClient* nodeClient = nullptr;
    ReceiverClients receivers;
    PeerPresence peers{*this, nodeClient};
    NodeSending sends{*this, receivers, peers};
};

} // namespace velloq
