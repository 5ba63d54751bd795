// The sending connection against an endpoint the test drives: what it writes
// and when, how it reads the reply, what it reports, and its watchdog.
#include "transport/qzsendconn.h"

#include "destinations/hellopacket.h"
#include "platform/streams.h"
#include "support/eventwait.h"
#include "support/testproofs.h"
#include "transport/presenceproof.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qzpingconn.h"
#include "transport/qzsealedwriter.h"
#include "transport/sendfixture.h"
#include "transport/transportciphers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace velloq {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::sending::FakeAddress;
using testing::sending::FakeEndpoint;

// Reads a written stream back with the receiving side's parser.
class ParsedStream : public QZwireParserClient {
public:
    ParsedStream(QZencryptionRef crypter, std::filesystem::path bundleFile)
        : cipher(std::move(crypter))
        , bundle(bundleFile)
    {
    }

    QZencryptionRef wireCipherForHeader(const std::string& header, std::string& error) override
    {
        if (const QZwire::CipherHeader read = QZwire::readCipherHeader(header);
            cipher && QZwire::opensToTestText(*cipher, read.testBlock))
            return streamCipher(cipher, read.testBlock, testing::bobsNames());
        error = "refused";
        return nullptr;
    }
    FolderItem wireNewBundleFile() override { return FolderItem(bundle); }
    void wireSenderArrived(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void wireMessageArrived(const QZmessageRef& arrived) override { message = arrived; }
    void wireRefused(const std::string& text) override { refused = text; }

    QZencryptionRef cipher;
    std::filesystem::path bundle;
    QZmessageRef message;
    std::string refused;
};

class SendConnTest : public testing::sending::SendTest {
protected:
    QZsendConnRef start(const QZmessageRef& msg, const QZtransferProgressRef& progress = nullptr,
                        const std::string& destName = "bob")
    {
        address = std::make_shared<FakeAddress>(destName);
        e = address->e;
        return QZsendConn::make(msg, address, "lnx", *node, progress, &sender);
    }
    QZpingConnRef ping(const std::string& destName)
    {
        address = std::make_shared<FakeAddress>(destName);
        e = address->e;
        return QZpingConn::make(address, *node);
    }

    // Connects and then reports every write as sent until nothing more comes.
    void sendAll(const QZsendConnRef& conn)
    {
        conn->endpointConnected(e);
        drain(conn);
    }
    void drain(const QZsendConnRef& conn)
    {
        settle(conn);
        for (std::size_t before = 0; before != e->writes.size();) {
            before = e->writes.size();
            conn->endpointSendComplete(e);
            settle(conn);
        }
    }
    // Lets the workers seal the next piece of an enciphering connection;
    // it goes out at once when the endpoint waits for it.
    void settle(const QZsendConnRef& conn)
    {
        ASSERT_TRUE(waitFor([&] { return !conn->sealing(); }));
    }

    void replyWith(const QZsendConnRef& conn, const std::string& reply)
    {
        e->incoming = reply;
        conn->endpointDataAvailable(e);
    }

    std::vector<std::size_t> writeSizes() const
    {
        std::vector<std::size_t> sizes;
        for (const std::string& piece : e->writes)
            sizes.push_back(piece.size());
        return sizes;
    }

    // What the connection should have written for msg, unenciphered, with
    // the challenge to the peer's proof of the key that an enciphered one
    // adds for a person whose replies prove it.
    static std::string plainStream(const QZmessageRef& msg, const std::string& challenge = {})
    {
        std::string stream;
        const auto extra = challenge.empty() ? std::pair<std::string, Variant>()
                                             : std::pair<std::string, Variant>(presenceProof::challengeKey, challenge);
        for (const auto& item : *msg->buildEncodedMessage("any", false, extra)) {
            if (const auto* text = std::get_if<std::string>(&item))
                stream += *text;
            else
                stream += readWholeFile(std::get<FolderItem>(item).absolutePath());
        }
        return stream;
    }

    std::shared_ptr<FakeAddress> address;
    std::shared_ptr<FakeEndpoint> e;
};

TEST_F(SendConnTest, AMessageStartsAndWaitsForItsConnection)
{
    auto progress = std::make_shared<QZtransferProgress>(nullptr, nullptr);
    const auto msg = message();
    const auto conn = start(msg, progress);

    EXPECT_TRUE(e->opened);
    EXPECT_TRUE(e->writes.empty());
    ASSERT_EQ(node->sending().liveCount(), 1);
    EXPECT_THAT(node->sending().connectionsOf("m1"), ElementsAre(conn));
    ASSERT_EQ(sender.starting.size(), 1u);
    EXPECT_EQ(sender.starting[0].conn, conn);
    EXPECT_EQ(sender.starting[0].id, "m1");
    EXPECT_EQ(sender.starting[0].dest, "bob");
    EXPECT_EQ(conn->messageKind(), "file");
    EXPECT_EQ(conn->progress().delay(), 2000);
    EXPECT_EQ(progress->itemTotal(conn->progress().id()), msg->encodedMessageSize());
}

TEST_F(SendConnTest, TextGoesOutOnePieceAtATimeWithinTheOutputSpace)
{
    const auto msg = message("m1", std::string(300000, 'x'));
    const auto conn = start(msg);
    conn->endpointConnected(e);
    settle(conn);
    ASSERT_EQ(e->writes.size(), 1u);
    EXPECT_EQ(e->writes[0].size(), 128000u);
    conn->endpointSendComplete(e);
    settle(conn);
    EXPECT_EQ(e->writes.size(), 2u);
    drain(conn);
    EXPECT_EQ(e->written(), plainStream(msg));
    EXPECT_TRUE(std::ranges::all_of(e->writes, [](const std::string& w) { return w.size() <= 128000; }));
}

TEST_F(SendConnTest, TheBundleIsReadInBlocksAsTheSendingGoesOn)
{
    // A plain connection reads the file in stretches longer than the output
    // space and writes each whole.
    constexpr std::size_t block = QZsealedWriter::plainBlockLength;
    const std::size_t length = 2 * block + 44000;
    const auto msg = message();
    attach(msg, bundleFile(length));
    auto progress = std::make_shared<QZtransferProgress>(nullptr, nullptr);
    const auto conn = start(msg, progress);
    EXPECT_EQ(conn->progress().delay(), 0);
    sendAll(conn);
    const std::vector<std::size_t> sizes = writeSizes();
    ASSERT_EQ(sizes.size(), 5u);
    EXPECT_THAT(std::vector<std::size_t>(sizes.begin() + 1, sizes.end() - 1), ElementsAre(block, block, 44000));
    EXPECT_EQ(e->written(), plainStream(msg));

    ParsedStream parsed(nullptr, scratch / "parsed");
    QZwireParser parser(parsed, "test");
    parser.feed(e->written());
    ASSERT_TRUE(parsed.message);
    EXPECT_EQ(readWholeFile(scratch / "parsed"), testing::sending::awkwardBytes(length));
}

TEST_F(SendConnTest, AnEncipheringNodeSendsTheHeaderFirstAndEveryPieceAsItsOwnBlock)
{
    node->setCipher({testing::networkCipher(), true, {}});
    const auto msg = message();
    attach(msg, bundleFile(200000));
    const auto conn = start(msg);
    conn->endpointConnected(e);
    ASSERT_EQ(e->writes.size(), 1u);
    const QZwire::CipherHeader header = QZwire::readCipherHeader(e->writes[0]);
    ASSERT_EQ(header.state, QZwire::CipherHeader::State::Complete);
    EXPECT_EQ(header.type, "std");
    EXPECT_EQ(header.length, e->writes[0].size());
    // The first block follows as soon as it is sealed.
    settle(conn);
    EXPECT_EQ(e->writes.size(), 2u);
    drain(conn);

    // Header, the text before the bundle, two file blocks, the rest: each
    // file block is cut so that its frame fits the output space, and every
    // frame goes out whole, in one write of its own.
    ASSERT_EQ(e->writes.size(), 5u);
    std::vector<std::string> opened;
    testing::StreamOpener opener(testing::peerCipher(), e->writes[0]);
    for (std::size_t i = 1; i < e->writes.size(); ++i) {
        const std::string& frame = e->writes[i];
        EXPECT_LE(frame.size(), 128000u);
        const std::size_t dot = frame.find('.');
        ASSERT_EQ(std::stoul(frame.substr(0, dot)), frame.size() - dot - 1);
        const auto plain = opener.next(frame);
        ASSERT_TRUE(plain);
        opened.push_back(*plain);
    }
    const std::size_t fileBlock = 128000 - QZencryptionStandard::blockOverhead - std::string("128000.").size();
    EXPECT_EQ(opened[1].size(), fileBlock);
    EXPECT_EQ(opened[2].size(), 200000 - fileBlock);
    std::string stream;
    for (const std::string& piece : opened)
        stream += piece;
    EXPECT_EQ(stream, plainStream(msg, conn->keyChallenge()));

    ParsedStream parsed(testing::peerCipher(), scratch / "parsed");
    QZwireParser parser(parsed, "test");
    parser.feed(e->written());
    EXPECT_TRUE(parsed.message);
    EXPECT_EQ(readWholeFile(scratch / "parsed"), testing::sending::awkwardBytes(200000));
}

// Queued mail keeps one challenge: every enciphered try of it asks with that
// one, so a peer that knows a message by its pairs knows the try again;
// mail queued without one goes without one; a plain send carries none.
TEST_F(SendConnTest, TheChallengeKeptWithAMessageGoesWithEachEncipheredTryAndNeverPlain)
{
    node->setCipher({testing::networkCipher(), true, {}});
    const auto msg = message();
    const std::string kept = presenceProof::newToken();
    msg->set(presenceProof::challengeKey, kept);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto conn = start(msg);
        EXPECT_EQ(conn->keyChallenge(), kept);
        conn->abort();
    }
    const auto queuedWithout = start(message());
    EXPECT_EQ(queuedWithout->keyChallenge(), "");
    queuedWithout->abort();

    node->setCipher({testing::networkCipher(), false, {}});
    const auto plain = start(msg);
    sendAll(plain);
    EXPECT_EQ(plain->keyChallenge(), "");
    EXPECT_EQ(e->written().find(presenceProof::challengeKey), std::string::npos);
}

TEST_F(SendConnTest, AnAbortWhileBlocksAreBeingSealedDropsThem)
{
    node->setCipher({testing::networkCipher(), true, {}});
    // Each block on a worker holds the cipher until its result is dropped.
    const long holders = testing::networkCipher().use_count();
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "connection released" : "connection kept");
        const auto msg = message();
        attach(msg, bundleFile(2000000));
        auto conn = start(msg);
        conn->endpointConnected(e);
        EXPECT_TRUE(conn->sealing());
        conn->abort();
        const std::weak_ptr<QZsendConn> watched = conn;
        if (released) {
            sender.starting.clear();
            sender.finished.clear();
            conn.reset();
            EXPECT_TRUE(watched.expired());
        }
        // The workers finish what they hold; nothing of it reaches the
        // endpoint, and nothing is left over.
        ASSERT_TRUE(waitFor([&] { return testing::networkCipher().use_count() == holders + (released ? 0 : 1); }));
        EXPECT_EQ(e->writes.size(), 1u);
        EXPECT_TRUE(e->aborted);
        e->writes.clear();
    }
}

TEST_F(SendConnTest, ACipherThatIsNotRequiredDoesNotEncipherSends)
{
    node->setCipher({testing::networkCipher(), false, {}});
    const auto msg = message();
    const auto conn = start(msg);
    sendAll(conn);
    EXPECT_EQ(conn->cipher(), nullptr);
    EXPECT_EQ(e->written(), plainStream(msg));
}

TEST_F(SendConnTest, AnEmptyBundleIsPassedOverInTheSameTurn)
{
    const auto msg = message();
    attach(msg, bundleFile(0));
    const auto conn = start(msg);
    sendAll(conn);
    EXPECT_EQ(e->writes.size(), 2u);
    EXPECT_EQ(e->written(), plainStream(msg));
    EXPECT_FALSE(conn->replied());
}

TEST_F(SendConnTest, ABundleThatChangedSinceTheMessageWasMadeAbortsTheSend)
{
    struct Case {
        const char* what;
        std::function<void(const FolderItem&)> change;
        // How the result begins: a bundle that is gone can never go whole.
        std::string result;
    };
    const std::string changed = "sending was aborted: the attachments file ";
    const std::vector<Case> cases = {
        {"deleted", [](const FolderItem& f) { std::filesystem::remove(f.absolutePath()); },
         QZsendConn::missingFileText},
        {"shorter", [](const FolderItem& f) { std::filesystem::resize_file(f.absolutePath(), 999); }, changed},
        {"longer", [](const FolderItem& f) { std::filesystem::resize_file(f.absolutePath(), 1001); }, changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sender.finished.clear();
        const auto msg = message(std::string("m-") + c.what);
        const FolderItem file = bundleFile(1000, c.what);
        attach(msg, file);
        // Changed after the text announced its length, before the
        // connection read it.
        const auto conn = start(msg);
        c.change(file);
        conn->endpointConnected(e);
        settle(conn);
        conn->endpointSendComplete(e);
        settle(conn);
        // At most the text before the bundle went out; the peer never takes
        // the rest of the message for file data.
        EXPECT_LE(e->writes.size(), 1u);
        EXPECT_TRUE(e->aborted);
        ASSERT_EQ(sender.finished.size(), 1u);
        EXPECT_THAT(sender.finished[0].error, StartsWith(c.result));
        EXPECT_TRUE(bobAvailable());
        EXPECT_EQ(node->sending().liveCount(), 0);
    }
}

TEST_F(SendConnTest, ABundleThatShrinksWhileItIsSentAbortsAfterTheBlocksBeforeTheCut)
{
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        sender.finished.clear();
        node->setCipher({testing::networkCipher(), enciphered, {}});
        const auto msg = message(enciphered ? "m-enciphered" : "m-plain");
        // Cut well past the blocks read ahead when it comes: a read that
        // meets the cut may find it half made.
        const FolderItem file = bundleFile(8000000, enciphered ? "enciphered" : "plain");
        attach(msg, file);
        const std::string stream = plainStream(msg);
        const auto conn = start(msg);
        conn->endpointConnected(e);
        settle(conn);
        conn->endpointSendComplete(e);
        settle(conn);
        // The blocks are read by the workers, ahead of the sending and in
        // any order: those past the cut find the file short.
        std::filesystem::resize_file(file.absolutePath(), 6000000);
        drain(conn);
        ASSERT_EQ(sender.finished.size(), 1u);
        EXPECT_THAT(sender.finished[0].error, StartsWith("sending was aborted: the attachments file "));
        EXPECT_TRUE(e->aborted);
        // What went out is the stream's beginning, block after block in
        // order, and nothing of the file past the cut.
        std::string sent;
        if (enciphered) {
            testing::StreamOpener opener(testing::peerCipher(), e->writes[0]);
            for (std::size_t i = 1; i < e->writes.size(); ++i) {
                const auto plain = opener.next(e->writes[i]);
                ASSERT_TRUE(plain);
                sent += *plain;
            }
        } else {
            sent = e->written();
        }
        EXPECT_GT(sent.size(), 4000000u);
        EXPECT_LE(sent.size(), stream.size() - 2000000);
        EXPECT_EQ(sent, stream.substr(0, sent.size()));
    }
}

TEST_F(SendConnTest, TheReplyDecidesTheResult)
{
    struct Case {
        std::string reply;
        std::string result;
    };
    const std::string prefix = QZsendConn::refusedPrefix;
    const std::vector<Case> cases = {
        {"+\r\n.\r\n", ""},
        {"+\r\nsome body\r\n.\r\n", ""},
        {"- no room\r\n.\r\n", prefix + "no room"},
        {"x\r\n.\r\n", prefix + "x\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        sender.finished.clear();
        const auto conn = start(message());
        sendAll(conn);
        replyWith(conn, c.reply);
        EXPECT_TRUE(conn->replied());
        EXPECT_TRUE(e->closed);
        EXPECT_TRUE(sender.finished.empty());
        // The close comes back as the end of the connection.
        conn->endpointDisconnected(e);
        ASSERT_EQ(sender.finished.size(), 1u);
        EXPECT_EQ(sender.finished[0].conn, conn);
        EXPECT_EQ(sender.finished[0].error, c.result);
        EXPECT_TRUE(bobAvailable());
    }
    EXPECT_TRUE(log.holds("Bad reply from 127.0.0.3 : no room"));
}

TEST_F(SendConnTest, AnEarlyReplyEndsTheWriting)
{
    const auto msg = message();
    attach(msg, bundleFile(300000));
    const auto conn = start(msg);
    conn->endpointConnected(e);
    settle(conn);
    replyWith(conn, "- unable to decrypt test string\r\n.\r\n");
    conn->endpointSendComplete(e);
    EXPECT_EQ(e->writes.size(), 1u);
    EXPECT_TRUE(e->closed);
    conn->endpointDisconnected(e);
    ASSERT_EQ(sender.finished.size(), 1u);
    EXPECT_EQ(sender.finished[0].error,
              "recipient did not accept the message and gave the error message: unable to decrypt test string");
}

TEST_F(SendConnTest, AReplyInPiecesIsReadOnlyOnceItIsComplete)
{
    const auto conn = start(message());
    sendAll(conn);
    replyWith(conn, "- not ");
    EXPECT_FALSE(conn->replied());
    EXPECT_FALSE(e->closed);
    replyWith(conn, "today\r\n.\r\n");
    EXPECT_TRUE(e->closed);
    EXPECT_TRUE(log.holds("reply from 127.0.0.3 : - not \r"));
    // The raw reply is one line of the log.
    EXPECT_TRUE(log.holds("reply from 127.0.0.3 : today | .\r"));
    // An error after the complete reply does not change its result.
    conn->endpointError(e, 105);
    ASSERT_EQ(sender.finished.size(), 1u);
    EXPECT_EQ(sender.finished[0].error, std::string(QZsendConn::refusedPrefix) + "not today");
}

TEST_F(SendConnTest, WithoutACompleteReplyTheDestinationIsPingedAndTurnsUnavailableWhenNobodyAnswers)
{
    struct Case {
        bool connects;
        std::function<void(QZsendConn&, const endpointRef&)> end;
        std::string result;
    };
    const std::vector<Case> cases = {
        {true, [](QZsendConn& c, const endpointRef& ep) { c.endpointDisconnected(ep); },
         "TCP/IP connection error: connection closed by the peer before its reply"},
        {false, [](QZsendConn& c, const endpointRef& ep) { c.endpointDisconnected(ep); },
         "unable to establish TCP/IP connection"},
        {true, [](QZsendConn& c, const endpointRef& ep) { c.endpointError(ep, 103); },
         "TCP/IP connection error: host unreachable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        sender.finished.clear();
        node->destinations()->addTCPIP("bob", testing::sockets::nodeB, true, "lnx", "1.0", "", true,
                                       TestProofs::trusted());
        const auto conn = start(message());
        if (c.connects) {
            sendAll(conn);
            replyWith(conn, "+\r\n");
        }
        c.end(*conn, e);
        ASSERT_EQ(sender.finished.size(), 1u);
        EXPECT_EQ(sender.finished[0].error, c.result);
        // A ping to bob's address decides; nobody listens there.
        EXPECT_TRUE(bobAvailable());
        EXPECT_TRUE(node->presence().isCheckingPresence("bob"));
        EXPECT_TRUE(testing::processEventsUntil([&] { return !node->presence().isCheckingPresence("bob"); }));
        EXPECT_FALSE(bobAvailable());
        EXPECT_EQ(node->sending().liveCount(), 0);
    }
}

TEST_F(SendConnTest, AnAbortReportsOnceAndLeavesTheDestinationAlone)
{
    auto progress = std::make_shared<QZtransferProgress>(nullptr, nullptr);
    const auto conn = start(message(), progress);
    conn->endpointConnected(e);
    conn->abort();
    EXPECT_TRUE(e->aborted);
    EXPECT_EQ(e->client, nullptr);
    EXPECT_EQ(progress->itemCount(), 0u);
    conn->endpointDisconnected(e);
    ASSERT_EQ(sender.finished.size(), 1u);
    EXPECT_EQ(sender.finished[0].error, "sending was aborted");
    EXPECT_TRUE(bobAvailable());
}

TEST_F(SendConnTest, AnAbortAfterTheReplyKeepsTheReplysResult)
{
    for (const std::string reply : {"+\r\n.\r\n", "- full\r\n.\r\n"}) {
        SCOPED_TRACE(reply);
        sender.finished.clear();
        const auto conn = start(message());
        sendAll(conn);
        replyWith(conn, reply);
        conn->abort();
        ASSERT_EQ(sender.finished.size(), 1u);
        EXPECT_EQ(sender.finished[0].error, reply[0] == '+' ? "" : std::string(QZsendConn::refusedPrefix) + "full");
    }
}

TEST_F(SendConnTest, APingReportsNothingAndRecordsWhoAnswered)
{
    const auto conn = ping("");
    std::vector<std::string> answers;
    conn->setWhenEnded([&](const presenceProof::PingAnswer& answer) { answers.push_back(answer.name); });
    e->address = "127.0.0.9";
    sendAll(conn);
    replyWith(conn, "+\r\ncarol\r\nlnx\r\n3.0\r\n\r\n.\r\n");
    conn->endpointDisconnected(e);
    EXPECT_TRUE(sender.starting.empty());
    EXPECT_TRUE(sender.finished.empty());
    EXPECT_EQ(answers, std::vector<std::string>{"carol"});
    const auto carol = person("carol");
    ASSERT_TRUE(carol);
    EXPECT_EQ(carol->TCPIPdest->ipAddr, "127.0.0.9");
    EXPECT_TRUE(carol->TCPIPdest->available);
    EXPECT_EQ(carol->version, "3.0");
}

TEST_F(SendConnTest, APingWithoutAUsablePacketChangesNothing)
{
    for (const std::string reply : {"+\r\n\r\nlnx\r\n3.0\r\n\r\n.\r\n", "+\r\ndave\r\nlnx\r\n.\r\n"}) {
        SCOPED_TRACE(reply);
        const auto conn = ping("");
        sendAll(conn);
        replyWith(conn, reply);
        conn->endpointDisconnected(e);
    }
    EXPECT_EQ(node->destinations()->currentNames().size(), 2);
    // A ping that fails marks nobody unavailable.
    const auto conn = ping("bob");
    conn->endpointError(e, 103);
    EXPECT_TRUE(bobAvailable());
    EXPECT_TRUE(sender.finished.empty());
}

class WatchdogTest : public SendConnTest {
protected:
    WatchdogTest()
    {
        // The system has been up for an hour: a watchdog that counted from
        // the system's start would fire at once.
        clock.advance(3600 * 1000);
    }
    // The watchdogs go while their clock is still there.
    ~WatchdogTest() override { node->close(); }

    ManualClock clock;
    ScopedClock useClock{clock};
};

TEST_F(WatchdogTest, ASendThatKeepsProgressingIsNeverAborted)
{
    const auto conn = start(message());
    clock.advance(1000);
    conn->endpointConnected(e);
    for (int i = 0; i < 10; ++i) {
        clock.advance(100 * 1000);
        conn->endpointSendProgress(100, 0);
    }
    EXPECT_FALSE(conn->replied());
    EXPECT_FALSE(e->aborted);

    // Two minutes without progress: aborted at the next firing, once.
    clock.advance(120 * 1000);
    EXPECT_FALSE(conn->replied());
    clock.advance(10 * 1000);
    EXPECT_TRUE(e->aborted);
    clock.advance(60 * 1000);
    ASSERT_EQ(sender.finished.size(), 1u);
    EXPECT_EQ(sender.finished[0].error, "sending was aborted");
    EXPECT_TRUE(bobAvailable());
}

TEST_F(WatchdogTest, AConnectionThatNeverConnectsGivesUp)
{
    const auto conn = start(message());
    clock.advance(30 * 1000);
    EXPECT_TRUE(sender.finished.empty());
    clock.advance(10 * 1000);
    EXPECT_TRUE(e->aborted);
    ASSERT_EQ(sender.finished.size(), 1u);
    EXPECT_EQ(sender.finished[0].error, "unable to establish TCP/IP connection");
    EXPECT_TRUE(testing::processEventsUntil([&] { return !node->presence().isCheckingPresence("bob"); }));
    EXPECT_FALSE(bobAvailable());
    EXPECT_EQ(node->sending().liveCount(), 0);
}

TEST_F(WatchdogTest, ASlowConnectStillGetsItsTimeToSend)
{
    const auto conn = start(message());
    clock.advance(25 * 1000);
    conn->endpointConnected(e);
    clock.advance(100 * 1000);
    EXPECT_FALSE(conn->replied());
    EXPECT_TRUE(sender.finished.empty());
}

} // namespace
} // namespace velloq
