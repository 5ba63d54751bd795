// Messages that arrive for ann's user: which kinds are answered with a return
// receipt and reach the application, what a receipt and returned mail do on
// arrival, and what a peer can make ann's messenger do with them. A bundle
// for ann's user is placed by the application as it arrives; one that a
// peer sends again is taken once, and the second copy's items go.
#include "appmessengerfixture.h"
#include "support/testproofs.h"

#include <filesystem>

namespace velloq::testing::messenger {
namespace {

using AppReceiptsTest = AppMessengerTest;

struct ArrivalCase {
    const char* kind;
    bool receipt;
    bool arrival;
    std::vector<std::string> pulses;
};

TEST_F(AppReceiptsTest, EachKindIsAnsweredOrNotAsItsRoleAsks)
{
    const ArrivalCase cases[] = {
        {"file", true, true, {}},
        {"FileMessage", true, true, {}},
        {"message", true, true, {}},
        {"mail", true, true, {}},
        {"alert", true, true, {}},
        {"", true, true, {}},
        // A receipt ends one pulse of the person who got the message.
        {"rr", false, false, {"sending end bob"}},
        // Returned mail ends one pulse of the person it did not reach.
        {"ret", false, false, {"sending end cy;dee"}},
        {"ctrl", false, false, {}},
    };
    openApp();
    int id = 400;
    for (const ArrivalCase& c : cases) {
        const std::string messageID = std::to_string(++id);
        const QZmessageRef msg = arriving(messageID, c.kind);
        msg->set(messageKey::VLQrrOrigTo, "cy;dee");
        shell.pulses.clear();
        shell.arrived.clear();
        const std::size_t receiptsBefore = storedOfKind("rr").size();

        EXPECT_EQ(receive(msg), "") << c.kind;

        const auto receipts = storedOfKind("rr");
        EXPECT_EQ(receipts.size() - receiptsBefore, c.receipt ? 1u : 0u) << c.kind;
        EXPECT_EQ(shell.arrived.size(), c.arrival ? 1u : 0u) << c.kind;
        EXPECT_EQ(shell.pulses, c.pulses) << c.kind;
        // Nothing that arrives for this node is kept in its store.
        EXPECT_FALSE(messenger->messages()->defined(messageID)) << c.kind;
    }
}

TEST_F(AppReceiptsTest, AReceiptIsAStoredMessageToTheAuthorThatNamesTheSendersID)
{
    openApp();
    receive(arriving("410", "file"));

    const auto receipts = storedOfKind("rr");
    ASSERT_EQ(receipts.size(), 1u);
    const QZmessageRef receipt = receipts.front();
    const std::string id = receipt->get(messageKey::id).textValue();
    EXPECT_NE(id, "410");
    EXPECT_EQ(receipt->getTo(), "bob");
    EXPECT_EQ(receipt->get(messageKey::orig).textValue(), "ann");
    EXPECT_EQ(receipt->get(messageKey::OXrrID).textValue(), "410");
    EXPECT_EQ(receipt->get(messageKey::text).textValue(), "");
    const QZenvelopeDeliveryRef delivery = deliveryOf(id);
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->subject, "< return-reciept >");
    EXPECT_EQ(delivery->folderAfterSend, 0);
    EXPECT_TRUE(delivery->isMessagePending("bob"));
    EXPECT_TRUE(log.holds("Message to bob queued"));

    // Undelivered when its period ends, it is deleted, not returned.
    clock.advance(30'000);
    EXPECT_FALSE(std::filesystem::exists(storeFile("messages", id)));
    EXPECT_FALSE(std::filesystem::exists(storeFile("envelopes", id)));
    EXPECT_TRUE(storedOfKind("ret").empty());
}

TEST_F(AppReceiptsTest, ARenumberedMessageIsConfirmedWithTheSendersOwnID)
{
    openApp();
    storeMail("420", names({"bob"}));
    receive(arriving("420", "message"));
    // An id of any other form is not sent back.
    receive(arriving("../envelopes/420", "message"));
    receive(arriving(std::string(5000, '7'), "message"));

    std::vector<std::string> confirmed;
    for (const QZmessageRef& receipt : storedOfKind("rr"))
        confirmed.push_back(receipt->get(messageKey::OXrrID).textValue());
    std::sort(confirmed.begin(), confirmed.end());
    EXPECT_EQ(confirmed, (std::vector<std::string>{"", "", "420"}));
}

// The notice names the items that came back, so that two returns to one
// person are told apart.
TEST_F(AppReceiptsTest, ReturnedMailIsLoggedAndShownWithTheRecipientsDateAndItemsOfWhatFailed)
{
    openApp();
    const QZmessageRef msg = arriving("430", "ret");
    msg->set(messageKey::VLQrrOrigTo, "cy;dee");
    msg->set(messageKey::VLQrrDate, "3899999000");
    msg->set(messageKey::attachmentNames, "note7.txt, photos");
    receive(msg);
    EXPECT_EQ(shell.notices, (std::vector<std::string>{"cy;dee at 3899999000 (note7.txt, photos)"}));
    EXPECT_TRUE(log.holds("Delivery to cy;dee failed (no reason given)"));

    // A returned mail without its keys shows an empty name and no items.
    shell.notices.clear();
    receive(arriving("431", "ret"));
    EXPECT_EQ(shell.notices, (std::vector<std::string>{" at "}));
}

// The notice and the log line say why, as the returned mail's notice gives
// it, in one line and bounded; the notice names no cause where it gives none.
TEST_F(AppReceiptsTest, TheNoticeAndTheLogSayWhyMailCameBack)
{
    openApp();
    const std::string bounded(ReturningMail::returnedReasonLimit, 'x');
    const struct {
        std::string text;
        std::string line;
        std::string cause;
    } cases[] = {
        {"Delivery Failed\rMessage to cy returned: Delivery period expired\rOriginal message:\rhi",
         "Delivery to cy failed (Delivery period expired)", "Delivery period expired"},
        {"Delivery Failed\rMessage to cy returned: \rOriginal message:\r", "Delivery to cy failed (no reason given)",
         ""},
        {"hi\rMessage to cy returned: made up\r", "Delivery to cy failed (no reason given)", ""},
        {"Delivery Failed\rMessage to cy returned: " + std::string(5000, 'x'),
         "Delivery to cy failed (" + bounded + ")", bounded},
    };
    int id = 440;
    for (const auto& c : cases) {
        log.clear();
        shell.causes.clear();
        const QZmessageRef msg = arriving(std::to_string(++id), "ret");
        msg->set(messageKey::VLQrrOrigTo, "cy");
        msg->set(messageKey::text, c.text);
        receive(msg);
        EXPECT_TRUE(log.holds(c.line + "\r")) << c.line;
        EXPECT_EQ(shell.causes, std::vector<std::string>{c.cause}) << c.line;
    }
}

TEST_F(AppReceiptsTest, ReceiptsAndReturnedMailCannotMakeTwoNodesAnswerEachOtherForever)
{
    openApp();
    receive(arriving("440", "message", "ann"));
    // ann's receipt to herself comes back to her, as the node delivers it.
    const auto receipts = storedOfKind("rr");
    ASSERT_EQ(receipts.size(), 1u);
    receive(receipts.front());
    EXPECT_EQ(storedOfKind("rr").size(), 1u);
    EXPECT_EQ(shell.pulses, (std::vector<std::string>{"sending end ann"}));

    // Returned mail is not returned again: it is deleted when its period
    // ends. bob, who is never reached, stands for a hostile author.
    node->destinations()->addTCPIP("bob", silentAddress, false, "", "2.0", "", true, TestProofs::trusted());
    storeFrom("441", messageKind::message, "bob", names({"cy"}));
    messenger->expirationQueue().insert(deliveryOf("441"));
    clock.advance(601'000);
    const QZmessageRef returned = messenger->messages()->getM("441");
    ASSERT_TRUE(returned);
    ASSERT_EQ(returned->get(messageKey::OXtype).textValue(), "ret");
    clock.advance(30'000);
    EXPECT_FALSE(messenger->messages()->defined("441"));
    EXPECT_TRUE(log.holds("A message that was waiting to be returned to bob has timed out and is being deleted"));
    EXPECT_TRUE(storedOfKind("rr").empty());
}

TEST_F(AppReceiptsTest, WhatAReceiptOrReturnedMailNamesLeavesTheStoreAlone)
{
    openApp();
    storeMail("450", names({"bob"}));
    messenger->expirationQueue().insert(deliveryOf("450"));
    for (const char* named : {"450", "../envelopes/450", "../messages/450"}) {
        QZmessageRef receipt = arriving("451", "rr", "mallory");
        receipt->set(messageKey::OXrrID, named);
        receive(receipt);
        QZmessageRef returned = arriving(named, "ret", "mallory");
        returned->set(messageKey::VLQrrOrigTo, "bob");
        receive(returned);
    }
    EXPECT_TRUE(std::filesystem::exists(storeFile("messages", "450")));
    EXPECT_TRUE(std::filesystem::exists(storeFile("envelopes", "450")));
    EXPECT_TRUE(deliveryOf("450")->isMessagePending("bob"));
    EXPECT_GT(filedUntil("450"), 0);
    EXPECT_TRUE(client.events.empty());
    EXPECT_TRUE(storedOfKind("rr").empty());
    EXPECT_TRUE(storedOfKind("ret").empty());
}

TEST_F(AppReceiptsTest, AnAuthorNameThatTheNameCheckRefusesGetsNoReceipt)
{
    openApp();
    for (const std::string& author : {std::string(), std::string("bob;cy"), std::string("bob\r\nto")}) {
        shell.arrived.clear();
        receive(arriving("460", "message", author));
        EXPECT_EQ(shell.arrived.size(), 1u) << author;
    }
    EXPECT_TRUE(storedOfKind("rr").empty());
}

TEST_F(AppReceiptsTest, APeerThatFloodsTheNodeGetsABoundedNumberOfReceipts)
{
    openApp();
    const std::size_t limit = UserMail::maxReceiptsPerMinute;
    for (std::size_t i = 0; i < limit + 5; ++i)
        messenger->arrivals().QZreceiverClientReceiveMessage(arriving(std::to_string(500 + i), "message", "eve"), "msg",
                                                             false);
    runThreads();
    EXPECT_EQ(shell.arrived.size(), limit + 5);
    EXPECT_EQ(storedOfKind("rr").size(), limit);
    EXPECT_TRUE(log.holds("the next ones get no return receipt"));

    // A minute on, receipts go out again; the undelivered ones are gone by then.
    clock.advance(60'000);
    EXPECT_TRUE(storedOfKind("rr").empty());
    receive(arriving("499", "message", "eve"));
    EXPECT_EQ(storedOfKind("rr").size(), 1u);
}

TEST_F(AppReceiptsTest, AFloodOfReturnedMailShowsABoundedNumberOfNoticesAndLogsEveryOne)
{
    openApp();
    const std::size_t limit = UserMail::maxNoticesPerMinute;
    for (std::size_t i = 0; i < limit + 3; ++i) {
        QZmessageRef returned = arriving(std::to_string(800 + i), "ret", "eve");
        returned->set(messageKey::VLQrrOrigTo, "cy" + std::to_string(i));
        receive(returned);
    }
    EXPECT_EQ(shell.notices.size(), limit);
    EXPECT_EQ(shell.pulses.size(), limit + 3);
    EXPECT_TRUE(log.holds("Delivery to cy" + std::to_string(limit + 2) + " failed"));
    EXPECT_TRUE(log.holds("the next returned mail is logged but not shown"));

    clock.advance(60'000);
    receive(arriving("899", "ret", "eve"));
    EXPECT_EQ(shell.notices.size(), limit + 1);
}

TEST_F(AppReceiptsTest, ItemsPlacedForAMessageTakenBeforeGoWithTheSecondCopy)
{
    openApp();
    const auto placedCopy = [&](const std::string& folder) {
        const QZmessageRef msg = arriving("3002", "file");
        std::filesystem::create_directories(scratch / folder / "Photos");
        msg->placed = std::make_shared<receivedPlacement>(FolderItem(scratch / folder), true, &log);
        return msg;
    };
    EXPECT_EQ(receive(placedCopy("first")), "");
    ASSERT_EQ(shell.arrived.size(), 1u);
    EXPECT_TRUE(shell.arrived[0]->placed);
    EXPECT_TRUE(std::filesystem::exists(scratch / "first" / "Photos"));

    EXPECT_EQ(receive(placedCopy("second")), "");
    EXPECT_EQ(shell.arrived.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(scratch / "second"));
}

} // namespace
} // namespace velloq::testing::messenger
