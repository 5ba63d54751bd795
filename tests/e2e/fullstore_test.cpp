// Mail to a node whose data disk is full: the node refuses it with "- " and
// a reason instead of answering "+" and losing it, whether it sees the lack
// of room before it takes the message or only when the write fails; it goes
// on running under a flood of messages, its sender keeps the mail, and once
// there is room the mail arrives. Both nodes are node runners; the receiver's data folder is a
// memory file system of its own, filled to the last byte.
// And a sender whose disk fills while its mail is under way: the envelope it
// cannot rewrite keeps its last good file, the sender goes on, and the mail
// arrives, once there is room when it must be sent again.
#include "mailrunners.h"
#include "messenger/storeroom.h"
#include "processfigures.h"
#include "support/peersocket.h"
#include "support/smallfilesystem.h"

#include "messenger/qzmessenger.h"
#include "messenger/retrypauses.h"
#include "support/eventwait.h"
#include "support/testaddresses.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>

namespace velloq::testing::e2e {
namespace {

const std::string& annAddress = addresses::e2eA;
const std::string& bobAddress = addresses::e2eB;
// Messages a peer floods the full node with, and mail of the node's people.
constexpr int flood = 200;
constexpr int mail = 20;

struct FullDiskCase {
    const char* name;
    // The receiver looks at the free room before it takes a message.
    bool roomCheck;
    // Larger than the disk reserve where the check must let mail in once there is room.
    const char* diskSize;
    const char* refusal;
};

void PrintTo(const FullDiskCase& row, std::ostream* os)
{
    *os << row.name;
}

class StoreRunnerTest : public MailRunnerTest {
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
        return startListening(settings);
    }

    const std::int32_t port = addresses::testPort();
};

class FullStoreTest : public StoreRunnerTest, public ::testing::WithParamInterface<FullDiskCase> {};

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

    // A peer floods the full node with messages of its own making.
    int refused = 0;
    for (int i = 0; i < flood; ++i) {
        const int fd = connectAsPeer(bobAddress, port, addresses::e2eReplay, 20);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, peerMessage("mallory", "", "bob", std::to_string(9000 + i),
                                            {{"orig", Variant("mallory")}, {"text", Variant("flood")}})));
        refused += replyOn(fd).starts_with("- ") ? 1 : 0;
        ::close(fd);
        // The runners' output is read on the event loop: a full pipe would stop them.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(refused, flood);
    const ProcessFigures underFlood = figuresOf(bob->pid());

    for (int i = 0; i < mail; ++i)
        ann->command({"send", std::to_string(2001 + i), "bob", "to a full disk " + std::to_string(i)});
    ASSERT_TRUE(waitForLog(*ann, std::string("Delivery to bob failed (recipient did not accept the message and gave "
                                             "the error message: ")
                                     + c.refusal + ")"));
    settle({ann.get(), bob.get()});
    for (int i = 0; i < mail; ++i)
        EXPECT_TRUE(stored("ann", std::to_string(2001 + i))) << i;
    EXPECT_EQ(messagesReceived(*bob), 0u);
    EXPECT_FALSE(bob->printed({"fatal"}));
    EXPECT_FALSE(bob->printed({"alert"}));
    EXPECT_TRUE(bob->running());
    // Where bob saw the lack of room first, he was told, once, whoever
    // knocked and however often: where room is wanted.
    const auto told =
        std::ranges::count_if(bob->lines(), [](const Fields& line) { return line[0] == "below-reserve"; });
    EXPECT_EQ(told, c.roomCheck ? 1 : 0);
    if (c.roomCheck) {
        const auto line = bob->waitForLine({"below-reserve", "mallory"});
        ASSERT_TRUE(line && line->size() == 3);
        EXPECT_TRUE((*line)[2].starts_with("the data folder " + (scratch / "bob").string() + " has ")) << (*line)[2];
        EXPECT_TRUE((*line)[2].ends_with(" it keeps in reserve")) << (*line)[2];
    }

    // bob takes nothing now: at the pause's end one message asks again,
    // not every message waiting for him.
    const auto failures = [&] { return logLines(*ann, "Delivery to bob failed"); };
    const std::size_t before = failures();
    const std::size_t from = ann->lines().size();
    ann->command({"advance", std::to_string(RetryPauses::refusalPauseMilliseconds)});
    ASSERT_TRUE(ann->waitForLine({"advanced"}, eventTimeoutMs, from));
    ASSERT_TRUE(processEventsUntil([&] { return failures() > before; }, eventTimeoutMs));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(failures(), before + 1);

    disk.makeRoom();
    QElapsedTimer delivering;
    delivering.start();
    // The refusal pause over, twice as long now, the sender tries again.
    ann->command({"advance", std::to_string(2 * RetryPauses::refusalPauseMilliseconds)});
    ASSERT_TRUE(processEventsUntil([&] { return storeIsEmpty("ann"); }, 60000)) << "ann still holds mail";
    const auto took = delivering.elapsed();
    settle({ann.get(), bob.get()});
    EXPECT_EQ(messagesReceived(*bob), static_cast<std::size_t>(mail));
    for (int i = 0; i < mail; ++i)
        EXPECT_TRUE(bob->printed({"pair", "text", "to a full disk " + std::to_string(i)})) << i;
    EXPECT_FALSE(bob->printed({"fatal"}));
    std::cout << "figures (" << c.name << "): " << refused << " of " << flood << " flooding messages refused, " << mail
              << " messages kept by their sender while the disk was full, all " << messagesReceived(*bob)
              << " delivered " << took << " ms after there was room; receiver under the flood " << underFlood.text()
              << ", at the end " << figuresOf(bob->pid()).text() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Disks, FullStoreTest,
                         ::testing::Values(FullDiskCase{"RoomLookedAtFirst", true, "80m",
                                                        storeRoom::refusalBelowReserve},
                                           FullDiskCase{"WriteFails", false, "256k", storeRoom::refusalCannotStore}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& instance) { return instance.param.name; });

// How the delivery under way when the sender's disk fills ends.
struct FullSenderCase {
    const char* name;
    bool delivered;
};

void PrintTo(const FullSenderCase& row, std::ostream* os)
{
    *os << row.name;
}

class FullSenderStoreTest : public StoreRunnerTest, public ::testing::WithParamInterface<FullSenderCase> {};

TEST_P(FullSenderStoreTest, AnEnvelopeThatCannotBeRewrittenIsLoggedAndTheMailStillArrives)
{
    const FullSenderCase& c = GetParam();
    SmallFileSystem disk(scratch / "ann");
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    auto ann = start("ann", annAddress, true, true);
    auto bob = start("bob", bobAddress, false, true);
    ann->command({"know", "bob", bobAddress});
    ping(*ann, bobAddress);

    // Stopped, bob takes the connection but answers nothing: the mail is
    // stored and under way when ann's disk fills.
    ASSERT_EQ(::kill(static_cast<pid_t>(bob->pid()), SIGSTOP), 0);
    ann->command({"send", "m1", "bob", "while the disk fills"});
    ASSERT_TRUE(waitForLog(*ann, "Message to bob queued"));
    ASSERT_TRUE(stored("ann", "m1"));
    ASSERT_TRUE(disk.fill());
    if (c.delivered) {
        ASSERT_EQ(::kill(static_cast<pid_t>(bob->pid()), SIGCONT), 0);
    } else {
        bob->kill();
        ASSERT_TRUE(waitForLog(*ann, "Delivery to bob failed"));
    }
    ASSERT_TRUE(waitForLog(*ann, "cannot rewrite the envelope of message m1: "));
    EXPECT_TRUE(ann->running());
    EXPECT_FALSE(ann->printed({"fatal"}));
    EXPECT_FALSE(ann->printed({"alert"}));

    if (!c.delivered) {
        // The files hold the mail as it was before the attempt.
        settle({ann.get()});
        EXPECT_TRUE(stored("ann", "m1"));
        disk.makeRoom();
        bob = start("bob", bobAddress, false, true);
        ping(*ann, bobAddress);
    }
    ASSERT_TRUE(processEventsUntil([&] { return storeIsEmpty("ann"); }, eventTimeoutMs)) << "ann still holds m1";
    ASSERT_TRUE(bob->waitForLine({"pair", "text", "while the disk fills"}));
    settle({ann.get(), bob.get()});
    EXPECT_EQ(messagesReceived(*bob), 1u);
    EXPECT_FALSE(ann->printed({"fatal"}));
}

INSTANTIATE_TEST_SUITE_P(Disks, FullSenderStoreTest,
                         ::testing::Values(FullSenderCase{"DeliveryFails", false}, FullSenderCase{"Delivered", true}),
                         [](const ::testing::TestParamInfo<FullSenderCase>& instance) { return instance.param.name; });

} // namespace
} // namespace velloq::testing::e2e
