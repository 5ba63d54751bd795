// The node's receiving side: the replies it gives itself, the hand-over to
// the receivers by type, the cipher header check, and the renames and
// deletions of people.
#include "transport/qznode.h"

#include "destinations/hellopacket.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messages/qzmessage.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/ipv4address.h"
#include "platform/subnet.h"
#include "platform/text.h"
#include "transport/connectioncipher.h"
#include "transport/proofchecks.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qzreceiveconn.h"
#include "transport/qzreceiverclient.h"
#include "transport/qzwire.h"

namespace velloq {
namespace {

const char* const logSource = "QZnode";

void refuse(QZreceiveConn& conn, QZmessage& msg, const std::string& text)
{
    discardBundle(msg);
    conn.returnError(text);
}

// What a "bye" may do, the presence decides (PeerPresence::left).
void goodbyeFrom(QZnode& node, QZreceiveConn& conn, QZmessage& msg)
{
    const std::string name = msg.get(messageKey::from).textValue();
    if (const std::string why = nameCheck::whyPeerNameIsRefused(name); !why.empty()) {
        QZstuff::QZNlog(node.log(), 3, logSource, "ignored a bye in which " + why);
        return;
    }
    const std::string address = conn.peerAddress();
    if (node.presence().left(Leaving::tcpBye, name, address) == LeavingTaken::notOnRecordThere)
        QZstuff::QZNlog(node.log(), 5, logSource,
                        "ignored a bye for \"" + name + "\" from " + address + ", which is not the address on record");
}

// A deletion takes the road of any message: the receiver of its type (the
// messenger's arrivals) weighs its date and the record of arrivals before
// the node deletes anybody, so that a recording played again changes
// nothing. Without one nothing would know a recording from a new message,
// and nobody is deleted. The peer has its answer already.
void deletionRequest(QZnode& node, QZreceiverClient* receiver, const std::string& address, const QZmessageRef& msg)
{
    const std::string type = msg->get(messageKey::type).textValue();
    std::string why = receiver ? receiver->QZreceiverClientRefusal(msg, type) : "this node keeps no record of arrivals";
    if (why.empty()) {
        try {
            receiver->QZreceiverClientReceiveMessage(msg, type, false);
            return;
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    QZstuff::QZNlog(node.log(), 5, logSource, "ignored a deletion from " + address + ": " + why);
}

} // namespace

void discardBundle(QZmessage& msg)
{
    if (auto bundle = msg.get(messageKey::encs).objectAs<FolderItem>()) {
        try {
            bundle->remove();
        } catch (const IOException& e) {
            QZstuff::QZNlog(msg.log(), 3, logSource, e.what());
        }
    }
    msg.deleteKey(messageKey::encs);
    msg.placed.reset();
}

QZbundlePlacerRef QZnode::bundlePlacer(QZreceiveConn& conn, const QZmessageRef& msg, std::uint64_t length)
{
    try {
        const std::string type = msg->get(messageKey::type).textValue();
        // A deletion goes to its receiver too, but without the bundle.
        if (!bundlePlacing || type.empty() || text::equalsIgnoringCase(type, nodeMessageType::delname)
            || !receivers.receiverOf(type) || msg->droppedPeerCatalog)
            return nullptr;
        return bundlePlacing(msg, length);
    } catch (const QZreceiveRefused&) {
        throw;
    } catch (const std::exception& e) {
        // The bundle is then received whole, as without a placer.
        QZstuff::QZNlog(log(), 3, logSource,
                        "cannot place the attachments from " + conn.peerAddress() + " as they arrive: " + e.what());
        return nullptr;
    }
}

BundleDigest::Kinds QZnode::bundleDigests(QZmessage& msg)
{
    QZreceiverClient* receiver = receivers.receiverOf(msg.get(messageKey::type).textValue());
    return receiver ? receiver->QZreceiverClientBundleDigests(msg) : BundleDigest::Kinds{};
}

bool QZnode::replayed(const QZmessageRef& msg)
{
    QZreceiverClient* receiver = receivers.receiverOf(msg->get(messageKey::type).textValue());
    return receiver && receiver->QZreceiverClientReplayed(msg);
}

void QZnode::registerReceiverClient(QZreceiverClient* client, const std::string& type)
{
    receivers.registerReceiverClient(client, type);
}

void QZnode::handleMessage(QZreceiveConn& conn, const std::shared_ptr<QZmessage>& msg)
{
    try {
        if (!msg->defined(messageKey::type)) {
            refuse(conn, *msg, QZwire::refusal::noType);
            return;
        }
        const std::string type = msg->get(messageKey::type).textValue();
        const bool isPing = text::equalsIgnoringCase(type, nodeMessageType::ping);
        if (networkCipher().required && !isPing && !conn.isEnciphered()) {
            QZstuff::QZNlog(log(), 5, logSource, "refused a plain message from " + conn.peerAddress());
            refuse(conn, *msg, QZreceiveConn::plainRefused);
            return;
        }
        if (const char* refusal = isPing || !conn.isEnciphered() ? nullptr : framingRefusal(conn, *msg)) {
            refuse(conn, *msg, refusal);
            return;
        }
        if (isPing) {
            discardBundle(*msg);
            // The proof of the key answers only a challenge that came under
            // the cipher: a stranger gets no tag for a challenge of its
            // choice, nor, where the key is required, the token of the run,
            // which it could show elsewhere as this node's.
            const bool proving = networkCipher().required && conn.isEnciphered();
            const std::string lines =
                networkCipher().required && !proving
                    ? std::string()
                    : presenceProof::answerLines(proving ? nodeCipher.cipher.get() : nullptr,
                                                 msg->get(presenceProof::challengeKey).textValue(), myname(),
                                                 conn.ownAddress(), instance, sends.leaving());
            conn.returnResult(helloPacket(*this).packet + lines);
        } else if (text::equalsIgnoringCase(type, nodeMessageType::bye)) {
            discardBundle(*msg);
            conn.returnOK();
            goodbyeFrom(*this, conn, *msg);
        } else if (text::equalsIgnoringCase(type, nodeMessageType::delname)) {
            discardBundle(*msg);
            conn.returnOK();
            deletionRequest(*this, receivers.receiverOf(type), conn.peerAddress(), msg);
        } else {
            // A bundle is read only through its catalog: without it, it
            // would lie on the disk for nothing.
            if (msg->droppedPeerCatalog && msg->defined(messageKey::encs)) {
                QZstuff::QZNlog(log(), 5, logSource,
                                "dropped the attachments from " + conn.peerAddress() + ": their catalog was dropped");
                discardBundle(*msg);
            }
            msg->setMesssageTextEncoding();
            QZreceiverClient* const receiver = receivers.receiverOf(type);
            if (!receiver) {
                refuse(conn, *msg, QZwire::refusal::unknownMessageType);
                return;
            }
            if (const std::string why = receiver->QZreceiverClientRefusal(msg, type); !why.empty()) {
                refuse(conn, *msg, why);
                return;
            }
            conn.returnResult(receiver->QZreceiverClientReceiveMessage(msg, type, false));
        }
    } catch (const QZreceiveRefused& refusal) {
        QZstuff::QZNlog(log(), 3, logSource, "refused the message from " + conn.peerAddress() + ": " + refusal.what());
        refuse(conn, *msg, refusal.what());
    } catch (const std::exception& e) {
        // The message came from a peer: its failure ends that message only.
        QZstuff::QZNlog(log(), 3, logSource, "cannot take the message from " + conn.peerAddress() + ": " + e.what());
        discardBundle(*msg);
        conn.returnError(QZreceiveConn::receiveFailed);
    }
}

const char* QZnode::framingRefusal(const QZreceiveConn& conn, QZmessage& msg)
{
    const std::string from = msg.get(messageKey::from).textValue();
    const BlockFraming framing = conn.blockFraming();
    if (framing != BlockFraming::earlier)
        if (const auto proof = ProofChecks::openedMessage(conn, from))
            blockFramings.noteSends(from, framing, *proof);
    const BlockFraming sent = blockFramings.sends(from);
    if (framing >= sent)
        return nullptr;
    QZstuff::QZNlog(log(), 3, logSource,
                    "refused a message from " + conn.peerAddress() + " under the name \"" + from
                        + "\" in a lower framing than that person's messages came in before");
    blockFramings.refused(from, conn.peerAddress(), BlockFramings::Refused::theirEarlierFraming);
    return sent == BlockFraming::receiver ? QZwire::refusal::unboundToReceiver : QZwire::refusal::earlierFraming;
}

std::int32_t QZnode::getCrypter(const std::string& data, QZencryptionRef& cipher, std::string& error)
{
    cipher = nullptr;
    const QZwire::CipherHeader header = QZwire::readCipherHeader(data);
    if (header.state == QZwire::CipherHeader::State::Malformed) {
        error = QZwire::refusal::malformedHeader;
        return 0;
    }
    if (header.state == QZwire::CipherHeader::State::Incomplete)
        return 0;
    // The header's length is capped far below the 32-bit range.
    const auto length = static_cast<std::int32_t>(header.length);
    if (!nodeCipher.cipher) {
        if (!text::equalsIgnoringCase(header.type, QZencryptionStandard::typeName))
            error = QZwire::refusal::unknownEncryptionType;
        else
            error = nodeCipher.refusal.empty() ? QZwire::refusal::noDecrypter : nodeCipher.refusal;
        return length;
    }
    // A node with a cipher uses it whatever type the header names.
    if (!QZwire::opensToTestText(*nodeCipher.cipher, header.testBlock)) {
        error = QZwire::refusal::badTestText;
        return length;
    }
    // A header of this build names its connection, whose blocks open only
    // in their places; an earlier build's opens under the node's cipher.
    cipher = streamCipher(nodeCipher.cipher, header.testBlock,
                          formerNames.withCurrent(myname(), Clock::current().milliseconds()));
    error.clear();
    return length;
}

void QZnode::setCipher(QZnodeCipher cipher)
{
    nodeCipher = std::move(cipher);
}

QZnode::Renaming::Renaming(QZnode& node)
    : renamed(node)
{
    renamed.changingName = true;
}

QZnode::Renaming::~Renaming()
{
    renamed.changingName = false;
}

NameChange QZnode::doChangeName(const std::string& oldName, const std::string& newName, double time, NameChangeBy by,
                                const PersonProof& proof)
{
    if (by == NameChangeBy::peer
        && (text::equalsIgnoringCase(oldName, myname()) || text::equalsIgnoringCase(newName, myname()))) {
        QZstuff::QZNlog(log(), 3, logSource,
                        "ignored a peer's rename that touches this node's own name \"" + myname() + "\"");
        return NameChange::refused;
    }
    const Renaming renaming(*this);
    const NameChange outcome = destList ? destList->changeName(oldName, newName, time, proof) : NameChange::notKnown;
    if (outcome != NameChange::done && outcome != NameChange::notKnown)
        return outcome;
    if (text::equalsIgnoringCase(oldName, myname())) {
        formerNames.left(myname(), Clock::current().milliseconds());
        if (nodeClient)
            nodeClient->QZnodeClientOwnNameChanged(newName);
        setMyname(newName);
    }
    if (destList)
        destList->save();
    return outcome;
}

bool QZnode::doDeleteName(const std::string& name, double time, const PersonProof& proof)
{
    if (text::equalsIgnoringCase(name, myname()) || !destList)
        return false;
    const bool deleted = destList->deleteKey(name, time, true, proof) == NameChange::done;
    destList->save();
    return deleted;
}

} // namespace velloq
