// The networking module's small operations: the colour of a newly known
// person, the node-flag test and the log entry.
#include "foundation/qzstuff.h"
#include "messages/qznodeinfo.h"
#include "support/casenames.h"
#include "support/testeditfield.h"

#include "foundation/logger.h"

#include <gtest/gtest.h>

namespace velloq::testing::messenger {
namespace {

struct ColourCase {
    const char* name;
    Color colour;
};

class UserColours : public ::testing::TestWithParam<ColourCase> {};

// Worked out by hand: b starts at 19; per character b = b * code mod 21 + 1.
TEST_P(UserColours, ANameAlwaysGetsTheSameColour)
{
    EXPECT_EQ(QZstuff::QZNuserColorPickRandom(GetParam().name), GetParam().colour);
}

// The words of a row: its test's name, and what a failure shows of it.
std::string colourWords(const ColourCase& c)
{
    return std::string("name ") + c.name;
}

// NOLINTNEXTLINE(readability-identifier-naming): gtest looks for PrintTo by its name
void PrintTo(const ColourCase& c, std::ostream* os)
{
    *os << colourWords(c);
}

INSTANTIATE_TEST_SUITE_P(Names, UserColours,
                         ::testing::Values(ColourCase{"", {0, 190, 63}}, ColourCase{"A", {63, 190, 0}},
                                           ColourCase{"Bob", {0, 127, 127}}, ColourCase{"Alice", {0, 63, 190}}),
                         testing::caseNamedBy(colourWords));

TEST(NetworkingModule, TheServerFlagIsFoundInAnyFlagsText)
{
    EXPECT_TRUE(QZstuff::QZNhasNodeFlag("s", "s"));
    EXPECT_TRUE(QZstuff::QZNhasNodeFlag("xsy", "s"));
    EXPECT_FALSE(QZstuff::QZNhasNodeFlag("", "s"));
    EXPECT_FALSE(QZstuff::QZNhasNodeFlag("xy", "s"));
}

TEST(NetworkingModule, ALineGoesToTheLogItNamesAndNowhereWithoutOne)
{
    TestEditField field;
    logger log;
    log.logLevel = 10;
    log.myEditField = &field;
    QZstuff::QZNlog(nullptr, 3, "test", "nobody's");
    EXPECT_EQ(field.content, "");
    QZstuff::QZNlog(&log, 3, "test", "the node's");
    EXPECT_TRUE(field.holds("test\tthe node's"));
    EXPECT_FALSE(field.holds("nobody's"));
    EXPECT_EQ(QZstuff::QZNbufferSendSize, 64000);
    EXPECT_FALSE(QZnodeInfo().QZNbadLocalIP());
}

} // namespace
} // namespace velloq::testing::messenger
