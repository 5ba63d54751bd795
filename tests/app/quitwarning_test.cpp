// The warning before quitting: a server that only holds mail for others says
// what it holds and for whom, not that files are moving; the person's own
// sends are told apart, and mail that only waits out a pause is waiting, not
// being transferred; what a peer named stays on one short line.
#include "app/quitwarning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velloq {
namespace {

using Held = std::vector<VelloqMessenger::HeldTransfer>;

TEST(QuitWarning, SaysWhatMovesAndWhatIsHeldForWhom)
{
    const Held daves = {{"dave", "notes.txt", "bob"}, {"eve", "", "bob, cy"}};
    const std::string heldText = "When you relaunch Velloq!, the senders of these files will be told that they could "
                                 "not be delivered:\r\"notes.txt\" from dave for bob\rfiles from eve for bob, cy";
    const std::string cancels = "Quitting now will cancel the transfers.\r";
    const std::string triedAgain =
        "Messages waiting to be delivered will be tried again once you start Velloq! again.\r";
    const ownMail underWay{.underWay = true};
    const ownMail paused{.waiting = true};
    const ownMail both{.underWay = true, .waiting = true};
    const struct {
        const char* what;
        ownMail own;
        Held held;
        std::string message;
        std::string explanation;
    } cases[] = {
        {"a send under way", underWay, {}, "Files are currently being transferred.", cancels},
        {"only mail waiting out a pause", paused, {}, "Messages are waiting to be delivered.", triedAgain},
        {"a send under way and paused mail", both, {}, "Files are currently being transferred.", cancels + triedAgain},
        {"held mail only", {}, daves, "This server holds files that are not delivered yet.", heldText},
        {"a send under way and held mail", underWay, daves, "Files are currently being transferred.",
         cancels + "\r" + heldText},
        {"paused and held mail", paused, daves, "Messages are waiting to be delivered.", triedAgain + "\r" + heldText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto warning = transfersQuitWarning(c.own, c.held);
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning->message, c.message);
        EXPECT_EQ(warning->explanation, c.explanation);
    }
    EXPECT_FALSE(transfersQuitWarning({}, {})) << "nothing waiting";
}

// Item names are a peer's text: a line break or a very long name cannot push
// the rest out of the alert, nor can a thousand held transfers.
TEST(QuitWarning, APeersNamesStayOnOneShortLineAndTheListIsBounded)
{
    Held held(quitWarning::namedTransfers + 3, {"dave", "a\rb", "bob"});
    held.front().items = std::string(500, 'x');
    const auto warning = transfersQuitWarning({}, held);
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->explanation.find("\r\"" + std::string(79, 'x') + "…\" from dave for bob\r"), std::string::npos)
        << warning->explanation;
    EXPECT_NE(warning->explanation.find("\r\"a | b\" from dave for bob"), std::string::npos);
    EXPECT_TRUE(warning->explanation.ends_with("\rand 3 more"));
    EXPECT_EQ(std::count(warning->explanation.begin(), warning->explanation.end(), '\r'),
              static_cast<long>(quitWarning::namedTransfers + 1));
}

// The author's and the items' names pass the item names' check: a turn of
// the writing direction, a line separator or bytes that are no UTF-8 reach
// the window only as replacement characters.
TEST(QuitWarning, APeersNamesPassTheItemNamesCheck)
{
    const struct {
        const char* what;
        std::string name;
        std::string shown;
    } cases[] = {
        {"right-to-left override", "invoice\u202Efdp.exe", "invoice\uFFFDfdp.exe"},
        {"line separator", "ann\u2028bob", "ann\uFFFDbob"},
        {"bytes that are no UTF-8", "ann\xff", "ann\uFFFD"},
        {"parent folder", "..", ".."},
        {"honest", "R\u00E9sum\u00E9 \U0001F389", "R\u00E9sum\u00E9 \U0001F389"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto warning = transfersQuitWarning({}, {{c.name, c.name, c.name}});
        ASSERT_TRUE(warning);
        EXPECT_TRUE(warning->explanation.ends_with("\r\"" + c.shown + "\" from " + c.shown + " for " + c.shown))
            << warning->explanation;
    }
}

} // namespace
} // namespace velloq
