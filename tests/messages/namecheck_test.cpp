/*
 * Pins which names nameCheck accepts, which offending character its refusal names, and how that
 * text quotes names with control characters or great length.
 */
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
        {"ann\tlee", "a TAB"},
        {"ann\r", "a CR"},
        {"\nann", "an LF"},
        {"a%|%b", "\"%|%\""},
        {"ann;bob", "\";\""},
        {"lee, ann", "\",\""},
        // The destination list's own mark for "every person".
        {"", "empty"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(nameCheck::isAcceptableName(c.name)) << c.name;
        EXPECT_NE(nameCheck::whyNameIsRefused(c.name).find(c.named), std::string::npos) << c.name;
    }
    // Only the whole sequence "%|%" is refused, so "a%b|c" and "a|%b" pass.
    for (const char* fine : {"ann", "Ann Lee", "Zoë", "a%b|c", "a|%b", "o'brien"})
        EXPECT_TRUE(nameCheck::isAcceptableName(fine)) << fine;
}

TEST(NameCheck, ReasonShowsControlCharactersEscaped)
{
    // Both the CR and the LF would refuse this name; the CR stands first and is the one reported.
    EXPECT_EQ(nameCheck::whyNameIsRefused("a\r\nb"), "the name \"a\\r\\nb\" holds a CR");
}

TEST(NameCheck, ReasonShowsTheBeginningOfALongName)
{
    // A peer's name can run to megabytes; the log line shows 64 bytes of it,
    // cut between characters, and its length.
    const std::string name = std::string(63, 'a') + "\xC3\xA9" + std::string(16 << 20, ';');
    // The two bytes of "\xC3\xA9" are numbers 64 and 65, so a cut at 64 would split them; the
    // quote stops after 63.
    EXPECT_EQ(nameCheck::whyNameIsRefused(name),
              "the name \"" + std::string(63, 'a') + "...\" (" + std::to_string(name.size()) + " bytes) holds \";\"");
    EXPECT_EQ(nameCheck::whyPeerNameIsRefused(std::string(300, 'b')),
              "the name \"" + std::string(64, 'b') + "...\" (300 bytes) is longer than 255 bytes");
    // Exactly 64 bytes still fit, so neither dots nor a length appear.
    EXPECT_EQ(nameCheck::quoted(std::string(64, 'c')), "\"" + std::string(64, 'c') + "\"");
}

} // namespace
