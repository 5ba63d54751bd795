// The names under which blocks bound to this node open: its own, and those it
// left within the kept time, the newest first, a few at most.
#include "transport/formernames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloq {
namespace {

constexpr std::int64_t minute = 60 * 1000;

TEST(FormerNames, ANameLeftOpensForAnHourAndOnlyAFewAreKept)
{
    const struct {
        const char* what;
        std::vector<std::string> left;
        std::string current;
        std::int64_t asked;
        std::vector<std::string> names;
    } cases[] = {
        {"never renamed", {}, "bob", 0, {"bob"}},
        {"renamed a minute ago", {"bob"}, "bobby", minute, {"bobby", "bob"}},
        {"renamed within the hour", {"bob"}, "bobby", 60 * minute, {"bobby", "bob"}},
        {"renamed over an hour ago", {"bob"}, "bobby", 61 * minute, {"bobby"}},
        {"renamed twice", {"bob", "bobby"}, "robert", minute, {"robert", "bobby", "bob"}},
        {"back to a name left before", {"bob", "bobby"}, "bob", minute, {"bob", "bobby"}},
        {"renamed again and again",
         {"b1", "b2", "b3", "b4", "b5", "b6"},
         "bob",
         minute,
         {"bob", "b6", "b5", "b4", "b3"}},
    };
    for (const auto& c : cases) {
        FormerNames former;
        for (const std::string& name : c.left)
            former.left(name, 0);
        EXPECT_EQ(former.withCurrent(c.current, c.asked), c.names) << c.what;
    }
}

} // namespace
} // namespace velloq
