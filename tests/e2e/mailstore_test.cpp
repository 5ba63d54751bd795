// Mail kept on disk until every destination has it, between node runners
// that run a messenger: mail to a person who is off-line waits in the store,
// survives a SIGKILL of its sender, and goes back to its author when its
// delivery period ends, refused or not. The sender's clock is driven by the
// test where time matters.
#include "mailrunners.h"

#include "platform/streams.h"
#include "support/testaddresses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
// The runners' messengers return mail after this many seconds.
const std::string returnAfter = "600";

class MailStoreTest : public MailRunnerTest {
protected:
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, std::int32_t port,
                                         bool manualClock = false, const std::string& password = {})
    {
        RunnerSettings settings{name, address, port, scratch / name, password};
        settings.options = {"--messenger", returnAfter, "--log-level", "6"};
        if (manualClock)
            settings.options.insert(settings.options.end(), {"--manual-clock", "1"});
        return startListening(settings);
    }
};

TEST_F(MailStoreTest, MailToAPersonOffLineWaitsInTheStoreAndArrivesWhenTheyComeOnLine)
{
    const std::int32_t port = addresses::testPort();
    auto ann = start("ann", annAddress, port);
    ann->command({"know", "bob", bobAddress});
    ann->command({"send", "1001", "bob", "hello bob"});
    ASSERT_TRUE(ann->waitForLine({"filed", "1001", "2"}));
    ASSERT_TRUE(waitForLog(*ann, "Delivery to bob failed (TCP/IP connection error: connection refused"));
    EXPECT_TRUE(stored("ann", "1001"));

    auto bob = start("bob", bobAddress, port);
    ping(*ann, bobAddress);
    ASSERT_TRUE(deliveredAndGone(*ann, "1001"));
    const auto text = bob->waitForLine({"pair", "text"});
    ASSERT_TRUE(text);
    EXPECT_EQ((*text)[2], "hello bob");
    EXPECT_EQ(messagesReceived(*bob), 1u);
    EXPECT_FALSE(std::filesystem::exists(scratch / "ann" / "messages" / "1001"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "ann" / "envelopes" / "1001"));
}

TEST_F(MailStoreTest, ASenderKilledAfterStoringDeliversExactlyOnceAfterItsRestart)
{
    const std::int32_t port = addresses::testPort();
    auto ann = start("ann", annAddress, port);
    ann->command({"know", "bob", bobAddress});
    ann->command({"send", "1002", "bob", "sent before the crash"});
    ASSERT_TRUE(ann->waitForLine({"filed", "1002", "2"}));
    ann->kill();
    ASSERT_TRUE(stored("ann", "1002"));

    auto bob = start("bob", bobAddress, port);
    ann = start("ann", annAddress, port);
    ping(*ann, bobAddress);
    ASSERT_TRUE(deliveredAndGone(*ann, "1002"));
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "sent before the crash"}));
    // Nothing else is on its way: another exchange goes through, and still
    // one message arrived.
    ping(*ann, bobAddress);
    ping(*bob, annAddress);
    EXPECT_EQ(messagesReceived(*bob), 1u);
    EXPECT_FALSE(stored("ann", "1002"));
}

TEST_F(MailStoreTest, MailWhoseDeliveryPeriodEndsGoesBackToItsAuthor)
{
    const std::int32_t port = addresses::testPort();
    auto ann = start("ann", annAddress, port, true);
    ann->command({"know", "bob", bobAddress});
    ann->command({"send", "1003", "bob", "nobody reads this"});
    ASSERT_TRUE(waitForLog(*ann, "Delivery to bob failed"));

    ann->command({"advance", "580000"});
    ASSERT_TRUE(ann->waitForLine({"advanced"}));
    EXPECT_FALSE(ann->printed({"pair", "OXtype", "ret"}));
    ann->command({"advance", "40000"});
    ASSERT_TRUE(ann->waitForLine({"pair", "OXtype", "ret"}));
    const auto text = ann->waitForLine({"pair", "text"});
    ASSERT_TRUE(text);
    EXPECT_EQ((*text)[2],
              "Delivery Failed\rMessage to bob returned: bob could not be reached from ann until its delivery period "
              "ended\rOriginal message:\r"
              "nobody reads this");
    // Delivered to its author, the returned mail leaves the store; what
    // arrived stays, under its own id.
    ASSERT_TRUE(deliveredAndGone(*ann, "1003"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "ann" / "envelopes" / "1003"));
}

TEST_F(MailStoreTest, RefusedMailIsNotSentAgainAtOnceAndComesBackOnTime)
{
    const std::int32_t port = addresses::testPort();
    const std::string refusal = "Delivery to bob failed (recipient did not accept the message";
    auto bob = start("bob", bobAddress, port, false, "lan party");
    auto ann = start("ann", annAddress, port, true);
    ann->command({"know", "bob", bobAddress});
    ann->command({"send", "1004", "bob", "plain words for a node that wants a password"});
    ASSERT_TRUE(waitForLog(*ann, refusal));
    ASSERT_TRUE(waitForLog(*ann, "bob refused a message; it is not sent to again for 30 seconds"));
    ping(*ann, bobAddress);
    EXPECT_EQ(logLines(*ann, refusal), 1u);

    ann->command({"advance", "31000"});
    ASSERT_TRUE(waitForLog(*ann, "it is not sent to again for 60 seconds"));
    EXPECT_EQ(logLines(*ann, refusal), 2u);

    // Refused on every try, the mail still comes back at its return date.
    ann->command({"advance", "549000"});
    ASSERT_TRUE(ann->waitForLine({"advanced", "549000"}));
    ping(*ann, bobAddress);
    EXPECT_FALSE(ann->printed({"pair", "OXtype", "ret"}));
    EXPECT_LE(logLines(*ann, refusal), 4u);
    ann->command({"advance", "40000"});
    ASSERT_TRUE(ann->waitForLine({"pair", "OXtype", "ret"}));
    EXPECT_EQ(messagesReceived(*bob), 0u);
}

// A bundle deleted from the attachments folder while its mail waits: the
// mail would go with its catalog and an empty bundle, and count as
// delivered. It goes back to its author instead, once, and bob takes nothing.
TEST_F(MailStoreTest, MailWhoseBundleIsGoneIsNotSentAndGoesBackToItsAuthor)
{
    const std::string reason = "A file was unable to be found during the attachment process!";
    const std::filesystem::path items = scratch / "items";
    std::filesystem::create_directories(items);
    writeFileAtomically(items / "photo.jpg", std::string(5000, 'p'));
    int row = 0;
    for (const std::string password : {"", "lan party"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "enciphered");
        const std::int32_t port = addresses::testPort(row);
        const std::filesystem::path folder = scratch / std::to_string(++row);
        const auto startNode = [&](const std::string& name, const std::string& address) {
            RunnerSettings settings{name, address, port, folder / name, password};
            settings.options = {"--messenger", returnAfter, "--log-level", "6"};
            return startListening(settings);
        };
        const std::string id = std::to_string(1100 + row);
        auto ann = startNode("ann", annAddress);
        ann->command({"know-off-line", "bob", bobAddress});
        ann->command({"mail", id, "bob", "the photo", items.string()});
        ASSERT_TRUE(ann->waitForLine({"filed", id, "2"}));
        const std::filesystem::path attachments = folder / "ann" / "attachments";
        ASSERT_FALSE(std::filesystem::is_empty(attachments));
        for (const auto& bundle : std::filesystem::directory_iterator(attachments))
            std::filesystem::remove_all(bundle.path());

        auto bob = startNode("bob", bobAddress);
        ping(*ann, bobAddress);
        ASSERT_TRUE(waitForLog(*ann, "Delivery to bob failed (" + reason + ")"));
        ASSERT_TRUE(ann->waitForLine({"pair", "OXtype", "ret"}));
        const auto text = ann->waitForLine({"pair", "text"});
        ASSERT_TRUE(text);
        EXPECT_NE((*text)[2].find("Message to bob returned: " + reason), std::string::npos) << (*text)[2];
        ASSERT_TRUE(deliveredAndGone(*ann, id));
        // Nothing else is on its way: another exchange goes through, the
        // mail was tried once, and bob took nothing. What arrived back stays
        // in ann's store under its own id.
        ping(*ann, bobAddress);
        ping(*bob, annAddress);
        EXPECT_EQ(messagesReceived(*bob), 0u);
        EXPECT_EQ(logLines(*ann, "Delivery to bob failed"), 1u);
        EXPECT_FALSE(std::filesystem::exists(folder / "ann" / "envelopes" / id));
    }
}

} // namespace
} // namespace velloq::testing::e2e
