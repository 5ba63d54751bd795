// A drop for somebody on-line is on its way while its bundle is written: the
// receiver has its first bytes while the sender's record of an unfinished
// send is still on disk. Every way such a send can end badly ends it as a
// failure that leaves nothing: a sender killed mid-send returns the message
// at its next start, and a file that shrinks before its turn deletes the
// message; one killed once its bundle is whole sends it again; and the store
// keeps the bundle whole for somebody off-line. The
// sender is a node runner with a messenger, the receiver a node in the
// test's process.
#include "e2efixture.h"
#include "mailrunners.h"
#include "middleman.h"

#include "messenger/qzmessenger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velloq::testing::e2e {
namespace {

namespace fs = std::filesystem;

// Far more than the sockets hold on the way, and than the first bytes that
// show the send under way.
constexpr std::uintmax_t largeFile = 512u << 20;
constexpr std::uintmax_t firstBytes = 1u << 20;

class StreamedSendTest : public EndToEndTest {
protected:
    std::unique_ptr<RunnerProcess> startAnn(const std::vector<std::string>& more = {})
    {
        return startAppMessenger("ann", addressA, port, scratch / "ann", more);
    }

    // A folder of items to drop, with one large file first.
    fs::path items()
    {
        const fs::path folder = scratch / "items";
        fs::create_directories(folder);
        writeFileAtomically(folder / "a large", "");
        fs::resize_file(folder / "a large", largeFile);
        return folder;
    }

    bool receiving() const
    {
        for (const auto& file : bob->attachmentFiles()) {
            std::error_code ec;
            if (fs::file_size(file, ec) >= firstBytes && !ec)
                return true;
        }
        return false;
    }

    fs::path record(const std::string& id) const { return scratch / "ann" / OutgoingSends::unfinishedSendsName / id; }
    bool stored(const std::string& id) const { return fs::exists(scratch / "ann" / "messages" / id); }
    bool storeIsEmpty() const { return storeIsEmptyIn(scratch / "ann"); }

    // Bob keeps nothing of a message that did not arrive whole.
    void bobKeptNothing()
    {
        ASSERT_TRUE(waitFor([&] { return bob->server->receivingConnections()->count() == 0; }));
        EXPECT_TRUE(bob->attachmentFiles().empty());
        EXPECT_TRUE(bob->arrivals.empty());
    }

    std::unique_ptr<InProcessNode> bob = startInProcess("bob", addressB);
};

// Killed while its bundle is half written: the kill falls inside the
// writing, whatever the pace of the disk and of the send.
TEST_F(StreamedSendTest, ASenderKilledMidSendLeavesAStoreThatItsNextStartReturns)
{
    auto ann = startAnn({"--die-after", "bundle-half\t7101\n"});
    ann->command({"know", "bob", addressB});
    ann->command({"mail", "7101", "bob", "a large file", items().string()});

    ann->waitForLine({"never printed"}, 4 * eventTimeoutMs);
    ASSERT_FALSE(ann->running()) << "the bundle did not reach half its bytes";
    ann->kill();
    // The store has the message for whoever is off-line.
    EXPECT_TRUE(fs::exists(record("7101")));
    EXPECT_TRUE(stored("7101"));
    bobKeptNothing();

    ann = startAnn();
    ASSERT_TRUE(ann->waitForLine({"delivery-failed", "bob"}));
    EXPECT_GT(logLines(*ann, "ended with the program before its bundle was written; it goes back to its sender"), 0u);
    EXPECT_TRUE(waitFor([&] { return !fs::exists(record("7101")) && storeIsEmpty(); }));
    EXPECT_TRUE(fs::is_empty(scratch / "ann" / "attachments")) << "the bundle cut short is gone";
    EXPECT_TRUE(bob->arrivals.empty());
}

// Killed right as the last bytes of the bundle are written, before the send
// took itself off its record: only the delivery was cut short. Whatever
// the pace of the machine, the bytes sent before the kill reach a peer that
// holds them unanswered, so that bob gets the message once, at its next
// start.
TEST_F(StreamedSendTest, ASenderKilledOnceItsBundleIsWholeSendsItAgainAtItsNextStart)
{
    const fs::path folder = scratch / "film";
    fs::create_directories(folder);
    const std::string bytes = trickyBundle(16u << 20);
    writeFileAtomically(folder / "film.bin", bytes);
    Middleman holder(addressC, addressB, port, [](const std::string& sent) {
        if (Middleman::isPing(sent))
            return Middleman::Fate::pass;
        return Middleman::isMessage(sent) ? Middleman::Fate::hold : Middleman::Fate::undecided;
    });
    ASSERT_TRUE(holder.listening);
    auto ann = startAnn({"--die-after", "bundle-whole\t7104\n"});
    ann->command({"know", "bob", addressC});
    ann->command({"mail", "7104", "bob", "a film", (folder / "film.bin").string()});
    ann->waitForLine({"never printed"}, 4 * eventTimeoutMs);
    ASSERT_FALSE(ann->running()) << "the bundle did not become whole";
    ann->kill();
    EXPECT_TRUE(fs::exists(record("7104"))) << "the kill came after the send left its record";
    bobKeptNothing();

    ann = startAnn();
    ann->command({"know", "bob", addressB});
    ASSERT_TRUE(waitFor([&] { return !bob->arrivals.empty(); }));
    EXPECT_TRUE(bob->arrivals[0].bundle == bytes) << "bob's copy arrived changed";
    // Delivered, then taken out of the store.
    std::size_t at = 0;
    ASSERT_TRUE(ann->waitForLine({"changed", "7104", "11"}, eventTimeoutMs, 0, &at));
    ASSERT_TRUE(ann->waitForLine({"unfiled", "7104"}, eventTimeoutMs, at));
    EXPECT_TRUE(storeIsEmpty());
    EXPECT_FALSE(fs::exists(record("7104")));
    EXPECT_EQ(logLines(*ann, "was cut short when the program ended, after its bundle was written whole; it goes again"),
              1u);
    EXPECT_EQ(logLines(*ann, "ended with the program"), 0u);
    EXPECT_FALSE(ann->printed({"delivery-failed"}));
    EXPECT_EQ(bob->arrivals.size(), 1u);
}

TEST_F(StreamedSendTest, AFileThatShrinksBeforeItsTurnEndsTheSendAndDeletesTheMessage)
{
    const fs::path folder = items();
    writeFileAtomically(folder / "b small", std::string(100000, 'b'));
    auto ann = startAnn();
    ann->command({"know", "bob", addressB});
    ann->command({"mail", "7102", "bob", "two files", folder.string()});

    ASSERT_TRUE(waitFor([&] { return receiving(); }));
    ASSERT_TRUE(fs::exists(record("7102"))) << "the bundle was written before it was sent";
    fs::resize_file(folder / "b small", 1000);

    const Fields alert{"alert", "A file was unable to be found during the attachment process!"};
    ann->expect(alert);
    ASSERT_TRUE(ann->waitForLine({"unfiled", "7102"}));
    EXPECT_TRUE(ann->waitForLine(alert));
    bobKeptNothing();
    EXPECT_TRUE(waitFor([&] { return !fs::exists(record("7102")) && storeIsEmpty(); }));
    EXPECT_TRUE(fs::is_empty(scratch / "ann" / "attachments"));
    EXPECT_FALSE(ann->printed({"changed", "7102", "11"})) << "nothing was delivered";
}

TEST_F(StreamedSendTest, TheStoreKeepsTheBundleWholeForSomebodyOffLine)
{
    const fs::path folder = scratch / "film";
    fs::create_directories(folder);
    const std::string bytes = trickyBundle(8u << 20);
    writeFileAtomically(folder / "film.bin", bytes);
    auto ann = startAnn();
    ann->command({"know", "bob", addressB});
    // On record as on-line, but nobody listens there yet.
    ann->command({"know", "carl", addressC});
    ann->command({"mail", "7103", "bob;carl", "a film", (folder / "film.bin").string()});

    ASSERT_TRUE(waitFor([&] { return !bob->arrivals.empty(); }));
    EXPECT_TRUE(bob->arrivals[0].bundle == bytes) << "bob's copy arrived changed";
    ASSERT_TRUE(waitFor([&] { return !fs::exists(record("7103")); })) << "the bundle is whole";
    EXPECT_TRUE(stored("7103"));

    const fs::path autoSave = scratch / "carl received";
    fs::create_directories(autoSave);
    RunnerProcess carl(RunnerSettings{"carl", addressC, port, scratch / "carl", {}, autoSave});
    ASSERT_TRUE(carl.ready());
    ann->command({"ping", addressC});
    ASSERT_TRUE(carl.waitForLine({"placed", "7103"}));
    EXPECT_TRUE(readWholeFile(autoSave / "film.bin") == bytes) << "the stored copy went changed";
    // Delivered to both, then taken out of the store.
    std::size_t at = 0;
    ASSERT_TRUE(ann->waitForLine({"changed", "7103", "11"}, eventTimeoutMs, 0, &at));
    ASSERT_TRUE(ann->waitForLine({"unfiled", "7103"}, eventTimeoutMs, at));
    EXPECT_TRUE(storeIsEmpty());
}

} // namespace
} // namespace velloq::testing::e2e
