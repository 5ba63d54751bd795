// The record of the messages a node took: it holds a message for the period
// asked and no longer, outlives the program in its own file, and stays
// bounded, in memory and on disk, under a flood of distinct messages.
#include "messenger/arrivalrecord.h"

#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace velloq::testing::messenger {
namespace {

constexpr double keep = 3600;

std::size_t linesOf(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

TEST(ArrivalRecordTest, AMessageIsKnownForThePeriodAndAcrossARestart)
{
    ScratchFolder scratch;
    const std::string first = ArrivalRecord::digestOf(std::string("ann\0" "17\0" "mail", 12));
    const std::string other = ArrivalRecord::digestOf(std::string("bob\0" "17\0" "mail", 12));
    {
        ArrivalRecord record(scratch.path());
        EXPECT_FALSE(record.holds(first, 1000, keep));
        record.add(first, 1000, keep);
        EXPECT_TRUE(record.holds(first, 1000 + keep, keep));
        EXPECT_FALSE(record.holds(other, 1000, keep));
    }
    ArrivalRecord again(scratch.path());
    EXPECT_TRUE(again.holds(first, 2000, keep));
    EXPECT_FALSE(again.holds(first, 1001 + keep, keep)) << "expired";
}

TEST(ArrivalRecordTest, AFloodOfDistinctMessagesPushesOutTheOldestAndKeepsTheFileBounded)
{
    ScratchFolder scratch;
    ArrivalRecord record(scratch.path());
    // Enough that the file, one line per message, must start again on the way.
    const std::size_t flood = 2 * ArrivalRecord::maxEntries + 2048;
    for (std::size_t i = 0; i < flood; ++i)
        record.add(ArrivalRecord::digestOf("mallory " + std::to_string(i)), 1000, keep);
    EXPECT_EQ(record.size(), ArrivalRecord::maxEntries);
    EXPECT_FALSE(record.holds(ArrivalRecord::digestOf("mallory 0"), 1000, keep));
    EXPECT_TRUE(record.holds(ArrivalRecord::digestOf("mallory " + std::to_string(flood - 1)), 1000, keep));
    EXPECT_LE(linesOf(scratch.path() / ArrivalRecord::fileName), 2 * ArrivalRecord::maxEntries + 1025);

    ArrivalRecord again(scratch.path());
    EXPECT_EQ(again.size(), ArrivalRecord::maxEntries);
    EXPECT_TRUE(again.holds(ArrivalRecord::digestOf("mallory " + std::to_string(flood - 1)), 1000, keep));
}

} // namespace
} // namespace velloq::testing::messenger
