#pragma once
// The outgoing side of one node connection: one message, or one ping, to one
// destination, then released. The connection asks the address for an
// endpoint and opens it; once connected it writes the cipher header when it
// enciphers, then the encoded message one piece per send-complete report (so
// at most one piece is in flight and the bundle is read from its file in
// blocks as the sending goes on), collects the peer's one reply, closes the
// endpoint, and when the endpoint reports the close it tells its sender
// client the result: empty for delivered, else one of the texts below.
//
// An enciphering connection seals ahead: worker threads read a few blocks
// of the file and seal them while the endpoint sends the one before, so the
// event loop only cuts the file and writes; it still hands the endpoint one
// sealed block per turn, in order. Each file block is cut so that its whole
// frame fits the endpoint's output space.
//
// A bundle that is still being written (a growing file) is sent as far as it
// is written; with nothing more to hand the endpoint, the connection waits
// for the file to grow, and a file that will never be whole ends it as a
// bundle that changed. A bundle that its writer put at its path again, whole
// and of another length, is no failure: the connection cuts its endpoint (the
// peer drops the part it has) and a new connection sends the message again
// from its start, announcing the new length, to the same address. The new one
// takes over the sender client and the progress item, so that the send is
// one send: the client hears one start per connection and one end, the new
// one's. The new file is whole, so the new connection never starts over.
//
// A message whose bundle file is gone ends with missingFileText: once
// connected, before any byte of it goes, or, gone since then, by the end of
// the connection, which leaves the peer a message that never ended.
//
// A watchdog, running from the connection's start, gives up a connection
// that does not connect within connectTimeoutTicks, and aborts one whose
// sending has made no progress for more than stallTicks. It times the
// connect itself: a connection the system made while the event loop was
// held, its report still waiting, is not given up. What the peer sends
// back can end the connection, never the program.
#include "bundle/attachmentsstuff.h"
#include "messages/qzmessage.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/growingfile.h"
#include "transport/presenceproof.h"
#include "transport/qzcipherpipeline.h"
#include "transport/qzconn.h"
#include "transport/qzencryption.h"
#include "transport/qzsenderclient.h"
#include "transport/qztransferprogress.h"
#include "transport/tcpipaddress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velloq {

class BinaryStream;
class QZnode;
class QZsendConn;

// The watchdog of one sending connection; it stops when it is released.
class sendProgressTimer {
public:
    explicit sendProgressTimer(const std::shared_ptr<QZsendConn>& owner);

    // A sign of life: progress counts from now.
    void sendProgressFired();

private:
    void action();

    // The tick count of the last sign of life; the connection's start at first.
    std::int64_t lastFired;
    std::weak_ptr<QZsendConn> sendConnOwner;

    Timer timer;
};

class QZsendConn : public QZconn {
public:
    // The watchdog's period, and how long it lets a connection go without
    // connecting or, once connected, without a send-progress report.
    static constexpr int watchdogPeriodMilliseconds = 10000;
    static constexpr std::int64_t connectTimeoutTicks = std::int64_t{30} * 60;
    static constexpr std::int64_t stallTicks = 7200;

    // The result texts.
    static constexpr const char* refusedPrefix = "recipient did not accept the message and gave the error message: ";
    static constexpr const char* abortedText = "sending was aborted";
    // Followed by what the endpoint's error code means ("connection refused ...").
    static constexpr const char* connectionErrorPrefix = "TCP/IP connection error: ";
    // A connection that never connected: the peer was not reached.
    static constexpr const char* unableToConnectText = "unable to establish TCP/IP connection";
    // The peer was reached and then ended the connection (it quit, crashed or
    // would not take the message) before its reply was whole.
    static constexpr const char* closedByPeerText =
        "TCP/IP connection error: connection closed by the peer before its reply";
    // The peer was reached and answered something that is no reply; this
    // side ended the connection.
    static constexpr const char* unreadableReplyText = "TCP/IP connection error: the peer's reply could not be read";
    // A reply, "+" or a refusal, to a person who has proven the network
    // key, that does not prove it for this message: whoever answered at
    // the address cannot open the message. Mail stays for the person.
    static constexpr const char* unprovenReplyText = "the reply gives no proof of the network key";
    // The message's bundle file is gone: the message can never go whole.
    static constexpr const char* missingFileText = attachmentsStuff::missingFileText;

    // The blocks an enciphering connection seals ahead at most: enough to
    // keep the workers busy while the endpoint sends the one before, even
    // when one of them is scheduled late.
    static constexpr std::size_t blocksSealedAhead = 16;

    // Makes the connection for message to address, enters it into the node's
    // send queue, opens it and reports its start to senderClient. platform
    // is the destination's platform text ("any" for pings and goodbyes).
    // progress and senderClient may be nullptr; senderClient must outlive
    // the connection. The node outlives it: its close aborts every one.
    static std::shared_ptr<QZsendConn> make(const QZmessageRef& message, const QZaddressRef& address,
                                            const std::string& platform, QZnode& node,
                                            const QZtransferProgressRef& progress,
                                            QZsenderClient* senderClient = nullptr);
    ~QZsendConn() override;

    void endpointConnected(const endpointRef& e) override;
    // Collects the reply; once it is complete, reads it and closes.
    void endpointDataAvailable(const endpointRef& e) override;
    // The turn for the next piece.
    void endpointSendComplete(const endpointRef& e) override;
    void endpointSendProgress(std::int32_t bytesSent, std::int32_t bytesLeft) override;
    // Ends the connection at once. The result is "sending was aborted",
    // unless a complete reply came first: then the reply's result stands.
    void abort() override;
    // Runs once: the connection leaves the send queue, and a message with
    // an id reports its result.
    void deQueue() override;

    // Ends a connection that never connected, as a failure to connect.
    void giveUpConnecting();
    // The connection is made, and its report waits behind a turn of the
    // event loop that was held: the connect itself did not time out.
    bool connectedUnreported() const;
    // Blocks are being sealed: the next piece is not yet ready to write.
    bool sealing() const;

    // How a send ended, as the connection tells it once it has left the
    // send queue: the result text, empty when the peer took the message,
    // and what a ping's answer said of the node that gave it (no name when
    // nobody answered).
    struct Outcome {
        std::string text;
        presenceProof::PingAnswer answer;
        bool delivered() const { return text.empty(); }
    };
    // The outcome; an empty text while the connection is under way.
    const Outcome& outcome() const { return outcome_; }
    // Called once, with the outcome, when the connection leaves the send queue.
    void setWhenEnded(std::function<void(const Outcome&)> ended) { whenEnded = std::move(ended); }
    // The ping only asks: its answer goes to whenEnded, not to the node.
    void setAnswerToCallerOnly() { answerToCallerOnly = true; }

    // The message's "id"; empty for pings and goodbyes, which report nothing.
    const std::string& messageID() const { return msgID; }
    const std::string& destination() const { return destName; }
    // The message's "OXtype", for the sender client.
    const std::string& messageKind() const { return OXtype; }
    // The endpoint's label: begins the log sources of the connection.
    const std::string& logLabel() const { return label; }
    bool pinging() const { return isPing; }
    // The challenge to the peer's proof of the key, of a ping or of an
    // enciphered message; empty for a plain message.
    const std::string& keyChallenge() const { return challenge; }
    // The ping batch; 0 for a connection of no batch.
    std::int32_t batch() const { return batchID; }
    void setBatch(std::int32_t id) { batchID = id; }
    // A complete reply arrived, or the connection was aborted: the result
    // is known.
    bool replied() const { return done; }
    // Who hears of the end; nullptr once forgotten.
    QZsenderClient* sender() const { return senderClient; }
    // The end is told to nobody: the sender client goes before the connection.
    void forgetSender() { senderClient = nullptr; }
    // The connection's item in the transfer progress, and the milliseconds
    // before the bar shows.
    const std::string& progressItem() const { return progressID; }
    std::int32_t progressDelay() const { return delay; }
    // Everything read from the peer so far.
    const std::string& replyText() const { return reply; }
    // The cipher it enciphers with; nullptr for a plain connection.
    const QZencryptionRef& cipher() const { return crypter; }

private:
    // The watchdog reads whether the connection has connected.
    friend class sendProgressTimer;

    QZsendConn() = default;

    void init(const QZmessageRef& msg, const QZaddressRef& address, const std::string& platform, QZnode& ownNode,
              const QZtransferProgressRef& progress);
    // Hands the endpoint the next piece, if any is left.
    void writeMessage();
    // Opens the file item at index of message for sending; false, with the
    // connection aborted when the file is gone or no longer matches what the
    // text before it announced, or when it announced no bytes, or started
    // over when its writer replaced it.
    bool openFile(const FolderItem& file, std::size_t index);
    // The record of the message's file at path, if it was being written when
    // the message was encoded; nullptr for a file that was whole then.
    GrowingFileRef growingRecord(const std::string& path) const;
    // The bundle at path was written again whole: a new connection sends
    // the message from its start and this one ends, telling nobody; when no
    // new connection can be made, this one ends as a bundle that changed.
    void startOver(const std::string& path);
    // The first connection of the send, which started over: this one takes
    // its sender client and progress item and reports its start.
    void takeOverFrom(QZsendConn& first);
    // Ends the connection with missingFileText when a file of the message is
    // gone; true then.
    bool endIfAFileIsMissing();
    void writeFileBlock();
    // Sets readable to the bytes of curFile that may be read now; false, with
    // the connection waiting for more or aborted, when they are fewer than
    // least and the file goes on.
    bool bundleReadable(std::uint64_t& readable, std::uint64_t least);
    // Goes on when the bundle being written grows or ends.
    void waitForBundle();
    void bundleGrew();
    // Fills into with the next bytes of curFile, which it closes after the
    // last; false, with the connection aborted, when the file came up short.
    bool readFileBlock(std::span<char> into);
    // The bundle's last bytes are on their way: the node learns how fast
    // it drained, and the file is let go.
    void bundleHandedOver();
    // Takes the connection's drain rate while a long bundle goes, every few
    // MiB and at its last bytes.
    void noteBundleDrain(bool last);
    // The enciphered write path: the next sealed frame, when it is ready.
    void writeSealedFrame();
    // Starts sealing the next pieces, up to the pipeline's size.
    void sealAhead();
    // Hands the next piece of the message to the sealer; false when none is left.
    bool sealNextPiece();
    // The next block of curFile, read straight into its frame by the worker
    // that seals it; false when none could be read yet.
    bool sealFileBlock();
    // The most data a frame takes: the frame fits the endpoint's output space.
    std::size_t frameDataLength() const;
    // A sealed frame is ready at the front of the pipeline.
    void frameSealed();
    // What does not fit the endpoint's output space waits for the next turn.
    void write(const std::string& data);
    // Ends the connection with text as its result.
    void abortWith(const std::string& text);
    // Ends the connection with a log line for what went wrong with a reply.
    void endOnBadReply(const RuntimeException& e);
    // Ends the connection on a reply that cannot be taken.
    void endOnUnreadableReply();
    // Whether the complete reply, accepted or refused, counts: it proves
    // the key for this message, or the destination is not held to it.
    bool provesKey(bool accepted) const;
    // The complete reply does not count: the send fails.
    void endUnproven(const std::string& from);
    // The result of a connection that ended without a complete reply.
    std::string failureText() const;
    void logReply(std::int32_t level, const std::string& text) const;

    std::string reply;
    QZsenderClient* senderClient = nullptr;
    std::string progressID;
    QZencryptionRef crypter;
    bool done = false;
    // The endpoint has connected.
    bool connected = false;
    std::string msgID;
    std::string destName;
    QZtransferProgressRef transferProgress;
    std::int32_t batchID = 0;
    bool isPing = false;
    std::string challenge;
    presenceProof::PingAnswer pingAnswer;
    bool answerToCallerOnly = false;
    std::function<void(const Outcome&)> whenEnded;
    // The result of a complete reply or an abort; empty means delivered.
    std::string error;
    std::string label;
    std::int32_t delay = 0;
    std::string OXtype;
    Outcome outcome_;

    std::shared_ptr<QZmessage::EncodedMessage> message;
    // The encoded message's bytes, as the progress item counts them.
    std::int64_t messageSize = 0;
    // The records of the message's bundle files being written when it was
    // encoded; each tells how its file ended.
    std::vector<GrowingFileRef> growingBundles;
    // What a new connection for the message is made of, kept only while a
    // file of it was being written: the message, where it goes and the
    // destination's platform.
    QZmessageRef source;
    QZaddressRef destAddress;
    std::string destPlatform;
    // The bundle file being sent; nullptr between files. Shared with the
    // workers that read its blocks for sealing.
    std::shared_ptr<BinaryStream> curFile;
    std::string curFileName;
    std::uint64_t curFileLen = 0;
    // The latest drain rate of the bundle's connection that told the link's
    // pace, in bytes a second; 0 while none has.
    std::int64_t bundleDrain = 0;
    // The bytes of the bundle handed over at which the drain is asked for next.
    std::uint64_t nextDrainSample = 0;
    std::uint64_t remainingFileLen = 0;
    // curFile's record while it is being written; nullptr once it was whole.
    GrowingFileRef curGrowing;
    // The connection waits for curGrowing to grow.
    bool waitingForBundle = false;
    // The bundle was replaced: a new connection is being made for the message.
    bool startingOver = false;
    // The next item of message to take.
    std::size_t messageIndex = 0;
    // The bytes of the text piece at messageIndex already sealed.
    std::size_t pieceTaken = 0;
    std::string pendingWriteData;
    // The pieces being sealed, in order; nullptr for a plain connection.
    QZcipherPipelineRef sealer;
    // The endpoint has sent everything handed to it and waits for the next
    // sealed frame.
    bool awaitingFrame = false;
    // The peer's reply could not be taken, and this side ended the connection.
    bool replyUnreadable = false;
    // The complete reply gave no proof that the destination is held to.
    bool unproven = false;
    QZnode* node = nullptr;
    std::unique_ptr<sendProgressTimer> mySendProgressTimer;
};

using QZsendConnRef = std::shared_ptr<QZsendConn>;

} // namespace velloq
