// How long the application's messages may wait for delivery: by kind and
// attachments, and after a failed attempt, which may bring the return of a
// file or message forward but never put it off.
#include "appmessengerfixture.h"

namespace velloq::testing::messenger {
namespace {

using AppPeriodsTest = AppMessengerTest;

struct PeriodCase {
    const char* kind;
    bool attachments;
    const char* control;
    double seconds;
};

TEST_F(AppPeriodsTest, TheDeliveryPeriodFollowsTheAttachmentsAndTheKind)
{
    const PeriodCase cases[] = {
        {"file", false, "", 10},
        {"message", false, "", 10},
        {"mail", false, "", 10},
        {"", false, "", 10},
        // With attachments, whatever the kind.
        {"file", true, "", 900},
        {"FileMessage", true, "", 900},
        {"mail", true, "", 900},
        {"rr", true, "", 900},
        // Control messages keep the server messenger's periods, their kind
        // in any letters; the owner's period is the shorter here.
        {"ctrl", false, "settings", 300},
        {"ctrl", false, "reqSettings", 300},
        {"ctrl", false, "settingsAdmin", 259200},
        {"ctrl", false, "chgName", 259200},
        {"ctrl", false, "delName", 259200},
        {"ctrl", false, "CHGNAME", 259200},
        {"ctrl", false, "REQsettings", 300},
        {"ctrl", false, "reboot", 10},
    };
    openApp();
    int id = 100;
    for (const PeriodCase& c : cases) {
        const std::string messageID = std::to_string(++id);
        auto extras = std::make_shared<Dictionary>();
        if (*c.kind)
            extras->setValue(messageKey::OXtype, c.kind);
        if (*c.control)
            extras->setValue(messageKey::OXctrlType, c.control);
        auto attacher = c.attachments ? std::make_shared<BundlingAttacher>("/home/ann/a.txt") : nullptr;
        messenger->sendAsync(messageID, "", names({"bob"}), nullptr, attacher, extras, 0);
        runThreads();
        const QZmessageRef msg = messenger->messages()->getM(messageID);
        const QZenvelopeDeliveryRef delivery = deliveryOf(messageID);
        ASSERT_TRUE(msg && delivery) << c.kind;
        EXPECT_EQ(msg->hasAttachments(), c.attachments) << c.kind;
        EXPECT_DOUBLE_EQ(delivery->returnDate - msg->get(messageKey::date).doubleValue(), c.seconds)
            << c.kind << " " << c.control << (c.attachments ? " with attachments" : "");
        EXPECT_DOUBLE_EQ(filedUntil(messageID), delivery->returnDate) << c.kind;
    }
}

struct FailureCase {
    const char* kind;
    bool attachments;
    // Seconds after sending of each failed attempt.
    std::vector<int> failures;
    // Seconds after sending at which the message is due back.
    double dueBack;
};

TEST_F(AppPeriodsTest, AFailedAttemptBringsTheReturnOfAFileOrMessageForwardAndNeverPutsItOff)
{
    const FailureCase cases[] = {
        {"file", true, {5}, 125},
        {"FileMessage", true, {30}, 150},
        // A later failure does not put the return off again.
        {"file", true, {5, 60}, 125},
        // 120 seconds after the failure would be later than its own period.
        {"message", false, {5}, 10},
        {"file", true, {850}, 900},
        // Kinds that are not returned keep their date.
        {"mail", true, {5}, 900},
        {"rr", false, {5}, 10},
    };
    openApp();
    int id = 200;
    for (const FailureCase& c : cases) {
        const std::string messageID = std::to_string(++id);
        const double sent = clock.now();
        ASSERT_TRUE(sendAndStore(messageID, c.kind, c.attachments)) << c.kind;
        double at = 0;
        for (const int failure : c.failures) {
            clock.setNow(sent + failure);
            at = failure;
            messenger->deliveries().QZsenderClientFinished(nullptr, messageID, "bob", "TCP/IP connection error: 111");
        }
        const QZenvelopeDeliveryRef delivery = deliveryOf(messageID);
        ASSERT_TRUE(delivery) << c.kind << " after a failure at " << at;
        EXPECT_DOUBLE_EQ(delivery->returnDate - sent, c.dueBack) << c.kind << " after a failure at " << at;
        EXPECT_DOUBLE_EQ(filedUntil(messageID), delivery->returnDate) << c.kind;
        clock.setNow(sent);
    }
}

TEST_F(AppPeriodsTest, TheEarlierReturnIsStoredAndHoldsAfterARestart)
{
    openApp();
    const double sent = clock.now();
    ASSERT_TRUE(sendAndStore("310", "message", true));
    clock.setNow(sent + 30);
    messenger->deliveries().QZsenderClientFinished(nullptr, "310", "bob", "TCP/IP connection error: 111");
    clock.setNow(sent);

    openApp();
    ASSERT_TRUE(deliveryOf("310"));
    EXPECT_DOUBLE_EQ(deliveryOf("310")->returnDate, sent + 150);
    EXPECT_DOUBLE_EQ(filedUntil("310"), sent + 150);
}

TEST_F(AppPeriodsTest, AFileWhoseDestinationFailedComesBackTwoMinutesLater)
{
    openApp();
    ASSERT_TRUE(sendAndStore("300", "file", true));
    const FolderItem bundle = *messenger->messages()->getM("300")->get(messageKey::encs).objectAs<FolderItem>();
    messenger->deliveries().QZsenderClientFinished(nullptr, "300", "bob", "TCP/IP connection error: 111");

    // At 120 the return is due, and done: the expiration queue wakes when
    // its head falls due.
    clock.advance(119'000);
    EXPECT_EQ(messenger->messages()->getM("300")->get(messageKey::OXtype).textValue(), "file");
    clock.advance(1'100);
    const QZmessageRef back = messenger->messages()->getM("300");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get(messageKey::OXtype).textValue(), "ret");
    EXPECT_EQ(back->getTo(), "ann");
    EXPECT_FALSE(back->hasAttachments());
    // Nothing names the bundle any more: it is gone with the keys.
    EXPECT_FALSE(bundle.exists());
}

// A failure brings the return forward for a person who cannot be reached;
// once they are on-line again and the file is on its way to them, it does
// not come back at that date but waits two minutes more, and goes back,
// saying who could not be reached from where, only once they are gone again.
TEST_F(AppPeriodsTest, AReturnBroughtForwardWaitsWhileThePersonCanBeReached)
{
    openApp();
    const double sent = clock.now();
    ASSERT_TRUE(sendAndStore("320", "file", true));
    messenger->deliveries().QZsenderClientFinished(nullptr, "320", "bob", "TCP/IP connection error: 111");
    ASSERT_DOUBLE_EQ(deliveryOf("320")->returnDate, sent + 120);

    clock.advance(100'000);
    know("bob", silentAddress, true);
    runThreads();
    ASSERT_EQ(liveSends(), std::vector<std::string>{"320>bob"});
    clock.advance(35'000);
    EXPECT_EQ(messenger->messages()->getM("320")->get(messageKey::OXtype).textValue(), "file");
    EXPECT_TRUE(log.holds("message \"320\" does not go back while bob can be reached"));
    EXPECT_GT(deliveryOf("320")->returnDate, sent + 135);
    EXPECT_LE(deliveryOf("320")->returnDate, sent + 900);

    // It goes back at the date it was put off to, and the returned mail
    // stays in the store only for the while the application takes to file
    // it: the clock steps a second at a time until it is there.
    node->destinations()->setUnavailable("bob");
    const double putOffTo = deliveryOf("320")->returnDate;
    QZmessageRef back = messenger->messages()->getM("320");
    while (back && back->get(messageKey::OXtype).textValue() != "ret" && clock.now() <= putOffTo + 1) {
        clock.advance(1'000);
        back = messenger->messages()->getM("320");
    }
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get(messageKey::OXtype).textValue(), "ret");
    EXPECT_NE(back->get(messageKey::text)
                  .textValue()
                  .find("returned: bob could not be reached from ann until its delivery period ended"),
              std::string::npos)
        << back->get(messageKey::text).textValue();
}

} // namespace
} // namespace velloq::testing::messenger
