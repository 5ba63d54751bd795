// A peer that dies in the middle of a bundle: for the sender the connection
// is lost before the reply, which it reports as a connection the peer
// closed, and the person turns unavailable once a ping finds nobody; the
// receiver keeps nothing of the message. A receiver that places the items in its auto-save folder while
// they arrive keeps them hidden until the message is whole: a send cut off
// mid-item leaves nothing there, and neither, once it runs again, does a
// receiver killed mid-item.
#include "e2efixture.h"

#include "attachments/streamplacer.h"
#include "transport/qzsendconn.h"

#include <gtest/gtest.h>

#include <QFileSystemWatcher>

#include <filesystem>

namespace velloq::testing::e2e {
namespace {

// Far more than the sockets hold on the way, so that the bundle is still
// arriving when the peer dies.
constexpr std::uintmax_t largeBundle = 64u << 20;
constexpr std::uintmax_t arrivedBeforeTheKill = 1u << 20;

bool holdsAFileOfAtLeast(const std::vector<std::filesystem::path>& files, std::uintmax_t size)
{
    for (const auto& file : files) {
        std::error_code ec;
        if (std::filesystem::file_size(file, ec) >= size && !ec)
            return true;
    }
    return false;
}

TEST_F(EndToEndTest, AReceiverKilledMidBundleIsALostConnection)
{
    auto ann = startInProcess("ann", addressA, networkPassword);
    auto bob = startRunner("bob", addressB, networkPassword);
    ann->know("bob", addressB);
    ann->send("m1", "bob", "hi", sparseBundle(largeBundle));

    ASSERT_TRUE(waitFor([&] { return holdsAFileOfAtLeast(runnerAttachments(*bob), arrivedBeforeTheKill); }));
    bob->kill();

    ASSERT_TRUE(waitFor([&] { return ann->results.size() == 1; }));
    EXPECT_EQ(ann->results[0].error, QZsendConn::closedByPeerText);
    // Bob turns off-line once a ping to his address finds nobody either.
    ASSERT_TRUE(waitFor([&] { return !ann->node->presence().isCheckingPresence("bob"); }));
    EXPECT_FALSE(ann->isAvailable("bob"));
    EXPECT_EQ(ann->node->sending().liveCount(), 0);
    EXPECT_FALSE(bob->printed({"message"}));
}

TEST_F(EndToEndTest, ASenderKilledMidBundleLeavesNoBundleFile)
{
    auto ann = startRunner("ann", addressA, networkPassword);
    auto bob = startInProcess("bob", addressB, networkPassword);
    ann->command({"know", "bob", addressB});
    ann->command({"send", "m1", "bob", "hi", sparseBundle(largeBundle).string()});

    ASSERT_TRUE(waitFor([&] { return holdsAFileOfAtLeast(bob->attachmentFiles(), arrivedBeforeTheKill); }));
    ann->kill();

    ASSERT_TRUE(waitFor([&] { return bob->server->receivingConnections()->count() == 0; }));
    EXPECT_TRUE(bob->attachmentFiles().empty());
    EXPECT_TRUE(bob->arrivals.empty());
}

// A file of at least size bytes in a hidden folder of a reception in
// autoSave.
bool placesAFileOfAtLeast(const std::filesystem::path& autoSave, std::uintmax_t size)
{
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(autoSave, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string top = std::filesystem::relative(it->path(), autoSave, ec).begin()->string();
        std::error_code sizeError;
        if (top.starts_with(attachmentsStuff::placementPrefix) && it->is_regular_file(sizeError)
            && it->file_size(sizeError) >= size && !sizeError)
            return true;
    }
    return false;
}

bool isEmpty(const std::filesystem::path& folder)
{
    std::error_code ec;
    return std::filesystem::is_empty(folder, ec) && !ec;
}

class PlacingReceiver : public EndToEndTest, public ::testing::WithParamInterface<std::string> {
protected:
    PlacingReceiver() { std::filesystem::create_directories(autoSave); }

    std::unique_ptr<RunnerProcess> startBob()
    {
        auto bob = std::make_unique<RunnerProcess>(
            RunnerSettings{"bob", addressB, port, scratch / "bob", GetParam(), autoSave});
        EXPECT_TRUE(bob->ready());
        return bob;
    }

    // Ann, in the test's process, drops a large file on bob; true once bob
    // holds a good part of it, hidden in his auto-save folder.
    bool dropUntilPartlyPlaced(InProcessNode& ann)
    {
        const std::filesystem::path film = scratch / "out" / "film.bin";
        std::filesystem::create_directories(film.parent_path());
        std::filesystem::copy_file(sparseBundle(largeBundle), film);
        ann.know("bob", addressB);
        ann.attach("m1", "bob", "a film", {film});
        return waitFor([&] { return placesAFileOfAtLeast(autoSave, arrivedBeforeTheKill); });
    }

    const std::filesystem::path autoSave = scratch / "received";
};

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, PlacingReceiver, ::testing::Values("", networkPassword),
                         [](const auto& instance) { return instance.param.empty() ? "plain" : "enciphered"; });

TEST_P(PlacingReceiver, ASendCancelledMidItemLeavesNothingInTheAutoSaveFolder)
{
    auto ann = startInProcess("ann", addressA, GetParam());
    auto bob = startBob();
    ASSERT_TRUE(dropUntilPartlyPlaced(*ann));
    EXPECT_TRUE(runnerAttachments(*bob).empty()) << "the items go to their place, not into a bundle";
    // The hidden folder's end is an event of the auto-save folder.
    const QFileSystemWatcher watcher({QString::fromStdString(autoSave.string())});
    ann->node->sending().clearSendQueue(0);

    ASSERT_TRUE(waitFor([&] { return isEmpty(autoSave); }));
    EXPECT_FALSE(bob->printed({"message"}));
    EXPECT_TRUE(runnerAttachments(*bob).empty());
}

TEST_P(PlacingReceiver, AReceiverKilledMidItemLeavesNothingOnceItRunsAgain)
{
    auto ann = startInProcess("ann", addressA, GetParam());
    auto bob = startBob();
    ASSERT_TRUE(dropUntilPartlyPlaced(*ann));
    bob->kill();
    EXPECT_FALSE(isEmpty(autoSave)) << "nobody was left to delete the partial file";
    ASSERT_TRUE(waitFor([&] { return ann->results.size() == 1; }));

    bob = startBob();
    EXPECT_TRUE(isEmpty(autoSave));
    EXPECT_FALSE(bob->printed({"message"}));
}

} // namespace
} // namespace velloq::testing::e2e
