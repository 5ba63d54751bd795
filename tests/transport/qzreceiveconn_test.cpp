// Receiving connections over real TCP, what arrives and what is refused:
// plain and enciphered messages with their bundles, the password's checks,
// pings and goodbyes, a close right after the message, a peer gone in the
// middle, a bundle longer than the free room, and a dropped catalog.
#include "receiveconnfixture.h"

#include "destinations/destinationqueries.h"

namespace velloq::testing::receiveconn {
namespace {

TEST_F(ReceiveConnTest, APlainMessageWithItsBundleArrivesByteForByte)
{
    const std::string bundle = trickyBundle(300000);
    EXPECT_EQ(exchange(messageStream("msg", "bob", bundle)), QZwire::acceptedReply("id 7\r\n"));

    ASSERT_EQ(receiver.messages.size(), 1u);
    EXPECT_EQ(receiver.bundles[0], bundle);
    EXPECT_EQ(receiver.messages[0]->get("from").textValue(), "bob");
    EXPECT_EQ(receiver.messages[0]->get("text").textValue(), "hello");
    ASSERT_TRUE(person("bob"));
    EXPECT_EQ(person("bob")->TCPIPdest->ipAddr, "127.0.0.3");
    EXPECT_TRUE(person("bob")->isAvailable());
    EXPECT_TRUE(allConnectionsEnded());
    // The bundle is the receiver's now.
    EXPECT_EQ(bundleFiles().size(), 1u);
}

TEST_F(ReceiveConnTest, AnEncipheredMessageArrivesWhetherThePasswordIsRequiredOrNot)
{
    const std::string bundle = trickyBundle(200000);
    for (const bool required : {false, true}) {
        if (required)
            requireEncryption();
        EXPECT_EQ(exchange(encipheredStream(*networkCipher(), messageStream("msg", "bob", bundle))),
                  QZwire::acceptedReply("id 7\r\n"))
            << "required " << required;
        EXPECT_EQ(node->networkCipher().cipher, networkCipher());
    }
    ASSERT_EQ(receiver.bundles.size(), 2u);
    EXPECT_EQ(receiver.bundles[0], bundle);
    EXPECT_EQ(receiver.bundles[1], bundle);
}

TEST_F(ReceiveConnTest, AWrongPasswordIsRefusedAndNothingIsKept)
{
    for (const bool required : {false, true}) {
        if (required)
            requireEncryption();
        EXPECT_EQ(exchange(encipheredStream(*otherPasswordCipher(), messageStream("msg", "bob", trickyBundle(5000)))),
                  refusal("unable to decrypt test string"))
            << "required " << required;
        EXPECT_EQ(node->networkCipher().cipher, networkCipher()) << "the stranger's cipher is not taken";
    }
    EXPECT_TRUE(receiver.messages.empty());
    EXPECT_TRUE(bundleFiles().empty());
    EXPECT_FALSE(person("bob"));
}

TEST_F(ReceiveConnTest, PlainMessagesAreRefusedWhenThePasswordIsRequired)
{
    requireEncryption();
    EXPECT_EQ(exchange(messageStream("msg", "bob", trickyBundle(300000))), refusal(QZreceiveConn::plainRefused));
    EXPECT_EQ(exchange(messageStream("msg", "bob")), refusal(QZreceiveConn::plainRefused));
    EXPECT_TRUE(receiver.messages.empty());
    EXPECT_TRUE(allConnectionsEnded());
    EXPECT_TRUE(bundleFiles().empty());
    // A stranger without the password is not recorded as a person either,
    // nor by a plain ping, which the node answers: anyone may send one
    // under any name.
    EXPECT_FALSE(defined(*node->destinations(), "bob"));
    EXPECT_TRUE(exchange(messageStream("ping", "bob")).starts_with("+\r\n"));
    EXPECT_FALSE(defined(*node->destinations(), "bob"));
}

TEST_F(ReceiveConnTest, APingIsAnsweredWithTheHelloPacket)
{
    for (const bool required : {false, true}) {
        if (required)
            requireEncryption();
        const std::string packet = helloPacket(*node).packet;
        EXPECT_EQ(exchange(messageStream("ping", "bob")), QZwire::acceptedReply(packet)) << "plain, " << required;
        EXPECT_EQ(exchange(encipheredStream(*networkCipher(), messageStream("ping", "bob"))),
                  QZwire::acceptedReply(packet))
            << "enciphered, " << required;
    }
    EXPECT_EQ(helloPacket(*node).packet, "ann\r\n\r\n2.1\r\n\r\n");
}

TEST_F(ReceiveConnTest, AByeFromAnotherAddressIsIgnored)
{
    knowPerson("bob", "127.0.0.4");
    EXPECT_EQ(exchange(messageStream("bye", "bob")), QZwire::acceptedReply(""));
    EXPECT_TRUE(person("bob")->isAvailable());
    EXPECT_EQ(person("bob")->TCPIPdest->ipAddr, "127.0.0.4");

    knowPerson("bob", "127.0.0.3");
    EXPECT_EQ(exchange(messageStream("bye", "bob")), QZwire::acceptedReply(""));
    EXPECT_FALSE(person("bob")->isAvailable());
}

TEST_F(ReceiveConnTest, ALargeEncipheredBundleArrivesInOrder)
{
    // Many more blocks than are opened at once, so that reading waits for
    // the workers again and again.
    const std::string bundle = trickyBundle(3000000);
    EXPECT_EQ(exchange(encipheredStream(*networkCipher(), messageStream("msg", "bob", bundle), 128000)),
              QZwire::acceptedReply("id 7\r\n"));
    ASSERT_EQ(receiver.bundles.size(), 1u);
    EXPECT_TRUE(receiver.bundles[0] == bundle);
}

TEST_F(ReceiveConnTest, AMessageFollowedAtOnceByTheCloseIsStillRead)
{
    // The peer goes as soon as its last byte is written, while blocks of
    // its message are still being opened, or its bundle's bytes written on
    // the workers: they are read first.
    for (const bool enciphered : {false, true})
        for (const std::size_t size : {700000u, 1000000u, 3000000u}) {
            SCOPED_TRACE(std::string(enciphered ? "enciphered " : "plain ") + std::to_string(size));
            receiver.bundles.clear();
            const std::string bundle = trickyBundle(size);
            const std::string plain = messageStream("msg", "bob", bundle);
            Peer& peer = connect();
            send(peer, enciphered ? encipheredStream(*networkCipher(), plain, 128000) : plain, 1u << 24);
            peer.ep->closeConnection();
            // An empty queue alone could be one that has not taken the peer yet.
            EXPECT_TRUE(
                waitFor([&] { return !receiver.bundles.empty() && server->receivingConnections()->count() == 0; }));
            ASSERT_EQ(receiver.bundles.size(), 1u);
            EXPECT_TRUE(receiver.bundles[0] == bundle);
        }
}

TEST_F(ReceiveConnTest, AStreamSealedBeforeIsAccepted)
{
    EXPECT_EQ(exchange(testing::sealedBeforeStream()), QZwire::acceptedReply("id 7\r\n"));
    ASSERT_EQ(receiver.bundles.size(), 1u);
    EXPECT_EQ(receiver.bundles[0], trickyBundle(testing::sealedBeforeBundleSize));
}

TEST_F(ReceiveConnTest, APeerGoneInTheMiddleOfTheBundleLeavesNoFile)
{
    // Blocks still being opened when the connection goes are dropped, and
    // let go of the cipher.
    const long holders = networkCipher().use_count();
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        Peer& peer = connect();
        const std::string plain = messageStream("msg", "bob", trickyBundle(3000000));
        const std::string stream = enciphered ? encipheredStream(*networkCipher(), plain, 128000) : plain;
        send(peer, stream.substr(0, stream.size() / 2));
        ASSERT_TRUE(waitFor([&] {
            const auto files = bundleFiles();
            return !files.empty() && std::filesystem::file_size(scratch / "attachments" / files[0]) > 1000000;
        }));
        peer.ep->abortConnection();
        EXPECT_TRUE(waitFor([&] { return server->receivingConnections()->count() == 0; }));
        EXPECT_TRUE(bundleFiles().empty());
        EXPECT_TRUE(receiver.messages.empty());
        EXPECT_TRUE(log.holds("receiving\tdisconnected from 127.0.0.3"));
        EXPECT_TRUE(waitFor([&] { return networkCipher().use_count() == holders; }));
    }
}

TEST_F(ReceiveConnTest, ABundleLongerThanTheFreeRoomIsRefusedBeforeItsFirstByte)
{
    // Room for the reserve and two megabytes.
    testing::SmallFileSystem disk(scratch / "attachments", "66m");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    Peer& big = connect();
    send(big, headerPairs("bob") + QZwire::textPair("type", "msg") + QZwire::filePairHead("encs", 3u << 20));
    ASSERT_TRUE(waitFor([&] { return big.replied(); }));
    EXPECT_EQ(big.client->received, refusal(QZwire::refusal::cannotStoreBundle));
    EXPECT_TRUE(bundleFiles().empty());
    EXPECT_TRUE(log.holds("refused attachments of 3145728 bytes from 127.0.0.3: 69206016 bytes free"));

    const std::string bundle(1u << 20, 'b');
    EXPECT_EQ(exchange(messageStream("msg", "bob", bundle)), QZwire::acceptedReply("id 7\r\n"));
    ASSERT_EQ(receiver.bundles.size(), 1u);
    EXPECT_EQ(receiver.bundles[0], bundle);
}

TEST_F(ReceiveConnTest, AMessageWhosePlacerMakerRefusesItIsRefusedBeforeItsBundlesFirstByte)
{
    // The items the catalog claims fit nowhere they may land: the maker
    // refuses, and the peer hears it before it sends the bundle.
    placeBundles = [](const QZmessageRef&, std::uint64_t) -> QZbundlePlacerRef {
        throw QZreceiveRefused("not enough disk space to store the message");
    };
    Peer& peer = connect();
    send(peer, headerPairs("bob") + QZwire::textPair("type", "msg") + QZwire::filePairHead("encs", 3u << 20));
    ASSERT_TRUE(waitFor([&] { return peer.replied(); }));
    EXPECT_EQ(peer.client->received, refusal("not enough disk space to store the message"));
    EXPECT_TRUE(bundleFiles().empty());
    EXPECT_TRUE(receiver.messages.empty());

    placeBundles = nullptr;
    const std::string bundle(1u << 20, 'b');
    EXPECT_EQ(exchange(messageStream("msg", "bob", bundle)), QZwire::acceptedReply("id 7\r\n"));
    ASSERT_EQ(receiver.bundles.size(), 1u);
    EXPECT_EQ(receiver.bundles[0], bundle);
    EXPECT_TRUE(nothingReported());
}

TEST_F(ReceiveConnTest, ABundleWhoseCatalogWasDroppedGoesWithIt)
{
    // More entries than a catalog from a peer may hold.
    std::string catalog = "count.1";
    for (std::size_t i = 0; i <= attachmentsCatalog::maxEntriesFromPeer; ++i)
        catalog += ":k" + std::to_string(i) + ".v";
    const std::string stream = messageStream("msg", "bob", "bundle bytes", QZwire::textPair("encsCat", catalog));
    EXPECT_EQ(exchange(stream), QZwire::acceptedReply("id 7\r\n"));
    ASSERT_EQ(receiver.messages.size(), 1u);
    EXPECT_FALSE(receiver.messages[0]->defined("encs"));
    EXPECT_TRUE(bundleFiles().empty());
    EXPECT_TRUE(log.holds("dropped the attachments from 127.0.0.3: their catalog was dropped"));
}

} // namespace
} // namespace velloq::testing::receiveconn
