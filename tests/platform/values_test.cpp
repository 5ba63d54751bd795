/*
 * Checks the value types and text functions on small fixed inputs, each test building what it
 * needs and sharing nothing. Dictionary keys and text searches ignore case beyond ASCII, whole
 * numbers are read strictly, and patterns report byte offsets or throw RegExException.
 */
#include "platform/dictionary.h"
#include "platform/exceptions.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/variant.h"
#include "platform/wholenumber.h"

#include <gtest/gtest.h>

using namespace velloq;

TEST(Dictionary, KeysIgnoreCaseAndKeepTheirOrder)
{
    Dictionary d;
    d.setValue("Port", 1);
    d.setValue("name", "Ann");
    d.setValue("PORT", 2);
    ASSERT_EQ(d.count(), 2);
    EXPECT_EQ(d.value("port"), Variant(2));
    EXPECT_EQ(d.key(0).textValue(), "Port");
    EXPECT_EQ(d.key(1).textValue(), "name");
    // Removing by another spelling closes the gap: "name" moves from index 1 to 0, and index 1 is
    // then out of bounds.
    d.remove("PORT");
    EXPECT_EQ(d.key(0).textValue(), "name");
    EXPECT_THROW(d.remove("port"), KeyNotFoundException);
    EXPECT_THROW(d.value("port"), KeyNotFoundException);
    EXPECT_THROW(d.key(1), OutOfBoundsException);
}

TEST(Dictionary, UnicodeKeysFoldCase)
{
    Dictionary d;
    d.setValue("Ärger", true);
    EXPECT_TRUE(d.hasKey("ärger"));
    EXPECT_TRUE(text::equalsIgnoringCase("STRASSE", "strasse"));
}

TEST(Text, CharacterOperationsCountCodePoints)
{
    EXPECT_EQ(text::characterLength("aé€"), 3u);
    EXPECT_EQ(text::characterSlice("aé€b", 1, 2), "é€");
    EXPECT_EQ(text::findIgnoringCase("xxÄbc", "äB"), 2u);
    EXPECT_EQ(text::findIgnoringCase("abc", "d"), std::string::npos);
}

TEST(Text, AWholeNumberIsAllOfTheTextOrNone)
{
    EXPECT_EQ(text::wholeNumber("0"), 0);
    EXPECT_EQ(text::wholeNumber("007"), 7);
    EXPECT_EQ(text::wholeNumber("-2147483649"), -2147483649LL);
    EXPECT_EQ(text::wholeNumber("9223372036854775807"), INT64_MAX);
    // The last of these is INT64_MAX plus one, refused rather than wrapped.
    for (const char* refused :
         {"", "-", "+1", " 1", "1 ", "1.0", "1e9", "12 days", "lots", "0x10", "9223372036854775808"})
        EXPECT_EQ(text::wholeNumber(refused), std::nullopt) << '"' << refused << '"';
}

TEST(RegEx, IgnoresCaseAndReportsByteStarts)
{
    RegEx re("(b+)(x)?");
    auto m = re.search("éaBBc");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->subExpressionString(1), "BB");
    // The é takes two bytes in UTF-8, so BB starts at byte 3 although it is at character 2.
    EXPECT_EQ(m->subExpressionStart(0), 3);
    EXPECT_EQ(m->subExpressionStart(2), -1);
    EXPECT_EQ(re.replaceFirst("abbc", "[$1]"), "a[bb]c");
    EXPECT_THROW(RegEx("("), RegExException);
}

TEST(RegEx, RunawayBacktrackingIsBounded)
{
    // The final b keeps $ from matching, and 40 letters can be split among the repeats in about
    // 2^39 ways.
    RegEx re("(a+)+$");
    EXPECT_THROW(re.search(std::string(40, 'a') + "b"), RegExException);
}
