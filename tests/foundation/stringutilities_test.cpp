/*
 * Covers the text helpers: splitting text into dictionaries and joining them again, writing
 * numbers, finding addresses in a message, and copying text. Dictionaries keep the order in which
 * keys were added and match keys without regard to case, which shapes many expected results. The
 * address finder takes its start and gives its result through the same arguments, counted in
 * characters, so that a caller can go on from the last hit. The splitting and joining loops also
 * have to let other cooperative threads run.
 */
#include "foundation/stringutilities.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace velloq;
using namespace velloq::stringUtilities;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Flattens a dictionary by position, not by key, so a comparison with the result checks the order
// as well as the contents.
Pairs pairsOf(const DictionaryRef& d)
{
    Pairs out;
    for (int i = 0; i < d->count(); ++i)
        out.emplace_back(d->key(i).textValue(), d->valueAt(i).textValue());
    return out;
}

TEST(SplitToDictionaryKeys, EveryPieceIsAKeyHoldingTrue)
{
    // The separator is matched without regard to case, also beyond ASCII. Empty pieces become
    // empty keys, so even an empty text gives one key. Equal keys fold together: "a,A" leaves only
    // "a", the spelling that came first.
    const struct {
        std::string text;
        std::string separator;
        std::vector<std::string> keys;
    } cases[] = {
        {"", ",", {""}},
        {"a,b", ",", {"a", "b"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,", ",", {"a", ""}},
        {"a,A", ",", {"a"}},
        {"1x2X3", "x", {"1", "2", "3"}},
        {"oneÄtwoäthree", "ä", {"one", "two", "three"}},
        // The Kelvin sign is a capital k of three bytes.
        {"1\u212A2", "k", {"1", "2"}},
        {"a--b", "--", {"a", "b"}},
        {"abc", "", {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.separator);
        auto d = splitToDictionaryKeys(c.text, c.separator);
        std::vector<std::string> keys;
        for (int i = 0; i < d->count(); ++i) {
            keys.push_back(d->key(i).textValue());
            EXPECT_EQ(d->valueAt(i), Variant(true));
        }
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(SplitToDictionary, SplitsItemsThenPairsBytewise)
{
    // A piece without the pair separator is dropped, and one with several is cut at the first, so
    // "a:1:2" gives "1:2" as value. For "a:1,A:2" the later value wins while the key keeps its
    // first spelling.
    const struct {
        std::string text;
        Pairs pairs;
    } cases[] = {
        {"", {}},
        {"a:1,b:2", {{"a", "1"}, {"b", "2"}}},
        {"a:1,skip,,b:2", {{"a", "1"}, {"b", "2"}}},
        {"a:1:2", {{"a", "1:2"}}},
        {"a:1,A:2", {{"a", "2"}}},
        {":v,k:", {{"", "v"}, {"k", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pairsOf(splitToDictionary(c.text, ":", ",")), c.pairs);
    }
    // The capital X does not separate, so the pieces are "aX1" and "b.2". The first has no dot and
    // is dropped.
    EXPECT_EQ(pairsOf(splitToDictionary("aX1xb.2", ".", "x")), (Pairs{{"b", "2"}}));
}

TEST(JoinDictionary, JoinsInTheDictionarysOrder)
{
    auto d = std::make_shared<Dictionary>();
    EXPECT_EQ(joinDictionary(d, ":", ","), "");
    d->setValue("host", "10.0.0.2");
    EXPECT_EQ(joinDictionary(d, ":", ","), "host:10.0.0.2");
    d->setValue("port", 7000);
    d->setValue("open", true);
    // Values are written as text whatever their type: the number as plain digits, the boolean as
    // True.
    EXPECT_EQ(joinDictionary(d, "=", "|"), "host=10.0.0.2|port=7000|open=True");
    EXPECT_THROW(joinDictionary(nullptr, ":", ","), NilObjectException);
}

TEST(JoinDictionary, SplitToDictionaryReadsItBack)
{
    auto d = std::make_shared<Dictionary>();
    d->setValue("ann", "10.0.0.2:7000");
    d->setValue("bob", "");
    EXPECT_EQ(pairsOf(splitToDictionary(joinDictionary(d, "/", ","), "/", ",")), pairsOf(d));
}

TEST(SplitPair, SplitsAtTheFirstSeparator)
{
    std::string key = "old key", value = "old value";
    // A failed split must leave both outputs alone, hence the old texts put in beforehand. The
    // second case also shows that capital A does not match a small a.
    EXPECT_FALSE(splitPair("no separator", key, value, ":"));
    EXPECT_FALSE(splitPair("A.b", key, value, "a"));
    EXPECT_EQ(key, "old key");
    EXPECT_EQ(value, "old value");

    const struct {
        std::string text;
        std::string separator;
        std::string key;
        std::string value;
    } cases[] = {
        {"k:v", ":", "k", "v"},     {":v", ":", "", "v"},     {"k:", ":", "k", ""},
        {"k:v:w", ":", "k", "v:w"}, {"k=>v", "=>", "k", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(splitPair(c.text, key, value, c.separator));
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(value, c.value);
    }
}

TEST(NumberTexts, IntegersInPlainDecimal)
{
    EXPECT_EQ(integerToString(0), "0");
    EXPECT_EQ(integerToString(7000), "7000");
    EXPECT_EQ(integerToString(-42), "-42");
    EXPECT_EQ(integerToString(std::numeric_limits<std::int32_t>::max()), "2147483647");
    // The smallest value has no positive counterpart in 32 bits, so a conversion that first
    // negates the number would overflow here.
    EXPECT_EQ(integerToString(std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

TEST(NumberTexts, DoublesAsTheNearestWholeNumber)
{
    // Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. A result of zero carries no
    // minus sign, and 1e20, beyond any 64-bit integer, is still written out in full.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {0.4, "0"},
        {-0.4, "0"},
        {2.5, "3"},
        {-2.5, "-3"},
        {1.49, "1"},
        {3'900'000'123.0, "3900000123"},
        {1e20, "100000000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(doubleToString(c.value), c.text);
    }
}

TEST(FindURL, FindsTheFirstAddressFromStart)
{
    const struct {
        std::string text;
        std::int32_t start;
        std::string address;
        std::int32_t foundAt;
    } cases[] = {
        {"see http://example.com/a?b=1, and more", 0, "http://example.com/a?b=1", 4},
        {"FTP://files.example.org/pub/", 0, "FTP://files.example.org/pub/", 0},
        {"go to www.example.com. Now", 0, "www.example.com", 6},
        {"write mailto:ann@example.org today", 0, "mailto:ann@example.org", 6},
        {"ann@example.org http://example.com", 0, "ann@example.org", 0},
        {"ann@example.org http://example.com", 1, "nn@example.org", 1},
        {"ann@example.org http://example.com", 4, "http://example.com", 16},
        {"Grüße an ann@example.org", 0, "ann@example.org", 9},
        {"€€ www.x.com €", 1, "www.x.com", 3},
        {"line one\nwww.example.com\n", 0, "www.example.com", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " from " + std::to_string(c.start));
        std::int32_t start = c.start, length = -1;
        ASSERT_TRUE(findURL(c.text, start, length));
        EXPECT_EQ(start, c.foundAt);
        EXPECT_EQ(length, static_cast<std::int32_t>(text::characterLength(c.address)));
    }
}

TEST(FindURL, LeavesStartAndLengthWhenNothingIsFound)
{
    // The starts 15 and 40 lie at the end of the 15-character text and beyond it; both must count
    // as nothing found.
    for (const auto& [message, from] : std::vector<std::pair<std::string, std::int32_t>>{
             {"no address here, only user@host", 0}, {"www.example.com", 15}, {"www.example.com", 40}, {"", 0}}) {
        SCOPED_TRACE(message);
        std::int32_t start = from, length = 99;
        EXPECT_FALSE(findURL(message, start, length));
        EXPECT_EQ(start, from);
        EXPECT_EQ(length, 99);
    }
}

TEST(FindURL, CallingAgainPastEachAddressFindsThemAll)
{
    const std::string message = "Ärger: https://a.example/x und bob@example.net; siehe www.example.de!";
    std::vector<std::string> found;
    std::int32_t start = 0, length = 0;
    // The first address starts at character 7 and is 19 long, so the next search begins at 26. The
    // loop ends because a failed search returns false.
    while (findURL(message, start, length)) {
        found.push_back(
            text::characterSlice(message, static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
        start += length;
    }
    EXPECT_EQ(found, (std::vector<std::string>{"https://a.example/x", "bob@example.net", "www.example.de"}));
}

TEST(StringToUTF8, LeavesTheBytesAsTheyAre)
{
    // The second text holds a lone byte that is not valid UTF-8, and it too must come through
    // unchanged.
    for (std::string original : {std::string("Grüße"), std::string("latin \xE9 byte")}) {
        std::string text = original;
        stringToUTF8(text);
        EXPECT_EQ(text, original);
    }
}

// Splitting and joining inside a cooperative thread let the other threads run
// between pieces.
TEST(SplittingAndJoining, YieldOncePerPiece)
{
    auto three = std::make_shared<Dictionary>();
    three->setValue("a", 1);
    three->setValue("b", 2);
    three->setValue("c", 3);
    const std::vector<std::function<void()>> loops = {
        [] { splitToDictionaryKeys("a,b,c", ","); },
        [] { splitToDictionary("a:1,b:2,c:3", ":", ","); },
        [three] { joinDictionary(three, ":", ","); },
    };
    for (const auto& loop : loops) {
        // The trace records turns: an "o" each time the other thread runs while the worker is
        // busy, then "done". Two or more in front of it show that the loop gave way between its
        // three pieces.
        std::string trace;
        auto worker = CooperativeThread::create([&] {
            loop();
            trace += "done";
        });
        auto other = CooperativeThread::create([&] {
            while (!worker->finished()) {
                trace += "o";
                yieldToOtherThreads();
            }
        });
        // The worker starts first, so the other thread gets its turns only when the loop yields.
        worker->run();
        other->run();
        Scheduler::instance().runUntilIdle();
        EXPECT_GE(trace.find("done"), 2u) << trace;
    }
}

// A clone is equal to its text and shares no storage with it: changing
// the one leaves the other as it was.
TEST(stringClone, GivesAnEqualTextOfItsOwn)
{
    for (const std::string& text : {std::string(), std::string("short"), std::string(200, 'x')}) {
        std::string clone = stringClone(text);
        EXPECT_EQ(clone, text);
        // An empty text has no first character to change, so only its equality is checked.
        if (!text.empty()) {
            EXPECT_NE(static_cast<const void*>(clone.data()), static_cast<const void*>(text.data()));
            clone[0] = '!';
            EXPECT_NE(clone, text);
        }
    }
}

} // namespace
