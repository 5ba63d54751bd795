// Mail to a node whose data disk is full: the node refuses it with "- " and
// a reason instead of answering "+" and losing it, whether it sees the lack
// of room before it takes the message or only when the write fails; it goes
// on running, its sender keeps the mail, and once there is room the mail
// arrives. Both nodes are node runners; the receiver's data folder is a
// memory file system of its own, filled to the last byte.
#include "mailrunners.h"
#include "smallfilesystem.h"

#include "messenger/qzmessenger.h"
#include "support/testaddresses.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;

struct FullDiskCase {
    const char* name;
    // The receiver looks at the free room before it takes a message.
    bool roomCheck;
    // Larger than the disk reserve where the check must let mail in once there is room.
    const char* diskSize;
    const char* refusal;
};

class FullStoreTest : public MailRunnerTest, public ::testing::WithParamInterface<FullDiskCase> {
protected:
    std::unique_ptr<RunnerProcess> start(const std::string& name, const std::string& address, bool manualClock,
                                         bool roomCheck)
    {
        RunnerSettings settings{name, address, port, scratch / name, ""};
        settings.options = {"--messenger", "600", "--log-level", "6"};
        if (manualClock)
            settings.options.insert(settings.options.end(), {"--manual-clock", "1"});
        if (!roomCheck)
            settings.options.insert(settings.options.end(), {"--room-check", "0"});
        auto runner = std::make_unique<RunnerProcess>(settings);
        EXPECT_TRUE(runner->ready()) << name << " does not listen on " << address;
        return runner;
    }

    const std::int32_t port = addresses::testPort();
};

TEST_P(FullStoreTest, MailToAFullDiskIsRefusedKeptByItsSenderAndDeliveredOnceThereIsRoom)
{
    const FullDiskCase& c = GetParam();
    SmallFileSystem disk(scratch / "bob", c.diskSize);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    auto bob = start("bob", bobAddress, false, c.roomCheck);
    auto ann = start("ann", annAddress, true, true);
    ann->command({"know", "bob", bobAddress});
    ping(*ann, bobAddress);
    ASSERT_TRUE(disk.fill());

    ann->command({"send", "2001", "bob", "to a full disk"});
    ASSERT_TRUE(waitForLog(*ann, std::string("Delivery to bob failed (recipient did not accept the message and gave "
                                             "the error message: ")
                                     + c.refusal + ")"));
    settle({ann.get(), bob.get()});
    EXPECT_TRUE(stored("ann", "2001"));
    EXPECT_EQ(messagesReceived(*bob), 0u);
    EXPECT_FALSE(bob->printed({"fatal"}));
    EXPECT_FALSE(bob->printed({"alert"}));
    EXPECT_TRUE(bob->running());

    disk.makeRoom();
    // The refusal pause over, the sender tries again.
    ann->command({"advance", std::to_string(QZmessenger::refusalPauseMilliseconds)});
    ASSERT_TRUE(deliveredAndGone(*ann, "2001"));
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "to a full disk"}));
    EXPECT_EQ(messagesReceived(*bob), 1u);
    EXPECT_TRUE(stored("bob", "2001"));
    EXPECT_FALSE(bob->printed({"fatal"}));
}

INSTANTIATE_TEST_SUITE_P(
    Disks, FullStoreTest,
    ::testing::Values(FullDiskCase{"RoomLookedAtFirst", true, "80m", QZmessenger::refusalNoRoomForMail},
                      FullDiskCase{"WriteFails", false, "256k", QZmessenger::refusalCannotStore}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) { return info.param.name; });

} // namespace
} // namespace velloq::testing::e2e
