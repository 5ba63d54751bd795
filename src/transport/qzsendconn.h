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
// Its parts: the message taken piece by piece (QZsendSource, which also
// follows a bundle still being written), the enciphered write path
// (QZsealedWriter), the reply (QZreplyReader), its item in the transfer
// progress (QZprogressItem) and its watchdog (sendProgressTimer). A ping is
// a connection of its own kind (QZpingConn).
//
// A message whose earlier framing the person's node refused with the proof
// of the key ("blocks not bound to their connection") goes again at once in
// bound blocks, on a new connection that takes over in the same way, once
// for each connection of a try.
//
// A bundle that its writer put at its path again, whole and of another
// length, is no failure: the connection cuts its endpoint (the peer drops
// the part it has) and a new connection sends the message again from its
// start, announcing the new length, to the same address. The new one takes
// over the sender client and the progress item, so that the send is one
// send: the client hears one start per connection and one end, the new
// one's. The new file is whole, so the new connection never starts over.
//
// A message whose bundle file is gone ends with missingFileText: once
// connected, before any byte of it goes, or, gone since then, by the end of
// the connection, which leaves the peer a message that never ended. What the
// peer sends back can end the connection, never the program.
#include "messages/qzmessage.h"
#include "transport/qzconn.h"
#include "transport/qzencryption.h"
#include "transport/qzprogressitem.h"
#include "transport/qzsenderclient.h"
#include "transport/qzsendsourceclient.h"
#include "transport/qztransferprogress.h"
#include "transport/sendprogresstimer.h"
#include "transport/sendresults.h"
#include "transport/tcpipaddress.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloq {

class QZconnOwner;
class QZreplyReader;
class QZsealedWriter;
class QZsendSource;

class QZsendConn : public QZconn, public QZsendSourceClient, public WatchedSend {
public:
    // The result texts (sendresults.h).
    static constexpr const char* refusedPrefix = sendResult::refusedPrefix;
    static constexpr const char* abortedText = sendResult::abortedText;
    static constexpr const char* connectionErrorPrefix = sendResult::connectionErrorPrefix;
    static constexpr const char* unableToConnectText = sendResult::unableToConnectText;
    static constexpr const char* closedByPeerText = sendResult::closedByPeerText;
    static constexpr const char* unreadableReplyText = sendResult::unreadableReplyText;
    static constexpr const char* unprovenReplyText = sendResult::unprovenReplyText;
    static constexpr const char* missingFileText = sendResult::missingFileText;
    // Whether a send that ended with result found nobody who could take the
    // message at the address: the host unreachable, nothing listening, no
    // connection at all, or a reply without the proof of the network key
    // from somebody else there. The person may be elsewhere.
    static bool missedThePerson(const std::string& result);

    // Makes the connection for message to address, enters it into the node's
    // send queue, opens it and reports its start to senderClient. platform
    // is the destination's platform text ("any" for goodbyes).
    // progress and senderClient may be nullptr; senderClient must outlive
    // the connection. The node outlives it: its close aborts every one.
    static std::shared_ptr<QZsendConn> make(const QZmessageRef& message, const QZaddressRef& address,
                                            const std::string& platform, QZconnOwner& node,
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
    void giveUpConnecting() override;
    // Blocks are being sealed: the next piece is not yet ready to write.
    bool sealing() const;

    // The message's "id"; empty for pings and goodbyes, which report nothing.
    const std::string& messageID() const { return msgID; }
    const std::string& destination() const { return destName; }
    // The message's "OXtype", for the sender client.
    const std::string& messageKind() const { return OXtype; }
    // The endpoint's label: begins the log sources of the connection.
    const std::string& logLabel() const { return label; }
    // The challenge to the peer's proof of the key, of a ping or of an
    // enciphered message; empty for a plain one, and for mail queued without
    // one whose reply is not held to the proof.
    const std::string& keyChallenge() const;
    // A complete reply arrived, or the connection was aborted: the result
    // is known.
    bool replied() const { return done; }
    // Who hears of the end; nullptr once forgotten.
    QZsenderClient* sender() const { return senderClient; }
    // The end is told to nobody: the sender client goes before the connection.
    void forgetSender() { senderClient = nullptr; }
    // The connection's item in the transfer progress.
    const QZprogressItem& progress() const { return transferProgress; }
    // The cipher it enciphers with; nullptr for a plain connection.
    const QZencryptionRef& cipher() const { return crypter; }

protected:
    QZsendConn();

    // Builds and opens the connection; a ping asks for the proof of the key
    // in its message and reads the answer of the node that gave it.
    void init(const QZmessageRef& msg, const QZaddressRef& address, const std::string& platform, QZconnOwner& ownNode,
              const QZtransferProgressRef& progress, bool ping);
    // A complete reply accepted the message and counts; text follows its
    // first line.
    virtual void replyAccepted(const std::string& text);

    // The node that made the connection.
    QZconnOwner* node = nullptr;

private:
    // For the watchdog: a connection the system made while the event loop
    // was held, its report still waiting, is made.
    bool stillConnecting() const override;
    // Ends the connection with text as its result.
    void endWith(const std::string& text) override;
    // The bundle at path was written again whole: a new connection sends
    // the message from its start and takes over the sender client and the
    // progress item, and this one ends, telling nobody; when no new
    // connection can be made, this one ends as a bundle that changed.
    void startOver(const std::string& path) override;
    // A new connection sends the message from its start and takes over the
    // sender client and the progress item; this one then ends telling
    // nobody, unless the new one could not open.
    void handOver();
    void bundleGrew() override;
    // Hands the endpoint the next piece, if any is left.
    void writeMessage();
    void writeFileBlock();
    // What does not fit the endpoint's output space waits for the next turn.
    void write(const std::string& data);
    // Ends the connection on a reply that cannot be taken.
    void endOnUnreadableReply();

    QZsenderClient* senderClient = nullptr;
    QZprogressItem transferProgress;
    QZencryptionRef crypter;
    // A complete reply arrived, or the connection was aborted.
    bool done = false;
    // The endpoint has connected.
    bool connected = false;
    std::string msgID;
    std::string destName;
    // The result of a complete reply or an abort; empty means delivered.
    std::string error;
    std::string label;
    std::string OXtype;
    std::unique_ptr<QZsendSource> source;
    // The enciphered write path; nullptr for a plain connection.
    std::unique_ptr<QZsealedWriter> sealed;
    std::unique_ptr<QZreplyReader> reader;
    std::string pendingWriteData;
    // The plain road's blocks of the bundle, each read into this one buffer:
    // no new memory and nothing cleared for each.
    std::string fileBlock;
    std::unique_ptr<sendProgressTimer> mySendProgressTimer;
    // Made by handOver: it hands over to no further connection for a
    // refusal of the framing.
    bool sentAgain = false;
};

using QZsendConnRef = std::shared_ptr<QZsendConn>;

} // namespace velloq
