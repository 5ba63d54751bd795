/*
 * Tests the in-memory table, the copying of one table into another, and the text form that writes
 * a table as alternating key and value lines. Much of it is about which operations go through the
 * table's overridable methods: a tracing subclass marks the text its get returns, records the keys
 * its set receives and counts calls to clear, so the results show the path a value took. The
 * copying tests also check that other cooperative threads get a turn after each pair. The text
 * tests go from table to text, back again, and through malformed input.
 */
#include "foundation/hash.h"
#include "foundation/serializable.h"

#include "platform/exceptions.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velloq;

namespace {

// A subclass that changes what get answers and records what set receives, to
// show which operations go through the object's own dispatch.
class TracingHash : public aHash {
public:
    // Only text is marked, so an answer that starts with "traced " came through this override and
    // not straight from the stored pair.
    Variant get(const std::string& key) override
    {
        Variant stored = aHash::get(key);
        return stored.isText() ? Variant("traced " + stored.textValue()) : stored;
    }
    void set(const std::string& key, const Variant& value) override
    {
        setKeys.push_back(key);
        aHash::set(key, value);
    }
    void clear() override
    {
        ++clears;
        aHash::clear();
    }
    std::vector<std::string> setKeys;
    int clears = 0;
};

struct Token : Object {};

} // namespace

TEST(aHash, KeysIgnoreCase)
{
    aHash table;
    table.set("Name", 1);
    EXPECT_EQ(table.get("NAME"), Variant(1));
    EXPECT_TRUE(table.defined("name"));
    EXPECT_EQ(table.len(), 1);
    table.set("name", 2);
    EXPECT_EQ(table.len(), 1);
    EXPECT_EQ(table.get("Name"), Variant(2));
    table.deleteKey("NAME");
    EXPECT_EQ(table.len(), 0);
}

TEST(aHash, NilIsStoredLikeAnyValue)
{
    aHash table;
    table.set("k", Variant());
    EXPECT_TRUE(table.defined("k"));
    EXPECT_TRUE(table.get("k").isNil());
    EXPECT_EQ(table.len(), 1);
}

TEST(aHash, AbsentKeysAreNoError)
{
    aHash table;
    table.set("present", "x");
    EXPECT_TRUE(table.get("absent").isNil());
    EXPECT_FALSE(table.defined("absent"));
    EXPECT_NO_THROW(table.deleteKey("absent"));
    EXPECT_EQ(table.len(), 1);
}

TEST(aHash, PositionsVisitEveryKeyOnceAndRaiseOutside)
{
    aHash table;
    table.set("a", 1);
    table.set("b", 2);
    table.set("c", 3);
    table.deleteKey("b");
    table.set("d", 4);

    std::vector<std::string> keys;
    int sum = 0;
    for (int i = 0; i < table.len(); ++i) {
        std::string key;
        Variant value;
        table.nthPair(i, key, value);
        EXPECT_EQ(key, table.nthKey(i));
        EXPECT_EQ(value, table.nthValue(i));
        keys.push_back(key);
        sum += value.integerValue();
    }
    // Deleting "b" leaves no gap: "c" moves to position 1 and "d" takes position 2, so the values
    // add up to 1 + 3 + 4 = 8.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(sum, 8);

    std::string key;
    Variant value;
    EXPECT_THROW(table.nthKey(3), OutOfBoundsException);
    EXPECT_THROW(table.nthKey(-1), OutOfBoundsException);
    EXPECT_THROW(table.nthValue(3), OutOfBoundsException);
    EXPECT_THROW(table.nthPair(3, key, value), OutOfBoundsException);
}

TEST(aHash, KeysAsStringListAppendsToTheArray)
{
    aHash table;
    std::vector<std::string> keys;
    table.keysAsStringList(keys);
    EXPECT_TRUE(keys.empty());

    table.set("x", 1);
    table.set("y", 2);
    table.set("z", 3);
    keys = {"old1", "old2"};
    table.keysAsStringList(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"old1", "old2", "x", "y", "z"}));
}

TEST(aHash, NthValueGoesThroughGetButNthPairDoesNot)
{
    TracingHash table;
    table.set("k", "v");
    EXPECT_EQ(table.nthValue(0), Variant("traced v"));
    std::string key;
    Variant value;
    table.nthPair(0, key, value);
    EXPECT_EQ(value, Variant("v"));
}

TEST(aHash, InitDropsAllPairsWithoutTheSubclassClear)
{
    TracingHash table;
    table.set("a", 1);
    table.set("b", 2);
    table.init();
    EXPECT_EQ(table.len(), 0);
    EXPECT_FALSE(table.defined("a"));
    // init empties the table without calling the overridable clear, so a subclass with extra work
    // in clear does not get to do it here.
    EXPECT_EQ(table.clears, 0);
}

TEST(aHash, CloneIsAPlainIndependentTableFilledThroughGet)
{
    TracingHash table;
    table.set("name", "Ann");
    table.set("port", 3548);

    hashRef copy = table.clone();
    EXPECT_EQ(std::dynamic_pointer_cast<TracingHash>(copy), nullptr);
    ASSERT_NE(std::dynamic_pointer_cast<aHash>(copy), nullptr);
    EXPECT_EQ(copy->len(), 2);
    // The prefix is there just once: the copy was filled through TracingHash::get, and its own
    // get, that of a plain aHash, adds nothing.
    EXPECT_EQ(copy->get("name"), Variant("traced Ann"));
    EXPECT_EQ(copy->get("port"), Variant(3548));

    copy->set("port", 1);
    copy->set("extra", true);
    EXPECT_EQ(table.get("port"), Variant(3548));
    EXPECT_FALSE(table.defined("extra"));
}

TEST(copyHash, OverwritesCommonKeysKeepsOthersAndSharesObjects)
{
    auto token = std::make_shared<Token>();
    aHash from;
    from.set("Common", "new");
    from.set("object", token);
    TracingHash to;
    to.set("common", "old");
    to.set("own", 7);
    // Forgets the calls made while setting up, so that setKeys holds only what copyHash causes.
    to.setKeys.clear();

    hashStuff::copyHash(from, to);

    EXPECT_EQ(to.len(), 3);
    std::string key;
    Variant value;
    // Read by position because TracingHash::get would answer "traced new".
    to.nthPair(0, key, value);
    EXPECT_EQ(value, Variant("new"));
    EXPECT_EQ(to.get("own"), Variant(7));
    EXPECT_EQ(to.get("OBJECT").objectValue(), token);
    // Every pair arrives through the destination's own set.
    EXPECT_EQ(to.setKeys, (std::vector<std::string>{"Common", "object"}));
}

TEST(copyHash, FromAnEmptyTableChangesNothing)
{
    aHash from;
    aHash to;
    to.set("k", 1);
    hashStuff::copyHash(from, to);
    EXPECT_EQ(to.len(), 1);
    EXPECT_EQ(to.get("k"), Variant(1));
}

TEST(copyHash, LetsOtherThreadsRunAfterEachPair)
{
    aHash from;
    from.set("a", 1);
    from.set("b", 2);
    from.set("c", 3);
    aHash to;
    std::vector<int> seen;
    auto copier = CooperativeThread::create([&] { hashStuff::copyHash(from, to); });
    auto watcher = CooperativeThread::create([&] {
        for (int turn = 0; turn < 3; ++turn) {
            seen.push_back(to.len());
            yieldToOtherThreads();
        }
    });
    // The copier has to get the first turn. It stores one pair and yields, the watcher notes a
    // length of 1 and yields, and so on to 3. A copier that did not yield would give 3, 3, 3, and
    // a watcher that went first would begin with 0. The threads use this test's locals by
    // reference, so they must finish before it returns.
    copier->run();
    watcher->run();
    Scheduler::instance().runUntilIdle();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

// ---- hash text ----

TEST(hashText, WritesKeyLinesAndValueLinesInTableOrder)
{
    aHash table;
    table.set("port", 3548);
    table.set("name", "Ann");
    table.set("on", true);
    EXPECT_EQ(hashStuff::serializeHash(table), "port\r\ni3548\r\nname\r\nsAnn\r\non\r\nbt\r\n");
}

TEST(hashText, ReadsBackEveryValueWithATypedString)
{
    aHash table;
    // The text format counts lines, so line ends inside a value must be written in a form that
    // stays on one line and reads back unchanged. Eight pairs go in and six come back.
    table.set("text", "two\r\nlines \\ here\r");
    table.set("", "empty key");
    table.set("Größe", -12);
    table.set("date", 3786825600.0);
    table.set("flag", false);
    table.set("colour", Color{9, 8, 7});
    table.set("nothing", Variant());
    table.set("object", std::make_shared<Token>());

    aHash back;
    hashStuff::unserializeHash(back, hashStuff::serializeHash(table));

    EXPECT_EQ(back.len(), 6);
    for (const char* key : {"text", "", "größe", "date", "flag", "colour"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(back.get(key), table.get(key));
    }
    // Values without a typed string were written as empty lines and are lost.
    EXPECT_FALSE(back.defined("nothing"));
    EXPECT_FALSE(back.defined("object"));
}

struct HashTextCase {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, Variant>> pairs;
};

TEST(hashText, PairsLinesStrictlyByPosition)
{
    // Lines are taken in twos, and a line counts only once its line end is there. In "a, i1, b,
    // i2" without a final line end, "i2" is dropped and "b" has no value. In "k1, k2, sv", "k2" is
    // taken as the value of "k1" and is no typed value, and "sv" is a key without a value, so
    // nothing is stored.
    const std::vector<HashTextCase> cases = {
        {"empty text", "", {}},
        {"last value line unterminated", "a\r\ni1\r\nb\r\ni2", {{"a", 1}}},
        {"key line without value line", "a\r\ni1\r\nb\r\n", {{"a", 1}}},
        {"a value line taken as key", "k1\r\nk2\r\nsv\r\n", {}},
        {"empty value line skipped", "a\r\n\r\nb\r\ni2\r\n", {{"b", 2}}},
        {"unknown object skipped", "a\r\nonoSuchType.x\r\nb\r\nbt\r\n", {{"b", true}}},
        {"text after the last line end", "a\r\nsx\r\ntrailing", {{"a", "x"}}},
        {"empty key", "\r\nsv\r\n", {{"", "v"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TracingHash table;
        hashStuff::unserializeHash(table, c.text);
        ASSERT_EQ(table.len(), static_cast<int>(c.pairs.size()));
        for (const auto& [key, value] : c.pairs) {
            EXPECT_TRUE(table.defined(key));
            // The table's get marks text, so the expected text needs the same prefix; other values
            // compare as they are.
            EXPECT_EQ(table.get(key), value.isText() ? Variant("traced " + value.textValue()) : value);
        }
    }
}

TEST(hashText, ReadingAddsToTheTableThroughItsSet)
{
    TracingHash table;
    table.set("kept", 1);
    table.set("a", 0);
    table.setKeys.clear();
    // "A" finds the existing "a" and replaces its 0 with 5, while "b" is new, which makes three
    // keys with "kept".
    hashStuff::unserializeHash(table, "A\r\ni5\r\nb\r\ni6\r\n");
    EXPECT_EQ(table.setKeys, (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(table.get("kept"), Variant(1));
    EXPECT_EQ(table.get("a"), Variant(5));
    EXPECT_EQ(table.len(), 3);
}

TEST(hashText, WritingReadsValuesThroughGet)
{
    TracingHash table;
    table.set("k", "v");
    // The leading s is the type letter; the rest is what get answered, "traced v", not the stored
    // "v".
    EXPECT_EQ(hashStuff::serializeHash(table), "k\r\nstraced v\r\n");
    aHash empty;
    EXPECT_EQ(hashStuff::serializeHash(empty), "");
}
