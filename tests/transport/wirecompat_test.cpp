// Nodes built before blocks were sealed on worker threads and nodes built
// since talk, enciphered, both ways: a stream that the earlier build wrote
// opens here, in place and on the workers, and what a sending connection
// writes now opens as the earlier build opened it. That reader is written
// here from the format alone: the key is Argon2id over the password with the
// shared salt, and each block is a nonce followed by a crypto_secretbox box.
#include "receivefixture.h"
#include "sealedbeforefixture.h"
#include "sendfixture.h"

#include "support/eventwait.h"
#include "transport/tcpipaddress.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velloq {
namespace {

namespace sockets = testing::sockets;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

Key keyOf(std::string_view password)
{
    constexpr std::string_view salt = "Velloq net key 1";
    Key key{};
    EXPECT_EQ(sodium_init() < 0, false);
    EXPECT_EQ(crypto_pwhash(key.data(), key.size(), password.data(), password.size(),
                            reinterpret_cast<const unsigned char*>(salt.data()), 2, 19u * 1024 * 1024,
                            crypto_pwhash_ALG_ARGON2ID13),
              0);
    return key;
}

// The message stream of an enciphered connection, or nothing when its header
// is not "std" with the test text, or a block does not open.
std::optional<std::string> openAsBefore(std::string_view stream, const Key& key)
{
    constexpr std::size_t nonceBytes = crypto_secretbox_NONCEBYTES;
    if (!stream.starts_with("~std~"))
        return std::nullopt;
    stream.remove_prefix(5);
    std::string plain;
    for (bool header = true; !stream.empty(); header = false) {
        const std::size_t dot = stream.find('.');
        if (dot == std::string_view::npos || dot == 0)
            return std::nullopt;
        const std::size_t length = std::stoul(std::string(stream.substr(0, dot)));
        const std::string_view block = stream.substr(dot + 1, length);
        if (block.size() != length || length < nonceBytes + crypto_secretbox_MACBYTES)
            return std::nullopt;
        std::string opened(length - nonceBytes - crypto_secretbox_MACBYTES, '\0');
        const auto* nonce = reinterpret_cast<const unsigned char*>(block.data());
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(opened.data()), nonce + nonceBytes,
                                       length - nonceBytes, nonce, key.data())
            != 0)
            return std::nullopt;
        if (header && opened != "VLQ:)")
            return std::nullopt;
        if (!header)
            plain += opened;
        stream.remove_prefix(dot + 1 + length);
    }
    return plain;
}

// Takes one message, its bundle in a file of the scratch folder.
class Arrival : public QZwireParserClient {
public:
    explicit Arrival(std::filesystem::path bundle)
        : bundle_(std::move(bundle))
    {
    }

    QZencryptionRef wireCipherForHeader(const std::string& header, std::string& error) override
    {
        if (QZwire::opensToTestText(*testing::networkCipher(), QZwire::readCipherHeader(header).testBlock))
            return testing::networkCipher();
        error = QZwire::refusal::badTestText;
        return nullptr;
    }
    FolderItem wireNewBundleFile() override { return FolderItem(bundle_); }
    void wireSenderArrived(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void wireMessageArrived(const QZmessageRef& arrived) override { message = arrived; }
    void wireRefused(const std::string& text) override { refused = text; }
    void wireBlocksOpened() override { parser->feed({}); }

    QZwireParser* parser = nullptr;
    QZmessageRef message;
    std::string refused;

private:
    std::filesystem::path bundle_;
};

class WireCompatTest : public testing::sending::SendTest {
protected:
    testing::sending::TinyReceiver receiver{sockets::nodeB, node->port(), scratch.path(), testing::peerCipher()};
};

TEST_F(WireCompatTest, AStreamSealedBeforeOpens)
{
    using Opening = QZwireParser::Opening;
    for (const Opening opening : {Opening::InPlace, Opening::OnWorkers}) {
        SCOPED_TRACE(opening == Opening::InPlace ? "in place" : "on workers");
        const std::filesystem::path bundle = scratch / "arrived";
        Arrival arrival(bundle);
        QZwireParser parser(arrival, "test", opening);
        arrival.parser = &parser;
        parser.feed(testing::sealedBeforeStream());
        ASSERT_TRUE(waitFor([&] { return parser.done(); }));
        ASSERT_TRUE(arrival.message) << arrival.refused;
        EXPECT_EQ(arrival.message->get("from").textValue(), "bob");
        EXPECT_EQ(arrival.message->get("text").textValue(), "hello");
        EXPECT_EQ(readWholeFile(bundle), testing::receiving::trickyBundle(testing::sealedBeforeBundleSize));
        std::filesystem::remove(bundle);
    }
}

// To a person whose node showed itself an earlier build, a message goes as
// that build sealed it, and opens as it opened it; to any other, in blocks
// bound to the connection, none of which opens as before, while the
// header's test text still does (this build's receiver takes both).
TEST_F(WireCompatTest, WhatIsSealedNowOpensAsBeforeOnlyForAnEarlierBuild)
{
    node->setCipher({testing::networkCipher(), true, {}});
    for (const bool earlierBuild : {true, false}) {
        SCOPED_TRACE(earlierBuild ? "to an earlier build" : "to this build");
        if (earlierBuild)
            TestProofs::earlierBuild(*node->destinations(), "bob", sockets::nodeB);
        else
            node->framings().noteTakes("bob", BlockFraming::receiver,
                                       TestProofs::of(PersonProof::Kind::reply, "bob", sockets::nodeB));
        sender.finished.clear();
        const std::string id = earlierBuild ? "m3" : "m4";
        const auto msg = message(id, "sealed now");
        attach(msg, bundleFile(700000, id));
        auto address = std::make_shared<TCPIPaddress>(sockets::nodeB, node->port(), node->localAddress());
        address->name = "bob";
        const auto conn = QZsendConn::make(msg, address, "lnx", *node, nullptr, &sender);
        ASSERT_TRUE(waitFor([this] { return !sender.finished.empty(); }));
        EXPECT_EQ(sender.finished[0].error, "");

        // bob never gave the proof of the key in a reply: the message asks for
        // none, and is what an earlier build sealed, pair for pair.
        EXPECT_EQ(conn->keyChallenge(), "");
        std::string plain;
        for (const QZmessage::EncodedItem& item : *msg->buildEncodedMessage("lnx", false, {})) {
            if (const auto* text = std::get_if<std::string>(&item))
                plain += *text;
            else
                plain += readWholeFile(std::get<FolderItem>(item).absolutePath());
        }
        ASSERT_EQ(receiver.peers.size(), earlierBuild ? 1u : 2u);
        const std::string& received = receiver.peers.back()->received;
        EXPECT_EQ(openAsBefore(received, keyOf("lan party")),
                  earlierBuild ? std::optional<std::string>(plain) : std::nullopt);
        EXPECT_TRUE(openAsBefore(received.substr(0, QZwire::readCipherHeader(received).length), keyOf("lan party")));
        // Another password opens nothing.
        EXPECT_EQ(openAsBefore(received, keyOf("lan partY")), std::nullopt);
    }
}

} // namespace
} // namespace velloq
