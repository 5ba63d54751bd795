// A connection's cipher: a block opens only in its own connection, at its own
// place, and says whether it was sealed as the last; nothing of it opens in
// the earlier builds' framing, nor theirs in it; only the side that drew the
// connection's value seals. Every framing of the cipher holds it, under
// XSalsa20-Poly1305 or AES-256-GCM.
#include "platform/exceptions.h"
#include "transport/connectioncipher.h"
#include "transport/qzwire.h"
#include "transport/qzwireframe.h"
#include "transportciphers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velloq {
namespace {

using testing::networkCipher;
using testing::otherPasswordCipher;
using testing::peerCipher;

// The block of a framed one, as a reader cuts it.
std::string blockOf(const std::string& framed)
{
    return framed.substr(framed.find('.') + 1);
}

struct Opened {
    std::string data;
    bool last = false;
};

// The block opened by cipher where number is expected; nothing when it does
// not open there.
std::optional<Opened> openAt(const QZencryption& cipher, std::string block, std::uint64_t number)
{
    QZwire::BlockPlace place{number, false};
    if (!cipher.openInPlace(block, place))
        return std::nullopt;
    return Opened{block.substr(cipher.sealOverhead()), place.last};
}

// The framings of the connection's cipher, each bound to its connection.
constexpr BlockFraming boundFramings[] = {BlockFraming::connection, BlockFraming::receiver, BlockFraming::receiverGcm};

const char* nameOf(BlockFraming framing)
{
    switch (framing) {
    case BlockFraming::earlier: return "the earlier framing";
    case BlockFraming::connection: return "bound to the connection";
    case BlockFraming::receiver: return "bound to the receiver";
    case BlockFraming::receiverGcm: return "bound to the receiver under AES-256-GCM";
    }
    return "";
}

// The sending side's cipher of a connection to bob and bob's, made from the
// header.
std::pair<std::shared_ptr<ConnectionCipher>, std::shared_ptr<ConnectionCipher>>
connection(BlockFraming framing = BlockFraming::connection)
{
    auto sending = ConnectionCipher::opening(networkCipher(), framing, "bob");
    const std::string header = QZwire::cipherHeader(*sending);
    const std::vector<std::string> bob = {"bob"};
    return {sending, ConnectionCipher::arriving(peerCipher(), QZwire::readCipherHeader(header).testBlock, bob)};
}

TEST(ConnectionCipher, ABlockOpensOnlyAtItsPlace)
{
    for (const BlockFraming framing : boundFramings) {
        SCOPED_TRACE(nameOf(framing));
        const auto [sending, receiving] = connection(framing);
        ASSERT_TRUE(sending && receiving);
        EXPECT_EQ(receiving->connectionValue(), sending->connectionValue());
        EXPECT_EQ(sending->connectionValue().size(), 2 * ConnectionCipher::valueBytes);
        const struct {
            QZwire::BlockPlace sealedAt;
            std::uint64_t openedAt;
            bool opens;
        } cases[] = {
            {{0, false}, 0, true},         {{1, false}, 1, true},
            {{7, true}, 7, true},          {{0, false}, 1, false},
            {{1, false}, 0, false},        {{2, false}, 3, false},
            {{7, true}, 6, false},         {{1u << 20, false}, 1u << 20, true},
            {{1u << 20, false}, 0, false},
        };
        for (const auto& c : cases) {
            const auto opened = openAt(*receiving, blockOf(sending->encryptForSend("block", c.sealedAt)), c.openedAt);
            EXPECT_EQ(opened.has_value(), c.opens) << "sealed at " << c.sealedAt.number << ", opened at " << c.openedAt;
            if (opened && c.opens) {
                EXPECT_EQ(opened->data, "block");
                EXPECT_EQ(opened->last, c.sealedAt.last);
            }
        }
    }
}

TEST(ConnectionCipher, TheLastFlagAndTheDataAreHeldByTheTag)
{
    for (const BlockFraming framing : boundFramings) {
        SCOPED_TRACE(nameOf(framing));
        const auto [sending, receiving] = connection(framing);
        for (const bool last : {false, true}) {
            std::string block = blockOf(sending->encryptForSend("the end line", {3, last}));
            // The flag stands after the number in the block's nonce.
            block[8] = static_cast<char>(last ? 0 : 1);
            EXPECT_FALSE(openAt(*receiving, block, 3)) << (last ? "last made not last" : "not last made last");
        }
        for (const std::size_t at :
             {std::size_t{9}, std::size_t{23}, std::size_t{24}, std::size_t{40}, std::size_t{51}}) {
            std::string block = blockOf(sending->encryptForSend("the end line", {3, true}));
            block[at] = static_cast<char>(block[at] ^ 0x20);
            EXPECT_FALSE(openAt(*receiving, block, 3)) << "byte " << at << " changed";
        }
    }
}

TEST(ConnectionCipher, ABlockOpensInNoOtherConnectionNorFraming)
{
    const auto [sending, receiving] = connection();
    const auto [otherSending, otherReceiving] = connection();
    const std::string bound = blockOf(sending->encryptForSend("pay 10 to bob", {0, true}));
    EXPECT_TRUE(openAt(*receiving, bound, 0));
    EXPECT_FALSE(openAt(*otherReceiving, bound, 0));
    // An earlier build opens every block under the network key.
    EXPECT_FALSE(openAt(*peerCipher(), bound, 0));
    EXPECT_EQ(peerCipher()->decryptBlock(bound), std::nullopt);
    // And its blocks open in no connection.
    EXPECT_FALSE(openAt(*receiving, networkCipher()->encryptBlock("pay 10 to bob"), 0));
    EXPECT_EQ(receiving->decryptBlock(bound), std::nullopt);
}

// The header keeps the form every build reads: an earlier build opens the
// test text under the network key and compares it, and knows nothing more.
TEST(ConnectionCipher, TheHeaderNamesTheConnectionWhereEarlierBuildsDoNotLook)
{
    const auto sending = ConnectionCipher::opening(networkCipher());
    const std::string header = QZwire::cipherHeader(*sending);
    const QZwire::CipherHeader read = QZwire::readCipherHeader(header);
    ASSERT_EQ(read.state, QZwire::CipherHeader::State::Complete);
    EXPECT_EQ(read.type, "std");
    EXPECT_EQ(read.length, header.size());
    EXPECT_TRUE(QZwire::opensToTestText(*peerCipher(), read.testBlock));
    EXPECT_FALSE(QZwire::opensToTestText(*otherPasswordCipher(), read.testBlock));
    // An earlier build's header, its nonce drawn at random, names none.
    const std::string earlierHeader = QZwire::cipherHeader(*networkCipher());
    const QZwire::CipherHeader earlier = QZwire::readCipherHeader(earlierHeader);
    EXPECT_EQ(ConnectionCipher::arriving(peerCipher(), earlier.testBlock), nullptr);
    // Nor does a header whose mark was changed, nor one under another password.
    std::string marked(read.testBlock);
    marked[ConnectionCipher::valueBytes] = static_cast<char>(marked[ConnectionCipher::valueBytes] ^ 1);
    EXPECT_EQ(ConnectionCipher::arriving(peerCipher(), marked), nullptr);
    EXPECT_EQ(ConnectionCipher::arriving(otherPasswordCipher(), read.testBlock), nullptr);
}

// One key serves the whole network: were a node to seal under a value read
// from a header, a header played again would make it seal again under
// nonces it used before. The side that reads a header only opens; each
// connection this node opens draws a value of its own.
TEST(ConnectionCipher, AHeaderPlayedAgainNeverMakesThisNodeSeal)
{
    const auto sending = ConnectionCipher::opening(networkCipher());
    const std::string header = QZwire::cipherHeader(*sending);
    for (int play = 0; play < 2; ++play) {
        const auto replayed = ConnectionCipher::arriving(networkCipher(), QZwire::readCipherHeader(header).testBlock);
        ASSERT_TRUE(replayed);
        std::string block(replayed->sealOverhead() + 5, 'x');
        EXPECT_FALSE(replayed->sealInPlace(block, {0, false}));
        EXPECT_THROW(replayed->encryptForSend("again", {0, false}), RuntimeException);
        EXPECT_THROW(replayed->headerBlock(QZwire::testText), RuntimeException);
    }
    std::set<std::string> values;
    for (int i = 0; i < 1000; ++i)
        values.insert(ConnectionCipher::opening(networkCipher())->connectionValue());
    EXPECT_EQ(values.size(), 1000u);
}

// A recording of blocks bound to their receiver opens at that node alone,
// under its own name or one it left lately; at any other holder of the
// network key it is known as that framing, opens nothing and is refused as
// another receiver's, never read as an earlier build's.
TEST(ConnectionCipher, BlocksBoundToTheirReceiverOpenOnlyUnderItsNames)
{
    for (const BlockFraming framing : {BlockFraming::receiver, BlockFraming::receiverGcm}) {
        const std::vector<std::string> tooMany = {"b1", "b2", "b3", "b4", "b5", "bob"};
        const struct {
            const char* sealedTo;
            std::vector<std::string> ownNames;
            bool opens;
            const char* why;
        } cases[] = {
            {"bob", {"bob"}, true, "bob"},
            {"Bob", {"bob"}, true, "his name as names are compared"},
            {"bob", {"bobby", "bob"}, true, "bob renamed himself while the message was on its way"},
            {"bob", {"carol"}, false, "carol, with the same password"},
            {"bob", {"carol", "carla"}, false, "carol, who left another name lately"},
            {"bob", {"bobb"}, false, "a name bob's is the start of"},
            {"bob", {}, false, "a node with no name to try"},
            {"bob", tooMany, false, "a name beyond the few that are tried"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(nameOf(framing)) + ": " + c.why);
            const auto sending = ConnectionCipher::opening(networkCipher(), framing, c.sealedTo);
            ASSERT_TRUE(sending);
            const std::string header = QZwire::cipherHeader(*sending);
            const std::string testBlock(QZwire::readCipherHeader(header).testBlock);
            // Every holder of the key takes the header, and knows the framing.
            EXPECT_TRUE(QZwire::opensToTestText(*peerCipher(), testBlock));
            const auto receiving = ConnectionCipher::arriving(peerCipher(), testBlock, c.ownNames);
            ASSERT_TRUE(receiving);
            EXPECT_EQ(receiving->framing(), framing);
            const std::string first = blockOf(sending->encryptForSend("a note for bob", {0, false}));
            const auto opened = openAt(*receiving, first, 0);
            EXPECT_EQ(opened.has_value(), c.opens);
            EXPECT_STREQ(receiving->unopenedRefusal(),
                         c.opens ? QZwire::refusal::badCryptFormat : QZwire::refusal::otherReceiver);
            if (opened) {
                EXPECT_EQ(opened->data, "a note for bob");
                EXPECT_TRUE(openAt(*receiving, blockOf(sending->encryptForSend("the end", {1, true})), 1));
            }
            // Nor does the block open as the connection's alone, nor as an
            // earlier build's.
            EXPECT_FALSE(openAt(*peerCipher(), first, 0));
        }
    }
}

// The framings stay apart: each header is known as its own, a block of one
// opens in no other, and a header with neither mark is an earlier build's.
TEST(ConnectionCipher, EachFramingIsKnownByItsMark)
{
    for (const BlockFraming framing : boundFramings) {
        const auto sending = ConnectionCipher::opening(networkCipher(), framing, "bob");
        const std::string header = QZwire::cipherHeader(*sending);
        const std::string testBlock(QZwire::readCipherHeader(header).testBlock);
        const std::vector<std::string> bob = {"bob"};
        const auto receiving = ConnectionCipher::arriving(peerCipher(), testBlock, bob);
        ASSERT_TRUE(receiving);
        EXPECT_EQ(receiving->framing(), framing);
        EXPECT_TRUE(openAt(*receiving, blockOf(sending->encryptForSend("x", {0, false})), 0));
    }
    EXPECT_EQ(ConnectionCipher::opening(networkCipher(), BlockFraming::earlier, "bob"), nullptr);
    // An earlier build's header, its nonce drawn at random, names none.
    const std::string earlierHeader = QZwire::cipherHeader(*networkCipher());
    EXPECT_EQ(ConnectionCipher::arriving(peerCipher(), QZwire::readCipherHeader(earlierHeader).testBlock), nullptr);
}

TEST(ConnectionCipher, BlocksOfEveryLengthGoThrough)
{
    for (const BlockFraming framing : boundFramings) {
        SCOPED_TRACE(nameOf(framing));
        const auto [sending, receiving] = connection(framing);
        std::uint64_t number = 0;
        for (const std::size_t length : {0u, 1u, 5u, 1000u, 128000u}) {
            std::string data(length, '\0');
            for (std::size_t i = 0; i < length; ++i)
                data[i] = static_cast<char>((i * 7 + 3) % 256);
            const auto opened = openAt(*receiving, blockOf(sending->encryptForSend(data, {number, false})), number);
            ASSERT_TRUE(opened) << length << " bytes";
            EXPECT_EQ(opened->data, data);
            ++number;
        }
    }
}

// A frame is made in the buffer of one gone before, whose bytes are left as
// they were: the seal and the data must write every byte of the block, or
// what went before would go out with it. Sealing is the same at the same
// place of one connection, so the block made in a used buffer is the one
// made anew, byte for byte.
TEST(ConnectionCipher, ABlockSealedInAUsedBufferIsTheOneSealedAnew)
{
    for (const BlockFraming framing : boundFramings) {
        const auto sending = ConnectionCipher::opening(networkCipher(), framing, "bob");
        for (const std::size_t length : {0u, 1u, 1000u, 128000u}) {
            const std::string data(length, 'd');
            const QZwire::BlockPlace place{3, length == 1000u};
            // Used buffers shorter than the frame, one of them by less than
            // half, which a string grows to more than the frame's length;
            // and one longer than the frame.
            for (const std::size_t used : {std::size_t{0}, length / 2, length * 3 / 4 + 40, length + 200'000}) {
                QZwire::Frame frame = QZwire::frameFor(sending->sealOverhead(), length, std::string(used, '\xAA'));
                std::ranges::copy(data, frame.data().begin());
                ASSERT_TRUE(sending->sealInPlace(frame.block(), place));
                EXPECT_EQ(frame.bytes, sending->encryptForSend(data, place))
                    << length << " bytes in a used buffer of " << used;
            }
        }
    }
}

} // namespace
} // namespace velloq
