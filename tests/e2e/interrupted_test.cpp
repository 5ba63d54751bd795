// A peer that dies in the middle of a bundle: for the sender the connection
// is lost before the reply, which it reports as a connection it could not
// make and marks the person unavailable; the receiver keeps nothing of the
// message.
#include "e2efixture.h"

#include "transport/qzsendconn.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(ann->results[0].error, QZsendConn::unableToConnectText);
    // Bob turns off-line once a ping to his address finds nobody either.
    ASSERT_TRUE(waitFor([&] { return !ann->node->isCheckingPresence("bob"); }));
    EXPECT_FALSE(ann->isAvailable("bob"));
    EXPECT_EQ(ann->node->sendQ->count(), 0);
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

    ASSERT_TRUE(waitFor([&] { return bob->server->receiveQ->count() == 0; }));
    EXPECT_TRUE(bob->attachmentFiles().empty());
    EXPECT_TRUE(bob->arrivals.empty());
}

} // namespace
} // namespace velloq::testing::e2e
