/*
 * Checks an ordered container of Variants and the helpers that split, join, search, de-duplicate
 * and compare such containers. Most cases build a list from literals with makeList and read it
 * back with elements, so that whole contents are compared in order. Positions count from 0 and the
 * last index is the length less one, which is -1 for an empty list. The last test runs a helper on
 * one cooperative thread while a second one writes to the same trace, which shows when control
 * passes between them.
 */
#include "foundation/list.h"
#include "foundation/listutilities.h"

#include "platform/exceptions.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velloq;

namespace {

listRef makeList(const std::vector<Variant>& values)
{
    auto l = std::make_shared<list>();
    for (const auto& value : values)
        l->append(value);
    return l;
}

// An empty list has ubound -1, so the loop does not run and the result is an empty vector.
std::vector<Variant> elements(const list& l)
{
    std::vector<Variant> out;
    for (int i = 0; i <= l.ubound(); ++i)
        out.push_back(l.get(i));
    return out;
}

} // namespace

// ---- list ----

TEST(list, IndexedAccessAndBounds)
{
    list l;
    EXPECT_EQ(l.len(), 0);
    EXPECT_EQ(l.ubound(), -1);
    // The list grows as b, then a b, then a b d; the second insert at 2 then goes before d, as an
    // insert moves what stands at its index up by one.
    l.append("b");
    l.insert(0, "a");
    l.insert(2, "d"); // at len: appends
    l.insert(2, "c");
    EXPECT_EQ(elements(l), (std::vector<Variant>{"a", "b", "c", "d"}));
    l.set(1, 2);
    l.remove(0);
    EXPECT_EQ(elements(l), (std::vector<Variant>{2, "c", "d"}));
    EXPECT_EQ(l.ubound(), 2);

    // With three elements, get, set and remove take the indexes 0 to 2. An insert may also name
    // the place behind the last one, so 3 would be valid and only 4 is out of bounds.
    EXPECT_THROW(l.get(3), OutOfBoundsException);
    EXPECT_THROW(l.get(-1), OutOfBoundsException);
    EXPECT_THROW(l.set(3, 1), OutOfBoundsException);
    EXPECT_THROW(l.remove(3), OutOfBoundsException);
    EXPECT_THROW(l.insert(4, 1), OutOfBoundsException);
    EXPECT_THROW(l.insert(-1, 1), OutOfBoundsException);
    EXPECT_EQ(l.len(), 3);
}

TEST(list, BothEndsServeAsStacksAndQueues)
{
    // push and pop both work at index 0, append and shift at the last index. Pushing 1, 2, 3
    // therefore leaves 3, 2, 1: pop takes the newest and shift the oldest.
    list l;
    for (int i : {1, 2, 3})
        l.push(i);
    EXPECT_EQ(l.pop(), Variant(3));
    EXPECT_EQ(l.pop(), Variant(2));
    EXPECT_EQ(l.pop(), Variant(1));

    for (int i : {1, 2, 3})
        l.push(i);
    EXPECT_EQ(l.shift(), Variant(1));
    EXPECT_EQ(l.shift(), Variant(2));
    EXPECT_EQ(l.shift(), Variant(3));

    for (int i : {1, 2, 3})
        l.append(i);
    EXPECT_EQ(l.pop(), Variant(1)); // append with pop: first in, first out
    EXPECT_EQ(l.shift(), Variant(3)); // append with shift: a stack at the end
}

TEST(list, PopAndShiftOfAnEmptyListGiveNil)
{
    // Unlike get, these two raise nothing on an empty list. A held nil gives the same answer, so
    // only len tells the two cases apart.
    list l;
    EXPECT_TRUE(l.pop().isNil());
    EXPECT_TRUE(l.shift().isNil());
    EXPECT_EQ(l.len(), 0);

    l.append("only");
    EXPECT_EQ(l.pop(), Variant("only"));
    EXPECT_EQ(l.len(), 0);
    l.append("only");
    EXPECT_EQ(l.shift(), Variant("only"));
    EXPECT_EQ(l.len(), 0);
}

TEST(list, SetSizeMakesTheGivenIndexTheLast)
{
    // The argument is the new last index, not a count: 2 gives three elements, filled with nil, 0
    // keeps one, and -1 empties the list. Anything below -1 is out of bounds.
    list l;
    l.setSize(2);
    EXPECT_EQ(elements(l), (std::vector<Variant>{Variant(), Variant(), Variant()}));

    auto five = makeList({1, 2, 3, 4, 5});
    five->setSize(0);
    EXPECT_EQ(elements(*five), (std::vector<Variant>{1}));
    five->setSize(-1);
    EXPECT_EQ(five->len(), 0);
    EXPECT_THROW(five->setSize(-2), OutOfBoundsException);
}

TEST(list, AppendListAppendsInOrderAndDoublesItself)
{
    auto l = makeList({1, "two"});
    l->appendList(*makeList({3.0, true}));
    EXPECT_EQ(elements(*l), (std::vector<Variant>{1, "two", 3.0, true}));

    // Source and target are one list here. The number of elements to copy has to be fixed before
    // the first append, or the loop would chase its own growing end.
    auto self = makeList({"a", "b"});
    self->appendList(*self);
    EXPECT_EQ(elements(*self), (std::vector<Variant>{"a", "b", "a", "b"}));
}

TEST(list, IsAnObjectAVariantCanHold)
{
    auto l = makeList({1});
    Variant held = l;
    // The references are compared, so the Variant has to give back the very same object and not an
    // equal copy.
    EXPECT_EQ(held.objectAs<list>(), l);
}

// ---- splitList and joinList ----

struct SplitCase {
    std::string text;
    std::string separator;
    std::vector<Variant> pieces;
};

TEST(splitList, CutsAtEverySeparatorIgnoringCase)
{
    // A separator at the end adds no empty last piece, while one at the start or two in a row do
    // add one. Hence "," gives one empty piece and an empty text gives none. An empty separator
    // leaves the text whole. Case is ignored beyond ASCII too: É cuts at é.
    const std::vector<SplitCase> cases = {
        {"a,b,", ",", {"a", "b"}},
        {",a", ",", {"", "a"}},
        {"a,,b", ",", {"a", "", "b"}},
        {",", ",", {""}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {"aXbxc", "x", {"a", "b", "c"}},
        {"x\r\ny\r\n", "\r\n", {"x", "y"}},
        {"one::two::three", "::", {"one", "two", "three"}},
        {"aébÉc", "É", {"a", "b", "c"}},
        {"é,ü", ",", {"é", "ü"}},
        {"whole", "", {"whole"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.separator);
        EXPECT_EQ(elements(*listUtilities::splitList(c.text, c.separator)), c.pieces);
    }
}

TEST(joinList, PutsTheSeparatorBetweenTheTexts)
{
    EXPECT_EQ(listUtilities::joinList(makeList({}), ","), "");
    // A nil list joins to an empty text, though the searching and comparing helpers below raise on
    // it.
    EXPECT_EQ(listUtilities::joinList(nullptr, ","), "");
    EXPECT_EQ(listUtilities::joinList(makeList({"a"}), ","), "a");
    EXPECT_EQ(listUtilities::joinList(makeList({"a", "b"}), ", "), "a, b");
    // Elements are joined by their text. Nil has an empty text but still keeps its place, hence
    // the two bars in a row.
    EXPECT_EQ(listUtilities::joinList(makeList({1, true, Variant(), "x"}), "|"), "1|True||x");
}

// ---- searching and comparing ----

TEST(findInStringList, FindsTheFirstTextEqualIgnoringCase)
{
    auto names = makeList({"alice", "bob", "BOB"});
    // The answer is 1 although the exact spelling stands at 2: the first match wins, whatever its
    // case.
    EXPECT_EQ(listUtilities::findInStringList("BOB", names), 1);
    EXPECT_EQ(listUtilities::findInStringList("Ärger", makeList({"x", "ärger"})), 1);
    EXPECT_EQ(listUtilities::findInStringList("1", makeList({"a", 1})), 1);
    EXPECT_EQ(listUtilities::findInStringList("carol", names), -1);
    EXPECT_EQ(listUtilities::findInStringList("bob", makeList({})), -1);
    EXPECT_TRUE(listUtilities::inStringList("ALICE", names));
    // Whole texts are compared, so the beginning of a name is no match.
    EXPECT_FALSE(listUtilities::inStringList("al", names));
    EXPECT_THROW(listUtilities::findInStringList("bob", nullptr), NilObjectException);
    EXPECT_THROW(listUtilities::inStringList("bob", nullptr), NilObjectException);
}

TEST(stringListRemoveDuplicates, KeepsFirstOccurrencesAsSpelled)
{
    auto l = makeList({"b", "a", "B", "c", "a"});
    listUtilities::stringListRemoveDuplicates(l);
    EXPECT_EQ(elements(*l), (std::vector<Variant>{"b", "a", "c"}));

    // Elements are compared by their text, so the number 1 equals "1" and nil equals an empty
    // text. Four elements shrink to two, in the caller's own list.
    auto mixed = makeList({1, "1", Variant(), ""});
    listUtilities::stringListRemoveDuplicates(mixed);
    EXPECT_EQ(elements(*mixed), (std::vector<Variant>{"1", ""}));

    auto empty = makeList({});
    listUtilities::stringListRemoveDuplicates(empty);
    EXPECT_EQ(empty->len(), 0);

    EXPECT_THROW(listUtilities::stringListRemoveDuplicates(nullptr), NilObjectException);
}

struct SimilarCase {
    std::vector<Variant> first;
    std::vector<Variant> second;
    bool similar;
};

TEST(listsSimilar, ComparesLengthsAndMembership)
{
    // The test runs one way: the lengths must agree and each element of the first list must occur
    // in the second. x,x against x,y passes because x is found twice; the other way round y is not
    // found. Swapping the arguments can thus change the answer.
    const std::vector<SimilarCase> cases = {
        {{"x", "x"}, {"x", "y"}, true}, {{"x", "y"}, {"x", "x"}, false},        {{}, {}, true},
        {{"x"}, {"x", "x"}, false},     {{"Ann", "bob"}, {"BOB", "ann"}, true}, {{"a", "b"}, {"a", "c"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(listUtilities::joinList(makeList(c.first), ",") + " / "
                     + listUtilities::joinList(makeList(c.second), ","));
        EXPECT_EQ(listUtilities::listsSimilar(makeList(c.first), makeList(c.second)), c.similar);
    }
    EXPECT_THROW(listUtilities::listsSimilar(nullptr, makeList({})), NilObjectException);
    EXPECT_THROW(listUtilities::listsSimilar(makeList({}), nullptr), NilObjectException);
}

TEST(listUtilities, LetOtherThreadsRunBetweenElements)
{
    auto l = makeList({"a", "b", "c"});
    std::string trace;
    // The text in brackets is built in full before it is added to the trace, so both letters of
    // the other thread can come ahead of the opening bracket, although this thread is run first.
    auto joiner = CooperativeThread::create([&] { trace += "[" + listUtilities::joinList(l, "") + "]"; });
    auto other = CooperativeThread::create([&] {
        for (int turn = 0; turn < 2; ++turn) {
            trace += "o";
            yieldToOtherThreads();
        }
    });
    joiner->run();
    other->run();
    // Both threads hold references to locals of this test, so they have to finish before it
    // returns.
    Scheduler::instance().runUntilIdle();
    EXPECT_EQ(trace, "oo[abc]");
}
