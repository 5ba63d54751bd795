// A message with a bundle travels between real nodes over real TCP on
// loopback addresses, each node in a process of its own or in the test's,
// plain and enciphered; and the ways a send fails end as the sender expects.
#include "e2efixture.h"

#include "messages/messagekeys.h"
#include "transport/qzsendconn.h"

#include <gtest/gtest.h>

namespace velloq::testing::e2e {
namespace {

// A few hundred kilobytes: many socket reads, many enciphered blocks.
constexpr std::size_t bundleSize = 300 * 1024;

const std::string messageText = "two\r\nlines. ~ and a dot";

// The plain network, and the one with a password.
class TransferTest : public EndToEndTest, public ::testing::WithParamInterface<std::string> {
protected:
    const std::string password = GetParam();
};

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, TransferTest, ::testing::Values("", networkPassword),
                         [](const auto& instance) { return instance.param.empty() ? "plain" : "enciphered"; });

// The value of key in a runner's message lines.
std::optional<Fields> lineFor(const std::vector<Fields>& message, const std::string& kind, const std::string& key)
{
    for (const Fields& line : message)
        if (line.size() >= 3 && line[0] == kind && line[1] == key)
            return line;
    return std::nullopt;
}

TEST_P(TransferTest, BundleArrivesByteForByteBetweenProcesses)
{
    const std::string content = trickyBundle(bundleSize);
    auto ann = startRunner("ann", addressA, password);
    auto bob = startRunner("bob", addressB, password);
    ann->command({"know", "bob", addressB});
    ann->command({"send", "m1", "bob", messageText, writeBundle(content).string()});

    const auto finished = ann->waitForLine({"finished", "m1", "bob"});
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->at(3), "");
    ASSERT_TRUE(bob->waitForLine({"end"}));
    const std::vector<Fields> message = bob->receivedMessage(0);
    EXPECT_EQ(message.front(), (Fields{"message", "msg", "ann"}));
    EXPECT_EQ(lineFor(message, "pair", messageKey::id)->at(2), "m1");
    EXPECT_EQ(lineFor(message, "pair", messageKey::text)->at(2), messageText);
    const auto bundle = lineFor(message, "bundle", messageKey::encs);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->at(3), std::to_string(bundleSize));
    EXPECT_TRUE(readWholeFile(bundle->at(2)) == content) << "the bundle arrived changed";
    // The receiver recorded the sender as soon as the header pairs were in.
    EXPECT_TRUE(bob->printed({"added", "ann"}));
}

TEST_P(TransferTest, BundleArrivesByteForByteBetweenAProcessAndTheTestsNode)
{
    const std::string toCy = trickyBundle(bundleSize);
    const std::string toBob = trickyBundle(bundleSize / 3);
    auto ann = startRunner("ann", addressA, password);
    auto bob = startRunner("bob", addressB, password);
    auto cy = startInProcess("cy", addressC, password);

    ann->command({"know", "cy", addressC});
    ann->command({"send", "m1", "cy", messageText, writeBundle(toCy).string()});
    cy->know("bob", addressB);
    cy->send("m2", "bob", "hi", writeBundle(toBob));

    ASSERT_TRUE(waitFor([&] { return cy->arrivals.size() == 1 && cy->results.size() == 1; }));
    EXPECT_EQ(cy->results[0].error, "");
    const InProcessNode::Arrival& arrival = cy->arrivals[0];
    EXPECT_EQ(arrival.message->get(messageKey::from).textValue(), "ann");
    EXPECT_EQ(arrival.message->get(messageKey::text).textValue(), messageText);
    EXPECT_TRUE(arrival.bundle == toCy) << "the bundle arrived changed";

    EXPECT_EQ(ann->waitForLine({"finished", "m1", "cy"}), (Fields{"finished", "m1", "cy", ""}));
    ASSERT_TRUE(bob->waitForLine({"end"}));
    const auto bundle = lineFor(bob->receivedMessage(0), "bundle", messageKey::encs);
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(readWholeFile(bundle->at(2)) == toBob) << "the bundle arrived changed";
}

TEST_F(EndToEndTest, AWrongPasswordIsRefusedAndLeavesNothingBehind)
{
    auto ann = startRunner("ann", addressA, "another password");
    auto bob = startRunner("bob", addressB, networkPassword);
    ann->command({"know", "bob", addressB});
    ann->command({"send", "m1", "bob", "hi", writeBundle(trickyBundle(bundleSize)).string()});

    EXPECT_EQ(
        ann->waitForLine({"finished", "m1"}),
        (Fields{"finished", "m1", "bob", std::string(QZsendConn::refusedPrefix) + "unable to decrypt test string"}));
    // A refusal for the password says so: the peer is marked and shown
    // off-line, and a ping finds nobody there who shares the password.
    ann->command({"person", "bob"});
    EXPECT_EQ(ann->waitForLine({"person", "bob"}),
              (Fields{"person", "bob", addressB, "2", QZstuff::QZNplatform, "1.0", "", "other-password"}));
    ann->command({"ping", addressB});
    EXPECT_EQ(ann->waitForLine({"pinged"}), (Fields{"pinged", addressB, ""}));
    EXPECT_FALSE(bob->printed({"message"}));
    EXPECT_TRUE(runnerAttachments(*bob).empty());
}

TEST_F(EndToEndTest, APlainMessageToANodeThatRequiresThePasswordIsRefused)
{
    auto ann = startRunner("ann", addressA);
    auto bob = startRunner("bob", addressB, networkPassword);
    ann->command({"know", "bob", addressB});
    ann->command({"send", "m1", "bob", "hi", writeBundle(trickyBundle(bundleSize)).string()});

    const auto finished = ann->waitForLine({"finished", "m1"});
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->at(3).starts_with(QZsendConn::refusedPrefix)) << finished->at(3);
    EXPECT_FALSE(bob->printed({"message"}));
    EXPECT_TRUE(runnerAttachments(*bob).empty());
}

TEST_F(EndToEndTest, APortWhereNobodyListensRefusesAndLeavesThePeerUnavailable)
{
    auto ann = startInProcess("ann", addressA);
    ann->know("bob", addressB);
    ann->send("m1", "bob", "hi", writeBundle(trickyBundle(1000)));

    ASSERT_TRUE(waitFor([&] { return ann->results.size() == 1; }));
    EXPECT_EQ(ann->results[0].error,
              QZsendConn::connectionErrorPrefix
                  + std::string("connection refused (nothing listens at that address and port)"));
    // Bob turns off-line once a ping to his address finds nobody either.
    ASSERT_TRUE(waitFor([&] { return !ann->node->presence().isCheckingPresence("bob"); }));
    EXPECT_FALSE(ann->isAvailable("bob"));
    EXPECT_EQ(ann->node->sending().liveCount(), 0);
}

} // namespace
} // namespace velloq::testing::e2e
