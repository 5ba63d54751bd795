#pragma once
// The node as its connections reach it: who it is and the people it knows
// (QZnodePeople), its send queue and cipher, the memory its receptions share, the
// rule for moved addresses, the framings its peers use, and where a connection tells what it saw of the
// peer at the other end. The node implements it; a connection holds this face, not
// the node, so that what the messenger and discovery ask of the node stays
// apart from what its connections do.
#include "bundle/bundledigest.h"
#include "destinations/qznodepeople.h"
#include "messages/qzmessage.h"
#include "platform/dictionary.h"
#include "transport/blockframings.h"
#include "transport/drainedlinks.h"
#include "transport/qzbundleplacer.h"
#include "transport/qzencryption.h"
#include "transport/qznodecipher.h"
#include "transport/receivememory.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class AddressMoves;
class PeerNews;
class QZpingConn;
class QZreceiveConn;

class QZconnOwner : public QZnodePeople {
public:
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
    // How fast bundles drained toward each address; a connection notes
    // there how fast its bundle drained.
    virtual DrainedLinks& drainedLinks() = 0;
    // Which framing of the enciphered stream each person's node sends and
    // takes.
    virtual BlockFramings& framings() = 0;

    // Answers one whole arrived message, or hands it to the receiver of its
    // type, and writes the one reply through conn. A message that is refused,
    // or that the node answers itself, leaves no bundle file behind.
    virtual void handleMessage(QZreceiveConn& conn, const QZmessageRef& msg) = 0;
    // A placer for the items of the bundle of length bytes that is arriving
    // with msg, of a type that has a receiver, from the maker the owner gave
    // (QZnodeParameters::bundlePlacing); nullptr to receive the bundle into
    // a file. Raises QZreceiveRefused where the maker refuses the message.
    virtual QZbundlePlacerRef bundlePlacer(QZreceiveConn& conn, const QZmessageRef& msg, std::uint64_t length) = 0;
    // The digests the bundle arriving with msg is made in, as the receiver
    // of its type asks.
    virtual BundleDigest::Kinds bundleDigests(QZmessage& msg) = 0;
    // Whether the receiver of msg's type has it for a copy of a message it
    // took, or one it refuses by its date.
    virtual bool replayed(const QZmessageRef& msg) = 0;

    // Where a connection tells what it saw of the peer.
    virtual PeerNews& presence() = 0;
    // A ping to address at the node's port, the one door of every ping the
    // node sends: a node that pings is there again after its goodbye.
    virtual std::shared_ptr<QZpingConn> ping(const std::string& address) = 0;
};

// Deletes the bundle that arrived with msg, which nobody takes, or the items
// placed on its arrival.
void discardBundle(QZmessage& msg);

} // namespace velloq
