// Messages leaving the store by hand, by folder and by age, and status changes.
#include "support/messengerfixture.h"

#include <filesystem>

namespace velloq::testing::messenger {
namespace {

using DeletingTest = MessengerTest;

TEST_F(DeletingTest, OldFinishedMailGoesUnlessTheClientVetoes)
{
    open();
    const double hour = 3600;
    auto received = node->sending().makeIDMessage("40", names({"ann"}), "old arrival", nullptr);
    received->set(messageKey::date, clock.now() - 48 * hour);
    messenger->arrivals().QZreceiverClientReceiveMessage(received, "msg", false);
    storeMail("41", names({"bob"}));
    auto finished = messenger->envelopes()->get("41").objectAs<QZenvelopeDelivery>();
    finished->setState("bob", QZenvelopeDelivery::deliveryDelivered);
    finished->date = clock.now() - 48 * hour;
    storeMail("42", names({"bob"}))->date = clock.now() - 72 * hour;
    storeMail("43", names({"bob"}));
    auto exact = messenger->envelopes()->get("43").objectAs<QZenvelopeDelivery>();
    exact->setState("bob", QZenvelopeDelivery::deliveryDelivered);
    exact->date = clock.now() - 24 * hour;
    client.events.clear();

    client.veto = true;
    messenger->folders().deleteMailOlderThan(24, 0);
    ASSERT_EQ(client.vetoAsked.size(), 1u);
    EXPECT_EQ(client.vetoAsked[0], (std::vector<std::string>{"40", "41"}));
    EXPECT_TRUE(client.events.empty());

    client.veto = false;
    messenger->folders().deleteMailOlderThan(24, 0);
    EXPECT_EQ(client.events, (std::vector<std::string>{"deleted 40 2", "deleted 41 2", "folder 0"}));
    EXPECT_FALSE(std::filesystem::exists(storeFile("messages", "40")));
    EXPECT_TRUE(std::filesystem::exists(storeFile("messages", "42")));
    EXPECT_TRUE(std::filesystem::exists(storeFile("messages", "43")));

    client.events.clear();
    messenger->folders().deleteMailOlderThan(1000, 0);
    EXPECT_EQ(client.vetoAsked.size(), 2u);
}

TEST_F(DeletingTest, DeletingWithReturnSendsPendingMailBackAndDeletesOtherKinds)
{
    open();
    storeMail("44", names({"bob"}));
    auto msg = node->sending().makeIDMessage("45", names({"bob"}), "a file", nullptr);
    msg->set(messageKey::OXtype, messageKind::file);
    messenger->queueing().queueNewMessageDoStore(std::make_shared<QZenvelopeDelivery>(*msg, messenger->pictures(),
                                                                                      "a file", names({"bob"}),
                                                                                      names({"bob"}), 600),
                                                 msg);

    messenger->folders().deleteMessages({"44", "45"}, ReturnCause{ReturnReason::deletedByOwner, "deleted by the user"});
    EXPECT_EQ(messenger->messages()->getM("44")->get(messageKey::OXtype).textValue(), "ret");
    EXPECT_TRUE(
        messenger->messages()->getM("44")->get(messageKey::text).textValue().find("returned: deleted by the user")
        != std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(storeFile("messages", "45")));
}

TEST_F(DeletingTest, AMessageDeletedWhileItGoesIsNotSentAgainByItsAbortedSend)
{
    know("bob", silentAddress, true);
    open();
    storeMail("48", names({"bob"}));
    messenger->requeuing().queuePendingMessages("bob");
    ASSERT_EQ(liveSends(), std::vector<std::string>{"48>bob"});

    // The abort reports the send as failed, which would send the message
    // again, with whatever of its bundle is left, while it leaves the store.
    messenger->deliveries().deleteMessage("48", std::nullopt);
    EXPECT_TRUE(liveSends().empty());
    EXPECT_FALSE(std::filesystem::exists(storeFile("envelopes", "48")));
    EXPECT_FALSE(std::filesystem::exists(storeFile("messages", "48")));
    EXPECT_TRUE(log.holds("Delivery to bob failed (sending was aborted)"));
    EXPECT_FALSE(log.holds("re-queued"));
}

TEST_F(DeletingTest, AFolderGoesAsAWhole)
{
    open();
    storeMail("46", names({"bob"}));
    messenger->arrivals().QZreceiverClientReceiveMessage(
        node->sending().makeIDMessage("47", names({"ann"}), "in", nullptr), "msg", false);
    messenger->folders().deleteFolder(1);
    EXPECT_TRUE(std::filesystem::exists(storeFile("messages", "46")));
    EXPECT_FALSE(std::filesystem::exists(storeFile("messages", "47")));
}

TEST_F(DeletingTest, AStatusChangeIsAnnouncedOnceAndAQueuedMessageKeepsItsStatus)
{
    open();
    messenger->arrivals().QZreceiverClientReceiveMessage(
        node->sending().makeIDMessage("48", names({"ann"}), "in", nullptr), "msg", false);
    storeMail("49", names({"bob"}));
    client.events.clear();
    messenger->folders().setMessageStatus("48", "0");
    messenger->folders().setMessageStatus("49", "5");
    EXPECT_TRUE(client.events.empty());
    messenger->folders().setMessageStatus("48", "5");
    EXPECT_EQ(client.events, (std::vector<std::string>{"changing 48 0 to 5", "changed 48 5"}));
    open();
    EXPECT_EQ(messenger->envelopes()->get("48").objectAs<QZenvelope>()->status, "5");
}

} // namespace
} // namespace velloq::testing::messenger
