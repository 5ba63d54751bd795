// The record of the messages a node took: it holds a message for the period
// asked, from the later of its arrival and its date, and no longer, outlives
// the program in its own file, and stays bounded, in memory and on disk,
// under a flood of distinct messages, which pushes out the flooding source's
// own entries and keeps the others', or, where nothing may go before its
// time, finds no room.
#include "messenger/arrivalrecord.h"

#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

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
    const std::string first = ArrivalRecord::digestOf(std::string("ann\0"
                                                                  "17\0"
                                                                  "mail",
                                                                  12));
    const std::string other = ArrivalRecord::digestOf(std::string("bob\0"
                                                                  "17\0"
                                                                  "mail",
                                                                  12));
    {
        ArrivalRecord record(scratch.path());
        EXPECT_FALSE(record.holds(first, 1000, keep));
        record.add(first, "127.0.0.2", 1000, keep);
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
        record.add(ArrivalRecord::digestOf("mallory " + std::to_string(i)), "127.0.0.66", 1000, keep);
    EXPECT_EQ(record.size(), ArrivalRecord::maxEntries);
    EXPECT_FALSE(record.holds(ArrivalRecord::digestOf("mallory 0"), 1000, keep));
    EXPECT_TRUE(record.holds(ArrivalRecord::digestOf("mallory " + std::to_string(flood - 1)), 1000, keep));
    EXPECT_LE(linesOf(scratch.path() / ArrivalRecord::fileName), 2 * ArrivalRecord::maxEntries + 1025);

    ArrivalRecord again(scratch.path());
    EXPECT_EQ(again.size(), ArrivalRecord::maxEntries);
    EXPECT_TRUE(again.holds(ArrivalRecord::digestOf("mallory " + std::to_string(flood - 1)), 1000, keep));
}

TEST(ArrivalRecordTest, AFloodFromOneSourcePushesOutItsOwnAndKeepsTheOthersForThePeriod)
{
    ScratchFolder scratch;
    const auto digest = [](const std::string& what) { return ArrivalRecord::digestOf(what); };
    {
        ArrivalRecord record(scratch.path());
        record.add(digest("ann's note"), "127.0.0.2", 1000, keep);
        record.add(digest("bob's note"), "127.0.0.3", 1000, keep);
        // Later in the period, more than the record holds, from one address.
        for (std::size_t i = 0; i < ArrivalRecord::maxEntries + 400; ++i)
            record.add(digest("mallory " + std::to_string(i)), "127.0.0.66", 2000, keep);
        EXPECT_EQ(record.size(), ArrivalRecord::maxEntries);
        EXPECT_TRUE(record.holds(digest("ann's note"), 1000 + keep, keep));
        EXPECT_TRUE(record.holds(digest("bob's note"), 1000 + keep, keep));
        EXPECT_FALSE(record.holds(digest("mallory 0"), 2000, keep));
        EXPECT_TRUE(record.holds(digest("mallory " + std::to_string(ArrivalRecord::maxEntries + 399)), 2000, keep));
    }
    // The sources outlive the program: after a restart the flood still
    // pushes out its own.
    ArrivalRecord again(scratch.path());
    for (std::size_t i = 0; i < 500; ++i)
        again.add(digest("mallory again " + std::to_string(i)), "127.0.0.66", 3000, keep);
    EXPECT_EQ(again.size(), ArrivalRecord::maxEntries);
    EXPECT_TRUE(again.holds(digest("ann's note"), 3000, keep));
    EXPECT_TRUE(again.holds(digest("bob's note"), 3000, keep));
}

TEST(ArrivalRecordTest, FullSourcesShareTheRecordAlike)
{
    ScratchFolder scratch;
    ArrivalRecord record(scratch.path());
    record.setCapacity(300);
    // One busy honest server and two flooding addresses, one after the other.
    for (int i = 0; i < 120; ++i)
        record.add(ArrivalRecord::digestOf("relay " + std::to_string(i)), "127.0.0.9", 1000 + i, keep);
    for (const std::string source : {"127.0.0.66", "127.0.0.67"})
        for (int i = 0; i < 1000; ++i)
            record.add(ArrivalRecord::digestOf(source + " " + std::to_string(i)), source, 2000 + i, keep);
    EXPECT_EQ(record.size(), 300u);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(record.holds(ArrivalRecord::digestOf("relay " + std::to_string(i + 20)), 2000, keep)) << i;
    EXPECT_FALSE(record.holds(ArrivalRecord::digestOf("relay 19"), 2000, keep)) << "the relay's oldest went";
}

// A message dated ahead of its arrival, within the clocks' allowance, is
// known from its date: whatever it carries that is not over yet, the
// record has not forgotten it, also across a restart.
TEST(ArrivalRecordTest, AMessageIsKnownFromTheLaterOfItsArrivalAndItsDate)
{
    ScratchFolder scratch;
    const std::string ahead = ArrivalRecord::digestOf("dated ahead");
    const std::string now = ArrivalRecord::digestOf("dated now");
    {
        ArrivalRecord record(scratch.path());
        record.add(ahead, "127.0.0.2", 1000, keep, 1500, false);
        record.add(now, "127.0.0.2", 1000, keep, 1000, false);
        // Another message from the same source, once the first period is over.
        record.add(ArrivalRecord::digestOf("later"), "127.0.0.2", 1200 + keep, keep, 1200 + keep, false);
        EXPECT_TRUE(record.holds(ahead, 1500 + keep, keep));
        EXPECT_FALSE(record.holds(now, 1001 + keep, keep));
    }
    ArrivalRecord again(scratch.path());
    EXPECT_TRUE(again.holds(ahead, 1500 + keep, keep));
    EXPECT_FALSE(again.holds(ahead, 1501 + keep, keep)) << "expired";
}

// Where a forgotten message could open again, a full record pushes out
// nothing before its time: it has no room until entries are over, and what
// the caller adds all the same stays with the rest.
TEST(ArrivalRecordTest, AFullRecordThatMustNotForgetHasNoRoomUntilItsEntriesAreOver)
{
    ScratchFolder scratch;
    ArrivalRecord record(scratch.path());
    record.setCapacity(3);
    const auto digest = [](int i) { return ArrivalRecord::digestOf("note " + std::to_string(i)); };
    record.add(digest(0), "127.0.0.2", 1000, keep, 1000, false);
    record.add(digest(1), "127.0.0.3", 1100, keep, 1100, false);
    EXPECT_TRUE(record.hasRoom("127.0.0.4", 1100, keep));
    record.add(digest(2), "127.0.0.3", 1200, keep, 1200, false);
    EXPECT_FALSE(record.hasRoom("127.0.0.4", 1200, keep));
    EXPECT_FALSE(record.hasRoom("127.0.0.4", 1000 + keep, keep)) << "the oldest is on record to its last second";
    record.add(digest(3), "127.0.0.3", 1200, keep, 1200, false);
    EXPECT_EQ(record.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(record.holds(digest(i), 1000 + keep, keep)) << i;
    EXPECT_FALSE(record.hasRoom("127.0.0.4", 1100 + keep, keep)) << "one over, three left";
    EXPECT_TRUE(record.hasRoom("127.0.0.4", 1101 + keep, keep));
    EXPECT_EQ(record.size(), 2u);
    EXPECT_TRUE(record.holds(digest(3), 1200 + keep, keep));
}

// Where nothing may go before its time, a source that holds its share of
// the record is refused while the others are taken, until the record is
// full.
TEST(ArrivalRecordTest, ASourceThatHoldsItsShareFindsNoRoomWhileOthersDo)
{
    ScratchFolder scratch;
    ArrivalRecord record(scratch.path());
    record.setCapacity(40);
    const std::size_t share = 40 / ArrivalRecord::sourceShares;
    std::size_t flood = 0;
    while (record.hasRoom("127.0.0.66", 1000, keep))
        record.add(ArrivalRecord::digestOf("flood " + std::to_string(flood++)), "127.0.0.66", 1000, keep, 1000, false);
    EXPECT_EQ(flood, share);
    EXPECT_TRUE(record.hasRoom("127.0.0.2", 1000, keep)) << "ann's note is taken";
    // Three more sources take their shares; then the record is full.
    for (const std::string source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        for (std::size_t i = 0; i < share; ++i) {
            ASSERT_TRUE(record.hasRoom(source, 1100, keep)) << source << " " << i;
            record.add(ArrivalRecord::digestOf(source + std::to_string(i)), source, 1100, keep, 1100, false);
        }
    EXPECT_FALSE(record.hasRoom("127.0.0.5", 1100, keep)) << "full";
    // The flood's entries are over first: its source has room again.
    EXPECT_TRUE(record.hasRoom("127.0.0.66", 1001 + keep, keep));
    EXPECT_TRUE(record.hasRoom("127.0.0.5", 1001 + keep, keep));
    EXPECT_FALSE(record.hasRoom("127.0.0.2", 1001 + keep, keep)) << "its share is not over";
}

// The builds before this one wrote digests of 16 bytes, and read only those:
// their lines know their messages for the rest of their period, stay in
// their form when the file is written again, and tell when the newest
// message they took is kept from; this build's lines have digests of 20.
TEST(ArrivalRecordTest, TheEarlierBuildsLinesKeepTheirFormAndTellTheirNewestTaking)
{
    ScratchFolder scratch;
    const std::filesystem::path file = scratch.path() / ArrivalRecord::fileName;
    const std::string older = ArrivalRecord::earlierDigestOf("older");
    const std::string newer = ArrivalRecord::earlierDigestOf("newer");
    const std::string cutShort = ArrivalRecord::earlierDigestOf("cut short");
    {
        std::ofstream out(file);
        out << "1000\t" << older << "\t127.0.0.2\n"
            << "1500\t" << cutShort << "\t127.0.0.2\t77\n"
            << "2000\t" << newer << "\t127.0.0.3\n";
    }
    {
        ArrivalRecord record(scratch.path());
        EXPECT_EQ(record.newestEarlierTaking(), 2000);
        EXPECT_TRUE(record.holds(older, 1000 + keep, keep));
        EXPECT_TRUE(record.holds(newer, 2000 + keep, keep));
        const std::vector<ArrivalRecord::Unsettled> unsettled = record.takeUnsettled();
        ASSERT_EQ(unsettled.size(), 1u);
        EXPECT_EQ(unsettled[0].digest, cutShort);
        EXPECT_TRUE(unsettled[0].check.empty());
        EXPECT_EQ(ArrivalRecord::digestOf("taken").size(), 40u);
        // Enough of this build's lines that the file is written again.
        record.setCapacity(10);
        for (std::size_t i = 0; i < 1100; ++i)
            record.add(ArrivalRecord::digestOf("taken " + std::to_string(i)), "127.0.0.4", 1500, keep);
        EXPECT_LT(linesOf(file), 1100u) << "the file was written again";
    }
    std::size_t earlierLines = 0;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.find(older) != std::string::npos || line.find(newer) != std::string::npos) {
            EXPECT_EQ(line.find('\t', line.find('\t') + 1) - line.find('\t') - 1, 32u) << line;
            ++earlierLines;
        }
    EXPECT_EQ(earlierLines, 2u);
    ArrivalRecord again(scratch.path());
    EXPECT_EQ(again.newestEarlierTaking(), 2000);
    EXPECT_TRUE(again.holds(newer, 2000 + keep, keep));
    EXPECT_TRUE(again.holds(ArrivalRecord::digestOf("taken 1099"), 1500, keep));
    EXPECT_FALSE(ArrivalRecord(scratch.path() / "none").newestEarlierTaking());
}

// A run that ends between a message's store and its record: the next start
// is handed the message's taking, and the caller asks the store.
TEST(ArrivalRecordTest, ATakingThatTheRunDidNotSettleIsHandedToTheNextStartOnce)
{
    ScratchFolder scratch;
    const std::string cutShort = ArrivalRecord::digestOf("cut short");
    const std::string taken = ArrivalRecord::digestOf("taken");
    const std::string refused = ArrivalRecord::digestOf("refused");
    const std::string check = ArrivalRecord::digestOf("what the store keeps");
    {
        ArrivalRecord record(scratch.path());
        record.taking(cutShort, check, "127.0.0.2", 1000, "500");
        record.taking(taken, check, "127.0.0.2", 1000, "501");
        record.add(taken, "127.0.0.2", 1000, keep);
        record.taking(refused, check, "127.0.0.3", 1000, "502");
        record.abandon(refused);
        EXPECT_FALSE(record.holds(cutShort, 1000, keep)) << "not on record before it is stored";
    }
    ArrivalRecord again(scratch.path());
    EXPECT_TRUE(again.holds(taken, 1000, keep));
    EXPECT_FALSE(again.holds(cutShort, 1000, keep)) << "on record only once the store shows it";
    std::vector<ArrivalRecord::Unsettled> unsettled = again.takeUnsettled();
    std::ranges::sort(unsettled, {}, &ArrivalRecord::Unsettled::storeID);
    // The refused one's line stays: the store, which never held it, decides.
    ASSERT_EQ(unsettled.size(), 2u);
    EXPECT_EQ(unsettled[0].digest, cutShort);
    EXPECT_EQ(unsettled[0].source, "127.0.0.2");
    EXPECT_EQ(unsettled[0].when, 1000);
    EXPECT_EQ(unsettled[0].storeID, "500");
    EXPECT_EQ(unsettled[0].check, check);
    EXPECT_EQ(unsettled[1].digest, refused);
    EXPECT_TRUE(again.takeUnsettled().empty());
}

// The earlier build wrote the time and a digest of a message's author, id
// and kind: those lines know the message by that digest for the rest of
// their period, across rewrites of the file and restarts, and no longer.
TEST(ArrivalRecordTest, LinesOfTheEarlierFormKnowTheirMessagesForTheRestOfTheirPeriod)
{
    ScratchFolder scratch;
    const auto earlierDigest = [](const std::string& id) {
        return ArrivalRecord::earlierDigestOf(std::string("ann") + '\0' + id + '\0' + "mail");
    };
    const std::string recent = earlierDigest("17");
    const std::string older = earlierDigest("16");
    {
        std::ofstream out(scratch.path() / ArrivalRecord::fileName);
        out << "1000\t" << older << "\n5000\t" << recent << "\n";
    }
    {
        ArrivalRecord record(scratch.path());
        EXPECT_EQ(record.earlierSize(), 2u);
        EXPECT_TRUE(record.holdsEarlier(recent, 5000 + keep, keep));
        EXPECT_TRUE(record.holdsEarlier(older, 1000 + keep, keep));
        EXPECT_FALSE(record.holdsEarlier(older, 1001 + keep, keep)) << "expired";
        EXPECT_FALSE(record.holds(recent, 5000, keep)) << "a digest of the earlier form is no digest of today's";
        // A record of ten messages, and many more taken an hour after the
        // older line's period ended: the file, far longer than the record,
        // is written again from it.
        record.setCapacity(10);
        for (std::size_t i = 0; i < 1100; ++i)
            record.add(ArrivalRecord::digestOf("new " + std::to_string(i)), "127.0.0.2", 1000 + keep + 3600, keep);
        EXPECT_LT(linesOf(scratch.path() / ArrivalRecord::fileName), 1100u) << "the file was written again";
    }
    ArrivalRecord again(scratch.path());
    EXPECT_EQ(again.earlierSize(), 1u);
    EXPECT_TRUE(again.holdsEarlier(recent, 5000 + keep, keep));
    EXPECT_FALSE(again.holdsEarlier(older, 1000, keep)) << "left out once expired";
    EXPECT_TRUE(again.holds(ArrivalRecord::digestOf("new 1099"), 1000 + keep + 3600, keep));
}

} // namespace
} // namespace velloq::testing::messenger
