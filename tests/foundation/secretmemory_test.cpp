// Secrets in memory: the bytes of a secret lie in memory that core dumps
// leave out, read-only once sealed; a text that held one is overwritten
// whole, its spare room too.
#include "foundation/secretmemory.h"
#include "support/memorymapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace velloq {
namespace {

using testing::mappingOf;

TEST(SecretMemory, ASecretLiesInMemoryThatCoreDumpsLeaveOutAndIsReadOnlyOnceSealed)
{
    secretBytes secret(32);
    std::memset(secret.data(), 0x5a, secret.size());
    std::optional<testing::memoryMapping> mapping = mappingOf(secret.data());
    ASSERT_TRUE(mapping);
    EXPECT_TRUE(mapping->hasFlag("dd")) << mapping->flags;
    EXPECT_EQ(mapping->permissions.substr(0, 2), "rw");

    secret.seal();
    mapping = mappingOf(secret.data());
    ASSERT_TRUE(mapping);
    EXPECT_TRUE(mapping->hasFlag("dd")) << mapping->flags;
    EXPECT_EQ(mapping->permissions.substr(0, 2), "r-");
    EXPECT_TRUE(std::all_of(secret.data(), secret.data() + secret.size(), [](unsigned char c) { return c == 0x5a; }));

    // Ordinary memory is dumped, as a check that the flag is read right.
    const std::string ordinary(100000, 'o');
    mapping = mappingOf(ordinary.data());
    ASSERT_TRUE(mapping);
    EXPECT_FALSE(mapping->hasFlag("dd")) << mapping->flags;
}

TEST(SecretMemory, AWipedTextIsZeroInItsWholeBufferAndEmpty)
{
    for (std::size_t length : {8u, 200u}) {
        std::string text(length, 'p');
        // Shortened: the old bytes past the end stay in the buffer.
        text.resize(length / 2);
        const char* buffer = text.data();
        const std::size_t room = text.capacity();
        wipeText(text);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(text.data(), buffer) << "the buffer was wiped in place, not swapped";
        EXPECT_TRUE(std::all_of(buffer, buffer + room, [](char c) { return c == 0; })) << length;
    }
}

} // namespace
} // namespace velloq
