// The destination list's read-only questions: names by flag and
// availability, the sorted names, addresses worth pinging, public copies, and
// walks that stay sound while other threads change the list.
#include "destinations/destinationqueries.h"
#include "destinations/qzdestinationlist.h"
#include "platform/threads.h"

#include "support/destinationsfixture.h"
#include "support/testproofs.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

using Names = std::vector<std::string>;

// Each test gets a new fixture with its own list, so records put in by one test never show up in
// another.
class DestinationQueries : public testing::DestinationsTest {
protected:
    DestinationQueries()
        : people(openList())
    {
    }

    // A record put straight into the table, as a server's name list leaves it.
    QZdestinationRef add(const std::string& name, const std::string& flags, bool available, double seenByMe,
                         const std::string& ip = "127.0.0.2")
    {
        auto record = std::make_shared<QZdestination>(name, "", "", flags, 0, &log);
        // Being marked available and having been seen by this node are set separately, so a test
        // can build a record marked available with a seen time of 0, which the queries below don't
        // count as available.
        record->TCPIPdest->available = available;
        record->TCPIPdest->ipAddr = ip;
        record->lastTimeSeenByMe = seenByMe;
        // The table and the caller share this record, so a test can go on changing it through the
        // returned reference after it is in the list.
        TestProofs::put(*people, name, record);
        return record;
    }

    // Keeps the list's order, so the comparisons below check sequence as well as content.
    static Names texts(const listRef& items)
    {
        Names result;
        for (int i = 0; i < items->len(); ++i)
            result.push_back(items->get(i).textValue());
        return result;
    }

    std::shared_ptr<QZdestinationList> people;
};

TEST_F(DestinationQueries, NamesByFlag)
{
    add("A", "s", true, 100);
    add("B", "", true, 100);
    // Two cases in one record: the flag sits second in "xS" and in the other case, and the seen
    // time of 0 makes C known by name alone.
    add("C", "xS", true, 0);
    add("me", "s", true, 100);

    EXPECT_EQ(texts(getFlagNamesList(*people, "s")), (Names{"me", "C", "A"}))
        << "reverse table order; flags compare ignoring case";
    // An empty flag matches nobody, not even B, whose flags are empty too.
    EXPECT_EQ(texts(getFlagNamesList(*people, "")), Names{});
    EXPECT_EQ(texts(getFlagNamesList(*people, "s", {.excludeSelf = true})), (Names{"C", "A"}));
    EXPECT_EQ(texts(getFlagNamesList(*people, "s", {.seenByMeOnly = true})), (Names{"me", "A"}))
        << "a server known only from name lists is left out";
    EXPECT_EQ(texts(getFlagNamesList(*people, "s", {.availableOnly = true, .excludeName = "a"})), (Names{"me"}))
        << "C is not available in the full sense; A is excluded by name";
}

TEST_F(DestinationQueries, SortedNames)
{
    for (const char* name : {"John Smith", "Bob Smithson", "Smith, John", "cher", "Mary Ann Smith", "me"})
        add(name, "", false, 0);

    EXPECT_EQ(getSortedDestinationList(*people),
              (Names{"Bob Smithson", "cher", "John Smith", "Mary Ann Smith", "me", "Smith, John"}));

    // The order follows from '%' sorting before ',' and before letters: Smith%John and Smith%Mary
    // Ann precede "Smith, John", which fits its place if taken as it stands, and Smithson%Bob
    // comes last.
    EXPECT_EQ(getSortedDestinationList(*people, {.byLastName = true, .excludeSelf = true}),
              (Names{"cher", "John Smith", "Mary Ann Smith", "Smith, John", "Bob Smithson"}))
        << "keys Smith%John, Smith%Mary Ann, Smithson%Bob; the own name is gone; texts come back unchanged";
}

TEST_F(DestinationQueries, RecentAddressesAreNumberedOnOnce)
{
    // A and C share an address and must yield one entry. C is marked available but was never seen,
    // so it still counts as worth pinging, while B is left out. D has no address to add, and E's
    // is already held.
    add("A", "", false, 100, "127.0.0.5");
    add("B", "", true, 100, "127.0.0.6");
    add("C", "", true, 0, "127.0.0.5");
    add("D", "", false, 0, "");
    add("E", "", false, 0, "127.0.0.7");

    DictionaryRef ips = std::make_shared<Dictionary>();
    // The count is read before the insertion, so the held addresses get 0, 1 and 2, and the next
    // new one must get 3.
    for (const char* held : {"10.0.0.1", "10.0.0.2", "127.0.0.7"})
        ips->setValue(held, static_cast<std::int32_t>(ips->count()));
    getRecentIPList(*people, ips);
    EXPECT_EQ(ips->count(), 4);
    EXPECT_EQ(ips->value("127.0.0.5"), Variant(std::int32_t{3}));
    EXPECT_EQ(ips->value("127.0.0.7"), Variant(std::int32_t{2})) << "an address already held keeps its number";
    EXPECT_FALSE(ips->hasKey("127.0.0.6")) << "a person reachable now needs no ping";

    DictionaryRef made;
    getRecentIPList(*people, made);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->count(), 2);
}

TEST_F(DestinationQueries, AvailablePeopleAreTheListsOwnRecordsAndTheirNames)
{
    auto a = add("A", "s", true, 100);
    add("B", "", true, 0);
    add("C", "", true, 100);
    add("me", "", true, 100);

    const std::vector<QZdestinationConstRef> records = getAvailableList(*people);
    ASSERT_EQ(records.size(), 3U);
    // Comparing shared pointers compares identity, so an equal copy would fail here.
    EXPECT_EQ(records[0], a) << "the list's own records, not copies";

    EXPECT_EQ(texts(getAvailableNamesList(*people)), (Names{"A", "C", "me"}));
    // Each condition removes one person: the flag takes A, the name "c" takes C whatever its case,
    // and excludeSelf takes "me".
    EXPECT_EQ(texts(getAvailableNamesList(*people, {.excludeSelf = true, .withoutFlag = "s", .excludeName = "c"})),
              Names{});
    EXPECT_EQ(texts(getAvailableNamesList(*people, {.withoutFlag = "S"})), (Names{"C", "me"}));
}

TEST_F(DestinationQueries, PublicCopiesLeaveThePrivateKeysOut)
{
    auto ann = add("ann", "", true, 100);
    ann->setData("s", "hub");
    ann->setData("secret", "1");
    ann->setData(inUseKey, "5");
    ann->setData(vouchedKey, "127.0.0.2");

    // The lookup ignores case, so "ANN" finds "ann".
    QZdestinationRef copy = getPublicDest(*people, "ANN");
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, ann);
    EXPECT_FALSE(copy->data->hasKey(inUseKey));
    EXPECT_FALSE(copy->data->hasKey(vouchedKey));
    EXPECT_EQ(copy->getData("s"), "hub");
    EXPECT_EQ(copy->getData("secret"), "1") << "a key that is not private goes";
    EXPECT_EQ(ann->getData(inUseKey), "5") << "the list's record keeps its private data";
    EXPECT_FALSE(getPublicDest(*people, "nobody"));

    // Bob is neither available nor ever seen, yet the public list must hold him, also without his
    // private key.
    add("bob", "", false, 0)->setData(vouchedKey, "127.0.0.3");
    auto all = getPublicList(*people);
    ASSERT_EQ(all->len(), 2);
    EXPECT_EQ(all->get("bob").objectAs<QZdestination>()->getData(vouchedKey), "");
}

TEST_F(DestinationQueries, WalksSurviveEntriesRemovedWhileTheyYield)
{
    for (int i = 0; i < 6; ++i)
        add("p" + std::to_string(i), "s", true, 100);

    listRef names;
    listRef flagged;
    auto walk = CooperativeThread::create([&] {
        names = getAvailableNamesList(*people);
        flagged = getFlagNamesList(*people, "s", {.availableOnly = true});
        // This calls the list's own reset. Resetting the shared pointer instead would leave the
        // remover and the checks below without a list.
        people->reset();
    });
    auto remover = CooperativeThread::create([&] {
        // Removing from the end takes entries the walk has not reached yet, and the yield after
        // each removal lets the two threads interleave.
        for (int i = 5; i >= 0; --i) {
            people->deleteKey("p" + std::to_string(i), now(), false, TestProofs::trusted());
            yieldToOtherThreads();
        }
    });
    walk->run();
    remover->run();
    Scheduler::instance().runUntilIdle();
    // Stops the test if the walk didn't end, since names could then still be null when its length
    // is read below.
    ASSERT_TRUE(walk->finished());
    EXPECT_TRUE(nothingReported());
    EXPECT_EQ(people->currentNames().size(), 0);
    EXPECT_LT(names->len(), 6) << "entries gone by the time the walk reached them were skipped";
}

} // namespace
} // namespace velloq
