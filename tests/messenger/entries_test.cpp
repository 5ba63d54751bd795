// Where control comes into the messenger from outside: a sender thread's
// body, the destination list's notices, a retry pause's timer and a lane's
// next turn. What the code behind such an
// entry raises reaches the reporter once, under the entry's location, and
// goes no further: the messenger takes the next send or notice as before.
#include "support/messengerfixture.h"

#include "messenger/retrypauses.h"
#include "transport/qzattachmentssource.h"

namespace velloq::testing::messenger {
namespace {

// Items whose every reading fails, as a file that vanishes under the send.
class FailingItems : public QZattachmentsSource {
public:
    std::int32_t getCount() override { throw IOException("the items cannot be read"); }
    std::string getText(const std::string&) override { throw IOException("the items cannot be read"); }
    std::string buildString() override { throw IOException("the items cannot be read"); }
    std::optional<QZattachments> bundleAttachments(const FolderItem&, bool, const std::string&) override
    {
        throw IOException("the items cannot be read");
    }
};

// A client that fails when the messenger asks whether the program is
// quitting, which it does before each send, once armed.
class FailingClient : public RecordingClient {
public:
    bool QZmessengerClientQuitting() const override
    {
        if (armed)
            throw NilObjectException("the client's quit state");
        return false;
    }
    bool armed = false;
};

class EntriesTest : public MessengerTest {
protected:
    // The messenger over ann's store, telling failing of its changes.
    void openFor(FailingClient& failing)
    {
        messenger = std::make_shared<QZmessenger>(dataFolder(), *node, &failing, false, FolderItem());
    }

    // The reports made since the last look, which are then forgotten: the
    // fixture checks that nothing else reached the reporter.
    std::vector<std::string> takeReports()
    {
        EXPECT_EQ(app.quitCodes.size(), app.messageBoxes.size());
        app.quitCodes.clear();
        return std::exchange(app.messageBoxes, {});
    }
};

TEST_F(EntriesTest, AFailureInASenderThreadIsReportedUnderItsNameAndTheNextSendGoes)
{
    know("bob", silentAddress, false);
    open().sendAsync("40", "with items", names({"bob"}), nullptr, std::make_shared<FailingItems>(), nullptr, 0);
    runThreads();
    const std::vector<std::string> reports = takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("in QZsenderThread.run"), std::string::npos) << reports[0];
    EXPECT_TRUE(log.holds("the items cannot be read"));

    messenger->sendAsync("41", "plain", names({"bob"}), nullptr, nullptr, nullptr, 0);
    runThreads();
    EXPECT_TRUE(messenger->messages()->getM("41"));
    EXPECT_TRUE(takeReports().empty());
}

TEST_F(EntriesTest, AFailureBehindAListNoticeIsReportedUnderItsNameAndTheNextNoticeIsHeard)
{
    know("bob", silentAddress, false);
    FailingClient failing;
    openFor(failing);
    storeMail("42", names({"bob"}));
    failing.armed = true;
    node->destinations()->addTCPIP("bob", silentAddress, true, "", "2.0", "", true);
    const std::vector<std::string> reports = takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("in QZmdestinationStatusChanged"), std::string::npos) << reports[0];
    EXPECT_TRUE(liveSends().empty());

    failing.armed = false;
    node->destinations()->refreshStatusClients("bob");
    EXPECT_EQ(liveSends(), std::vector<std::string>{"42>bob"});
    EXPECT_TRUE(takeReports().empty());
    messenger.reset();
}

TEST_F(EntriesTest, AFailureWhenAPauseEndsIsReportedUnderItsNameAndTheMailGoesLater)
{
    know("bob", silentAddress, true);
    FailingClient failing;
    openFor(failing);
    storeMail("43", names({"bob"}))->setState("bob", QZenvelopeDelivery::deliveryInProgress);
    messenger->deliveries().QZsenderClientFinished(nullptr, "43", "bob", QZsendConn::closedByPeerText);
    failing.armed = true;
    clock.advance(RetryPauses::failurePauseMilliseconds + 1);
    const std::vector<std::string> reports = takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("in RetryPauses.retry"), std::string::npos) << reports[0];

    failing.armed = false;
    node->destinations()->refreshStatusClients("bob");
    EXPECT_EQ(liveSends(), std::vector<std::string>{"43>bob"});
    EXPECT_TRUE(takeReports().empty());
    messenger.reset();
}

TEST_F(EntriesTest, AFailureAtALanesNextTurnIsReportedUnderItsNameAndTheLaneGoesOn)
{
    know("bob", silentAddress, true);
    FailingClient failing;
    openFor(failing);
    storeMail("44", names({"bob"}));
    storeMail("45", names({"bob"}));
    storeMail("46", names({"bob"}));
    messenger->requeuing().queuePendingMessages("bob");
    ASSERT_EQ(liveSends(), std::vector<std::string>{"44>bob"});
    failing.armed = true;
    messenger->deliveries().QZsenderClientFinished(nullptr, "44", "bob", "");
    runThreads();
    const std::vector<std::string> reports = takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("in QZmessenger.sendNextTo"), std::string::npos) << reports[0];

    failing.armed = false;
    node->destinations()->refreshStatusClients("bob");
    // The connection of 44, whose end the test told, still runs beside the next one.
    EXPECT_EQ(liveSends(), (std::vector<std::string>{"44>bob", "45>bob"}));
    EXPECT_TRUE(takeReports().empty());
    messenger.reset();
}

} // namespace
} // namespace velloq::testing::messenger
