// The message cipher: what one node seals, another node with the same
// password opens, byte for byte; anything else does not open.
#include "support/memorymapping.h"
#include "transport/qzencryption.h"
#include "transport/qzencryptionstandard.h"
#include "transportciphers.h"

#include <gtest/gtest.h>

#include <string>

namespace velloq {
namespace {

using testing::networkCipher;
using testing::otherPasswordCipher;
using testing::peerCipher;

// Since 7 is odd, any 256 bytes in a row hold each value once: index 0 gives 3, index 36 gives
// 255, and index 37 wraps from 262 to 6. Zero first comes at index 219, so short lengths do not
// hold one.
std::string everyByte(std::size_t length)
{
    std::string data(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        data[i] = static_cast<char>((i * 7 + 3) % 256);
    return data;
}

TEST(QZencryption, BaseClassFramesTheDataUnchanged)
{
    QZencryption plain;
    EXPECT_EQ(plain.type(), "");
    EXPECT_EQ(plain.encryptBlock("abc"), "abc");
    EXPECT_EQ(plain.decryptBlock("abc"), std::optional<std::string>("abc"));
    // The frame is the length in decimal, a dot, then the data; empty data still gets its length
    // and dot.
    EXPECT_EQ(plain.encryptForSend("abc"), "3.abc");
    EXPECT_EQ(plain.encryptForSend(""), "0.");
}

TEST(QZencryptionStandard, BlocksOfAnotherNodeWithTheSamePasswordOpen)
{
    EXPECT_EQ(networkCipher()->type(), "std");
    for (std::size_t length : {0u, 1u, 5u, 1000u, 128000u}) {
        const std::string data = everyByte(length);
        const std::string block = networkCipher()->encryptBlock(data);
        // The overhead is the same for each length tried, so an empty message seals to a block of
        // exactly blockOverhead bytes.
        EXPECT_EQ(block.size(), data.size() + QZencryptionStandard::blockOverhead);
        EXPECT_EQ(peerCipher()->decryptBlock(block), std::optional<std::string>(data)) << length << " bytes";
    }
}

// A core dump, or a dump of the running process, does not hold the key: it
// lies in memory marked to be left out, read-only.
TEST(QZencryptionStandard, TheKeyLiesInMemoryThatCoreDumpsLeaveOut)
{
    QZencryptionStandard cipher("lan party");
    // Asserted, as the lines below look up this address and then dereference the mapping found for
    // it.
    ASSERT_TRUE(cipher.keyMemory());
    const std::optional<testing::memoryMapping> mapping = testing::mappingOf(cipher.keyMemory());
    ASSERT_TRUE(mapping);
    // On Linux "dd" is the kernel's flag for a mapping left out of core dumps.
    EXPECT_TRUE(mapping->hasFlag("dd")) << mapping->flags;
    EXPECT_EQ(mapping->permissions.substr(0, 2), "r-");
    // Sealing must still work from the read-only memory, and a second cipher made from the same
    // password must derive the same key.
    EXPECT_EQ(QZencryptionStandard("lan party").decryptBlock(cipher.encryptBlock("data")), "data");
}

TEST(QZencryptionStandard, EachBlockHasItsOwnNonce)
{
    const std::string first = networkCipher()->encryptBlock("same text");
    const std::string second = networkCipher()->encryptBlock("same text");
    EXPECT_NE(first, second);
    // The second block opens from its own bytes, without the first having been opened before it.
    EXPECT_EQ(networkCipher()->decryptBlock(second), std::optional<std::string>("same text"));
}

TEST(QZencryptionStandard, AnotherPasswordOpensNothing)
{
    const std::string block = networkCipher()->encryptBlock("VLQ:)");
    EXPECT_EQ(otherPasswordCipher()->decryptBlock(block), std::nullopt);
}

TEST(QZencryptionStandard, AChangedOrShortBlockDoesNotOpen)
{
    const std::string block = networkCipher()->encryptBlock("pay 10 to bob");
    // A byte of the nonce, of the sealed data and of the tag.
    for (std::size_t at : {std::size_t{0}, std::size_t{23}, std::size_t{24}, std::size_t{30}, block.size() - 1}) {
        std::string changed = block;
        // Flipping one bit ensures the byte differs from what was sealed, whatever its value was.
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_EQ(networkCipher()->decryptBlock(changed), std::nullopt) << "byte " << at;
    }
    EXPECT_EQ(networkCipher()->decryptBlock(block.substr(0, block.size() - 1)), std::nullopt);
    EXPECT_EQ(networkCipher()->decryptBlock(block + "x"), std::nullopt);
    // One byte less than the block of an empty message, so too short to be the block of any
    // message.
    EXPECT_EQ(networkCipher()->decryptBlock(std::string(QZencryptionStandard::blockOverhead - 1, 'x')), std::nullopt);
    EXPECT_EQ(networkCipher()->decryptBlock(""), std::nullopt);
}

TEST(QZencryptionStandard, AFramedBlockIsCutByItsLengthAlone)
{
    // The data holds line ends, a lone dot and text that looks like a frame itself, so a reader
    // that searched for an end mark would cut it wrongly.
    const std::string data = "a\r\n.\r\n~std~5.\r\n";
    const std::string framed = networkCipher()->encryptForSend(data);
    // The first dot ends the length, as only digits come before it; dots further on belong to the
    // block. In "3.abc" the dot is at 1 and the length is 3, which makes 5 bytes in all.
    const std::size_t dot = framed.find('.');
    ASSERT_NE(dot, std::string::npos);
    const std::size_t length = std::stoul(framed.substr(0, dot));
    ASSERT_EQ(framed.size(), dot + 1 + length);
    EXPECT_EQ(peerCipher()->decryptBlock(framed.substr(dot + 1)), std::optional<std::string>(data));
}

} // namespace
} // namespace velloq
