/*
 * Pins down the regular expression search and replace helpers and the text form of dates. A search
 * gives a match object or nothing, while a replacement changes its string in place. The date test
 * puts a manual clock in force for its scope, so that now is a known number.
 */
#include "foundation/dateutilities.h"
#include "foundation/regexstuff.h"
#include "platform/clock.h"
#include "platform/exceptions.h"

#include <gtest/gtest.h>

#include <string>

using namespace velloq;
using namespace velloq::RegExStuff;

namespace {

TEST(REsearch, FirstMatchIgnoringCaseWithDotsAcrossLines)
{
    auto range = REsearch("range 192.168.1.10-20:7000:T=office",
                          R"(([0-9]+\.[0-9]+\.[0-9]+\.)([0-9]+)-([0-9]*):([0-9]+):([tf])=(.*))");
    ASSERT_TRUE(range);
    // The offset counts from zero: "range " takes up 0 to 5, so the address begins at 6.
    EXPECT_EQ(range->subExpressionStart(0), 6);
    EXPECT_EQ(range->subExpressionString(1), "192.168.1.");
    EXPECT_EQ(range->subExpressionString(5), "T");
    EXPECT_EQ(range->subExpressionString(6), "office");

    auto across = REsearch("a\r\nb", "a.+b");
    ASSERT_TRUE(across);
    EXPECT_EQ(across->subExpressionString(0), "a\r\nb");
    EXPECT_FALSE(REsearch("abc", "d"));
}

TEST(REsearch, InvalidPatternGivesNoMatch)
{
    // The text equals the pattern, so falling back to a plain text search would find it; the
    // unclosed group must give no match instead.
    EXPECT_FALSE(REsearch("(abc", "(abc"));
    EXPECT_FALSE(REsearch("abc", "[a-"));
}

TEST(REreplace, ReplacesTheFirstMatchOnly)
{
    std::string text = "10.0.0.1-10.0.0.9";
    // The first match is "0.0" at offset 1, with "0" as its group, so "10.0" becomes "1X0". The
    // later matches stay.
    REreplace(text, R"(0\.([0-9]))", "X$1");
    EXPECT_EQ(text, "1X0.0.1-10.0.0.9");

    text = "Office LAN";
    REreplace(text, "lan", "net");
    EXPECT_EQ(text, "Office net");
    REreplace(text, "wifi", "x");
    EXPECT_EQ(text, "Office net");
    // Unlike the search, a replacement raises on a bad pattern, and does so before it touches the
    // text.
    EXPECT_THROW(REreplace(text, "(", "x"), RegExException);
    EXPECT_EQ(text, "Office net");
}

// Zero stands for the clock's now; the text tells moments a second apart and
// days apart from each other, and the long form of the date is the longer.
TEST(DateToString, ZeroIsNowAndTheTextTellsSecondsAndDaysApart)
{
    const double then = 3'700'000'000.0;
    ManualClock clock(then);
    ScopedClock scoped(clock);
    for (const bool longDate : {false, true}) {
        const std::string moment = dateUtilities::dateToString(then, longDate);
        EXPECT_EQ(dateUtilities::dateToString(0, longDate), moment);
        EXPECT_NE(dateUtilities::dateToString(then + 1, longDate), moment);
        EXPECT_NE(dateUtilities::dateToString(then + 86'400, longDate), moment);
    }
    EXPECT_GT(dateUtilities::dateToString(then, true).size(), dateUtilities::dateToString(then, false).size());
}

} // namespace
