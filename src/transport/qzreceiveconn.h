#pragma once
// The incoming side of one node connection. The server object makes one for
// each connection its listener accepts; it feeds what arrives to the wire
// parser, which recognises the cipher header, deciphers, reads the pairs and
// streams the bundle into the attachments folder (or, where the node's maker
// of placers gives one, its items into their place), records
// the sender in the destination list once the sender's name has arrived,
// hands the whole message to the node and writes the node's one reply. It
// never closes the connection while the peer speaks: the sender closes
// after the reply.
//
// Nothing a peer sends can take the program down: a failure while reading
// ends that message with a refusal and a log line. The peer's time is
// bounded (ReceiveTimeBounds), and what the connections hold in memory
// together by the node's ReceiveMemory. Who the sender is, and whether its
// message moves a person's record, is ArrivingSender's. A message that is
// not handed over whole leaves no bundle file, and no placed item, behind.
#include "transport/arrivalconnection.h"
#include "transport/arrivingsender.h"
#include "transport/qzconn.h"
#include "transport/qzwireparser.h"
#include "transport/receivetimebounds.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velloq {

class QZconnOwner;

class QZreceiveConn : public QZconn, public QZwireParserClient, public ArrivalConnection, public TimedReception {
public:
    // The refusal of a plain message by a node that requires the password.
    static constexpr const char* plainRefused = "this node accepts enciphered messages only";
    // The refusal when reading the message failed on this side.
    static constexpr const char* receiveFailed = "the message could not be received";

    // Takes over the accepted endpoint ep and enters the connection into
    // receiveQ, which keeps it alive until it ends. The node outlives it.
    static std::shared_ptr<QZreceiveConn> make(endpointRef ep, DictionaryRef receiveQ, QZconnOwner& node);
    ~QZreceiveConn() override;

    void endpointDataAvailable(const endpointRef& e) override;
    // A peer may close right after its last bytes: all of them are read,
    // and blocks of them still being opened are read before the end. One
    // that closes before its bundle's last byte ends at once: what the
    // workers still write of it is dropped, and its file deleted.
    void endpointDisconnected(const endpointRef& e) override;
    // Also stops the time checks, deletes a bundle file still being received
    // and lets go of the memory the message held.
    void deQueue() override;

    // The replies. A connection writes one: later calls do nothing. To an
    // enciphered message that carried its sender's challenge, each holds the
    // proof of the key (presenceproof.h) after the lines below.
    // "+" CR LF, result, "." CR LF; result is empty or CR LF-ended lines.
    void returnResult(const std::string& result);
    void returnOK();
    // "- ", text, CR LF, ".", CR LF.
    void returnError(const std::string& text) override;

    // The message came under a cipher header the node accepted.
    bool isEnciphered() const override;
    // How the message's blocks came bound (earlier: not bound, or plain).
    BlockFraming blockFraming() const;
    // This side holds bytes the peer sent without having taken them up yet:
    // blocks being opened or bytes placed on the workers, or bytes left
    // unread for want of memory. The bundle's clock stands meanwhile.
    bool keepsBytesUnread() const override;
    // The time it kept them so, from its start to now, less the time its
    // workers spent on bytes that brought less than they cost (compressed
    // bytes that expand to nothing), which is the peer's.
    std::int64_t pausedMilliseconds(std::int64_t now) const override;
    // The peer's IPv4 address; empty once the endpoint is gone.
    std::string peerAddress() const override;
    // This machine's address the peer reached; empty once the endpoint is gone.
    std::string ownAddress() const;

    QZconnOwner& node;
    // A number from 0 to 1000 that begins the log sources of this connection.
    const std::string label;

private:
    // The cipher the message's blocks opened under; nullptr for a plain one.
    const QZencryption* connectionCipher() const;

    explicit QZreceiveConn(QZconnOwner& ownNode);

    // For the checks of the sender.
    bool plainUnderEncryption() const override;
    bool stillConnected() const override { return endpoint() != nullptr; }
    void handOver(const QZmessageRef& message) override;
    bool repliedWithRefusal() const override { return refused; }
    void logAt(std::int32_t level, const std::string& where, const std::string& text) const override;

    // For the time bounds.
    bool receiving() const override { return live(); }
    const QZwireParser* reading() const override { return parser.get(); }
    bool waitsOnPeer() const override;
    void closeFor(const std::string& reason) override;

    QZencryptionRef wireCipherForHeader(const std::string& header, std::string& error) override;
    FolderItem wireNewBundleFile() override;
    QZbundlePlacerRef wireBundlePlacer(const QZmessageRef& message, std::uint64_t length) override;
    std::string wireBundleRefusal(const QZmessageRef& message, std::uint64_t announcedLength) override;
    BundleDigest::Kinds wireBundleDigests(QZmessage& message) override;
    void wireSenderArrived(const std::string& platform, const std::string& version, const std::string& flags,
                           const std::string& name) override;
    void wireMessageArrived(const QZmessageRef& message) override;
    void wireRefused(const std::string& text) override;
    void wireBlocksOpened() override;

    // Reads and parses what arrived, unless the memory the connections hold
    // together is spent; then it waits, unread, until some is let go.
    void readArrival(const endpointRef& e);
    void chargeMemory();
    // Runs feed, a step of the parser, which may end the connection.
    void withParser(const std::function<void()>& feed);
    // Hands on the peer's close once no block is being opened, or at once
    // when the blocks being opened cannot complete the bundle.
    void endOncePeerClosed();
    // Ends reading after a failure on this side: a log line naming where,
    // a refusal when no reply went out yet.
    void fail(const std::string& where, const std::string& what);
    void write(const std::string& reply);
    // The challenge of an enciphered message, for the reply, from its pairs
    // so far.
    void takeReplyChallenge(QZmessage& message);

    // Gone once the connection has ended, which deletes an unfinished bundle.
    std::unique_ptr<QZwireParser> parser;
    // While the parser runs, it may not be deleted under its own feet.
    bool feeding = false;
    bool replied = false;
    // The peer has closed; the end waits for the blocks being opened.
    bool peerClosed = false;
    ArrivingSender arrivingSender{*this, node};
    // The reply written was a refusal.
    bool refused = false;
    // The challenge of the sender of an enciphered message, which its
    // reply answers.
    std::string replyChallenge;
    // An enciphered ping's challenge: a refusal of the ping proves the key
    // over it, so that its words count; its answer proves it otherwise.
    std::string refusalChallenge;
    // What the parser holds, as the node's ReceiveMemory counts it.
    std::size_t chargedMemory = 0;
    bool waitingForMemory = false;
    ReceiveTimeBounds timeBounds{*this};
};

using QZreceiveConnRef = std::shared_ptr<QZreceiveConn>;

} // namespace velloq
