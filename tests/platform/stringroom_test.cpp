// A string sized to hold what a call writes: the call is given exactly the
// room asked for, whatever the string held and however it grows, and the
// string keeps its first bytes and what the call says it wrote.
#include "platform/stringroom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace velloq {
namespace {

TEST(StringRoom, TheCallIsGivenTheRoomAskedForAndItsAnswerIsKept)
{
    constexpr std::size_t length = 100'000;
    // The room the string had: none, short of half, within the stretch that
    // its own growth would double to more than asked for, all of it, more.
    for (const std::size_t had :
         {std::size_t{0}, length / 3, length / 2 + 1, length * 3 / 4, length - 1, length, length * 2}) {
        for (const std::size_t wrote : {std::size_t{0}, std::size_t{1}, length / 2, length}) {
            std::string text(had, 'k');
            std::size_t given = 0;
            overwriteRoom(text, length, [&](std::span<char> room) {
                given = room.size();
                std::fill_n(room.begin(), wrote, 'w');
                // A call that answers more than it was given keeps no more.
                return wrote == length ? length + 10 : wrote;
            });
            SCOPED_TRACE("a string of " + std::to_string(had) + " bytes, " + std::to_string(wrote) + " written");
            EXPECT_EQ(given, length);
            ASSERT_EQ(text.size(), wrote);
            EXPECT_EQ(std::count(text.begin(), text.end(), 'w'), static_cast<std::ptrdiff_t>(wrote));
        }
    }
}

TEST(StringRoom, TheFirstBytesAreKeptForTheCall)
{
    for (const std::size_t had : {std::size_t{3}, std::size_t{40'000}}) {
        std::string text(had, 'k');
        overwriteRoom(text, 70'000, [had](std::span<char> room) {
            EXPECT_TRUE(std::all_of(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(had),
                                    [](char c) { return c == 'k'; }));
            std::fill(room.begin() + static_cast<std::ptrdiff_t>(had), room.end(), 'w');
            return room.size();
        });
        EXPECT_EQ(text, std::string(had, 'k') + std::string(70'000 - had, 'w'));
    }
}

} // namespace
} // namespace velloq
