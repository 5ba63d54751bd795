#pragma once
// The incoming side of one node connection. The server object makes one for
// each connection its listener accepts; it feeds what arrives to the wire
// parser, which recognises the cipher header, deciphers, reads the pairs and
// streams the bundle into the attachments folder, records the sender in the
// destination list once the sender's name has arrived, hands the whole
// message to the node and writes the node's one reply. It never closes the
// connection while the peer speaks: the sender closes after the reply.
//
// Nothing a peer sends can take the program down: a failure while reading
// ends that message with a refusal and a log line. A connection that brings
// no byte for idleTimeoutSeconds is closed, so that peers that connect and
// wait, or stop in the middle, cannot hold the listener's few places. A
// message that is not handed over whole leaves no bundle file behind.
#include "platform/clock.h"
#include "transport/qzconn.h"
#include "transport/qzwireparser.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velloq {

class QZnode;

class QZreceiveConn : public QZconn, public QZwireParserClient {
public:
    // Longer than a sender waits for its own progress before it gives up
    // (its watchdog aborts at most 130 seconds after its last write), so a
    // connection that its sender still keeps is never cut here.
    static constexpr std::int32_t idleTimeoutSeconds = 150;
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
    // and blocks of them still being opened are read before the end.
    void endpointDisconnected(const endpointRef& e) override;
    // Also stops the idle timer and deletes a bundle file still being received.
    void deQueue() override;

    // The replies. A connection writes one: later calls do nothing.
    // "+" CR LF, result, "." CR LF; result is empty or CR LF-ended lines.
    void returnResult(const std::string& result);
    void returnOK();
    // "- ", text, CR LF, ".", CR LF.
    void returnError(const std::string& text);

    // The message came under a cipher header the node accepted.
    bool isEnciphered() const;
    // The peer's IPv4 address; empty once the endpoint is gone.
    std::string peerAddress() const;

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

    explicit QZreceiveConn(QZnode& node);

    QZencryptionRef wireCipherForHeader(const std::string& header, std::string& error) override;
    FolderItem wireNewBundleFile() override;
    void wireSenderArrived(const std::string& platform, const std::string& version, const std::string& flags,
                           const std::string& name) override;
    void wireMessageArrived(const QZmessageRef& message) override;
    void wireRefused(const std::string& text) override;
    void wireBlocksOpened() override;

    void recordSender(const Sender& sender);
    std::string recordedAddressOf(const std::string& name) const;
    // Runs the parser on bytes, which may end the connection.
    void feedParser(std::string_view bytes);
    // Hands on the peer's close once no block is being opened.
    void endOncePeerClosed();
    void checkIdle();
    // Ends reading after a failure on this side: a log line naming where,
    // a refusal when no reply went out yet.
    void fail(const std::string& where, const std::string& what);
    void write(const std::string& reply);
    void logAt(std::int32_t level, const std::string& where, const std::string& text) const;

    // Gone once the connection has ended, which deletes an unfinished bundle.
    std::unique_ptr<QZwireParser> parser;
    // While the parser runs, it may not be deleted under its own feet.
    bool feeding = false;
    bool replied = false;
    // The peer has closed; the end waits for the blocks being opened.
    bool peerClosed = false;
    // A sender whose message may not count is recorded only once its type
    // is known: a known person speaking from another address than the one on
    // record, unless the message is a "bye" (nobody marks a person off-line
    // from elsewhere), and anyone sending plain to a node that wants
    // enciphered messages, only for a "ping" (strangers are not recorded).
    std::optional<Sender> unrecordedSender;
    // True for a plain connection to a node that wants enciphered messages.
    bool plainUnderEncryption() const;
    Timer idleTimer;
    std::int64_t lastArrival = 0;
};

using QZreceiveConnRef = std::shared_ptr<QZreceiveConn>;

} // namespace velloq
