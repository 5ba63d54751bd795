// The command line: --help and --version answered, the program's own
// options and Qt's taken, anything else refused with the usage.
#include "app/commandline.h"

#include "support/casenames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velloq {
namespace {

struct LineCase {
    std::vector<std::string> arguments;
    // The exit status when the program ends at once, and what it wrote there.
    std::optional<int> status;
    std::string said;
};

// What a reading writes to its stream, and its status.
std::pair<std::optional<int>, std::string> read(const std::vector<std::string>& arguments)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = ::open_memstream(&buffer, &size);
    std::optional<int> status = commandLine::answer(arguments, stream);
    if (!status)
        status = commandLine::refusal(arguments, stream);
    std::fclose(stream);
    std::string said(buffer, size);
    std::free(buffer);
    return {status, said};
}

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, AnswersRefusesOrRuns)
{
    const auto [status, said] = read(GetParam().arguments);
    EXPECT_EQ(status, GetParam().status);
    EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
    if (!status) {
        EXPECT_EQ(said, "");
    }
}

std::string lineWords(const LineCase& c)
{
    std::string words = "velloq";
    for (std::size_t i = 1; i < c.arguments.size(); ++i)
        words += " " + c.arguments[i];
    return words;
}

// NOLINTNEXTLINE(readability-identifier-naming): gtest looks for PrintTo by its name
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << lineWords(c);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(LineCase{{"velloq"}, std::nullopt, ""},
                      LineCase{{"velloq", "--rebuild-store", "--started-at-login"}, std::nullopt, ""},
                      LineCase{{"velloq", "--help"}, 0, "Usage: velloq [--rebuild-store] [--started-at-login]"},
                      LineCase{{"velloq", "--rebuild-store", "--help"}, 0, "Usage: velloq"},
                      LineCase{{"velloq", "--version"}, 0, std::string("velloq ") + VELLOQ_VERSION + "\n"},
                      LineCase{{"velloq", "--hlep"}, 2, "velloq: unknown argument \"--hlep\"\nUsage: velloq"},
                      LineCase{{"velloq", "--rebuild-store", "file.txt"}, 2, "unknown argument \"file.txt\""},
                      LineCase{{"velloq", "--started-at-login=1"}, 2, "unknown argument \"--started-at-login=1\""},
                      LineCase{{"velloq", "-h"}, 2, "velloq: unknown argument \"-h\"\nUsage: velloq"},
                      // Qt's own options pass with their values, in every form Qt reads.
                      LineCase{{"velloq", "-platform", "offscreen", "--rebuild-store"}, std::nullopt, ""},
                      LineCase{{"velloq", "--platform", "xcb", "-reverse"}, std::nullopt, ""},
                      LineCase{{"velloq", "-style=Fusion", "-display", ":3", "-qwindowtitle", "x"}, std::nullopt, ""},
                      LineCase{{"velloq", "-platform", "offscreen", "-h"}, 2, "unknown argument \"-h\""},
                      LineCase{{"velloq", "-platform"}, 2, "unknown argument \"-platform\""},
                      LineCase{{"velloq", "-platforms", "offscreen"}, 2, "unknown argument \"-platforms\""}),
    testing::caseNamedBy(lineWords));

} // namespace
} // namespace velloq
