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
#include "platform/linkspeed.h"
#include "platform/object.h"
#include "transport/addressmoves.h"
#include "transport/drainedlinks.h"
#include "transport/qzbundleplacer.h"
#include "transport/qzconnowner.h"
#include "transport/qzencryption.h"
#include "transport/qznodecipher.h"
#include "transport/qznodeclient.h"
#include "transport/qznodeparameters.h"
#include "transport/receivememory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace velloq {

class GrowingFile;
class QZdestinationList;
class QZmessage;
class QZreceiveConn;
class QZreceiverClient;
class QZaddress;
class QZattachmentsSource;
class QZdestination;
class QZsendConn;
class QZsenderClient;
class QZtransferProgress;
class list;
class helloPacket;

class QZnode : public Object, public QZconnOwner {
public:
    // The identity alone, without a destination list or an owner, for the
    // parts that only read who the node is.
    QZnode() = default;
    // Opens the destination list from the parameters' files and makes sure
    // the node's own entry is in it. client is the owner, told of names in
    // use and of renames of the node (nullptr: nobody is told); cipher is
    // the network password's, as it stands when the node is made.
    QZnode(const QZnodeParameters& parameters, QZnodeClient* client, QZnodeCipher cipher);

    // Copies the name, port, delivery to the own name, compression, told
    // link speed, version, attachments folder, local address and log; the
    // files stay with the parameters.
    void setParams(const QZnodeParameters& parameters);
    // Aborts every live send, then drops the destination list. Nothing uses
    // the node afterwards.
    void close();
    // Adds the one-letter flag to the node and to its own entry and saves
    // the list; nothing when the node has it already.
    void myFlagsSet(const std::string& flag);
    // Removes every occurrence of the flag likewise; nothing when it has none.
    void myFlagsClear(const std::string& flag);

    // Sending. Each message goes to each destination over a connection of
    // its own, which enters sendQ, reports its start and its end to the
    // sender client and leaves sendQ when it ends; the node keeps no other
    // reference to it. Walks over sendQ yield after each connection.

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
    // "bye" to every person known at an address but the node itself, on-line
    // or not: one who believes nobody is on-line may be wrong, and who is
    // left believing the node still there waits for the next scan. With
    // onlyOutsideSubnet, only to those outside the own subnet. Until the
    // node pings again, it answers pings as leaving.
    void sendGoodBye(bool onlyOutsideSubnet);
    // "delname" for name to every available person but the node itself.
    void sendDeleteName(const std::string& name);
    // Aborts the live sending connections of the ping batch, or every one for 0.
    void clearSendQueue(std::int32_t batchID);
    // The live connections of the ping batch; 0 counts those of no batch.
    std::int32_t batchCount(std::int32_t batch);
    // The first live connection that carries the message id; nullptr when none does.
    std::shared_ptr<QZsendConn> isMessageInSendQueue(const std::string& id);
    // Aborts that first connection only.
    void abortMessageSend(const std::string& id);
    // News that a person left (a DNS-SD withdrawal, a UDP "bye", a lost
    // connection, a "bye" under the cipher from a person who gives the proof
    // of the key) is only a hint: anyone can withdraw a service of any name,
    // send a datagram from any address or send a recorded "bye" again. This
    // pings the address on record of an available person, and the person
    // turns unavailable unless an answer with that name comes from there,
    // not leaving, and with the proof of the key where the move rule asks
    // for it. Nothing goes to the person while the check runs; one check per
    // person at a time.
    void checkPresence(const std::string& name) override;
    bool isCheckingPresence(const std::string& name) const;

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
    // name. A peer's rename that touches the own name (as the old or the new
    // name) changes nothing, with a log line.
    void doChangeName(const std::string& oldName, const std::string& newName, double time, NameChangeBy by);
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
    // Deletes a person other than the node itself and saves the list; true
    // when it deleted.
    bool doDeleteName(const std::string& name, double time);

    const DictionaryRef& sendQueue() const override { return sendQ; }
    std::shared_ptr<QZdestinationList> destinations() const override { return destList; }
    // A node made with the identity alone reads the people from this list.
    void setDestinations(std::shared_ptr<QZdestinationList> people) { destList = std::move(people); }
    AddressMoves& moves() override { return addressMoves; }

private:
    // What the node's connections alone reach, through QZconnOwner.
    QZencryptionRef sendingCipher() const override { return nodeCipher.required ? nodeCipher.cipher : nullptr; }
    void noteLinkDrain(const std::string& address, std::int64_t bytesPerSecond) override;
    void pingAnswered(const helloPacket& packet, const std::string& address,
                      const presenceProof::PingAnswer& answer) override;
    void replyRefused(const std::string& address, const std::string& text) override;
    std::int32_t getCrypter(const std::string& data, QZencryptionRef& crypter, std::string& error) override;
    ReceiveMemory& receivingMemory() override { return receiveMemory; }
    DrainedLinks& drainedLinks() override { return links; }
    void handleMessage(QZreceiveConn& conn, const QZmessageRef& msg) override;
    QZbundlePlacerRef bundlePlacer(QZreceiveConn& conn, const QZmessageRef& msg, std::uint64_t length) override;
    void otherPasswordAt(const std::string& address) override;
    void passwordMatches(const std::string& name, const std::string& address) override;
    void presenceCheckEnded(const std::string& name, const presenceProof::PingAnswer& answer) override;

    DictionaryRef sendQ = std::make_shared<Dictionary>();
    std::shared_ptr<QZdestinationList> destList;
    // true: a message to the own name travels over TCP like any other;
    // false: it goes straight to the local receiver.
    bool realSendToSelf = false;
    bool useCompression = false;
    DrainedLinks links;
    ReceiveMemory receiveMemory;
    AddressMoves addressMoves{*this};
    // The token of this run, which the node's answers to pings carry: peers
    // tell one node at two addresses from two nodes under one name by it.
    const std::string instance = presenceProof::newToken();
    // The node has said goodbye and has not pinged since.
    bool leaving = false;
    // Given by the owner; a key is derived only there, never for an arrival,
    // so strangers cannot make the node spend a key derivation per
    // connection.
    QZnodeCipher nodeCipher;
    // Given by the owner when it made the node.
    QZbundlePlacing bundlePlacing;
    bool changingName = false;
    QZnodeClient* nodeClient = nullptr;
    // The presence checks under way: folded name -> the address pinged.
    std::map<std::string, std::string> presenceChecks;
    // The receivers by message type, folded for comparison.
    std::map<std::string, QZreceiverClient*> receiveClients;

    // The own entry, which exists from construction on.
    void setOwnFlags();

    // Whether somebody of names other than this node is on-line.
    bool anyoneOnline(const std::shared_ptr<list>& names);
    // The slowest link toward the known addresses of names other than this
    // node (the same machine when there are none), or the link the node was
    // told it has.
    LinkSpeed linkToward(const std::shared_ptr<list>& names);
    // Where a message for the person goes, from the node's local address;
    // nullptr when the person is not available.
    std::shared_ptr<QZaddress> addressOf(QZdestination& person);
    void sendOverNetwork(const std::shared_ptr<QZmessage>& msg, const std::string& name,
                         const std::shared_ptr<QZtransferProgress>& progress, QZsenderClient* senderClient);
    void deliverLocally(const std::shared_ptr<QZmessage>& msg, const std::string& name, QZsenderClient* senderClient);
    void deliverLocallyWhenWhole(const std::shared_ptr<GrowingFile>& bundle, const std::shared_ptr<QZmessage>& msg,
                                 const std::string& name, QZsenderClient* senderClient);
    void deliverLocallyNow(const std::shared_ptr<QZmessage>& msg, const std::string& name,
                           QZsenderClient* senderClient);
    void sendToEveryoneAvailable(const std::shared_ptr<QZmessage>& msg, bool onlyOutsideSubnet);
    void sendToEveryoneKnown(const std::shared_ptr<QZmessage>& msg, bool onlyOutsideSubnet);
};

// The names among names whose person's platform begins as platform's first
// three characters do, in order, joined by ";": whether a bundle goes as
// MacBinary.
std::string getPlatformDests(QZdestinationList& people, const std::string& platform,
                             const std::shared_ptr<list>& names);

} // namespace velloq
