#include "transport/qzreceiveconn.h"

#include "bundle/attachmentsstuff.h"
#include "foundation/fileutilities.h"
#include "foundation/qzstuff.h"
#include "foundation/receivingroom.h"
#include "messages/messagekeys.h"
#include "messages/messagevalues.h"
#include "platform/exceptions.h"
#include "platform/ipv4address.h"
#include "platform/text.h"
#include "transport/addressmoves.h"
#include "transport/connectionlabels.h"
#include "transport/peernews.h"
#include "transport/presenceproof.h"
#include "transport/proofchecks.h"
#include "transport/qzconnowner.h"
#include "transport/qzwire.h"

#include <algorithm>
#include <span>
#include <utility>

namespace velloq {
namespace {

// The line of the reply that proves the key to the sender of a message that
// carried challenge, under the connection's cipher (the node's for a plain
// one); empty when it asked for none.
std::string proofLine(const QZconnOwner& node, const QZencryption* connection, const std::string& challenge,
                      const std::string& ownAddress, bool accepted)
{
    if (challenge.empty() || !node.networkCipher().required)
        return {};
    return presenceProof::replyLine(connection ? connection : node.networkCipher().cipher.get(), challenge, ownAddress,
                                    accepted);
}

} // namespace

QZreceiveConn::QZreceiveConn(QZconnOwner& ownNode)
    : node(ownNode)
    , label(newConnectionLabel())
{
}

QZreceiveConn::~QZreceiveConn()
{
    node.receivingMemory().change(this, chargedMemory, 0);
}

std::shared_ptr<QZreceiveConn> QZreceiveConn::make(endpointRef ep, DictionaryRef receiveQ, QZconnOwner& node)
{
    std::shared_ptr<QZreceiveConn> made(new QZreceiveConn(node));
    if (!ep)
        throw NilObjectException("a receiving connection was given no endpoint");
    made->parser = std::make_unique<QZwireParser>(*made, made->label + " QZreceiveConn",
                                                  QZwireParser::Opening::OnWorkers, node.log());
    ep->setClient(made);
    made->enterQueue("QZreceiveConn", std::move(ep), std::move(receiveQ), node.log());
    made->timeBounds.start(made);
    return made;
}

void QZreceiveConn::logAt(std::int32_t level, const std::string& where, const std::string& text) const
{
    QZstuff::QZNlog(node.log(), level, label + where, text);
}

bool QZreceiveConn::isEnciphered() const
{
    return parser && parser->cipher();
}

BlockFraming QZreceiveConn::blockFraming() const
{
    const QZencryption* cipher = connectionCipher();
    return cipher ? cipher->framing() : BlockFraming::earlier;
}

const QZencryption* QZreceiveConn::connectionCipher() const
{
    return parser ? parser->cipher().get() : nullptr;
}

std::string QZreceiveConn::peerAddress() const
{
    return conn ? conn->getAddress() : std::string();
}

std::string QZreceiveConn::ownAddress() const
{
    return conn ? conn->getOwnAddress() : std::string();
}

void QZreceiveConn::endpointDataAvailable(const endpointRef& e)
{
    if (!e)
        return;
    try {
        readArrival(e);
    } catch (const std::exception& ex) {
        feeding = false;
        fail(" QZreceiveConn:endpointDataAvailable", ex.what());
    }
    chargeMemory();
    timeBounds.notePause(Clock::current().milliseconds());
}

void QZreceiveConn::readArrival(const endpointRef& e)
{
    const bool parsing = parser && !parser->done() && !replied;
    // While the parser's blocks are being opened, what arrives waits in the
    // endpoint, whose holding limit then holds the peer back.
    if (parsing && parser->busy())
        return;
    if (parsing && !node.receivingMemory().mayRead(this, chargedMemory)) {
        if (!waitingForMemory) {
            waitingForMemory = true;
            logAt(6, " QZreceiveConn:memory",
                  "holding " + std::to_string(chargedMemory) + " bytes from " + peerAddress()
                      + ", reading on once other connections let go of memory");
            node.receivingMemory().waitForRelease(this, [weak = weak_from_this()] {
                const auto self = std::static_pointer_cast<QZreceiveConn>(weak.lock());
                if (!self)
                    return;
                self->waitingForMemory = false;
                if (self->conn)
                    self->endpointDataAvailable(self->conn);
            });
        }
        return;
    }
    if (!parsing) {
        // Read even when nothing more is parsed, so the socket never holds
        // what a peer keeps sending after its message.
        e->ReadAll();
        return;
    }
    const auto available = static_cast<std::size_t>(e->getAvailableDataLength());
    if (available == 0)
        return;
    const std::int64_t now = Clock::current().milliseconds();
    timeBounds.noteTime(now);
    std::size_t taken = 0;
    withParser([&] { taken = parser->feedFrom(available, [&e](std::span<char> into) { return e->readInto(into); }); });
    timeBounds.read(taken);
    if (!myQ)
        return;
    timeBounds.arrived(now);
}

void QZreceiveConn::chargeMemory()
{
    const std::size_t held = parser ? parser->heldBytes() : 0;
    node.receivingMemory().change(this, std::exchange(chargedMemory, held), held);
}

void QZreceiveConn::endpointDisconnected(const endpointRef& e)
{
    try {
        if (e && parser && !parser->done() && !replied) {
            if (std::string rest = e->ReadAll(); !rest.empty())
                withParser([&] { parser->feedArrival(std::move(rest)); });
        }
    } catch (const std::exception& ex) {
        feeding = false;
        fail(" QZreceiveConn:endpointDisconnected", ex.what());
    }
    chargeMemory();
    peerClosed = true;
    endOncePeerClosed();
}

void QZreceiveConn::wireBlocksOpened()
{
    // Called from the workers' results, with nothing else holding this
    // connection: ending it may drop the last other reference.
    const auto self = weak_from_this().lock();
    try {
        if (parser && !replied) {
            withParser([&] { parser->feedArrival({}); });
            // What waited in the endpoint meanwhile.
            if (parser && !parser->busy() && !peerClosed && conn)
                endpointDataAvailable(conn);
        }
    } catch (const std::exception& ex) {
        feeding = false;
        fail(" QZreceiveConn:wireBlocksOpened", ex.what());
    }
    chargeMemory();
    timeBounds.notePause(Clock::current().milliseconds());
    endOncePeerClosed();
}

void QZreceiveConn::endOncePeerClosed()
{
    if (!peerClosed || !myQ || (parser && parser->opening() && !parser->bundleCutShort()))
        return;
    peerClosed = false;
    QZconn::endpointDisconnected(conn);
}

void QZreceiveConn::withParser(const std::function<void()>& feed)
{
    feeding = true;
    feed();
    feeding = false;
    // The connection ended while the parser ran.
    if (!myQ)
        parser.reset();
}

void QZreceiveConn::fail(const std::string& where, const std::string& what)
{
    logAt(3, where, "reading the message from " + peerAddress() + " failed: " + what);
    // What the parser held goes, a bundle file half received with it.
    parser.reset();
    chargeMemory();
    try {
        returnError(receiveFailed);
    } catch (const std::exception& ex) {
        logAt(3, where, std::string("cannot refuse the message: ") + ex.what());
        abort();
    }
}

void QZreceiveConn::deQueue()
{
    timeBounds.stop();
    QZconn::deQueue();
    if (!feeding) {
        parser.reset();
        chargeMemory();
    }
}

bool QZreceiveConn::keepsBytesUnread() const
{
    return waitingForMemory || (parser && parser->opening());
}

bool QZreceiveConn::waitsOnPeer() const
{
    return !replied && !waitingForMemory && !(parser && parser->busy());
}

void QZreceiveConn::closeFor(const std::string& reason)
{
    logAt(5, " QZreceiveConn:time", "closing the connection from " + peerAddress() + ": " + reason);
    abort();
}

std::int64_t QZreceiveConn::pausedMilliseconds(std::int64_t now) const
{
    return timeBounds.pausedMilliseconds(now);
}

QZencryptionRef QZreceiveConn::wireCipherForHeader(const std::string& header, std::string& error)
{
    QZencryptionRef cipher;
    if (node.getCrypter(header, cipher, error) == 0 && error.empty())
        error = QZwire::refusal::malformedHeader;
    if (!cipher)
        logAt(5, " QZreceiveConn:cipherHeader", "refused the cipher header from " + peerAddress() + ": " + error);
    if (error == QZwire::refusal::badTestText)
        node.presence().otherPasswordAt(peerAddress());
    return cipher;
}

FolderItem QZreceiveConn::wireNewBundleFile()
{
    // A stranger without the password may not fill the disk first: the
    // refusal comes before the bundle's first byte.
    if (node.networkCipher().required && !isEnciphered()) {
        logAt(5, " QZreceiveConn:bundle", "refused a plain message with attachments from " + peerAddress());
        returnError(plainRefused);
        return {};
    }
    try {
        return attachmentsStuff::QZNmakeAttachmentsFile(node.attachmentsFolder());
    } catch (const IOException& e) {
        logAt(3, " QZreceiveConn:bundle", e.what());
        return {};
    }
}

QZbundlePlacerRef QZreceiveConn::wireBundlePlacer(const QZmessageRef& message, std::uint64_t length)
{
    // A plain message to a node that wants enciphered ones is refused next.
    if (plainUnderEncryption())
        return nullptr;
    // The placer's maker may refuse the message here, before the bundle's
    // first byte.
    takeReplyChallenge(*message);
    return node.bundlePlacer(*this, message, length);
}

void QZreceiveConn::takeReplyChallenge(QZmessage& message)
{
    // A refusal before the bundle answers the challenge, which comes ahead
    // of it: without the proof, the sender would take a person who proved
    // the key for whoever holds their address.
    if (isEnciphered() && replyChallenge.empty())
        replyChallenge = message.get(presenceProof::challengeKey).textValue();
}

std::string QZreceiveConn::wireBundleRefusal(const QZmessageRef& message, std::uint64_t announcedLength)
{
    takeReplyChallenge(*message);
    // Refused before its first byte rather than once it has filled the disk.
    const auto room = fileUtilities::receivingRoom(node.attachmentsFolder());
    if (!room || announcedLength <= *room)
        return {};
    const std::uint64_t available = fileUtilities::fileUtilsAvailableBytes(node.attachmentsFolder()).value_or(0);
    const std::uint64_t taken = available - std::min(available, *room);
    logAt(5, " QZreceiveConn:bundle",
          "refused attachments of " + std::to_string(announcedLength) + " bytes from " + peerAddress() + ": "
              + std::to_string(available) + " bytes free, of which "
              + std::to_string(std::min<std::uint64_t>(taken, fileUtilities::receivingDiskReserve))
              + " stay free and the rest of " + std::to_string(taken) + " is claimed by receptions under way");
    return QZwire::refusal::cannotStoreBundle;
}

BundleDigest::Kinds QZreceiveConn::wireBundleDigests(QZmessage& message)
{
    return node.bundleDigests(message);
}

void QZreceiveConn::wireSenderArrived(const std::string& platform, const std::string& version, const std::string& flags,
                                      const std::string& name)
{
    arrivingSender.arrived({platform, version, flags, name});
}

void QZreceiveConn::handOver(const QZmessageRef& message)
{
    node.handleMessage(*this, message);
}

bool QZreceiveConn::plainUnderEncryption() const
{
    return node.networkCipher().required && !isEnciphered();
}

void QZreceiveConn::wireMessageArrived(const QZmessageRef& message)
{
    const std::string type = message->get(messageKey::type).textValue();
    const bool bye = text::equalsIgnoringCase(type, nodeMessageType::bye);
    // A ping's challenge is answered in its own way; a message's is the
    // reply's and no part of what is kept of the message.
    if (!text::equalsIgnoringCase(type, nodeMessageType::ping)) {
        if (isEnciphered())
            replyChallenge = message->get(presenceProof::challengeKey).textValue();
        message->deleteKey(presenceProof::challengeKey);
    } else if (isEnciphered()) {
        refusalChallenge = message->get(presenceProof::challengeKey).textValue();
    }
    // Made in place: a moved Arrival's empty proof is what GCC 12's optimizer
    // takes for a read of an unset value.
    QZmessage::Arrival& arrival = message->arrival.emplace();
    arrival.peerAddress = peerAddress();
    arrival.enciphered = isEnciphered();
    arrival.senderAtKnownAddress = arrivingSender.atKnownAddress();
    // What the sender's word weighs in the people list: the key that opened
    // it, or a LAN without a password.
    const std::string from = message->get(messageKey::from).textValue();
    message->arrival->proof = ProofChecks::openedMessage(*this, from);
    if (!message->arrival->proof)
        message->arrival->proof = ProofChecks::withoutPassword(node.networkCipher(), from, peerAddress());
    double date = 0;
    const bool dated = messageValueAsNumber(message->get(messageKey::date), date);
    const std::string what = type + "/" + message->get(messageKey::id).textValue();
    if (arrivingSender.claimsOwnName() && !bye) {
        discardBundle(*message);
        returnError(
            AddressMoves::inUseRefusal(node.localAddress().empty() ? ipv4::primaryAddress() : node.localAddress()));
        return;
    }
    std::optional<ArrivingSender::Sender> moving = arrivingSender.takeMoving();
    if (moving && arrivingSender.claimsFirstRecord() && text::equalsIgnoringCase(type, nodeMessageType::ping)) {
        arrivingSender.askForProof(*moving);
        moving.reset();
    }
    if (moving && !bye) {
        // A copy of a message taken before, or one dated where no delivery
        // puts one, claims nothing: a stranger can play it from anywhere, as
        // often as it likes. Of one who gives the proof of the key any other
        // message is a claim, which the proof decides: an older date may be
        // a newcomer's under the name, who is told it is in use, or the
        // person's own second address.
        const bool replay = node.replayed(message);
        if (!replay
            && (arrivingSender.claimsFirstRecord() || node.moves().needsProof(moving->name)
                || (dated && node.moves().isNewest(moving->name, date, what)))) {
            arrivingSender.claimMove(std::static_pointer_cast<QZreceiveConn>(shared_from_this()), *moving, message,
                                     dated, date, what);
            return;
        }
        logAt(3, " QZreceiveConn:sender",
              "a message from \"" + moving->name + "\" at " + peerAddress()
                  + (replay ? " came before, or is dated where no delivery puts one"
                            : " is no newer than one taken before, or undated")
                  + ": it moves nobody");
    }
    node.handleMessage(*this, message);
    if (arrivingSender.atKnownAddress() && dated && !refused && message->arrival && message->arrival->proof)
        node.moves().noteTaken(message->get(messageKey::from).textValue(), date, what, *message->arrival->proof);
}

void QZreceiveConn::wireRefused(const std::string& text)
{
    returnError(text);
}

void QZreceiveConn::write(const std::string& reply)
{
    if (replied)
        return;
    replied = true;
    if (conn)
        conn->dowrite(reply);
}

void QZreceiveConn::returnResult(const std::string& result)
{
    write(QZwire::acceptedReply(result + proofLine(node, connectionCipher(), replyChallenge, ownAddress(), true)));
}

void QZreceiveConn::returnOK()
{
    returnResult({});
}

void QZreceiveConn::returnError(const std::string& text)
{
    if (!replied) {
        refused = true;
        logAt(6, " QZreceiveConn:returnError", "refused the message from " + peerAddress() + ": " + text);
    }
    write(QZwire::refusedReply(text, proofLine(node, connectionCipher(),
                                               replyChallenge.empty() ? refusalChallenge : replyChallenge, ownAddress(),
                                               false)));
}

} // namespace velloq
