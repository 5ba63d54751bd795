#include "foundation/dateutilities.h"
#include "foundation/regexstuff.h"
#include "platform/clock.h"
#include "platform/dates.h"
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
    EXPECT_FALSE(REsearch("(abc", "(abc"));
    EXPECT_FALSE(REsearch("abc", "[a-"));
}

TEST(REreplace, ReplacesTheFirstMatchOnly)
{
    std::string text = "10.0.0.1-10.0.0.9";
    REreplace(text, R"(0\.([0-9]))", "X$1");
    EXPECT_EQ(text, "1X0.0.1-10.0.0.9");

    text = "Office LAN";
    REreplace(text, "lan", "net");
    EXPECT_EQ(text, "Office net");
    REreplace(text, "wifi", "x");
    EXPECT_EQ(text, "Office net");
    EXPECT_THROW(REreplace(text, "(", "x"), RegExException);
    EXPECT_EQ(text, "Office net");
}

TEST(DateToString, DateAndLongTimeOfTheGivenMomentOrNow)
{
    ManualClock clock(3'800'000'000.0);
    ScopedClock scoped(clock);
    const double then = 3'700'000'000.0;
    EXPECT_EQ(dateUtilities::dateToString(then, false), dates::shortDate(then) + " " + dates::longTime(then));
    EXPECT_EQ(dateUtilities::dateToString(then, true), dates::longDate(then) + " " + dates::longTime(then));
    EXPECT_EQ(dateUtilities::dateToString(0, false),
              dates::shortDate(clock.now()) + " " + dates::longTime(clock.now()));
    EXPECT_NE(dateUtilities::dateToString(0, true), dateUtilities::dateToString(then, true));
}

} // namespace
