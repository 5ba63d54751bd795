// The application's send entry and its log lines: what is queued, under
// which author, and how the log tells files and messages from other kinds.
#include "appmessengerfixture.h"

#include "messenger/relaying.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velloq::testing::messenger {
namespace {

using AppSendTest = AppMessengerTest;

TEST_F(AppSendTest, NoDestinationMeansNoMessageAndNoLogLine)
{
    openApp();
    // A kind that would be logged in full is used, so the missing log line comes from the empty
    // destination list and not from the kind.
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::OXtype, messageKind::file);
    messenger->sendAsync("600", "text", names({}), nullptr, nullptr, extras, 0);
    runThreads();
    EXPECT_FALSE(messenger->messages()->defined("600"));
    EXPECT_TRUE(client.events.empty());
    // The bare word covers both wordings of the queueing line, "Items to" and "Message to".
    EXPECT_FALSE(log.holds("queued"));
}

TEST_F(AppSendTest, TheMessageNamesThisNodeAsItsAuthorWhateverTheExtrasSay)
{
    openApp();
    auto extras = std::make_shared<Dictionary>();
    // The extras are merged into the message, as the kind is, but the author key must not come
    // through from them: the stored message still says ann.
    extras->setValue(messageKey::orig, "mallory");
    extras->setValue(messageKey::OXtype, messageKind::message);
    messenger->sendAsync("601", "hi", names({"bob"}), nullptr, nullptr, extras, 0);
    runThreads();
    const QZmessageRef msg = messenger->messages()->getM("601");
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->get(messageKey::orig).textValue(), "ann");
}

TEST_F(AppSendTest, AFileLogsItsRecipientsTextAndItemsAndOtherKindsOneShortLine)
{
    openApp();
    log.logLevel = 4;
    auto file = std::make_shared<Dictionary>();
    file->setValue(messageKey::OXtype, messageKind::file);
    // Items are separated by a carriage return here, and the log shows each such break as " | ".
    // The expected text ends in a carriage return, which pins that nothing follows the last item
    // on the line.
    auto attacher = std::make_shared<BundlingAttacher>("/home/ann/a.txt\r/home/ann/pics");
    messenger->sendAsync("610", "look at these", names({"bob", "cy"}), nullptr, attacher, file, 0);
    runThreads();
    EXPECT_TRUE(log.holds("Items to bob,cy queued | Text of Message: | look at these | Items Sent: | "
                          "/home/ann/a.txt | /home/ann/pics\r"))
        << log.text();

    // A "mail" logs at the user-status level, which level 4 leaves out.
    auto mail = std::make_shared<Dictionary>();
    mail->setValue(messageKey::OXtype, messageKind::mail);
    messenger->sendAsync("611", "look at these", names({"bob", "cy"}), nullptr, attacher, mail, 0);
    runThreads();
    // The message is in the store, so the line missing below was held back by the log level and
    // not by a failed send.
    EXPECT_TRUE(messenger->messages()->defined("611"));
    EXPECT_FALSE(log.holds("Message to bob,cy queued"));
    log.logLevel = 5;
    // Same extras, attacher and destinations as 611; only the log level differs, so the level
    // alone decides whether the line appears.
    messenger->sendAsync("612", "look at these", names({"bob", "cy"}), nullptr, attacher, mail, 0);
    runThreads();
    EXPECT_TRUE(log.holds("Message to bob,cy queued")) << log.text();
    EXPECT_FALSE(log.holds("Message to bob,cy queued | Text"));
    // Queued once each: the queueing step adds no line of its own.
    EXPECT_EQ(log.text().find("Items to bob,cy queued"), log.text().rfind("Items to bob,cy queued"));
}

TEST_F(AppSendTest, TheSenderThreadHoldsTheAttacherItsCallerLetGoOf)
{
    openApp();
    log.logLevel = 4;
    auto file = std::make_shared<Dictionary>();
    file->setValue(messageKey::OXtype, messageKind::file);
    auto attacher = std::make_shared<BundlingAttacher>("/home/ann/a.txt");
    // A weak pointer watches the attacher's lifetime without prolonging it.
    const std::weak_ptr<BundlingAttacher> held = attacher;
    messenger->sendAsync("615", "", names({"bob"}), nullptr, attacher, file, 0);
    // From here on only what sendAsync kept can hold the attacher; the sender thread does not run
    // until runThreads.
    attacher.reset();
    EXPECT_FALSE(held.expired()) << "the thread has not built the message yet";
    runThreads();
    EXPECT_TRUE(log.holds("Items Sent: | /home/ann/a.txt\r")) << log.text();
    const QZmessageRef msg = messenger->messages()->getM("615");
    ASSERT_TRUE(msg);
    // The names come from getText with ", " as separator, giving "a.txt, pics", while the log line
    // above shows the paths from buildString.
    EXPECT_EQ(msg->get(messageKey::attachmentNames).textValue(), "a.txt, pics");
    EXPECT_TRUE(held.expired()) << "the thread lets go once the message is built";
}

// An attacher that notes, when it goes, the connections its send had opened.
class WatchedAttacher : public BundlingAttacher {
public:
    WatchedAttacher(std::function<std::vector<std::string>()> openSends, std::vector<std::string>& into)
        : BundlingAttacher("/home/ann/a.txt")
        , sends(std::move(openSends))
        , seen(into)
    {
    }
    // Runs when the last shared pointer goes, whichever thread step drops it, and so records the
    // live sends at exactly that moment.
    ~WatchedAttacher() override { seen = sends(); }

    std::function<std::vector<std::string>()> sends;
    // Written to by the destructor, so the vector has to outlive the attacher.
    std::vector<std::string>& seen;
};

TEST_F(AppSendTest, TheSendLetsGoOfTheAttacherOfAWholeBundleBeforeItsConnectionOpens)
{
    openApp();
    know("bob", silentAddress, true);
    auto file = std::make_shared<Dictionary>();
    file->setValue(messageKey::OXtype, messageKind::file);
    // The starting entry stands until the destructor overwrites it. An attacher that is never let
    // go therefore fails the test too, instead of passing as an empty list.
    std::vector<std::string> sendsWhenLetGo{"not let go"};
    auto attacher = std::make_shared<WatchedAttacher>([this] { return liveSends(); }, sendsWhenLetGo);
    // Moved in, so that the test keeps no reference that would delay the destructor.
    messenger->sendAsync("616", "", names({"bob"}), nullptr, std::move(attacher), file, 0);
    runThreads();
    // The streamed part is evaluated only on failure, when the list has an entry, so front() is
    // never called on an empty one.
    EXPECT_TRUE(sendsWhenLetGo.empty()) << "let go of with a connection open: " << sendsWhenLetGo.front();
    // The connection did open in the same run, which shows that the empty list above reflects the
    // order of the steps and not a send that never started.
    EXPECT_EQ(liveSends(), std::vector<std::string>{"616>bob"});
}

TEST_F(AppSendTest, DeliveriesAreLoggedInTheWordsOfTheirKind)
{
    openApp();
    sendAndStore("620", "message", false);
    sendAndStore("621", "mail", false);
    sendAndStore("622", "message", false, names({"bob", "cy"}));
    // Two destinations, so that the failure for bob leaves a message whose log line names both,
    // joined by ";" where the queueing line uses ",".
    messenger->deliveries().QZsenderClientFinished(nullptr, "620", "bob", "");
    messenger->deliveries().QZsenderClientFinished(nullptr, "621", "bob", "");
    // The last argument is the error: empty reports a delivery, any text a failed attempt, which
    // is logged as re-queued.
    messenger->deliveries().QZsenderClientFinished(nullptr, "622", "bob", "TCP/IP connection error: 111");
    EXPECT_TRUE(log.holds("Items to bob delivered"));
    EXPECT_TRUE(log.holds("Message to bob delivered"));
    EXPECT_TRUE(log.holds("Items to bob;cy re-queued"));
    // Delivered everywhere, a message leaves the store.
    EXPECT_FALSE(std::filesystem::exists(storeFile("messages", "620")));
}

TEST_F(AppSendTest, AMessagePlannedTooOftenGoesBackInsteadOfOut)
{
    openApp();
    velloq->server().relaying().setMaxHopCount(5);
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::OXtype, messageKind::message);
    // Unlike the author, the hop count is taken from the extras; 6 is already past the limit of 5
    // set above.
    extras->setValue(messageKey::hopCount, 6);
    messenger->sendAsync("630", "far", names({"bob"}), nullptr, nullptr, extras, 0);
    runThreads();
    // The return replaces the message under its own id, now addressed to its author.
    const QZmessageRef back = messenger->messages()->getM("630");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get(messageKey::OXtype).textValue(), "ret");
    EXPECT_EQ(back->getTo(), "ann");
    // The count is dropped on the way back; if kept, the return itself would start out over the
    // limit.
    EXPECT_FALSE(back->defined(messageKey::hopCount));
    EXPECT_NE(back->get(messageKey::text).textValue().find("hop count exceeded"), std::string::npos);
}

} // namespace
} // namespace velloq::testing::messenger
