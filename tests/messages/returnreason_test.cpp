#include "messages/returnreason.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace velloq;

namespace {

// Peers read these words in returned mail and parse them back out: they stay
// word for word, and each reason is told apart in the log by its own name.
TEST(ReturnReason, EachReasonHasItsNoticeTextAndAName)
{
    struct Case {
        ReturnCause cause;
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {{ReturnReason::deliveryPeriodExpired}, "delivery-period-expired", "Delivery period expired"},
        {{ReturnReason::notKeptThroughRestart},
         "not-kept-through-restart",
         "the program quit before delivery; file transfers do not wait through a restart"},
        {{ReturnReason::unfinishedSend}, "unfinished-send", "the program ended before the items could be sent"},
        {{ReturnReason::hopLimitExceeded, "bob;cy", "hub, far"},
         "hop-limit-exceeded",
         "hop count exceeded when forwarding message originally to bob;cy, to hub, far"},
        {{ReturnReason::bundleMissing, "a file of the message is missing"},
         "bundle-missing",
         "a file of the message is missing"},
        {{ReturnReason::deletedByOwner, "deleted by the user"}, "deleted-by-owner", "deleted by the user"},
    };
    std::set<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(returnReasonName(c.cause.reason), std::string(c.name));
        EXPECT_EQ(returnReasonText(c.cause), c.text);
        names.insert(c.name);
    }
    EXPECT_EQ(names.size(), std::size(cases));
}

TEST(ReturnReason, NamesThatHoldPlaceholdersStayAsWritten)
{
    EXPECT_EQ(returnReasonText({ReturnReason::hopLimitExceeded, "a$2b", "c$1d"}),
              "hop count exceeded when forwarding message originally to a$2b, to c$1d");
    EXPECT_EQ(returnReasonText({ReturnReason::deletedByOwner, "$1$2"}), "$1$2");
}

} // namespace
