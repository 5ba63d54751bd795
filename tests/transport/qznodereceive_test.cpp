// The node's answers to arriving messages, driven through a receiving
// connection over an endpoint the test feeds by hand: its own types, the
// hand-over to the receivers, the cipher header, renames and deletions.
#include "receivefixture.h"
#include "support/testproofs.h"

#include "destinations/hellopacket.h"
#include "settings/preferences.h"
#include "transport/qzreceiveconn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace velloq {
namespace {

using namespace testing::receiving;
using testing::networkCipher;
using testing::otherPasswordCipher;

// An endpoint whose peer is the test: what arrives is handed in, what the
// connection writes is kept.
class FakeEndpoint : public endpoint {
public:
    explicit FakeEndpoint(std::string peerAddress)
        : address(std::move(peerAddress))
    {
    }

    // Hands over at most count bytes from the front of what arrived and drops them, so the next
    // call goes on where this one stopped. With 4 bytes there and a count of 10 it returns the 4;
    // with none it returns an empty string instead of waiting.
    std::string Read(std::int32_t count) override
    {
        std::string taken = arrived.substr(0, static_cast<std::size_t>(count));
        arrived.erase(0, taken.size());
        return taken;
    }
    // The exchange leaves arrived empty, so a second call returns nothing until the test feeds
    // more.
    std::string ReadAll() override { return std::exchange(arrived, {}); }
    // Writes are appended, so written holds the whole reply in order and a test that compares it
    // also catches stray bytes after the reply.
    void dowrite(const std::string& bytes) override { written += bytes; }
    void open() override {}
    std::string getPrintableAddress() override { return address; }
    // The room stays at 128000 however much was written: this peer takes everything and does not
    // make a writer wait.
    std::int32_t getSpaceInOutputBuffer() override { return 128000; }
    std::int32_t getAvailableDataLength() override { return static_cast<std::int32_t>(arrived.size()); }
    void closeConnection() override {}
    void setClient(std::shared_ptr<endpointClient> c) override { client = std::move(c); }
    std::string getAddress() override { return address; }
    std::int32_t getMaxSendSize() override { return 128000; }
    // Just notes the call. The client is not told of it; a test that wants a disconnect calls
    // endpointDisconnected itself.
    void abortConnection() override { aborted = true; }

    std::string address;
    std::string arrived;
    std::string written;
    // An owning reference, set by the connection through setClient. It forms a cycle with the
    // connection's own hold on the endpoint, which a null client breaks.
    std::shared_ptr<endpointClient> client;
    bool aborted = false;
};

// Adds to the base fixture a queue of receiving connections and a way to run one message through a
// connection without a socket.
class NodeReceiveTest : public ReceiveTest {
protected:
    // A connection and its endpoint hold each other until the connection ends.
    ~NodeReceiveTest() override
    {
        // The connections are gathered before the first is aborted: one that ends leaves receiveQ,
        // so aborting inside the index loop could shift the keys and skip some. The references
        // also keep each one alive during its own abort.
        std::vector<QZreceiveConnRef> live;
        for (int i = 0; i < receiveQ->count(); ++i)
            live.push_back(receiveQ->key(i).objectAs<QZreceiveConn>());
        for (const auto& connection : live)
            connection->abort();
    }

    // The reply of the node to the bytes, arriving in one piece from address.
    std::string exchange(const std::string& bytes, const std::string& address = "127.0.0.3")
    {
        // The local ep and conn keep both objects alive to the end of the call, even when the
        // connection clears ep->client while it answers.
        auto ep = std::make_shared<FakeEndpoint>(address);
        auto conn = QZreceiveConn::make(ep, receiveQ, *node);
        ep->arrived = bytes;
        if (ep->client)
            ep->client->endpointDataAvailable(ep);
        // Enciphered blocks are opened on worker threads: the reply comes
        // once they have been read.
        waitFor([&] { return ep->written.find(QZwire::replyEnd) != std::string::npos; });
        // The result of the wait is not looked at. If the reply's end did not come, the partial or
        // empty text returned here fails the caller's comparison.
        return ep->written;
    }

    std::string accepted(const std::string& body = {}) const { return QZwire::acceptedReply(body); }

    // QZreceiveConn::make is given this queue, and the destructor goes through it to end what a
    // test left open.
    DictionaryRef receiveQ = std::make_shared<Dictionary>();
};

TEST_F(NodeReceiveTest, OwnTypesAreAnsweredByTheNode)
{
    // The flags make up the last line of the ping's answer: "s" here, an empty line in the tests
    // that set none.
    node->myFlagsSet("s");
    EXPECT_EQ(exchange(messageStream("ping", "bob")), accepted("ann\r\n\r\n2.1\r\ns\r\n"));
    // A goodbye under a name the node does not know is accepted all the same, with an empty body.
    EXPECT_EQ(exchange(messageStream("bye", "nobody known")), accepted());
    // The body is the receiver's own answer, passed on unchanged; a receiver with another answer
    // changes the reply accordingly.
    EXPECT_EQ(exchange(messageStream("msg", "bob")), accepted("id 7\r\n"));
    EXPECT_EQ(exchange(messageStream("chat", "bob")), refusal("unknown message type"));
    // The lone dot line ends the message right after the header pairs, so no type has come by
    // then.
    EXPECT_EQ(exchange(headerPairs("bob") + ".\r\n"), refusal("no type!"));
    // Of the five messages above one reaches the receiver; the ping, the goodbye and the two
    // refused ones stop at the node.
    ASSERT_EQ(receiver.messages.size(), 1u);
    EXPECT_EQ(receiver.types[0], "msg");
    EXPECT_FALSE(receiver.locals[0]);
    EXPECT_EQ(receiver.messages[0]->get("text").textValue(), "hello");
    EXPECT_TRUE(nothingReported());
}

TEST_F(NodeReceiveTest, TheSenderIsRecordedWithTheConnectionsAddress)
{
    exchange(messageStream("ping", "bob"), "127.0.0.3");
    auto bob = person("bob");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->TCPIPdest->ipAddr, "127.0.0.3");
    EXPECT_TRUE(bob->isAvailable());
    // This is the version the peer's message states, not the 2.1 the node gives for itself in its
    // hello packet.
    EXPECT_EQ(bob->version, "2.0");
    // Another peer taking the node's own name moves nothing.
    exchange(messageStream("msg", "ann"), "127.0.0.9");
    EXPECT_EQ(person("ann")->TCPIPdest->ipAddr, "127.0.0.2");
    // No name is no person: the list's clients take the empty name for every person.
    const int known = node->destinations()->currentNames().size();
    // The message itself is still delivered and answered; what is left out is the recording of its
    // sender.
    EXPECT_EQ(exchange(messageStream("msg", ""), "127.0.0.5"), accepted("id 7\r\n"));
    EXPECT_FALSE(person(""));
    EXPECT_EQ(node->destinations()->currentNames().size(), known);
}

// A goodbye marks a person as gone if it comes from the address the node holds for them. From
// another address it is answered the same way but changes neither the availability nor the
// address.
TEST_F(NodeReceiveTest, AByeCountsOnlyFromTheAddressOnRecord)
{
    knowPerson("bob", "127.0.0.4");
    EXPECT_EQ(exchange(messageStream("bye", "bob"), "127.0.0.3"), accepted());
    EXPECT_TRUE(person("bob")->isAvailable());
    EXPECT_EQ(person("bob")->TCPIPdest->ipAddr, "127.0.0.4");

    EXPECT_EQ(exchange(messageStream("bye", "bob"), "127.0.0.4"), accepted());
    EXPECT_FALSE(person("bob")->isAvailable());

    // Any other message from a new address moves the person there.
    exchange(messageStream("ping", "bob"), "127.0.0.3");
    EXPECT_EQ(person("bob")->TCPIPdest->ipAddr, "127.0.0.3");
    EXPECT_TRUE(person("bob")->isAvailable());
}

// A deletion takes the road of any message: it goes to the receiver of its
// type, which alone may act on it (the messenger's arrivals weigh its date
// and the record of arrivals first); with none, or one that refuses or
// fails, the node deletes nobody itself. The answer is "+" whatever becomes
// of it.
TEST_F(NodeReceiveTest, ADeletionGoesToTheReceiverOfItsTypeAndIsAnsweredAlike)
{
    // A recording receiver whose refusal each case chooses. An empty string means it does not
    // refuse.
    class Deletions : public RecordingReceiver {
    public:
        std::string QZreceiverClientRefusal(const QZmessageRef&, const std::string&) override { return refusal; }
        std::string refusal;
    };
    struct Case {
        const char* what;
        bool registered;
        std::string refusal;
        bool fails;
    };
    const Case cases[] = {
        {"no receiver", false, "", false},
        {"a receiver that refuses it", true, "the message is older than any delivery keeps one", false},
        {"a receiver that fails", true, "", true},
        {"a receiver that takes it", true, "", false},
    };
    // The deletions below come from carl and name bob, so bob must be known beforehand for his
    // survival to show anything.
    knowPerson("bob", "127.0.0.4");
    // A bundle on a deletion is nobody's: no placer is asked for it.
    int placersAsked = 0;
    placeBundles = [&placersAsked](const QZmessageRef&, std::uint64_t) -> QZbundlePlacerRef {
        ++placersAsked;
        return nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deletions deletions;
        deletions.refusal = c.refusal;
        deletions.fails = c.fails;
        // The name is registered as "DelName" and the message says "delname": types match whatever
        // their case. A null client takes the registration away, which makes the first case one
        // without a receiver.
        node->registerReceiverClient(c.registered ? &deletions : nullptr, "DelName");
        // The leading "s" in "sbob" marks a text value, so the receiver reads the name as "bob".
        EXPECT_EQ(exchange(messageStream("delname", "carl", trickyBundle(3000), QZwire::textPair("name", "sbob"))),
                  accepted());
        EXPECT_EQ(placersAsked, 0);
        EXPECT_TRUE(bundleFiles().empty());
        // A receiver that fails has still been given the message, so the last two cases count 1.
        // The one that refuses is asked before delivery and counts 0.
        ASSERT_EQ(deletions.messages.size(), c.registered && c.refusal.empty() ? 1u : 0u);
        if (!deletions.messages.empty()) {
            EXPECT_EQ(deletions.types[0], "delname");
            EXPECT_EQ(deletions.messages[0]->get("name").textValue(), "bob");
            EXPECT_TRUE(deletions.bundles.empty());
        }
        EXPECT_TRUE(person("bob"));
        // True for the last case alone; the other three must leave the line about an ignored
        // deletion in the log.
        const bool taken = c.registered && c.refusal.empty() && !c.fails;
        EXPECT_EQ(log.holds("ignored a deletion from 127.0.0.3"), !taken);
        // Without this the line left by the failing receiver would still be found in the last
        // case, which expects none.
        log.clear();
    }
    // The receivers above lived for one turn of the loop each, so the last pointer is taken out
    // before the node is used further.
    node->registerReceiverClient(nullptr, "delname");
    EXPECT_TRUE(receiver.messages.empty());
    EXPECT_TRUE(nothingReported());
}

TEST_F(NodeReceiveTest, ARefusedMessageLeavesNoBundleBehind)
{
    const std::string bundle = testing::receiving::trickyBundle(5000);
    EXPECT_EQ(exchange(messageStream("chat", "bob", bundle)), refusal("unknown message type"));
    // The ping is accepted, yet its bundle is dropped: nobody takes a bundle that comes with a
    // type the node answers itself.
    EXPECT_EQ(exchange(messageStream("ping", "bob", bundle)), accepted("ann\r\n\r\n2.1\r\n\r\n"));
    receiver.fails = true;
    EXPECT_EQ(exchange(messageStream("msg", "bob", bundle)), refusal(QZreceiveConn::receiveFailed));
    // The failing receiver did get the bundle. A file becomes the receiver's own once it has taken
    // the message without failing; until then the node's side removes it.
    EXPECT_EQ(receiver.bundles.size(), 1u);
    EXPECT_TRUE(bundleFiles().empty());
    EXPECT_TRUE(nothingReported());
}

// A message may carry an "encsMac" pair of its own that names a file in the attachments folder.
// The node must neither clean that file up as if it were the message's bundle nor hand the pair to
// a receiver.
TEST_F(NodeReceiveTest, APeerCannotPointAtStoredBundles)
{
    node->attachmentsFolder().createAsFolder();
    writeFileAtomically(scratch / "attachments" / "4711", "another message's bundle");
    // The type is refused, so this message goes through the clean-up of refused ones, which must
    // not touch the file 4711.
    exchange(messageStream("chat", "bob", {}, QZwire::textPair("encsMac", "/x/4711")));
    EXPECT_TRUE(std::filesystem::exists(scratch / "attachments" / "4711"));
    exchange(messageStream("msg", "bob", {}, QZwire::textPair("encsMac", "/x/4711")));
    ASSERT_EQ(receiver.messages.size(), 1u);
    // The rest of the message is delivered; the pair is taken out before the receiver sees it.
    EXPECT_FALSE(receiver.messages[0]->defined("encsMac"));
}

TEST_F(NodeReceiveTest, TheMessageGoesToTheLatestReceiverOfItsType)
{
    RecordingReceiver later;
    later.answer = "later\r\n";
    // "MSG" replaces the fixture's registration for "msg": there is one receiver to a type, and
    // case does not tell types apart.
    node->registerReceiverClient(&later, "MSG");
    EXPECT_EQ(exchange(messageStream("msg", "bob")), accepted("later\r\n"));
    EXPECT_TRUE(receiver.messages.empty());
}

TEST_F(NodeReceiveTest, PlainMessagesOtherThanPingsNeedThePasswordWhenItIsRequired)
{
    requireEncryption();
    const std::string bundle = trickyBundle(3000);
    EXPECT_EQ(exchange(messageStream("msg", "bob", bundle)), refusal(QZreceiveConn::plainRefused));
    EXPECT_EQ(exchange(messageStream("msg", "bob")), refusal(QZreceiveConn::plainRefused));
    // The password check comes before the deletion's usual answer, so here a deletion is refused
    // and not met with "+".
    EXPECT_EQ(exchange(messageStream("delname", "bob", {}, QZwire::textPair("name", "scarl"))),
              refusal(QZreceiveConn::plainRefused));
    EXPECT_EQ(exchange(messageStream("ping", "bob")), accepted("ann\r\n\r\n2.1\r\n\r\n"));
    EXPECT_EQ(exchange(encipheredStream(*networkCipher(), messageStream("msg", "bob", bundle))), accepted("id 7\r\n"));
    ASSERT_EQ(receiver.bundles.size(), 1u);
    EXPECT_EQ(receiver.bundles[0], bundle);
    // The one file left belongs to the enciphered message; the plain one refused above left none.
    EXPECT_EQ(bundleFiles().size(), 1u);
}

TEST_F(NodeReceiveTest, ABundleFromADisconnectedPeerIsDeleted)
{
    auto ep = std::make_shared<FakeEndpoint>("127.0.0.3");
    auto conn = QZreceiveConn::make(ep, receiveQ, *node);
    const std::string stream = messageStream("msg", "bob", trickyBundle(100000));
    // The bundle's 100000 bytes make up nearly all of the stream, so the cut at half falls inside
    // the bundle, after its file has been started.
    ep->arrived = stream.substr(0, stream.size() / 2);
    conn->endpointDataAvailable(ep);
    // Checked before the disconnect, since otherwise the empty folder afterwards could mean that
    // no file was ever made.
    ASSERT_EQ(bundleFiles().size(), 1u);
    conn->endpointDisconnected(ep);
    EXPECT_TRUE(bundleFiles().empty());
    EXPECT_EQ(receiveQ->count(), 0);
    // Clearing the client breaks the cycle between endpoint and connection. No reply is written,
    // as there is no peer left to read it.
    EXPECT_EQ(ep->client, nullptr);
    EXPECT_EQ(ep->written, "");
}

// getCrypter, the cipher header check.

TEST_F(NodeReceiveTest, CipherHeaderLengthsAndRefusals)
{
    const std::string header = QZwire::cipherHeader(*networkCipher());
    const std::size_t dot = header.find('.');
    QZencryptionRef cipher;
    std::string error = "untouched";
    // getCrypter returns the number of bytes the header takes up. Cut two characters after the dot
    // the header is incomplete: 0 with the error untouched means that more must arrive.
    EXPECT_EQ(static_cast<QZconnOwner&>(*node).getCrypter(header.substr(0, dot + 3), cipher, error), 0);
    EXPECT_EQ(error, "untouched");
    // Here 0 comes with an error. "5x" before the dot is no length, so more bytes would not help.
    EXPECT_EQ(static_cast<QZconnOwner&>(*node).getCrypter("~std~5x.abcde", cipher, error), 0);
    EXPECT_EQ(error, "malformed encryption header");
    // The bytes after the header are not counted, so the caller knows where the message starts.
    // Success also empties the error left by the call before.
    EXPECT_EQ(static_cast<QZconnOwner&>(*node).getCrypter(header + "123.xyz", cipher, error),
              static_cast<std::int32_t>(header.size()));
    EXPECT_EQ(error, "");
    EXPECT_EQ(cipher, networkCipher());

    // A node without a cipher refuses a header of the standard type in its
    // owner's words, and one of another type as unknown; a header that does
    // not open leaves the node's cipher as it was.
    struct Case {
        const char* what;
        std::string header;
        QZnodeCipher given;
        const char* error;
    };
    const std::string wrong = QZwire::cipherHeader(*otherPasswordCipher());
    // substr(5) cuts off the five characters of "~std~", so these two headers differ from the good
    // one in the type alone.
    const std::string rot13 = "~rot13~" + header.substr(5);
    const std::string capitals = "~STD~" + header.substr(5);
    const QZnodeCipher off{nullptr, false, "encryption is not used here"};
    // clang-format off
    for (const Case& c : {Case{"wrong password",          wrong,    {networkCipher(), true, {}}, "unable to decrypt test string"},
                          Case{"unknown type",            rot13,    off,                         "unknown encryption type"},
                          Case{"no cipher",               header,   off,                         "encryption is not used here"},
                          Case{"no cipher, capitals",     capitals, off,                         "encryption is not used here"},
                          Case{"no cipher, no words",     header,   {},                          "unknown error while creating decrypter"}}) {
        // clang-format on
        QZnode fresh(parameters, nullptr, c.given);
        fresh.close();
        // A refused header that is complete still reports its full length; the refusal shows in
        // the error and in the null cipher.
        EXPECT_EQ(static_cast<QZconnOwner&>(fresh).getCrypter(c.header, cipher, error),
                  static_cast<std::int32_t>(c.header.size()))
            << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // On the first turn cipher still holds the network cipher from the success above, so this
        // shows that a refusal resets it.
        EXPECT_EQ(cipher, nullptr) << c.what;
        EXPECT_EQ(fresh.networkCipher().cipher, c.given.cipher) << c.what;
    }
}

TEST_F(NodeReceiveTest, ANodeWithoutACipherRefusesEncipheredMessagesAndNeverTakesOneFromThem)
{
    QZnode fresh(parameters, nullptr, {nullptr, false, "no network password is set here"});
    // Repeated so that a cipher picked up from one refused message would show as an acceptance of
    // the next.
    for (int i = 0; i < 3; ++i) {
        auto ep = std::make_shared<FakeEndpoint>("127.0.0.3");
        auto conn = QZreceiveConn::make(ep, receiveQ, fresh);
        ep->arrived = encipheredStream(*networkCipher(), messageStream("msg", "bob"));
        conn->endpointDataAvailable(ep);
        // Read without waiting: the refusal comes from the header, before any block goes to a
        // worker, so it is written within the call above.
        EXPECT_EQ(ep->written, refusal("no network password is set here"));
        // The node outlives its connections.
        conn->abort();
    }
    EXPECT_EQ(fresh.networkCipher().cipher, nullptr);
    EXPECT_TRUE(receiver.messages.empty());
    EXPECT_TRUE(nothingReported());
}

TEST_F(NodeReceiveTest, ANodeOpensWithItsCipherWhateverTypeTheHeaderNames)
{
    EXPECT_EQ(exchange(encipheredStream(*networkCipher(), messageStream("msg", "bob"))), accepted("id 7\r\n"));
    // A peer of the same network announcing another type still opens.
    std::string other = encipheredStream(*testing::peerCipher(), messageStream("msg", "bob"));
    // "~xyz~" is as long as "~std~", so the rest of the header and the blocks stay in place.
    other.replace(0, 5, "~xyz~");
    EXPECT_EQ(exchange(other), accepted("id 7\r\n"));
    EXPECT_EQ(exchange(encipheredStream(*otherPasswordCipher(), messageStream("msg", "bob"))),
              refusal("unable to decrypt test string"));
    EXPECT_EQ(receiver.messages.size(), 2u);
    EXPECT_EQ(node->networkCipher().cipher, networkCipher());
}

TEST_F(NodeReceiveTest, StrangersWithAnotherPasswordChangeNothingForPeersWithIt)
{
    // The node derives no key for an arrival: a stranger's header is tried
    // with the cipher the owner gave, and refused.
    const std::string wrong = encipheredStream(*otherPasswordCipher(), messageStream("msg", "eve"));
    // Several refusals in a row must leave the node's cipher as it was, so that the good message
    // after them still opens.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exchange(wrong), refusal("unable to decrypt test string"));
    EXPECT_EQ(node->networkCipher().cipher, networkCipher());
    EXPECT_EQ(exchange(encipheredStream(*networkCipher(), messageStream("msg", "bob"))), accepted("id 7\r\n"));
    EXPECT_EQ(node->networkCipher().cipher, networkCipher());
}

// Renames and deletions.

TEST_F(NodeReceiveTest, APeerRenamesOthersOnlyTheUserRenamesTheNode)
{
    knowPerson("bob", "127.0.0.4");
    node->doChangeName("bob", "robert", 0, QZnode::NameChangeBy::peer, TestProofs::trusted());
    EXPECT_FALSE(person("bob"));
    EXPECT_TRUE(person("robert"));

    // A peer may neither rename the node nor give another person its name. The second call tries
    // "ANN", as the node's own name is matched whatever its case.
    node->doChangeName("ann", "anna", 0, QZnode::NameChangeBy::peer, TestProofs::trusted());
    node->doChangeName("robert", "ANN", 0, QZnode::NameChangeBy::peer, TestProofs::trusted());
    EXPECT_EQ(node->myname(), "ann");
    EXPECT_TRUE(person("ann"));
    EXPECT_EQ(person("robert")->name, "robert");
    EXPECT_EQ(person("ann")->TCPIPdest->ipAddr, "127.0.0.2");
    // The node's own entry cannot be deleted, again whatever the case of the name; the false
    // return tells the caller that nothing was removed.
    EXPECT_FALSE(node->doDeleteName("Ann", 0, TestProofs::trusted()));
    EXPECT_TRUE(person("ann"));
    EXPECT_TRUE(node->doDeleteName("robert", 0, TestProofs::trusted()));
    EXPECT_FALSE(person("robert"));
    EXPECT_FALSE(node->isChangingName());
    // The owner hears of changes to the node's own name. Renaming and deleting robert is no such
    // change, so nothing was recorded.
    EXPECT_TRUE(owner.ownNames.empty());
}

TEST_F(NodeReceiveTest, TheUsersRenameMovesTheNodeAndTellsItsOwner)
{
    node->doChangeName("ann", "anna", 0, QZnode::NameChangeBy::user, TestProofs::trusted());
    EXPECT_EQ(node->myname(), "anna");
    EXPECT_TRUE(person("anna"));
    EXPECT_FALSE(person("ann"));
    EXPECT_FALSE(node->isChangingName());
    // The whole list is compared, so the owner must be told once, and with the new name.
    EXPECT_EQ(owner.ownNames, std::vector<std::string>{"anna"});
}

TEST_F(NodeReceiveTest, SubnetByTheInterfaceMask)
{
    // The loopback interface holds 127.0.0.0/8.
    EXPECT_TRUE(node->isAddressInMySubnet("127.200.1.1"));
    EXPECT_FALSE(node->isAddressInMySubnet("128.0.0.1"));
    // Text that is no address counts as outside the subnet and raises no error.
    EXPECT_FALSE(node->isAddressInMySubnet("not an address"));
}

} // namespace
} // namespace velloq
