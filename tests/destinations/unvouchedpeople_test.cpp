// The people nobody vouches for are bounded: at most maxUnvouchedPeople, those
// heard from last, and none unheard for unvouchedPeopleAge (looked for
// hourly). Whoever is vouched for stays however many come and however long
// they are away: the proven, those a server lists, those the user named,
// noted, hid or put at an address by hand, and those mail waits for. A LAN
// of a few hundred people loses nobody.
#include "destinations/qzdestinationlist.h"
#include "platform/text.h"

#include "support/destinationsfixture.h"
#include "support/testproofs.h"

#include <gtest/gtest.h>

#include <string>

namespace velloq {
namespace {

class UnvouchedPeople : public testing::DestinationsTest {
protected:
    UnvouchedPeople()
        : people(openList())
    {
        people->setDefault(true);
        people->mailWaitsFor = [](const std::string& name) { return text::equalsIgnoringCase(name, "awaited"); };
    }

    // Heard of now, from a datagram, at an address of its own.
    void hear(const std::string& name, int address = 2)
    {
        people->addTCPIP(name, "10.0.0." + std::to_string(address % 250 + 2), true, "linux", "1.0", "", true,
                         TestProofs::trusted());
    }

    // One person of each kind that is vouched for, heard of now.
    void hearTheVouchedFor()
    {
        for (const char* name : {"proven", "named", "commented", "noted", "hidden", "listed", "awaited", "by hand"})
            hear(name);
        TestProofs::moveRecords(*people).noteAnswersChallenges("proven");
        TestProofs::writable(*people, "named")->nickname = "Ned";
        TestProofs::writable(*people, "commented")->userComments = "the office upstairs";
        people->privateNotes->writeNote("noted", "owes me lunch");
        people->changeDataNoRefreshSave("hidden", "h", "1", "");
        people->changeDataNoRefreshSave("listed", "s", "srv", "");
        // What the node keeps of its own on a person: where the user put them.
        people->addPrivateKey("byHandAt");
        people->changeDataNoRefreshSave("by hand", "byHandAt", "10.0.0.2", "");
    }

    void expectTheVouchedForStay() const
    {
        for (const char* name :
             {"me", "proven", "named", "commented", "noted", "hidden", "listed", "awaited", "by hand"})
            EXPECT_TRUE(people->defined(name)) << name;
    }

    std::shared_ptr<QZdestinationList> people;
};

TEST_F(UnvouchedPeople, BeyondTheBoundThoseHeardFromLongestAgoLeaveAndTheVouchedForStay)
{
    hearTheVouchedFor();
    hear("first");
    for (std::size_t i = 1; i < QZdestinationList::maxUnvouchedPeople; ++i) {
        clock.advance(1000);
        hear("n" + std::to_string(i), static_cast<int>(i));
    }
    EXPECT_TRUE(people->defined("first")) << "the bound holds it";

    // Past it, those heard from longest ago leave, an eighth of the bound.
    clock.advance(1000);
    hear("one more", 7);
    const std::size_t leaving = QZdestinationList::unvouchedPeopleLeavingAtOnce;
    EXPECT_FALSE(people->defined("first"));
    EXPECT_FALSE(people->defined("n" + std::to_string(leaving)));
    EXPECT_TRUE(people->defined("n" + std::to_string(leaving + 1)));
    EXPECT_TRUE(people->defined("one more"));
    expectTheVouchedForStay();
    EXPECT_EQ(static_cast<std::size_t>(people->len()), QZdestinationList::maxUnvouchedPeople - leaving + 9);
    EXPECT_TRUE(log.holds(std::to_string(leaving + 1) + " people nobody vouches for, \"first\" the first, leave"))
        << log.text();

    // Nobody deleted them: they come back with their next hello.
    hear("first");
    EXPECT_TRUE(people->defined("first"));
    EXPECT_TRUE(nothingReported());
}

TEST_F(UnvouchedPeople, ThoseUnheardForTheAgeLeaveAtTheNextNewcomerAndTheVouchedForStay)
{
    hearTheVouchedFor();
    hear("away");
    clock.advance(static_cast<std::int64_t>(QZdestinationList::unvouchedPeopleAge * 1000) - 60'000);
    hear("back");
    hear("newcomer");
    EXPECT_TRUE(people->defined("away")) << "a minute short of the age";

    // The list looks for them at the first newcomer of each hour.
    clock.advance(static_cast<std::int64_t>(QZdestinationList::unvouchedAgeSweepSeconds * 1000));
    hear("back");
    EXPECT_TRUE(people->defined("away")) << "only a newcomer makes the list look";
    hear("another newcomer");
    EXPECT_FALSE(people->defined("away"));
    EXPECT_TRUE(people->defined("back"));
    expectTheVouchedForStay();
}

TEST_F(UnvouchedPeople, ALanOfAFewHundredLosesNobody)
{
    for (int i = 0; i < 500; ++i)
        hear("colleague " + std::to_string(i), i);
    EXPECT_EQ(people->len(), 501);
    EXPECT_FALSE(log.holds("nobody vouches for"));
}

} // namespace
} // namespace velloq
