#include "transport/qzreceiveconn.h"

#include "bundle/attachmentsstuff.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/exceptionreporter.h"
#include "foundation/fileutilities.h"
#include "foundation/qzstuff.h"
#include "foundation/randomgetter.h"
#include "foundation/receivingroom.h"
#include "foundation/stringutilities.h"
#include "messages/messagekeys.h"
#include "messages/messagevalues.h"
#include "platform/ipv4address.h"
#include "platform/text.h"
#include "transport/presenceproof.h"
#include "transport/qznode.h"
#include "transport/qzwire.h"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

namespace velloq {
namespace {

// Labels only tell connections apart in the log; any generator will do.
std::string newLabel()
{
    static randomGetter source;
    return stringUtilities::doubleToString(source.getRandom(1000, 0));
}

constexpr std::int64_t firstByteMilliseconds = std::int64_t{QZreceiveConn::firstByteSeconds} * 1000;
constexpr std::int64_t textMilliseconds = std::int64_t{QZreceiveConn::textSeconds} * 1000;
constexpr std::int64_t textWindowMilliseconds = std::int64_t{QZreceiveConn::textWindowSeconds} * 1000;
constexpr std::int64_t bundleWindowMilliseconds = std::int64_t{QZreceiveConn::bundleWindowSeconds} * 1000;
constexpr std::uint64_t bundleWindowMinimumBytes =
    QZreceiveConn::minimumBundleBytesPerSecond * QZreceiveConn::bundleWindowSeconds;

} // namespace

QZreceiveConn::QZreceiveConn(QZnode& ownNode)
    : node(ownNode)
    , label(newLabel())
{
}

QZreceiveConn::~QZreceiveConn()
{
    node.receivingMemory().change(this, chargedMemory, 0);
}

std::shared_ptr<QZreceiveConn> QZreceiveConn::make(endpointRef ep, DictionaryRef receiveQ, QZnode& node)
{
    std::shared_ptr<QZreceiveConn> made(new QZreceiveConn(node));
    if (!ep)
        throw NilObjectException("a receiving connection was given no endpoint");
    made->parser = std::make_unique<QZwireParser>(*made, made->label + " QZreceiveConn",
                                                  QZwireParser::Opening::OnWorkers, node.log());
    ep->setClient(made);
    made->enterQueue("QZreceiveConn", std::move(ep), std::move(receiveQ), node.log());
    made->takenAt = made->notedAt = Clock::current().milliseconds();
    made->timeCheck.setAction(betaStuff::atEdge("QZreceiveConn.timeCheck", [weak = std::weak_ptr<QZreceiveConn>(made)] {
        if (const auto self = weak.lock())
            self->checkTime();
    }));
    made->scheduleTimeCheck();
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
    notePause(Clock::current().milliseconds());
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
    noteTime(now);
    std::size_t taken = 0;
    withParser([&] { taken = parser->feedFrom(available, [&e](std::span<char> into) { return e->readInto(into); }); });
    if (!bundleArriving)
        textBytes += taken;
    if (!myQ)
        return;
    arrived(now);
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
                feedParser(std::move(rest));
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
            feedParser({});
            // What waited in the endpoint meanwhile.
            if (parser && !parser->busy() && !peerClosed && conn)
                endpointDataAvailable(conn);
        }
    } catch (const std::exception& ex) {
        feeding = false;
        fail(" QZreceiveConn:wireBlocksOpened", ex.what());
    }
    chargeMemory();
    notePause(Clock::current().milliseconds());
    endOncePeerClosed();
}

void QZreceiveConn::endOncePeerClosed()
{
    if (!peerClosed || !myQ || (parser && parser->opening() && !parser->bundleCutShort()))
        return;
    peerClosed = false;
    QZconn::endpointDisconnected(conn);
}

void QZreceiveConn::feedParser(std::string bytes)
{
    withParser([&] { parser->feedArrival(std::move(bytes)); });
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
    timeCheck.setMode(Timer::Off);
    QZconn::deQueue();
    if (!feeding) {
        parser.reset();
        chargeMemory();
    }
}

bool QZreceiveConn::inBundle() const
{
    return parser && parser->inBundle();
}

void QZreceiveConn::noteTime(std::int64_t now)
{
    if (!bundleArriving)
        textTime += now - notedAt;
    notedAt = now;
}

bool QZreceiveConn::keepsBytesUnread() const
{
    return waitingForMemory || (parser && parser->opening());
}

void QZreceiveConn::notePause(std::int64_t now)
{
    const bool paused = keepsBytesUnread();
    if (paused && !pausedSince)
        pausedSince = now;
    else if (!paused && pausedSince)
        pausedTime += now - *std::exchange(pausedSince, std::nullopt);
    chargedTime = chargedMilliseconds();
}

std::int64_t QZreceiveConn::chargedMilliseconds() const
{
    // The placer goes with the bundle; what it charged stays charged.
    return std::max(chargedTime, parser ? parser->chargedMilliseconds() : 0);
}

std::int64_t QZreceiveConn::pausedMilliseconds(std::int64_t now) const
{
    // Bytes that cost this side more than they bring are the peer's time,
    // though this side kept them unread meanwhile.
    return std::max<std::int64_t>(pausedTime + (pausedSince ? now - *pausedSince : 0) - chargedMilliseconds(), 0);
}

std::int64_t QZreceiveConn::bundleClock(std::int64_t now) const
{
    return now - pausedMilliseconds(now);
}

void QZreceiveConn::arrived(std::int64_t now)
{
    const bool first = !anyArrival;
    anyArrival = true;
    if (inBundle() == bundleArriving && !first)
        return;
    bundleArriving = inBundle();
    if (bundleArriving) {
        windowStart = bundleClock(now);
        windowBytes = parser->bundleBytes();
        // A length's seconds at the rate fit easily: at most 2^48 of them.
        if (const auto length = parser->bundleLength())
            bundleDeadline =
                windowStart + bundleWindowMilliseconds + static_cast<std::int64_t>(*length / lanBytesPerSecond * 1000);
    }
    scheduleTimeCheck();
}

void QZreceiveConn::scheduleTimeCheck()
{
    const std::int64_t now = Clock::current().milliseconds();
    std::int64_t due = 0;
    if (!anyArrival)
        due = takenAt + firstByteMilliseconds;
    else if (bundleArriving)
        // The bundle's clock runs no faster than the timer's: at worst the
        // check comes early, after a pause, and looks again.
        due = now - bundleClock(now)
              + std::min(windowStart + bundleWindowMilliseconds,
                         bundleDeadline.value_or(std::numeric_limits<std::int64_t>::max()));
    else
        due = now + std::min(textMilliseconds - textTime, textWindowMilliseconds);
    timeCheck.setPeriod(static_cast<int>(std::max<std::int64_t>(due - now, 1)));
    timeCheck.setMode(Timer::Single);
}

void QZreceiveConn::checkTime()
{
    if (!myQ)
        return;
    const std::int64_t now = Clock::current().milliseconds();
    noteTime(now);
    notePause(now);
    const std::int64_t bundleNow = bundleClock(now);
    // A failure on this side dropped the bundle with the parser.
    bundleArriving = bundleArriving && inBundle();
    if (!anyArrival) {
        if (now - takenAt >= firstByteMilliseconds)
            return closeFor("nothing arrived within " + std::to_string(firstByteSeconds) + " seconds");
    } else if (bundleArriving) {
        if (bundleDeadline && bundleNow >= *bundleDeadline)
            return closeFor("the attachments of " + std::to_string(*parser->bundleLength()) + " bytes took longer than "
                            + std::to_string(bundleWindowSeconds + *parser->bundleLength() / lanBytesPerSecond)
                            + " seconds: " + std::to_string(parser->bundleBytes()) + " of them arrived");
        if (bundleNow - windowStart >= bundleWindowMilliseconds) {
            const std::uint64_t received = parser->bundleBytes() - windowBytes;
            if (received < bundleWindowMinimumBytes)
                return closeFor("the attachments came at " + std::to_string(received) + " bytes in "
                                + std::to_string(bundleWindowSeconds) + " seconds, fewer than "
                                + std::to_string(minimumBundleBytesPerSecond) + " a second");
            windowStart = bundleNow;
            windowBytes = parser->bundleBytes();
        }
    } else if (textTime >= textMilliseconds) {
        return closeFor("the message took more than " + std::to_string(textSeconds)
                        + " seconds, its attachments aside");
    } else if (textTime >= textWindowMilliseconds && !replied && !waitingForMemory && !(parser && parser->busy())
               && textBytes * 1000 < static_cast<std::uint64_t>(minimumTextBytesPerSecond * textTime)) {
        return closeFor("the message came at " + std::to_string(textBytes) + " bytes in "
                        + std::to_string(textTime / 1000) + " seconds, fewer than "
                        + std::to_string(minimumTextBytesPerSecond) + " a second");
    }
    scheduleTimeCheck();
}

void QZreceiveConn::closeFor(const std::string& reason)
{
    logAt(5, " QZreceiveConn:time", "closing the connection from " + peerAddress() + ": " + reason);
    abort();
}

QZencryptionRef QZreceiveConn::wireCipherForHeader(const std::string& header, std::string& error)
{
    QZencryptionRef cipher;
    if (node.getCrypter(header, cipher, error) == 0 && error.empty())
        error = QZwire::refusal::malformedHeader;
    if (!cipher)
        logAt(5, " QZreceiveConn:cipherHeader", "refused the cipher header from " + peerAddress() + ": " + error);
    if (error == QZwire::refusal::badTestText)
        node.otherPasswordAt(peerAddress());
    return cipher;
}

FolderItem QZreceiveConn::wireNewBundleFile()
{
    // A stranger without the password may not fill the disk first: the
    // refusal comes before the bundle's first byte.
    if (node.encryptionRequired() && !isEnciphered()) {
        logAt(5, " QZreceiveConn:bundle", "refused a plain message with attachments from " + peerAddress());
        returnError(plainRefused);
        return {};
    }
    try {
        return attachmentsStuff::QZNmakeAttachmentsFile(node.attachmentsFolder);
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
    return node.bundlePlacer(*this, message, length);
}

std::string QZreceiveConn::wireBundleRefusal(std::uint64_t announcedLength)
{
    // Refused before its first byte rather than once it has filled the disk.
    const auto room = fileUtilities::receivingRoom(node.attachmentsFolder);
    if (!room || announcedLength <= *room)
        return {};
    const std::uint64_t available = fileUtilities::fileUtilsAvailableBytes(node.attachmentsFolder).value_or(0);
    const std::uint64_t taken = available - std::min(available, *room);
    logAt(5, " QZreceiveConn:bundle",
          "refused attachments of " + std::to_string(announcedLength) + " bytes from " + peerAddress() + ": "
              + std::to_string(available) + " bytes free, of which "
              + std::to_string(std::min<std::uint64_t>(taken, fileUtilities::receivingDiskReserve))
              + " stay free and the rest of " + std::to_string(taken) + " is claimed by receptions under way");
    return QZwire::refusal::cannotStoreBundle;
}

void QZreceiveConn::wireSenderArrived(const std::string& platform, const std::string& version, const std::string& flags,
                                      const std::string& name)
{
    Sender sender{platform, version, flags, name};
    const std::string address = peerAddress();
    const std::string recorded = node.moves().recordedAddress(name);
    senderAtKnownAddress = !recorded.empty() && recorded == address && !text::equalsIgnoringCase(name, node.myname);
    // The own entry is the node's to keep: a peer that takes the node's name
    // does not move it.
    if (text::equalsIgnoringCase(name, node.myname)) {
        // Another machine runs under this node's name: it is told, as a peer
        // that knows this node would tell it.
        ownNameClaimed = recorded != address && !ipv4::isOwnAddress(address);
        if (ownNameClaimed)
            logAt(3, " QZreceiveConn:sender", "a peer at " + address + " announces this node's own name");
        return;
    }
    const auto evidence =
        isEnciphered() ? AddressMoves::Evidence::encipheredMessage : AddressMoves::Evidence::plainMessage;
    switch (node.moves().judge(name, address, evidence)) {
    case AddressMoves::Verdict::notAMove:
        // A plain message to a node that wants enciphered ones may be
        // anyone's, under any name: of those it takes only pings, and
        // answers them without a record.
        if (!plainUnderEncryption()) {
            recordSender(sender);
            // A sender met for the first time speaks from the address just
            // recorded for it, as a server handing on mail at first contact does.
            senderAtKnownAddress = node.moves().recordedAddress(name) == address;
        }
        break;
    case AddressMoves::Verdict::never:
        logAt(5, " QZreceiveConn:sender",
              "a plain message names \"" + name + "\", known at " + recorded + ", from " + address
                  + ": it moves nobody");
        break;
    case AddressMoves::Verdict::checkFirst: movingSender = std::move(sender); break;
    }
}

bool QZreceiveConn::plainUnderEncryption() const
{
    return node.encryptionRequired() && !isEnciphered();
}

void QZreceiveConn::recordSender(const Sender& sender)
{
    if (!node.destinations())
        return;
    // First: a person marked for another password stays off-line.
    if (isEnciphered())
        node.passwordMatches(sender.name, peerAddress());
    node.destinations()->addTCPIP(sender.name, peerAddress(), true, sender.platform, sender.version, sender.flags,
                                  true);
    try {
        node.destinations()->save();
    } catch (const IOException& e) {
        logAt(3, " QZreceiveConn:sender", e.what());
    }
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
    }
    message->arrival = QZmessage::Arrival{false, peerAddress(), isEnciphered(), senderAtKnownAddress};
    double date = 0;
    const bool dated = messageValueAsNumber(message->get(messageKey::date), date);
    const std::string what = type + "/" + message->get(messageKey::id).textValue();
    if (ownNameClaimed && !bye) {
        QZnode::discardBundle(*message);
        returnError(AddressMoves::inUseRefusal(node.localAddress.empty() ? ipv4::primaryAddress() : node.localAddress));
        return;
    }
    const std::optional<Sender> moving = std::exchange(movingSender, std::nullopt);
    if (moving && !bye) {
        // For one who gives the proof of the key, the proof decides, not the date.
        if (node.moves().needsProof(moving->name) || (dated && node.moves().isNewest(moving->name, date, what))) {
            claimMove(*moving, message, dated, date, what);
            return;
        }
        logAt(3, " QZreceiveConn:sender",
              "a message from \"" + moving->name + "\" at " + peerAddress()
                  + " is no newer than one taken before, or undated: it moves nobody");
    }
    node.handleMessage(*this, message);
    if (senderAtKnownAddress && dated && !refused)
        node.moves().noteTaken(message->get(messageKey::from).textValue(), date, what);
}

void QZreceiveConn::claimMove(const Sender& sender, const QZmessageRef& message, bool dated, double date,
                              const std::string& what)
{
    // The reply waits for the move rule: a person who moved for real is
    // taken at once after it, a newcomer who took a name in use is told.
    node.moves().claim(sender.name, peerAddress(), std::nullopt,
                       [weak = weak_from_this(), sender, message, dated, date, what](AddressMoves::Outcome outcome,
                                                                                     const std::string& inUseAt) {
                           const auto self = std::static_pointer_cast<QZreceiveConn>(weak.lock());
                           if (!self || !self->conn) {
                               QZnode::discardBundle(*message);
                               return;
                           }
                           if (outcome == AddressMoves::Outcome::inUse) {
                               self->logAt(3, " QZreceiveConn:sender",
                                           "refused \"" + sender.name + "\" at " + self->peerAddress()
                                               + ": that name is in use at " + inUseAt);
                               QZnode::discardBundle(*message);
                               self->returnError(AddressMoves::inUseRefusal(inUseAt));
                               return;
                           }
                           if (outcome == AddressMoves::Outcome::movesNobody)
                               self->logAt(3, " QZreceiveConn:sender",
                                           "\"" + sender.name + "\" at " + self->peerAddress()
                                               + " gave no proof of the network key: the message moves nobody");
                           self->node.handleMessage(*self, message);
                           // A message the node refuses (a duplicate among them) moves nobody.
                           if (self->refused || outcome != AddressMoves::Outcome::moves)
                               return;
                           self->logAt(3, " QZreceiveConn:sender",
                                       "\"" + sender.name + "\" moves to " + self->peerAddress());
                           self->recordSender(sender);
                           if (dated)
                               self->node.moves().noteTaken(sender.name, date, what);
                       });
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

std::string QZreceiveConn::proofLine(bool accepted) const
{
    if (replyChallenge.empty() || !node.encryptionRequired())
        return {};
    return presenceProof::replyLine(node.cipher().get(), replyChallenge, ownAddress(), accepted);
}

void QZreceiveConn::returnResult(const std::string& result)
{
    write(QZwire::acceptedReply(result + proofLine(true)));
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
    write(QZwire::refusedReply(text, proofLine(false)));
}

} // namespace velloq
