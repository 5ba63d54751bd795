// The people nobody vouches for are bounded: at most maxUnvouchedPeople, the
// names of the source that brought the most leaving first, and none unheard
// for unvouchedPeopleAge of the node's running (looked for hourly); each
// source brings a few newcomers a minute at most. Whoever is vouched for
// stays however many come and however long they are away: the proven, those
// a server lists, those the user named, noted, hid, mailed or put at an
// address by hand, and those mail waits for. A LAN of a few hundred people
// loses nobody, and a data folder opened after a month drops nobody at once.
#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "platform/text.h"

#include "support/destinationsfixture.h"
#include "support/testproofs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace velloq {
namespace {

class UnvouchedPeople : public testing::DestinationsTest {
protected:
    UnvouchedPeople()
        : people(openList())
    {
        people->setDefault(true);
        people->setMailWaitsFor([](const std::string& name) { return text::equalsIgnoringCase(name, "awaited"); });
    }

    // Heard of now, from a datagram, at an address of its own.
    void hear(const std::string& name, int address = 0) { hearAt(name, addressOf(address)); }
    void hearAt(const std::string& name, const std::string& address)
    {
        people->addTCPIP(name, address, true, "linux", "1.0", "", true, TestProofs::trusted());
    }
    static std::string addressOf(int n)
    {
        return "10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 2);
    }
    // count newcomers named prefix0, prefix1... from one address, each in
    // the allowance of its source.
    void flood(const std::string& prefix, std::size_t count, const std::string& address)
    {
        for (std::size_t i = 0; i < count; ++i) {
            clock.advance(60'000 / UnvouchedBound::maxNewcomersPerSourcePerMinute + 1);
            hearAt(prefix + std::to_string(i), address);
        }
    }

    // One person of each kind that is vouched for, heard of now.
    void hearTheVouchedFor()
    {
        for (const char* name :
             {"proven", "named", "commented", "noted", "hidden", "listed", "awaited", "by hand", "mailed"})
            hear(name);
        noteInUse(*people, "mailed");
        TestProofs::moveRecords(*people).noteAnswersChallenges("proven");
        TestProofs::writable(*people, "named")->nickname = "Ned";
        TestProofs::writable(*people, "commented")->userComments = "the office upstairs";
        TestProofs::privateNotes(*people).writeNote("noted", "owes me lunch");
        people->changeDataNoRefreshSave("hidden", "h", "1", "");
        people->changeDataNoRefreshSave("listed", "s", "srv", "");
        // What the node keeps of its own on a person: where the user put them.
        people->addTCPIP("by hand", "10.0.0.2", true, "linux", "1.0", "", true,
                         TestProofs::of(PersonProof::Kind::userVouches, "by hand", "10.0.0.2"));
    }

    void expectTheVouchedForStay() const
    {
        for (const char* name :
             {"me", "proven", "named", "commented", "noted", "hidden", "listed", "awaited", "by hand", "mailed"})
            EXPECT_TRUE(defined(*people, name)) << name;
    }

    std::shared_ptr<QZdestinationList> people;
};

// Colleagues each at an address of their own and a flood of made-up names
// from one address: past the bound, the flood's names leave, the latest
// recorded first, and the colleagues stay however long ago they were heard.
TEST_F(UnvouchedPeople, BeyondTheBoundTheNamesOfTheBusiestSourceLeaveAndTheVouchedForStay)
{
    hearTheVouchedFor();
    for (int i = 0; i < 300; ++i)
        hear("colleague " + std::to_string(i), i + 1);
    const std::size_t flooded = UnvouchedBound::maxUnvouchedPeople - 300;
    flood("made up ", flooded, "10.9.9.9");
    EXPECT_TRUE(defined(*people, "made up " + std::to_string(flooded - 1))) << "the bound holds it";
    EXPECT_FALSE(log.holds("nobody vouches for"));

    // Past it, an eighth of the bound leaves: the flood's latest names.
    flood("one more ", 1, "10.9.9.9");
    const std::size_t leaving = UnvouchedBound::unvouchedPeopleLeavingAtOnce;
    for (int i = 0; i < 300; ++i)
        EXPECT_TRUE(defined(*people, "colleague " + std::to_string(i))) << i;
    EXPECT_TRUE(defined(*people, "one more 0"));
    EXPECT_TRUE(defined(*people, "made up 0"));
    EXPECT_TRUE(defined(*people, "made up " + std::to_string(flooded - leaving - 2)));
    EXPECT_FALSE(defined(*people, "made up " + std::to_string(flooded - leaving - 1)));
    EXPECT_FALSE(defined(*people, "made up " + std::to_string(flooded - 1)));
    expectTheVouchedForStay();
    EXPECT_EQ(people->currentNames().size(), UnvouchedBound::maxUnvouchedPeople - leaving + 10);
    EXPECT_TRUE(log.holds(std::to_string(leaving + 1) + " people nobody vouches for, \"made up ")) << log.text();

    // Nobody deleted them: they come back with their next hello.
    clock.advance(60'000);
    hearAt("made up " + std::to_string(flooded - 1), "10.9.9.9");
    EXPECT_TRUE(defined(*people, "made up " + std::to_string(flooded - 1)));
    EXPECT_TRUE(nothingReported());
}

// With every source alone at its address, those heard from longest ago leave.
TEST_F(UnvouchedPeople, BeyondTheBoundAmongPeopleAloneAtTheirAddressThoseHeardFromLongestAgoLeave)
{
    hear("first", 0);
    for (std::size_t i = 1; i < UnvouchedBound::maxUnvouchedPeople; ++i) {
        clock.advance(1000);
        hear("n" + std::to_string(i), static_cast<int>(i));
    }
    EXPECT_TRUE(defined(*people, "first"));
    clock.advance(1000);
    hear("one more", 5000);
    const std::size_t leaving = UnvouchedBound::unvouchedPeopleLeavingAtOnce;
    EXPECT_FALSE(defined(*people, "first"));
    EXPECT_FALSE(defined(*people, "n" + std::to_string(leaving)));
    EXPECT_TRUE(defined(*people, "n" + std::to_string(leaving + 1)));
    EXPECT_TRUE(defined(*people, "one more"));
}

// Each source brings a few newcomers a minute, whatever road they come by;
// a person on record, another source and the user's own act are not held.
TEST_F(UnvouchedPeople, ASourceBringsAFewNewcomersAMinuteAndNoMore)
{
    const std::size_t most = UnvouchedBound::maxNewcomersPerSourcePerMinute;
    for (std::size_t i = 0; i < most + 5; ++i)
        hearAt("made up " + std::to_string(i), "10.9.9.9");
    EXPECT_TRUE(defined(*people, "made up " + std::to_string(most - 1)));
    EXPECT_FALSE(defined(*people, "made up " + std::to_string(most)));
    EXPECT_FALSE(defined(*people, "made up " + std::to_string(most + 4)));
    const std::string refusal = "people new to the list came from 10.9.9.9";
    const std::string& text = log.text();
    EXPECT_NE(text.find(refusal), std::string::npos) << text;
    EXPECT_EQ(text.find(refusal, text.find(refusal) + 1), std::string::npos) << "once a run: " << text;

    clock.advance(1000);
    hearAt("made up 0", "10.9.9.9");
    EXPECT_EQ(TestProofs::writable(*people, "made up 0")->lastTimeSeenByMe, Clock::current().now())
        << "a person on record is heard";
    hearAt("colleague", "10.0.0.2");
    EXPECT_TRUE(defined(*people, "colleague"));
    people->addTCPIP("by hand", "10.9.9.9", true, "linux", "1.0", "", true,
                     TestProofs::of(PersonProof::Kind::userVouches, "by hand", "10.9.9.9"));
    EXPECT_TRUE(defined(*people, "by hand"));

    clock.advance(60'000);
    hearAt("made up " + std::to_string(most), "10.9.9.9");
    EXPECT_TRUE(defined(*people, "made up " + std::to_string(most))) << "a minute later";
}

TEST_F(UnvouchedPeople, ThoseUnheardForTheAgeLeaveAtTheNextNewcomerAndTheVouchedForStay)
{
    hearTheVouchedFor();
    hear("away");
    clock.advance(static_cast<std::int64_t>(UnvouchedBound::unvouchedPeopleAge * 1000) - 60'000);
    hear("back");
    hear("newcomer");
    EXPECT_TRUE(defined(*people, "away")) << "a minute short of the age";

    // The list looks for them at the first newcomer of each hour.
    clock.advance(static_cast<std::int64_t>(UnvouchedBound::unvouchedAgeSweepSeconds * 1000));
    hear("back");
    EXPECT_TRUE(defined(*people, "away")) << "only a newcomer makes the list look";
    hear("another newcomer");
    EXPECT_FALSE(defined(*people, "away"));
    EXPECT_TRUE(defined(*people, "back"));
    expectTheVouchedForStay();
}

// The age counts while the node runs: a list opened after a month away
// keeps everyone at first, and drops those still unheard after the age of
// running; whom the user mailed stays.
TEST_F(UnvouchedPeople, AListOpenedAfterAMonthAwayDropsNobodyAtOnce)
{
    hear("mailed", 1);
    noteInUse(*people, "mailed");
    hear("colleague", 2);
    people.reset();
    clock.advance(static_cast<std::int64_t>(UnvouchedBound::unvouchedPeopleAge * 1000) * 2);
    people = openList();
    hear("newcomer", 3);
    EXPECT_TRUE(defined(*people, "colleague"));
    EXPECT_TRUE(defined(*people, "mailed"));
    // The mark is one more data pair in the record's fields as they were:
    // an earlier build reads the record, the mark among its pairs.
    const std::string marked = TestProofs::writable(*people, "mailed")->serialize();
    const std::string plain = TestProofs::writable(*people, "colleague")->serialize();
    EXPECT_EQ(std::ranges::count(marked, '\t'), std::ranges::count(plain, '\t'));
    EXPECT_NE(marked.find(std::string(inUseKey) + "="), std::string::npos) << marked;

    clock.advance(static_cast<std::int64_t>(UnvouchedBound::unvouchedPeopleAge * 1000) + 1000);
    hear("newcomer", 3);
    hear("another newcomer", 4);
    EXPECT_FALSE(defined(*people, "colleague")) << "unheard for the age of running";
    EXPECT_TRUE(defined(*people, "mailed"));
}

// The mark of whom the user mails is one more data pair: on a record that
// holds as many as a reader takes it is not set, and the record stays
// readable, to this build and to earlier ones, where it was refused at the
// next start with the person.
TEST_F(UnvouchedPeople, TheMarkNeverMakesARecordUnreadable)
{
    hear("full", 1);
    const QZdestinationRef record = TestProofs::writable(*people, "full");
    for (int i = 0; !record->data || static_cast<std::size_t>(record->data->count()) < QZdestination::maxDataPairs; ++i)
        record->setData("k" + std::to_string(i), "x");
    noteInUse(*people, "full");
    people.reset();
    people = openList();
    ASSERT_TRUE(defined(*people, "full"));
    EXPECT_EQ(TestProofs::writable(*people, "full")->data->count(), static_cast<int>(QZdestination::maxDataPairs));
}

TEST_F(UnvouchedPeople, ALanOfAFewHundredLosesNobody)
{
    for (int i = 0; i < 500; ++i)
        hear("colleague " + std::to_string(i), i);
    EXPECT_EQ(people->currentNames().size(), 501);
    EXPECT_FALSE(log.holds("nobody vouches for"));
}

} // namespace
} // namespace velloq
