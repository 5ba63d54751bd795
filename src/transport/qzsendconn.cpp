#include "transport/qzsendconn.h"

#include "foundation/qzstuff.h"
#include "messages/forwardingkeys.h"
#include "messages/messagekeys.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "transport/addressmoves.h"
#include "transport/connectioncipher.h"
#include "transport/kw5endpoint.h"
#include "transport/peernews.h"
#include "transport/presenceproof.h"
#include "transport/qzconnowner.h"
#include "transport/qzreplyreader.h"
#include "transport/qzsealedwriter.h"
#include "transport/qzsendsource.h"
#include "transport/qzwire.h"
#include "transport/sendprogresstimer.h"
#include "transport/socketfailure.h"

#include <optional>
#include <utility>

namespace velloq {
namespace {

// Whether the message goes to name for name to forward it to others: name
// is a server of its plan.
bool carries(QZmessage& msg, const std::string& name, logger* log)
{
    if (!msg.defined(messageKey::forward))
        return false;
    const DictionaryRef plan =
        forwardingKeys::readPlan(log, msg.get(messageKey::forward).textValue(), "QZsendConn.carries");
    for (int i = 0; plan && i < plan->count(); ++i)
        if (text::equalsIgnoringCase(plan->key(i).textValue(), name))
            return true;
    return false;
}

// The buffer sizes asked of the address; the TCP address does not use them.
constexpr std::int32_t pingBufferSize = 2048;
constexpr std::int32_t messageReceiveBufferSize = 1024;

// The result of a connection that ended without a complete reply.
std::string failureText(std::int32_t lastError, bool connected, bool replyUnreadable)
{
    if (lastError != 0)
        return sendResult::connectionErrorPrefix + endpointCodeText(lastError);
    // An end without an error code: a connection the endpoint saw end, or
    // one given up. Whether the peer was reached at all is what the person
    // needs to know.
    if (!connected)
        return sendResult::unableToConnectText;
    return replyUnreadable ? sendResult::unreadableReplyText : sendResult::closedByPeerText;
}

} // namespace

bool QZsendConn::missedThePerson(const std::string& result)
{
    if (result == unableToConnectText || result == unprovenReplyText)
        return true;
    for (const std::int32_t code : peerAbsentCodes)
        if (result == connectionErrorPrefix + endpointCodeText(code))
            return true;
    return false;
}

std::shared_ptr<QZsendConn> QZsendConn::make(const QZmessageRef& message, const QZaddressRef& address,
                                             const std::string& platform, QZconnOwner& node,
                                             const QZtransferProgressRef& progress, QZsenderClient* senderClient)
{
    std::shared_ptr<QZsendConn> conn(new QZsendConn());
    conn->senderClient = senderClient;
    conn->init(message, address, platform, node, progress, false);
    return conn;
}

QZsendConn::QZsendConn() = default;

QZsendConn::~QZsendConn() = default;

void QZsendConn::init(const QZmessageRef& msg, const QZaddressRef& address, const std::string& platform,
                      QZconnOwner& ownNode, const QZtransferProgressRef& progress, bool ping)
{
    node = &ownNode;
    if (!msg || !address)
        throw NilObjectException("a sending connection was given no message or no address");
    destName = address->name;
    // Mail handed to a server for others counts as handed only with the
    // proof of the key in its reply, whatever the server's record says.
    const bool carrying = !ping && ownNode.sendingCipher() && carries(*msg, destName, node->log());
    // Every ping asks for a proof of the network key with a challenge never
    // used before; peers that give none ignore it. Every enciphered message
    // asks too, so that whoever proves a reply once is held to the proof
    // from then on, with the challenge kept with the queued mail: a peer
    // that gives no proof keeps the pair among those by which it knows a
    // message it took, and would take a message sent again after a lost
    // reply, under a new challenge, as another. Mail that was queued
    // without one (by an earlier build) goes without one, as it went first,
    // unless its reply is held to the proof (a person whose replies have
    // proven it, a server carrying it for others).
    std::string challenge;
    if (ping) {
        challenge = presenceProof::newToken();
        msg->set(presenceProof::challengeKey, challenge);
    } else if (ownNode.sendingCipher()) {
        challenge = msg->get(presenceProof::challengeKey).textValue();
        if (!presenceProof::isToken(challenge))
            challenge = carrying || ownNode.moves().needsReplyProof(destName) ? presenceProof::newToken() : "";
    }
    const auto self = std::static_pointer_cast<QZsendConn>(shared_from_this());
    // A plain message, or one without a challenge, leaves the kept one out.
    source = std::make_unique<QZsendSource>(
        msg, address, platform,
        ping ? std::pair<std::string, Variant>()
             : std::pair<std::string, Variant>(presenceProof::challengeKey,
                                               challenge.empty() ? Variant() : Variant(challenge)),
        QZsendSource::Connection{self, ownNode, label, conn, destName});
    if (msg->defined("id"))
        msgID = msg->get("id").textValue();
    transferProgress.start(progress, source->size(), msg->hasAttachments());
    OXtype = msg->get("OXtype").textValue();
    const std::int32_t receiveBufferSize = ping ? pingBufferSize : messageReceiveBufferSize;
    const std::int32_t sendBufferSize = ping ? pingBufferSize : QZstuff::QZNbufferSendSize;
    // Only a node that requires the network password enciphers: a message
    // in blocks bound to this connection and to its person's node, unless
    // that node is of an earlier build; a ping in the framing that every
    // build reads, since its opener knows no name for sure (a scan's, one
    // to an address the person may have left) and a recording of one, played
    // elsewhere, is answered with a packet and a proof over the challenge,
    // the answering node's name and the address it reached, which move
    // nobody there.
    crypter = node->sendingCipher();
    if (crypter && !ping)
        if (auto bound = ConnectionCipher::opening(std::dynamic_pointer_cast<const QZencryptionStandard>(crypter),
                                                   node->framings().takes(destName), destName))
            crypter = std::move(bound);
    // A plain message's bundle is read on the workers as a sealed one's is,
    // so that the event loop only writes.
    sealed = std::make_unique<QZsealedWriter>(crypter, *source, conn, [weak = std::weak_ptr<QZsendConn>(self)] {
        if (const auto sending = weak.lock(); sending && sending->sealed->awaitingFrame())
            sending->writeMessage();
    });
    const endpointRef endpoint = address->makeEndpoint(self, receiveBufferSize, sendBufferSize, node->log());
    if (const auto tcp = std::dynamic_pointer_cast<KW5endpoint>(endpoint))
        label = tcp->label;
    // A ping's answer proves the key in a way of its own, and its refusal
    // counts with the proof; a message's reply is held to the proof only
    // when it went enciphered.
    reader = std::make_unique<QZreplyReader>(ownNode, label + " QZsendConn", destName, crypter.get(), challenge,
                                             ping       ? QZreplyReader::Held::pingRefusalOnly
                                             : carrying ? QZreplyReader::Held::alwaysCarrying
                                                        : QZreplyReader::Held::asTheDestinationIs);
    enterQueue(label, endpoint, node->sendQueue(), node->log());
    mySendProgressTimer = std::make_unique<sendProgressTimer>(self);
    if (conn)
        conn->open();
    if (senderClient)
        senderClient->QZsenderClientStarting(self, msgID, destName);
}

void QZsendConn::endpointConnected(const endpointRef& e)
{
    QZconn::endpointConnected(e);
    connected = true;
    if (mySendProgressTimer)
        mySendProgressTimer->sendProgressFired();
    // A message whose bundle is gone ends before any byte of it goes: its
    // length reads 0, and the peer would take it with an empty bundle.
    if (source->endIfAFileIsMissing())
        return;
    if (crypter) {
        if (!conn) {
            abort();
            return;
        }
        std::string header;
        try {
            header = QZwire::cipherHeader(*crypter);
        } catch (const RuntimeException&) {
            // A cipher that cannot seal the header's test text has no key: as
            // for a frame, the connection ends before the failure rises.
            abort();
            throw;
        }
        conn->dowrite(header);
    }
    writeMessage();
}

void QZsendConn::endpointSendComplete(const endpointRef&)
{
    writeMessage();
}

void QZsendConn::endpointSendProgress(std::int32_t bytesSent, std::int32_t)
{
    transferProgress.increaseSent(bytesSent);
    if (mySendProgressTimer)
        mySendProgressTimer->sendProgressFired();
    source->noteDrain();
}

void QZsendConn::writeMessage()
{
    // A reply that came early (a refusal of the cipher header, say) ends the
    // writing, and so does a send that starts over.
    if (done || source->stopped())
        return;
    if (!pendingWriteData.empty()) {
        write(std::exchange(pendingWriteData, {}));
        return;
    }
    // On a plain connection over a socket the bundle goes as it lies in the
    // file (sendfile): neither read nor copied by this program. Elsewhere
    // it is read in blocks on the workers, as the enciphered road's are
    // sealed, and written.
    if (std::optional<FileStretch> stretch = sealed->takeStretch()) {
        stretch->failed = [weak = weak_from_this()](const std::string& why) {
            const auto sending = std::static_pointer_cast<QZsendConn>(weak.lock());
            if (sending && !sending->done && sending->source)
                sending->source->blockFailed(why);
        };
        conn->writeFile(std::move(*stretch));
        return;
    }
    if (std::optional<std::string> frame = sealed->takeFrame()) {
        write(*frame);
        sealed->recycle(std::move(*frame));
        sealed->sealAhead();
    }
}

void QZsendConn::startOver(const std::string& path)
{
    QZstuff::QZNlog(node->log(), 5, label + " QZsendConn",
                    path + " was written again whole: message " + msgID + " to " + destName
                        + " goes again from its start");
    // From here on this connection sends nothing and hears nothing, but
    // stays the live send of the message until the new one takes over.
    if (conn)
        conn->setClient(nullptr);
    handOver();
    // The peer drops the part it has of the message when the connection ends.
    endWith(sendResult::fileChangedText(path));
}

void QZsendConn::handOver()
{
    // Encoding the message again may let other threads run; a message that
    // cannot be encoded is this program's own fault, which rises to the entry.
    const QZsendSource::Again again = source->again();
    const QZsendConnRef next = make(again.message, again.address, again.platform, *node, nullptr, nullptr);
    next->sentAgain = true;
    if (!live()) {
        // Ended meanwhile (an abort, the node's close), and told so.
        next->abort();
        return;
    }
    // A new connection that could not open leaves this one's end to tell
    // the sender client; else it takes the send over.
    if (next->live()) {
        next->senderClient = std::exchange(senderClient, nullptr);
        // Counted again from none, to the size of the message as it is now.
        next->transferProgress.takeOver(transferProgress, next->source->size());
        if (next->senderClient)
            next->senderClient->QZsenderClientStarting(next, next->msgID, next->destName);
    }
}

void QZsendConn::bundleGrew()
{
    if (done || source->stopped() || !myQ)
        return;
    // What came is read, and sealed, on the workers; the frames go as they
    // are done. A stretch of the file goes at once when the endpoint waits.
    sealed->sealAhead();
    if (sealed->awaitingFrame())
        writeMessage();
}

const std::string& QZsendConn::keyChallenge() const
{
    return reader->challenge();
}

bool QZsendConn::sealing() const
{
    return sealed && sealed->sealing();
}

void QZsendConn::write(const std::string& data)
{
    if (!conn) {
        abort();
        return;
    }
    const std::int32_t space = conn->getSpaceInOutputBuffer();
    // A plain frame of the file is a longer stretch than the output space,
    // which the endpoint queues whole: cut, its rest would be copied here
    // and written in turns of its own.
    if (crypter && (space < 0 || static_cast<std::size_t>(space) < data.size())) {
        const std::size_t now = static_cast<std::size_t>(std::max(space, 0));
        if (now > 0)
            conn->dowrite(data.substr(0, now));
        pendingWriteData = data.substr(now);
    } else {
        conn->dowrite(data);
    }
}

void QZsendConn::endpointDataAvailable(const endpointRef&)
{
    try {
        if (!conn || done)
            return;
        switch (reader->take(*conn)) {
        case QZreplyReader::State::Incomplete: return;
        case QZreplyReader::State::Unreadable: endOnUnreadableReply(); return;
        case QZreplyReader::State::Accepted:
        case QZreplyReader::State::Refused: break;
        }
        done = true;
        reader->readResult(*conn, error);
        if (reader->accepted())
            replyAccepted(reader->answer());
        // The person's node proved that it takes bound blocks, or refused
        // the AES-256-GCM ones: the message goes again at once in those it
        // takes, once for each connection of a try, while this one is still
        // the live send.
        if (reader->sendsAgain() && !sentAgain && !msgID.empty())
            handOver();
        if (conn)
            conn->closeConnection();
    } catch (const RuntimeException& e) {
        reader->failed(e);
        endOnUnreadableReply();
    }
}

void QZsendConn::replyAccepted(const std::string&)
{
}

void QZsendConn::endOnUnreadableReply()
{
    if (conn)
        conn->abortConnection();
    deQueue();
}

void QZsendConn::endWith(const std::string& text)
{
    if (!done) {
        done = true;
        error = text;
    }
    QZconn::abort();
}

void QZsendConn::abort()
{
    endWith(abortedText);
}

bool QZsendConn::stillConnecting() const
{
    const auto tcp = std::dynamic_pointer_cast<KW5endpoint>(endpoint());
    return !connected && !(tcp && tcp->systemConnected());
}

void QZsendConn::giveUpConnecting()
{
    log(5, "cannot connect: no connection after " + std::to_string(sendProgressTimer::connectTimeoutTicks / 60)
               + " seconds");
    if (conn)
        conn->abortConnection();
    deQueue();
}

void QZsendConn::deQueue()
{
    // Leaving the send queue may drop the last reference but this one.
    const auto self = std::static_pointer_cast<QZsendConn>(weak_from_this().lock());
    if (!myQ)
        return;
    QZconn::deQueue();
    transferProgress.remove();
    mySendProgressTimer.reset();
    source->release();
    // Blocks still on the workers finish there and are dropped.
    if (sealed)
        sealed->stop();
    if (msgID.empty())
        return;
    const std::string result = done ? error : failureText(lastErr, connected, reader->unreadable());
    // Before the sender client hears of it: what it sends again waits for
    // the check instead of failing once more.
    if ((!done || reader->unproven() || reader->refusedBound()) && node)
        node->presence().checkPresence(destName);
    if (senderClient)
        senderClient->QZsenderClientFinished(self, msgID, destName, result);
}

} // namespace velloq
