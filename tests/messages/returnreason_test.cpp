/*
 * Pins the sentence that returnReasonText makes for each cause of a returned message. A cause is a
 * reason with up to two strings, which are placed into the reason's sentence or, for some reasons,
 * are the sentence themselves. The second test makes sure that these strings are not searched for
 * placeholders in turn.
 */
#include "messages/returnreason.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace velloq;

namespace {

// Peers read these words in returned mail and parse them back out: they stay
// word for word, and each reason has words of its own.
TEST(ReturnReason, EachReasonHasItsNoticeText)
{
    struct Case {
        ReturnCause cause;
        const char* text;
    };
    // A new reason has to be added to this table by hand, as nothing here walks through the
    // enumeration.
    const Case cases[] = {
        {{ReturnReason::deliveryPeriodExpired}, "Delivery period expired"},
        {{ReturnReason::notKeptThroughRestart},
         "the program quit before delivery; file transfers do not wait through a restart"},
        {{ReturnReason::notKeptThroughServerRestart, "carol"},
         "the server carol quit before delivery; file transfers do not wait through its restart"},
        {{ReturnReason::unfinishedSend}, "the program ended before the items could be sent"},
        {{ReturnReason::hopLimitExceeded, "bob;cy", "hub, far"},
         "hop count exceeded when forwarding message originally to bob;cy, to hub, far"},
        {{ReturnReason::bundleMissing, "a file of the message is missing"}, "a file of the message is missing"},
        {{ReturnReason::deletedByOwner, "deleted by the user"}, "deleted by the user"},
        {{ReturnReason::noRoomAtDestination, "bob, cy"},
         "the disk of bob, cy had no room for it until its delivery period ended"},
        {{ReturnReason::refusedForItsDate, "bob"},
         "bob refused it for its date until its delivery period ended: the clocks of the two computers differ too "
         "much"},
        {{ReturnReason::notReachable, "bob, cy", "hub"},
         "bob, cy could not be reached from hub until its delivery period ended"},
        {{ReturnReason::noLongerProven, "bob"},
         "the node of bob no longer proved the network password as it had before until its delivery period ended: "
         "it may run an earlier build of Velloq, or another computer answers at its address"},
    };
    // Equal texts fall together in the set, so two reasons sharing their words would leave it
    // smaller than the table.
    std::set<std::string> texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(returnReasonText(c.cause), c.text);
        texts.insert(c.text);
    }
    EXPECT_EQ(texts.size(), std::size(cases));
}

TEST(ReturnReason, NamesThatHoldPlaceholdersStayAsWritten)
{
    // Filling in one name after the other would find the $2 inside the first name and give
    // "ac$1db" in its place.
    EXPECT_EQ(returnReasonText({ReturnReason::hopLimitExceeded, "a$2b", "c$1d"}),
              "hop count exceeded when forwarding message originally to a$2b, to c$1d");
    // Here the string is the whole notice. Expanding it again would lose the "$2", as no second
    // string is given.
    EXPECT_EQ(returnReasonText({ReturnReason::deletedByOwner, "$1$2"}), "$1$2");
}

} // namespace
