#pragma once
// The node as its connections reach it: who it is (QZnodeInfo), the people
// it knows, its send queue and cipher, the memory its receptions share, the
// rule for moved addresses, and what a connection tells it of the peer at
// the other end. The node implements it; a connection holds this face, not
// the node, so that what the messenger and discovery ask of the node stays
// apart from what its connections do.
#include "messages/qzmessage.h"
#include "messages/qznodeinfo.h"
#include "platform/dictionary.h"
#include "transport/addressmoves.h"
#include "transport/drainedlinks.h"
#include "transport/presenceproof.h"
#include "transport/qzbundleplacer.h"
#include "transport/qzencryption.h"
#include "transport/qznodecipher.h"
#include "transport/receivememory.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class QZdestinationList;
class QZreceiveConn;
class helloPacket;

class QZconnOwner : public QZnodeInfo {
public:
    // The known people by name; nullptr after close. A copy, so that a call
    // of the list that yields to other threads keeps it while the node closes.
    virtual std::shared_ptr<QZdestinationList> destinations() const = 0;
    // The live sending connections: each key a connection, each value true.
    // The connections enter and leave it themselves; it keeps them alive.
    virtual const DictionaryRef& sendQueue() const = 0;
    // The owner's word on the network password: the cipher arrivals are
    // opened with (nullptr: none) and whether plain messages other than pings
    // are refused.
    virtual const QZnodeCipher& networkCipher() const = 0;
    // What a sending connection enciphers with when it is made: the node's
    // cipher while the password is required, otherwise none.
    virtual QZencryptionRef sendingCipher() const = 0;
    // Checks the cipher header at the start of data: 0 while it is incomplete
    // (and, with error set, when it can never be one); otherwise its length,
    // with crypter set to the node's cipher when the header's test text
    // deciphers under it, or the refusal in error: a node without a cipher
    // refuses a header of the standard type with its owner's words, and one
    // of any other type as unknown.
    virtual std::int32_t getCrypter(const std::string& data, QZencryptionRef& crypter, std::string& error) = 0;
    // What the receiving connections hold in memory together.
    virtual ReceiveMemory& receivingMemory() = 0;
    // When a known person's record moves to a new address.
    virtual AddressMoves& moves() = 0;
    // How fast bundles drained toward each address.
    virtual DrainedLinks& drainedLinks() = 0;
    // A connection to address saw its bundle drain at bytesPerSecond.
    virtual void noteLinkDrain(const std::string& address, std::int64_t bytesPerSecond) = 0;

    // Answers one whole arrived message, or hands it to the receiver of its
    // type, and writes the one reply through conn. A message that is refused,
    // or that the node answers itself, leaves no bundle file behind.
    virtual void handleMessage(QZreceiveConn& conn, const QZmessageRef& msg) = 0;
    // A placer for the items of the bundle of length bytes that is arriving
    // with msg, of a type that has a receiver, from the maker the owner gave
    // (QZnodeParameters::bundlePlacing); nullptr to receive the bundle into
    // a file.
    virtual QZbundlePlacerRef bundlePlacer(QZreceiveConn& conn, const QZmessageRef& msg, std::uint64_t length) = 0;

    // What peers show of themselves. A ping to address was answered with
    // packet, which said answer of the node: the person is recorded there,
    // unless that moves a known person the move rule keeps where they are,
    // or the node is leaving.
    virtual void pingAnswered(const helloPacket& packet, const std::string& address,
                              const presenceProof::PingAnswer& answer) = 0;
    // A peer at address refused a message or a ping with text: its name in
    // use elsewhere goes to the owner, another network password marks the
    // person there.
    virtual void replyRefused(const std::string& address, const std::string& text) = 0;
    // The node at address holds another network password: the person known
    // there, or recorded there later, is marked so and shown off-line; said
    // once in the log.
    virtual void otherPasswordAt(const std::string& address) = 0;
    // A message from name at address opened with the network key, or name
    // answered an enciphered ping there: the mark goes, from the address too.
    virtual void passwordMatches(const std::string& name, const std::string& address) = 0;
    // News that the person left, which only a ping to their address on
    // record confirms (QZnode::checkPresence).
    virtual void checkPresence(const std::string& name) = 0;
    // The ping of a presence check ended with answer (an empty name: nobody
    // answered).
    virtual void presenceCheckEnded(const std::string& name, const presenceProof::PingAnswer& answer) = 0;
};

// Deletes the bundle that arrived with msg, which nobody takes, or the items
// placed on its arrival.
void discardBundle(QZmessage& msg);

} // namespace velloq
