#include "messages/namecheck.h"

#include <gtest/gtest.h>

using namespace velloq;

namespace {

TEST(NameCheck, RefusesWhatWouldBreakAStoredField)
{
    struct Case {
        const char* name;
        const char* named;
    };
    const Case refused[] = {
        {"ann\tlee", "a TAB"}, {"ann\r", "a CR"},       {"\nann", "an LF"},
        {"a%|%b", "\"%|%\""},  {"ann;bob", "\";\""},     {"lee, ann", "\",\""},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(nameCheck::isAcceptableName(c.name)) << c.name;
        EXPECT_NE(nameCheck::whyNameIsRefused(c.name).find(c.named), std::string::npos) << c.name;
    }
    for (const char* fine : {"ann", "Ann Lee", "Zoë", "a%b|c", "a|%b", "o'brien", ""})
        EXPECT_TRUE(nameCheck::isAcceptableName(fine)) << fine;
}

TEST(NameCheck, ReasonShowsControlCharactersEscaped)
{
    EXPECT_EQ(nameCheck::whyNameIsRefused("a\r\nb"), "the name \"a\\r\\nb\" holds a CR");
}

} // namespace
