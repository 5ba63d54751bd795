#pragma once
// The incoming side of one node connection. The server object makes one for
// each connection its listener accepts; it feeds what arrives to the wire
// parser, which recognises the cipher header, deciphers, reads the pairs and
// streams the bundle into the attachments folder (or, where the receiver of
// the message's type gives a placer, its items into their place), records
// the sender in the destination list once the sender's name has arrived,
// hands the whole message to the node and writes the node's one reply. It
// never closes the connection while the peer speaks: the sender closes
// after the reply.
//
// Nothing a peer sends can take the program down: a failure while reading
// ends that message with a refusal and a log line. The listener holds few
// connections, so a peer's time is bounded: its first bytes soon after it
// is taken, everything but the bundle within a minute, the bundle at a
// minimum rate and within the time its announced length takes at a LAN's
// rate, on a clock that stops while this side keeps the peer's bytes unread
// (the workers still opening or placing them, or memory short): a peer is
// held to its own pace, never to this side's, but the workers' time on
// bytes that bring less than they cost is the peer's. A peer that misses a bound is
// closed with a log line. What
// the connections hold in memory together is bounded by the node's
// ReceiveMemory. A message that is not handed over whole leaves no bundle
// file, and no placed item, behind.
#include "platform/clock.h"
#include "transport/qzconn.h"
#include "transport/qzwireparser.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velloq {

class QZnode;

class QZreceiveConn : public QZconn, public QZwireParserClient {
public:
    // The bounds on a peer's time. A sender writes the moment it is
    // connected, and what it writes before and after the bundle is a few
    // kilobytes, at most maxMessageTextLength (4 MiB). On a slow LAN, a
    // 1 Mbit/s link shared by a few senders, the first bytes come within a
    // second and even the longest text within textSeconds; the bundle comes
    // at hundreds of kilobytes a second. A peer that falls short of these is
    // not sending mail, but holding one of the listener's places.
    //
    // Nothing arrived within this long after the connection was taken.
    static constexpr std::int32_t firstByteSeconds = 4;
    // Everything but the bundle, from being taken to the sender's close
    // after the reply, within this long.
    static constexpr std::int32_t textSeconds = 60;
    // And at this rate at least, from textWindowSeconds on, until the reply.
    static constexpr std::int64_t minimumTextBytesPerSecond = 1 << 10;
    static constexpr std::int32_t textWindowSeconds = 10;
    // The bundle brings at least this many bytes a second over each window.
    static constexpr std::int64_t minimumBundleBytesPerSecond = 16 << 10;
    static constexpr std::int32_t bundleWindowSeconds = 60;
    // And the whole of it within the time its announced length takes at
    // lanBytesPerSecond, after a window's start: a trickle just above the
    // minimum would hold a place for as long as a huge bundle lasts at it.
    // The refusal of a plain message by a node that requires the password.
    static constexpr const char* plainRefused = "this node accepts enciphered messages only";
    // The refusal when reading the message failed on this side.
    static constexpr const char* receiveFailed = "the message could not be received";

    // Takes over the accepted endpoint ep and enters the connection into
    // receiveQ, which keeps it alive until it ends. The node outlives it.
    static std::shared_ptr<QZreceiveConn> make(endpointRef ep, DictionaryRef receiveQ, QZnode& node);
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
    void returnError(const std::string& text);

    // The message came under a cipher header the node accepted.
    bool isEnciphered() const;
    // This side holds bytes the peer sent without having taken them up yet:
    // blocks being opened or bytes placed on the workers, or bytes left
    // unread for want of memory. The bundle's clock stands meanwhile.
    bool keepsBytesUnread() const;
    // The time it kept them so, from its start to now, less the time its
    // workers spent on bytes that brought less than they cost (compressed
    // bytes that expand to nothing), which is the peer's.
    std::int64_t pausedMilliseconds(std::int64_t now) const override;
    // The peer's IPv4 address; empty once the endpoint is gone.
    std::string peerAddress() const;
    // This machine's address the peer reached; empty once the endpoint is gone.
    std::string ownAddress() const;

    QZnode& node;
    // A number from 0 to 1000 that begins the log sources of this connection.
    const std::string label;

private:
    struct Sender {
        std::string platform;
        std::string version;
        std::string flags;
        std::string name;
    };

    explicit QZreceiveConn(QZnode& ownNode);

    QZencryptionRef wireCipherForHeader(const std::string& header, std::string& error) override;
    FolderItem wireNewBundleFile() override;
    QZbundlePlacerRef wireBundlePlacer(const QZmessageRef& message, std::uint64_t length) override;
    std::string wireBundleRefusal(std::uint64_t announcedLength) override;
    void wireSenderArrived(const std::string& platform, const std::string& version, const std::string& flags,
                           const std::string& name) override;
    void wireMessageArrived(const QZmessageRef& message) override;
    void wireRefused(const std::string& text) override;
    void wireBlocksOpened() override;

    void recordSender(const Sender& sender);
    // The sender claims a known name from a new address: the message waits
    // for the move rule's checks. A message whose sender gave no proof the
    // rule asks for is taken without moving anybody.
    void claimMove(const Sender& sender, const QZmessageRef& message, bool dated, double date, const std::string& what);
    // Reads and parses what arrived, unless the memory the connections hold
    // together is spent; then it waits, unread, until some is let go.
    void readArrival(const endpointRef& e);
    void chargeMemory();
    bool inBundle() const;
    // Counts the time since the last note as text or bundle time.
    void noteTime(std::int64_t now);
    // Starts or ends a pause: this side holds bytes the peer sent, blocks
    // being opened or placed, or bytes left unread for want of memory.
    void notePause(std::int64_t now);
    // The clock that bounds the bundle: now, less the pauses so far.
    std::int64_t bundleClock(std::int64_t now) const;
    // After an arrival: the first byte came, or the bundle began or ended.
    void arrived(std::int64_t now);
    void scheduleTimeCheck();
    void checkTime();
    void closeFor(const std::string& reason);
    // Runs the parser on an arrival, whose buffer it may keep; it may end
    // the connection.
    void feedParser(std::string bytes);
    // Runs feed, a step of the parser, which may end the connection.
    void withParser(const std::function<void()>& feed);
    // Hands on the peer's close once no block is being opened, or at once
    // when the blocks being opened cannot complete the bundle.
    void endOncePeerClosed();
    // Ends reading after a failure on this side: a log line naming where,
    // a refusal when no reply went out yet.
    void fail(const std::string& where, const std::string& what);
    void write(const std::string& reply);
    // The line of the reply that proves the key to the message's sender;
    // empty when the message asked for none.
    std::string proofLine(bool accepted) const;
    void logAt(std::int32_t level, const std::string& where, const std::string& text) const;

    // Gone once the connection has ended, which deletes an unfinished bundle.
    std::unique_ptr<QZwireParser> parser;
    // While the parser runs, it may not be deleted under its own feet.
    bool feeding = false;
    bool replied = false;
    // The peer has closed; the end waits for the blocks being opened.
    bool peerClosed = false;
    // The sender was known at the peer's address before this message came,
    // or had no address and was recorded at this one by it.
    bool senderAtKnownAddress = false;
    // A known person speaking from a new address, whose message may move
    // the person's record there (AddressMoves).
    std::optional<Sender> movingSender;
    // The reply written was a refusal.
    bool refused = false;
    // The challenge of the sender of an enciphered message, which its
    // reply answers.
    std::string replyChallenge;
    // The sender names this node from another machine.
    bool ownNameClaimed = false;
    // True for a plain connection to a node that wants enciphered messages.
    bool plainUnderEncryption() const;
    // What the parser holds, as the node's ReceiveMemory counts it.
    std::size_t chargedMemory = 0;
    bool waitingForMemory = false;

    Timer timeCheck;
    std::int64_t takenAt = 0;
    std::int64_t notedAt = 0;
    // Time spent outside the bundle so far, and the bytes read meanwhile.
    std::int64_t textTime = 0;
    std::uint64_t textBytes = 0;
    bool anyArrival = false;
    bool bundleArriving = false;
    // When the pause under way began, and the pauses before it together.
    std::optional<std::int64_t> pausedSince;
    std::int64_t pausedTime = 0;
    // The workers' time on bytes that brought less than they cost, as last
    // noted.
    std::int64_t chargedTime = 0;
    std::int64_t chargedMilliseconds() const;
    // The current window of the bundle's rate, on the bundle's clock: its
    // start and the bundle's bytes then.
    std::int64_t windowStart = 0;
    std::uint64_t windowBytes = 0;
    // When the bundle must be whole, on its clock; none for one of no
    // announced length, which is a line's at most.
    std::optional<std::int64_t> bundleDeadline;
};

using QZreceiveConnRef = std::shared_ptr<QZreceiveConn>;

} // namespace velloq
