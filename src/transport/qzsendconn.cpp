#include "transport/qzsendconn.h"

#include "destinations/hellopacket.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/exceptionreporter.h"
#include "foundation/qzstuff.h"
#include "messages/inputerror.h"
#include "messages/messagekeys.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "transport/kw5endpoint.h"
#include "transport/qznode.h"
#include "transport/qzwire.h"
#include "transport/socketfailure.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace velloq {
namespace {

// The buffer sizes asked of the address; the TCP address does not use them.
constexpr std::int32_t pingBufferSize = 2048;
constexpr std::int32_t messageReceiveBufferSize = 1024;
// A bundle this long keeps its connection busy long enough for its pace to
// be the link's.
constexpr std::uint64_t leastDrainMeasured = 4 << 20;
// The kernel is asked for the drain once in this many bytes of a bundle, not
// at every block handed over; sooner again when it could not tell.
constexpr std::uint64_t drainSampleBytes = 4 << 20;
constexpr std::uint64_t drainRetryBytes = 256 << 10;

// A progress id per connection: the microsecond count, unique even for
// connections made within one microsecond.
std::string newProgressID()
{
    static std::int64_t last = 0;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    last = std::max(now, last + 1);
    return std::to_string(last);
}

// The byte count that the text in front of a file item announces for it: the
// digits after the last "." of the text's last line ("encs.300000" CR LF).
std::optional<std::uint64_t> announcedLength(const std::string& text)
{
    const std::string_view all(text);
    if (!all.ends_with(QZwire::lineEnd))
        return std::nullopt;
    const std::string_view body = all.substr(0, all.size() - QZwire::lineEnd.size());
    const std::size_t lineStart = body.rfind(QZwire::lineEnd);
    const std::string_view line =
        lineStart == std::string_view::npos ? body : body.substr(lineStart + QZwire::lineEnd.size());
    const std::size_t dot = line.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = line.substr(dot + 1);
    std::uint64_t length = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return length;
}

// The result of a send whose bundle file is not what the message announced.
std::string fileChangedText(const std::string& path)
{
    return std::string(QZsendConn::abortedText) + ": the attachments file " + path + " is missing or has changed";
}

} // namespace

sendProgressTimer::sendProgressTimer(const std::shared_ptr<QZsendConn>& owner)
    : lastFired(Clock::current().ticks())
    , sendConnOwner(owner)
    , timer(betaStuff::atEdge("sendProgressTimer.action", [this] { action(); }))
{
    timer.setPeriod(QZsendConn::watchdogPeriodMilliseconds);
    timer.setMode(Timer::Multiple);
}

void sendProgressTimer::sendProgressFired()
{
    lastFired = Clock::current().ticks();
}

void sendProgressTimer::action()
{
    const auto owner = sendConnOwner.lock();
    if (!owner)
        return;
    const std::int64_t quiet = Clock::current().ticks() - lastFired;
    // Either call releases this watchdog; nothing of it is used afterwards.
    if (!owner->connected && quiet > QZsendConn::connectTimeoutTicks && !owner->connectedUnreported()) {
        timer.setMode(Timer::Off);
        owner->giveUpConnecting();
    } else if (quiet > QZsendConn::stallTicks) {
        timer.setMode(Timer::Off);
        owner->abort();
    }
}

std::shared_ptr<QZsendConn> QZsendConn::make(const QZmessageRef& message, const QZaddressRef& address,
                                             const std::string& platform, QZnode& node,
                                             const QZtransferProgressRef& progress, QZsenderClient* senderClient)
{
    std::shared_ptr<QZsendConn> conn(new QZsendConn());
    conn->senderClient = senderClient;
    conn->init(message, address, platform, node, progress);
    return conn;
}

QZsendConn::~QZsendConn() = default;

void QZsendConn::init(const QZmessageRef& msg, const QZaddressRef& address, const std::string& platform,
                      QZnode& ownNode, const QZtransferProgressRef& progress)
{
    node = &ownNode;
    if (!msg || !address)
        throw NilObjectException("a sending connection was given no message or no address");
    // Every ping, and every enciphered message, asks for a proof of the
    // network key with a challenge never used before; peers that give none
    // ignore it. A ping is made for its one send; a message's challenge goes
    // with this send alone.
    const bool ping = text::equalsIgnoringCase(msg->get("type").textValue(), "ping");
    if (ping || ownNode.sendingCipher())
        challenge = presenceProof::newToken();
    if (ping)
        msg->set(presenceProof::challengeKey, challenge);
    // Looked for before the text announces the bundles' lengths: a bundle
    // replaced from here on is sent again, whichever length the text took.
    for (const char* key : {messageKey::encs, messageKey::encsMac})
        if (const auto bundle = msg->get(key).objectAs<FolderItem>())
            if (GrowingFileRef growing = GrowingFile::find(bundle->absolutePath()))
                growingBundles.push_back(std::move(growing));
    message = msg->buildEncodedMessage(platform, false,
                                       ping || challenge.empty()
                                           ? std::pair<std::string, Variant>()
                                           : std::pair<std::string, Variant>(presenceProof::challengeKey, challenge));
    messageSize = msg->encodedMessageSize();
    if (!growingBundles.empty()) {
        source = msg;
        destAddress = address;
        destPlatform = platform;
    }
    destName = address->name;
    if (msg->defined("id"))
        msgID = msg->get("id").textValue();
    if (progress) {
        transferProgress = progress;
        progressID = newProgressID();
        delay = msg->hasAttachments() ? 0 : 2000;
        transferProgress->addItem(progressID, messageSize, delay);
        transferProgress->setCaption("Sending...");
    }
    OXtype = msg->get("OXtype").textValue();
    isPing = text::equalsIgnoringCase(msg->get("type").textValue(), "ping");
    const std::int32_t receiveBufferSize = isPing ? pingBufferSize : messageReceiveBufferSize;
    const std::int32_t sendBufferSize = isPing ? pingBufferSize : QZstuff::QZNbufferSendSize;
    // Only a node that requires the network password enciphers.
    crypter = node->sendingCipher();
    const auto self = std::static_pointer_cast<QZsendConn>(shared_from_this());
    if (crypter) {
        sealer = QZcipherPipeline::make(crypter, QZcipherPipeline::Work::Seal, QZcipherPipeline::Where::OnWorkers);
        sealer->onFrontDone([weak = std::weak_ptr<QZsendConn>(self)] {
            if (const auto sending = weak.lock())
                sending->frameSealed();
        });
    }
    const endpointRef endpoint = address->makeEndpoint(self, receiveBufferSize, sendBufferSize, node->log());
    if (const auto tcp = std::dynamic_pointer_cast<KW5endpoint>(endpoint))
        label = tcp->label;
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
    if (endIfAFileIsMissing())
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
    if (transferProgress)
        transferProgress->increaseSent(progressID, bytesSent);
    if (mySendProgressTimer)
        mySendProgressTimer->sendProgressFired();
    noteBundleDrain(false);
}

void QZsendConn::noteBundleDrain(bool last)
{
    // Past the start of a long bundle, whose slow growth and first burst
    // say little of the link; a moment the sender left the connection idle
    // tells nothing, and the latest moment that does counts.
    if (!conn || !curFile || curFileLen < leastDrainMeasured)
        return;
    const std::uint64_t taken = curFileLen - remainingFileLen;
    if (taken < nextDrainSample && !last)
        return;
    const std::int64_t rate = conn->drainRate();
    nextDrainSample = taken + (rate > 0 ? drainSampleBytes : drainRetryBytes);
    if (rate > 0)
        bundleDrain = rate;
}

void QZsendConn::writeMessage()
{
    // A reply that came early (a refusal of the cipher header, say) ends the
    // writing, and so does a send that starts over.
    if (done || startingOver)
        return;
    if (!pendingWriteData.empty()) {
        write(std::exchange(pendingWriteData, {}));
        return;
    }
    if (sealer) {
        writeSealedFrame();
        return;
    }
    if (curFile) {
        writeFileBlock();
        return;
    }
    while (messageIndex < message->size() && myQ) {
        const std::size_t index = messageIndex++;
        const QZmessage::EncodedItem& item = (*message)[index];
        if (const auto* piece = std::get_if<std::string>(&item)) {
            // Plain bytes go as they are, without a copy.
            write(*piece);
            return;
        }
        if (const auto* file = std::get_if<FolderItem>(&item); file && openFile(*file, index)) {
            writeFileBlock();
            return;
        }
    }
}

bool QZsendConn::openFile(const FolderItem& file, std::size_t index)
{
    // The text in front of the file has told the peer how many bytes follow;
    // exactly that many must come, or the peer would read the rest of the
    // message as file data.
    const auto* announcement = index > 0 ? std::get_if<std::string>(&(*message)[index - 1]) : nullptr;
    const std::optional<std::uint64_t> announced = announcement ? announcedLength(*announcement) : std::nullopt;
    const std::string failure = fileChangedText(file.absolutePath());
    try {
        // Gone since the connection was made: the peer has the message's
        // start and refuses it when the connection ends.
        if (endIfAFileIsMissing())
            return false;
        const GrowingFileRef growing = growingRecord(file.absolutePath());
        if (growing && growing->state() == GrowingFile::State::Replaced) {
            startOver(file.absolutePath());
            return false;
        }
        if (!announced) {
            abortWith(failure);
            return false;
        }
        const std::uint64_t length = file.exists() ? file.length() : 0;
        if (length != *announced) {
            abortWith(failure);
            return false;
        }
        if (length == 0)
            return false;
        curFile = BinaryStream::open(file.absolutePath(), BinaryStream::Mode::Read);
        curFileName = file.absolutePath();
        curFileLen = remainingFileLen = length;
        nextDrainSample = leastDrainMeasured / 2;
        curGrowing = growing;
        return true;
    } catch (const IOException& e) {
        logInputError(node->log(), e, label + " QZsendConn.openFile", "cannot send " + file.absolutePath());
        abortWith(failure);
        return false;
    }
}

GrowingFileRef QZsendConn::growingRecord(const std::string& path) const
{
    for (const GrowingFileRef& growing : growingBundles)
        if (growing->isAt(path))
            return growing;
    return nullptr;
}

bool QZsendConn::endIfAFileIsMissing()
{
    for (const QZmessage::EncodedItem& item : *message) {
        const auto* file = std::get_if<FolderItem>(&item);
        if (file && !file->exists()) {
            QZstuff::QZNlog(node->log(), 3, label + " QZsendConn",
                            "cannot send " + file->absolutePath() + " to " + destName + ": the file is gone");
            abortWith(missingFileText);
            return true;
        }
    }
    return false;
}

bool QZsendConn::readFileBlock(std::span<char> into)
{
    remainingFileLen -= into.size();
    std::size_t got = 0;
    try {
        got = curFile->readInto(into);
    } catch (const IOException& e) {
        logInputError(node->log(), e, label + " QZsendConn.readFileBlock", "cannot send " + curFileName);
    }
    if (got != into.size()) {
        abortWith(fileChangedText(curFileName));
        return false;
    }
    if (remainingFileLen < 1)
        bundleHandedOver();
    return true;
}

void QZsendConn::writeFileBlock()
{
    if (!conn) {
        abort();
        return;
    }
    std::uint64_t readable = 0;
    if (!bundleReadable(readable, 1))
        return;
    // What the connection takes now goes from the file without a copy
    // here; the next block then waits for room in the endpoint's queue.
    if (const std::int64_t sent = conn->sendFromFile(curFile->descriptor(), static_cast<std::int64_t>(readable));
        sent > 0) {
        remainingFileLen -= static_cast<std::uint64_t>(sent);
        readable -= static_cast<std::uint64_t>(sent);
        endpointSendProgress(static_cast<std::int32_t>(sent), 0);
        if (remainingFileLen < 1) {
            bundleHandedOver();
            writeMessage();
            return;
        }
        // Everything written so far is on its way: the rest follows when it is written.
        if (readable < 1) {
            waitForBundle();
            return;
        }
    }
    const std::uint64_t n =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(conn->getMaxSendSize(), 1)), readable);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    if (readFileBlock(bytes))
        write(bytes);
}

void QZsendConn::bundleHandedOver()
{
    noteBundleDrain(true);
    if (conn && node && bundleDrain > 0)
        node->noteLinkDrain(conn->getAddress(), std::exchange(bundleDrain, 0));
    curFile.reset();
    curGrowing.reset();
}

bool QZsendConn::bundleReadable(std::uint64_t& readable, std::uint64_t least)
{
    readable = remainingFileLen;
    if (!curGrowing)
        return true;
    if (curGrowing->state() == GrowingFile::State::Replaced) {
        startOver(curFileName);
        return false;
    }
    if (curGrowing->state() == GrowingFile::State::Failed) {
        QZstuff::QZNlog(node->log(), 3, label + " QZsendConn",
                        "cannot send " + curFileName + ": it could not be written whole");
        abortWith(fileChangedText(curFileName));
        return false;
    }
    const std::uint64_t taken = curFileLen - remainingFileLen;
    const auto written = static_cast<std::uint64_t>(std::max<std::int64_t>(curGrowing->written(), 0));
    readable = std::min(remainingFileLen, written > taken ? written - taken : 0);
    if (readable > 0 && readable >= std::min(least, remainingFileLen))
        return true;
    waitForBundle();
    return false;
}

void QZsendConn::startOver(const std::string& path)
{
    QZstuff::QZNlog(node->log(), 5, label + " QZsendConn",
                    path + " was written again whole: message " + msgID + " to " + destName
                        + " goes again from its start");
    // From here on this connection sends nothing and hears nothing, but
    // stays the live send of the message until the new one takes over.
    startingOver = true;
    if (conn)
        conn->setClient(nullptr);
    // Encoding the message again may let other threads run; a message that
    // cannot be encoded is this program's own fault, which rises to the entry.
    const QZsendConnRef next = make(source, destAddress, destPlatform, *node, nullptr, nullptr);
    if (!live()) {
        // Ended meanwhile (an abort, the node's close), and told so.
        next->abort();
        return;
    }
    // A new connection that could not open leaves this one's end, below, to
    // tell the sender client; else it takes the send over.
    if (next->live())
        next->takeOverFrom(*this);
    // The peer drops the part it has of the message when the connection ends.
    abortWith(fileChangedText(path));
}

void QZsendConn::takeOverFrom(QZsendConn& first)
{
    senderClient = std::exchange(first.senderClient, nullptr);
    if (first.transferProgress) {
        transferProgress = std::move(first.transferProgress);
        progressID = first.progressID;
        delay = first.delay;
        // Counted again from none, to the size of the message as it is now.
        transferProgress->addItem(progressID, messageSize, delay);
    }
    if (senderClient)
        senderClient->QZsenderClientStarting(std::static_pointer_cast<QZsendConn>(shared_from_this()), msgID, destName);
}

void QZsendConn::waitForBundle()
{
    if (waitingForBundle || !curGrowing)
        return;
    waitingForBundle = true;
    curGrowing->whenChanged(
        [weak = std::weak_ptr<QZsendConn>(std::static_pointer_cast<QZsendConn>(shared_from_this()))] {
            if (const auto self = weak.lock())
                self->bundleGrew();
        });
}

void QZsendConn::bundleGrew()
{
    waitingForBundle = false;
    if (done || startingOver || !myQ)
        return;
    // A sealing connection seals what came; the frames go as they are sealed.
    if (sealer)
        sealAhead();
    else
        writeMessage();
}

void QZsendConn::writeSealedFrame()
{
    sealAhead();
    if (!sealer || !sealer->frontDone()) {
        // With nothing left to seal, the whole message has been handed over,
        // unless the bundle is still to be written.
        awaitingFrame = sealer && (!sealer->empty() || waitingForBundle);
        return;
    }
    awaitingFrame = false;
    const QZcipherPipeline::Result sealed = sealer->takeFront();
    if (!sealed.failure.empty()) {
        // Only the bundle is read from a file, so curFileName still names it.
        QZstuff::QZNlog(node->log(), 3, label + " QZsendConn.sealFileBlock",
                        "cannot send " + curFileName + ": " + sealed.failure);
        abortWith(fileChangedText(curFileName));
        return;
    }
    if (!sealed.ok) {
        // Only a cipher whose key could not be derived seals nothing: as in
        // encryptBlock, the failure is ours and rises to the entry that
        // reached here, once the connection has ended.
        abort();
        throw RuntimeException("the cipher has no key: its derivation failed");
    }
    write(sealed.frame.bytes);
    sealAhead();
}

void QZsendConn::sealAhead()
{
    // Refilled once half of it has gone out: the blocks then reach the
    // workers in batches, and a worker woken for one finds the next waiting.
    if (sealer && sealer->count() > blocksSealedAhead / 2)
        return;
    while (sealer && !done && sealer->count() < blocksSealedAhead && sealNextPiece()) {}
}

bool QZsendConn::sealNextPiece()
{
    if (curFile)
        return sealFileBlock();
    while (messageIndex < message->size() && myQ) {
        const std::size_t index = messageIndex++;
        const QZmessage::EncodedItem& item = (*message)[index];
        if (const auto* piece = std::get_if<std::string>(&item)) {
            // A piece of text goes in frames no larger than a file's, so that
            // the frames sealed ahead of a large catalog hold little of it.
            const std::size_t left = piece->size() - pieceTaken;
            const std::size_t size = conn ? std::min(left, frameDataLength()) : left;
            QZwire::Frame frame = QZwire::frameFor(*crypter, size);
            std::copy_n(piece->begin() + static_cast<std::ptrdiff_t>(pieceTaken), size, frame.data().begin());
            sealer->push(std::move(frame));
            pieceTaken += size;
            if (pieceTaken < piece->size())
                --messageIndex;
            else
                pieceTaken = 0;
            return true;
        }
        if (const auto* file = std::get_if<FolderItem>(&item); file && openFile(*file, index))
            return sealFileBlock();
    }
    return false;
}

std::size_t QZsendConn::frameDataLength() const
{
    return QZwire::frameDataLimit(*crypter, static_cast<std::size_t>(std::max(conn->getMaxSendSize(), 1)));
}

bool QZsendConn::sealFileBlock()
{
    if (!conn) {
        abort();
        return false;
    }
    const std::size_t frameData = frameDataLength();
    // The workers read only what has been written, a whole frame's worth
    // at a time: many small files grow the bundle in small steps.
    std::uint64_t readable = 0;
    if (!bundleReadable(readable, frameData))
        return false;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(frameData, readable));
    const std::uint64_t offset = curFileLen - remainingFileLen;
    sealer->push(n, [file = curFile, offset](std::span<char> into) {
        try {
            return file->readAt(offset, into) == into.size() ? std::string() : std::string("the file came up short");
        } catch (const IOException& e) {
            return std::string(e.what());
        }
    });
    remainingFileLen -= n;
    if (remainingFileLen < 1)
        bundleHandedOver();
    return true;
}

void QZsendConn::frameSealed()
{
    if (awaitingFrame)
        writeMessage();
}

bool QZsendConn::sealing() const
{
    return sealer && !sealer->empty() && !sealer->frontDone();
}

void QZsendConn::write(const std::string& data)
{
    if (!conn) {
        abort();
        return;
    }
    const std::int32_t space = conn->getSpaceInOutputBuffer();
    if (space < 0 || static_cast<std::size_t>(space) < data.size()) {
        const std::size_t now = static_cast<std::size_t>(std::max(space, 0));
        if (now > 0)
            conn->dowrite(data.substr(0, now));
        pendingWriteData = data.substr(now);
    } else {
        conn->dowrite(data);
    }
}

void QZsendConn::logReply(std::int32_t level, const std::string& text) const
{
    QZstuff::QZNlog(node->log(), level, label + " QZsendConn", text);
}

void QZsendConn::endpointDataAvailable(const endpointRef&)
{
    try {
        if (!conn || done)
            return;
        const std::string data = conn->ReadAll();
        const std::string from = conn->getPrintableAddress();
        logReply(6, "reply from " + from + " : " + data);
        reply += data;
        const QZwire::Reply answer = QZwire::readReply(reply);
        switch (answer.state) {
        case QZwire::Reply::State::Incomplete: return;
        case QZwire::Reply::State::TooLong:
            // No node answers at such length: this is not a reply.
            logReply(5, "Bad reply from " + from + " : no end after " + std::to_string(reply.size()) + " bytes");
            endOnUnreadableReply();
            return;
        case QZwire::Reply::State::Accepted:
            done = true;
            if (!provesKey(true)) {
                endUnproven(from);
                break;
            }
            if (isPing && node) {
                const helloPacket packet(answer.text, node->log());
                if (packet.isValid && !packet.name.empty()) {
                    pingAnswer =
                        presenceProof::readAnswer(answer.text, packet, crypter.get(), challenge, conn->getAddress());
                    if (!answerToCallerOnly)
                        node->pingAnswered(packet, conn->getAddress(), pingAnswer);
                }
            }
            break;
        case QZwire::Reply::State::Refused:
            done = true;
            if (!provesKey(false)) {
                endUnproven(from);
                break;
            }
            logReply(5, "Bad reply from " + from + " : " + answer.text);
            error = refusedPrefix + answer.text;
            if (node)
                node->replyRefused(conn->getAddress(), answer.text);
            break;
        }
        if (conn)
            conn->closeConnection();
    } catch (const RuntimeException& e) {
        endOnBadReply(e);
    }
}

bool QZsendConn::provesKey(bool accepted) const
{
    if (isPing || !crypter || !node || !conn)
        return true;
    if (presenceProof::replyProves(reply, *crypter, challenge, conn->getAddress(), accepted)) {
        node->moves().noteReplyProof(destName);
        return true;
    }
    // A person whose replies never carried the proof is taken at their
    // word, as a peer that gives none, or a node of an earlier build, must be.
    return !node->moves().needsReplyProof(destName);
}

void QZsendConn::endUnproven(const std::string& from)
{
    // Whoever answers at the address without the key has neither the
    // message nor a say in its refusal.
    logReply(3, "the reply of " + from + " for \"" + destName + "\" gives no proof of the network key");
    error = unprovenReplyText;
    unproven = true;
}

void QZsendConn::endOnBadReply(const RuntimeException& e)
{
    // The reply came from outside: its failure ends this connection only.
    logInputError(node->log(), e, label + " QZsendConn:endpointDataAvailable", "cannot take the reply of " + destName);
    endOnUnreadableReply();
}

void QZsendConn::endOnUnreadableReply()
{
    replyUnreadable = true;
    if (conn)
        conn->abortConnection();
    deQueue();
}

void QZsendConn::abortWith(const std::string& text)
{
    if (!done) {
        done = true;
        error = text;
    }
    QZconn::abort();
}

void QZsendConn::abort()
{
    abortWith(abortedText);
}

bool QZsendConn::connectedUnreported() const
{
    const auto tcp = std::dynamic_pointer_cast<KW5endpoint>(conn);
    return tcp && tcp->systemConnected();
}

void QZsendConn::giveUpConnecting()
{
    log(5, "cannot connect: no connection after " + std::to_string(connectTimeoutTicks / 60) + " seconds");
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
    if (transferProgress)
        transferProgress->removeItem(progressID);
    mySendProgressTimer.reset();
    curFile.reset();
    curGrowing.reset();
    growingBundles.clear();
    source.reset();
    // Blocks still on the workers finish there and are dropped.
    if (sealer) {
        sealer->stop();
        sealer.reset();
    }
    outcome_.text = done ? error : failureText();
    if (outcome_.delivered())
        outcome_.answer = pingAnswer;
    if (const auto ended = std::exchange(whenEnded, nullptr))
        ended(outcome_);
    if (msgID.empty())
        return;
    // Before the sender client hears of it: what it sends again waits for
    // the check instead of failing once more.
    if ((!done || unproven) && node)
        node->checkPresence(destName);
    if (senderClient)
        senderClient->QZsenderClientFinished(self, msgID, destName, outcome_.text);
}

std::string QZsendConn::failureText() const
{
    if (lastErr != 0)
        return connectionErrorPrefix + endpointCodeText(lastErr);
    // An end without an error code: a connection the endpoint saw end, or
    // one given up. Whether the peer was reached at all is what the person
    // needs to know.
    if (!connected)
        return unableToConnectText;
    return replyUnreadable ? unreadableReplyText : closedByPeerText;
}

} // namespace velloq
