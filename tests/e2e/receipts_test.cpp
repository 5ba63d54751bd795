// Return receipts and returned mail between node runners that run the
// application's messenger: what ann sends bob is answered by bob's receipt,
// which ends ann's pulse of bob, directly or through the server that is the
// only road between them; what bob never takes comes back to ann as
// returned mail when its delivery period, on ann's clock, ends. Items that
// ann mails bob are placed in his auto-save folder as they arrive.
#include "mailrunners.h"

#include "platform/streams.h"
#include "support/eventwait.h"
#include "support/filebytes.h"
#include "support/testaddresses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
// As the application sets it: messages without attachments wait 10 seconds.
const std::string returnAfter = "10";

class ReceiptsTest : public MailRunnerTest {
protected:
    // With more options of the runner: "--manual-clock 1", "--server 1".
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, const Fields& more = {})
    {
        RunnerSettings settings{name, address, port, scratch / name, {}};
        settings.options = {"--messenger", returnAfter, "--app-messenger", "1", "--log-level", "6"};
        settings.options.insert(settings.options.end(), more.begin(), more.end());
        return startListening(settings);
    }

    const std::int32_t port = addresses::testPort();
};

TEST_F(ReceiptsTest, BobsReceiptEndsAnnsPulseAndLeavesBothStoresEmpty)
{
    auto ann = start("ann", annAddress);
    auto bob = start("bob", bobAddress);
    ping(*ann, bobAddress);
    ping(*bob, annAddress);
    ann->command({"send", "2001", "bob", "hello bob"});

    ASSERT_TRUE(bob->waitForLine({"pair", "text", "hello bob"}));
    EXPECT_TRUE(bob->waitForLine({"pair", "OXtype", "message"}));
    ASSERT_TRUE(ann->waitForLine({"pulse-ended", "bob"}));
    ASSERT_TRUE(deliveredAndGone(*ann, "2001"));
    // bob's receipt went out of his store once ann had it.
    ASSERT_TRUE(bob->waitForLine({"changed"}));
    ASSERT_TRUE(processEventsUntil([&] { return storeIsEmpty("bob") && storeIsEmpty("ann"); }, eventTimeoutMs));
    EXPECT_TRUE(waitForLog(*bob, "Message to ann delivered"));

    // The receipt reached no one's user and was answered by nothing.
    ping(*ann, bobAddress);
    ping(*bob, annAddress);
    EXPECT_EQ(messagesReceived(*ann), 0u);
    EXPECT_EQ(messagesReceived(*bob), 1u);
    EXPECT_FALSE(bob->printed({"pulse-ended"}));
    EXPECT_TRUE(storeIsEmpty("bob"));
}

// Bob's node is no server: the items of a drop to him go to him, and are
// placed in his auto-save folder while they arrive, never stored as a bundle.
TEST_F(ReceiptsTest, ItemsMailedToBobArePlacedAsTheyArriveAndAnsweredWithAReceipt)
{
    const std::filesystem::path folder = scratch / "out" / "Holiday";
    std::filesystem::create_directories(folder / "day one");
    writeFileAtomically(folder / "day one" / "beach.jpg", std::string(300000, 'b'));
    writeFileAtomically(folder / "notes.txt", "sunny");
    const std::filesystem::path autoSave = scratch / "received";
    std::filesystem::create_directories(autoSave);
    auto ann = start("ann", annAddress);
    auto bob = start("bob", bobAddress, {"--autosave", autoSave.string()});
    ping(*ann, bobAddress);
    ping(*bob, annAddress);
    ann->command({"mail", "2003", "bob", "the pictures", folder.string()});

    ASSERT_TRUE(bob->waitForLine({"arrived", "2003", "1"}));
    EXPECT_TRUE(bob->printed({"placed", "2003", (autoSave / "Holiday").string()}));
    EXPECT_EQ(fileBytes(autoSave / "Holiday" / "day one" / "beach.jpg"), std::string(300000, 'b'));
    EXPECT_EQ(fileBytes(autoSave / "Holiday" / "notes.txt"), "sunny");
    EXPECT_FALSE(bob->printed({"bundle"})) << "no bundle was stored to be unpacked";
    ASSERT_TRUE(ann->waitForLine({"pulse-ended", "bob"}));
    ASSERT_TRUE(deliveredAndGone(*ann, "2003"));
    EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(autoSave), {}),
              std::vector<std::filesystem::path>{autoSave / "Holiday"});
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "bob" / "attachments"));
}

TEST_F(ReceiptsTest, AMessageBobNeverTakesComesBackToAnnWhenItsPeriodEnds)
{
    auto ann = start("ann", annAddress, {"--manual-clock", "1"});
    ann->command({"know", "bob", bobAddress});
    ann->command({"send", "2002", "bob", "nobody reads this"});
    ASSERT_TRUE(waitForLog(*ann, "Delivery to bob failed ("));
    EXPECT_TRUE(waitForLog(*ann, "Items to bob queued"));

    // The expiration queue looks every 15 seconds: at 15 the period of 10
    // has ended.
    ann->command({"advance", "9000"});
    ASSERT_TRUE(ann->waitForLine({"advanced", "9000"}));
    EXPECT_FALSE(ann->printed({"delivery-failed"}));
    ann->command({"advance", "7000"});
    const auto notice = ann->waitForLine({"delivery-failed", "bob"});
    ASSERT_TRUE(notice);
    ASSERT_EQ(notice->size(), 4u);
    EXPECT_FALSE((*notice)[2].empty());
    EXPECT_EQ((*notice)[3], "bob could not be reached from ann until its delivery period ended");
    EXPECT_TRUE(ann->waitForLine({"pulse-ended", "bob"}));
    EXPECT_EQ(logLines(*ann, "Delivery to bob failed"), 2u);
    // Delivered to its author, the returned mail leaves the store, and no
    // receipt answers it.
    ASSERT_TRUE(deliveredAndGone(*ann, "2002"));
    ASSERT_TRUE(processEventsUntil([&] { return storeIsEmpty("ann"); }, eventTimeoutMs));
    EXPECT_EQ(messagesReceived(*ann), 0u);
}

TEST_F(ReceiptsTest, BobsReceiptTravelsBackThroughTheServerThatCarriedTheMessage)
{
    const std::string& hubAddress = addresses::e2eRelayServer;
    auto hub = start("hub", hubAddress, {"--server", "1"});
    auto ann = start("ann", addresses::e2eRelayA, {"--routing", "hub"});
    auto bob = start("bob", addresses::e2eRelayB, {"--routing", "hub"});
    // hub knows both; ann and bob, once they meet hub, ask it for its name
    // list (hub is the server their routing setting names) and learn of
    // each other from it alone, which gives them no address to reach each
    // other at.
    for (RunnerProcess* node : {ann.get(), bob.get()}) {
        hub->command({"know", node->settings().name, node->settings().address});
        ASSERT_TRUE(hub->waitForLine({"known", node->settings().name}));
    }
    ping(*ann, hubAddress);
    ping(*bob, hubAddress);
    ASSERT_TRUE(becomes(*ann, "bob", true));
    ASSERT_TRUE(becomes(*bob, "ann", true));
    EXPECT_EQ(person(*ann, "bob").at(2), "");
    EXPECT_EQ(person(*bob, "ann").at(2), "");

    ann->command({"send", "2003", "bob", "hello through the hub"});
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "hello through the hub"}));
    ASSERT_TRUE(bob->waitForLine({"end"}));
    EXPECT_TRUE(bob->printed({"message", "msg", "hub"}));
    EXPECT_TRUE(bob->printed({"pair", "orig", "ann"}));
    ASSERT_TRUE(ann->waitForLine({"pulse-ended", "bob"}));
    EXPECT_TRUE(waitForLog(*ann, "Forwarded to hub for delivery to bob"));
    EXPECT_TRUE(waitForLog(*hub, "Arrival from ann for forwarding to bob"));
    EXPECT_TRUE(waitForLog(*bob, "Forwarded to hub for delivery to ann"));
    EXPECT_TRUE(waitForLog(*hub, "Arrival from bob for forwarding to ann"));
    ASSERT_TRUE(deliveredAndGone(*ann, "2003"));
    // hub keeps no copy of what it carried once it is delivered, nor of its
    // own name lists.
    ASSERT_TRUE(processEventsUntil([&] { return storeIsEmpty("ann") && storeIsEmpty("bob") && storeIsEmpty("hub"); }));
    EXPECT_EQ(messagesReceived(*ann), 0u);
    EXPECT_EQ(messagesReceived(*bob), 1u);
    EXPECT_EQ(messagesReceived(*hub), 0u);
}

} // namespace
} // namespace velloq::testing::e2e
