// Mail whose delivery period ends goes back to its author; returned mail
// that cannot be delivered in its turn is deleted.
#include "support/messengerfixture.h"

#include <algorithm>
#include <filesystem>

namespace velloq::testing::messenger {
namespace {

class ReturningTest : public MessengerTest {
protected:
    // Mail from ann to bob, sent, then rewritten into returned mail for
    // cause and stored over the message while the envelope of the mail that
    // failed stays: what a run that ends in the middle of a return leaves.
    void leaveReturnCutShort(const std::string& id, const ReturnCause& cause)
    {
        auto mail = std::make_shared<Dictionary>();
        mail->setValue("OXtype", "mail");
        messenger->sendAsync(id, "the text", names({"bob"}), nullptr, nullptr, mail, 0);
        runThreads();
        const QZmessageRef msg = messenger->messages()->getM(id);
        ASSERT_TRUE(msg);
        messenger->returning().policy().returnMessageResetKeys(
            *msg, messenger->envelopes()->get(id).objectAs<QZenvelopeDelivery>(), cause, *node);
        std::string why;
        ASSERT_TRUE(messenger->messages()->trySet(id, msg, why)) << why;
    }
};

TEST_F(ReturningTest, ExpiredMailIsRewrittenAndQueuedToItsAuthor)
{
    open();
    auto extras = std::make_shared<Dictionary>();
    extras->setValue("OXtype", "mail");
    messenger->returning().setReturnAfterDelta(100);
    messenger->sendAsync("30", "original text", names({"bob", "cy"}), nullptr, nullptr, extras, 0);
    runThreads();
    auto delivery = messenger->envelopes()->get("30").objectAs<QZenvelopeDelivery>();
    delivery->setState("bob", QZenvelopeDelivery::deliveryDelivered);
    client.events.clear();

    clock.advance(99'000);
    EXPECT_TRUE(client.events.empty());
    clock.advance(QZexpirationQueue::periodMilliseconds);

    const QZmessageRef returned = messenger->messages()->getM("30");
    ASSERT_TRUE(returned);
    EXPECT_EQ(returned->get(messageKey::OXtype).textValue(), "ret");
    EXPECT_EQ(returned->get(messageKey::to).textValue(), "ann");
    EXPECT_EQ(returned->get(messageKey::text).textValue(), "Delivery Failed\rMessage to cy returned: cy could not be "
                                                           "reached from ann until its delivery period ended\rOriginal "
                                                           "message:\roriginal text");
    const auto back = messenger->envelopes()->get("30").objectAs<QZenvelopeDelivery>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isMessagePending("ann") || back->isMessageInProgressTo("ann"));
    EXPECT_EQ(back->folderAfterSend, 0);
    EXPECT_EQ(client.events, (std::vector<std::string>{"deleted 30 2", "deleted 30 2", "added 30 2"}));
}

// The return falls due while sends of the mail are under way, as when the
// retry at the end of a destination's pause comes with it: every send ends
// first, its failure not sent again, and the mail goes back. A send left
// going reads the bundle that the return drops, and, finding it gone, takes
// the returned mail for mail without its bundle and deletes it.
TEST_F(ReturningTest, ExpiredMailEndsEverySendOfItUnderWayAndGoesBackToItsAuthor)
{
    know("bob", silentAddress, true);
    know("cy", silentAddress, true);
    open();
    messenger->returning().setReturnAfterDelta(10);
    auto extras = std::make_shared<Dictionary>();
    extras->setValue("OXtype", "mail");
    messenger->sendAsync("35", "original text", names({"bob", "cy"}), nullptr, nullptr, extras, 0);
    runThreads();
    std::vector<std::string> sends = liveSends();
    std::ranges::sort(sends);
    ASSERT_EQ(sends, (std::vector<std::string>{"35>bob", "35>cy"}));

    clock.advance(QZexpirationQueue::periodMilliseconds);
    runThreads();
    for (const std::string& send : liveSends())
        EXPECT_TRUE(send.ends_with(">ann")) << send << " still goes";
    for (const char* line :
         {"Delivery to bob failed (sending was aborted)", "Delivery to cy failed (sending was aborted)",
          "message \"35\" goes back to \"ann\" (Delivery period expired)"})
        EXPECT_TRUE(log.holds(line)) << line;
    EXPECT_FALSE(log.holds("tried again"));
    const QZmessageRef returned = messenger->messages()->getM("35");
    ASSERT_TRUE(returned);
    EXPECT_EQ(returned->get(messageKey::OXtype).textValue(), "ret");
    const auto back = messenger->envelopes()->get("35").objectAs<QZenvelopeDelivery>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isMessagePending("ann") || back->isMessageInProgressTo("ann"));
}

TEST_F(ReturningTest, ReturnedMailThatExpiresInItsTurnIsDeletedWithALogLine)
{
    open();
    messenger->returning().setReturnAfterDelta(100);
    auto extras = std::make_shared<Dictionary>();
    extras->setValue("OXtype", "mail");
    messenger->sendAsync("31", "x", names({"bob"}), nullptr, nullptr, extras, 0);
    runThreads();
    clock.advance(120'000);
    ASSERT_TRUE(messenger->messages()->getM("31"));
    clock.advance(120'000);
    EXPECT_FALSE(std::filesystem::exists(storeFile("messages", "31")));
    EXPECT_FALSE(std::filesystem::exists(storeFile("envelopes", "31")));
    EXPECT_TRUE(log.holds("A message that was waiting to be returned to ann has timed out and is being deleted"));
}

TEST_F(ReturningTest, AKindThatIsNotReturnedIsDeletedQuietly)
{
    open();
    messenger->returning().setReturnAfterDelta(100);
    messenger->sendAsync("32", "x", names({"bob"}), nullptr, nullptr, nullptr, 0);
    runThreads();
    clock.advance(120'000);
    EXPECT_FALSE(std::filesystem::exists(storeFile("messages", "32")));
    EXPECT_FALSE(log.holds("timed out"));
}

// Why a message came back, or did not, is in the log in the words its
// author reads, not in names of the program's own.
TEST_F(ReturningTest, EveryReturnLogsItsReason)
{
    open();
    messenger->returning().setReturnAfterDelta(100);
    auto mail = std::make_shared<Dictionary>();
    mail->setValue("OXtype", "mail");
    messenger->sendAsync("40", "x", names({"bob"}), nullptr, nullptr, mail, 0);
    messenger->sendAsync("41", "x", names({"bob"}), nullptr, nullptr, nullptr, 0);
    messenger->sendAsync("42", "x", names({"bob"}), nullptr, nullptr, mail, 0);
    runThreads();
    messenger->folders().deleteMessages({"42"}, ReturnCause{ReturnReason::deletedByOwner, "deleted by the user"});
    clock.advance(100'000 + QZexpirationQueue::periodMilliseconds);
    for (const char* line : {
             "message \"40\" goes back to \"ann\" (bob could not be reached from ann until its delivery period ended)",
             "message \"41\" is not returned: its kind \"\" does not go back; it failed (bob could not be reached from "
             "ann until its delivery period ended)",
             "message \"42\" goes back to \"ann\" (deleted by the user)",
         })
        EXPECT_TRUE(log.holds(line)) << line;
}

// A run that ends between the write of returned mail and that of its
// envelope leaves the returned mail under the envelope of the mail that
// failed. At the next start it goes on to its author as it is, and is not
// taken for returned mail that timed out in its turn.
TEST_F(ReturningTest, ReturnedMailLeftUnderTheFailedMailsEnvelopeGoesOnToItsAuthorAtTheNextStart)
{
    open();
    messenger->returning().setReturnAfterDelta(100);
    ASSERT_NO_FATAL_FAILURE(leaveReturnCutShort("33", {ReturnReason::deliveryPeriodExpired}));

    open();
    clock.advance(100'000 + QZexpirationQueue::periodMilliseconds);
    EXPECT_TRUE(log.holds("message \"33\" was on its way back to \"ann\" when the last run ended; it goes on"));
    EXPECT_FALSE(log.holds("timed out"));
    const QZmessageRef returned = messenger->messages()->getM("33");
    ASSERT_TRUE(returned);
    EXPECT_EQ(returned->get(messageKey::text).textValue(),
              "Delivery Failed\rMessage to bob returned: Delivery period expired\rOriginal message:\rthe text");
    const auto back = messenger->envelopes()->get("33").objectAs<QZenvelopeDelivery>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isMessagePending("ann") || back->isMessageInProgressTo("ann"));
}

// A return that comes before the failed mail's return date (the owner
// deleted it, a relay refused it) and that a run's end cut short leaves the
// returned mail under an envelope that waits for the failed mail's people
// for days. At the next start it goes on to its author at once, and never
// to them when they come on-line: they would take it as theirs, and its
// author would never have it.
TEST_F(ReturningTest, ReturnedMailLeftUnderTheFailedMailsEnvelopeNeverGoesToItsPeople)
{
    open();
    ASSERT_NO_FATAL_FAILURE(leaveReturnCutShort("34", {ReturnReason::deletedByOwner, "deleted by the user"}));

    open();
    runThreads();
    EXPECT_TRUE(log.holds("message \"34\" was on its way back to \"ann\" when the last run ended; it goes on"));
    know("bob", silentAddress, true);
    runThreads();
    for (const std::string& send : liveSends())
        EXPECT_NE(send, "34>bob");
    const auto back = messenger->envelopes()->get("34").objectAs<QZenvelopeDelivery>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isMessagePending("ann") || back->isMessageInProgressTo("ann"));
    EXPECT_FALSE(back->isMessagePending("bob") || back->isMessageInProgressTo("bob"));
}

} // namespace
} // namespace velloq::testing::messenger
