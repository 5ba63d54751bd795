/*
 * Checks how a copy of a program notices another one running, and how requests to come forward,
 * hide or show reach the application object. Copies meet in a folder under a shared name: the
 * first to ask holds the place, and a later one that asks is told so and sets off the first one's
 * callback. That callback comes in through event processing, so the tests pump events until it has
 * run. The recording application notes each request as a word, which lets one comparison check
 * both order and number.
 */
#include "foundation/processdeclares.h"
#include "foundation/singleinstance.h"
#include "support/eventwait.h"
#include "support/recordingapplication.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

using namespace velloq;
using velloq::testing::processEventsUntil;
using velloq::testing::RecordingApplication;
using velloq::testing::ScratchFolder;

TEST(SingleInstance, ALaterCopyFindsTheFirstAndBringsItToTheFront)
{
    ScratchFolder folder;
    int broughtForward = 0;
    SingleInstance first(folder.path(), "velloq-ztvq");
    first.onBringToFront = [&] { ++broughtForward; };
    ASSERT_FALSE(first.anotherIsRunning());
    EXPECT_FALSE(first.anotherIsRunning()) << "a copy never finds itself";

    SingleInstance second(folder.path(), "velloq-ztvq");
    EXPECT_TRUE(second.anotherIsRunning());
    EXPECT_TRUE(processEventsUntil([&] { return broughtForward == 1; }));

    // The name is part of the identity: a different name in the same folder sees no other copy,
    // though two objects already use that folder.
    SingleInstance otherProgram(folder.path(), "velloq-other");
    EXPECT_FALSE(otherProgram.anotherIsRunning());
}

TEST(SingleInstance, TheFilesOfACopyThatEndedDoNotBlockTheNext)
{
    ScratchFolder folder;
    {
        SingleInstance ended(folder.path(), "velloq-ztvq");
        ASSERT_FALSE(ended.anotherIsRunning());
    }
    // A copy that crashed leaves its socket behind, with nobody listening.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder / "velloq-ztvq.socket").string();
    // std::string::copy writes no terminating zero. The zeroed address supplies it, and the minus
    // one keeps the last byte free for it.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    int broughtForward = 0;
    SingleInstance next(folder.path(), "velloq-ztvq");
    next.onBringToFront = [&] { ++broughtForward; };
    EXPECT_FALSE(next.anotherIsRunning());
    // Being told that no other copy runs is not enough: next must also have replaced the stale
    // socket with one that listens, which a later copy reaching it proves.
    SingleInstance later(folder.path(), "velloq-ztvq");
    EXPECT_TRUE(later.anotherIsRunning());
    EXPECT_TRUE(processEventsUntil([&] { return broughtForward == 1; }));
}

TEST(ProcessDeclares, SameCreatorRunningNeverReportsThisProcessAndAnswersLaterCopies)
{
    // The variable has to be set before the first call below, so that the lock lands in the
    // scratch folder where secondCopy looks.
    ScratchFolder runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    RecordingApplication app;
    // The lock stays held for the rest of the process: a code of its own for
    // each run of this test.
    static int run = 0;
    const std::string code = "ZT" + std::to_string(++run);

    EXPECT_FALSE(ProcessDeclares::macProcessSameCreatorRunning(code));
    // The code in small letters gets the same answer, and secondCopy uses the small form too: the
    // first run asks for ZT1 and the shared name is velloq-zt1.
    EXPECT_FALSE(ProcessDeclares::macProcessSameCreatorRunning("zt" + std::to_string(run)));

    // A second copy of the program, as it would check at its start.
    SingleInstance secondCopy(runtime.path(), "velloq-zt" + std::to_string(run));
    EXPECT_TRUE(secondCopy.anotherIsRunning());
    EXPECT_TRUE(processEventsUntil([&] { return !app.events.empty(); }));
    EXPECT_EQ(app.events, (std::vector<std::string>{"front", "reopened"}));
}

TEST(ProcessDeclares, BringingToFrontAndHidingGoThroughTheApplication)
{
    RecordingApplication app;
    // The address serves only as a non-null window. app is no QWidget, so nothing on this path may
    // look inside it.
    const auto* window = reinterpret_cast<const QWidget*>(&app);

    ProcessDeclares::ProcessBringAppToFront(nullptr);
    ProcessDeclares::ProcessBringAppToFront(window);
    ProcessDeclares::ProcessShowHideApp(false);
    ProcessDeclares::ProcessShowHideApp(true);
    // Six calls leave four events: neither the parent's process id, which is not this process, nor
    // an empty one brings this application forward.
    ProcessDeclares::BringMacProcessToFront(ProcessDeclares::ProcessSerialNumber{::getppid()}, false);
    ProcessDeclares::BringMacProcessToFront(std::nullopt, false);

    EXPECT_EQ(app.events, (std::vector<std::string>{"front", "front window", "hide", "show"}));
}

TEST(ProcessDeclares, WithoutAnApplicationNothingHappensNorWaitsForOne)
{
    ProcessDeclares::ProcessBringAppToFront(nullptr);
    ProcessDeclares::ProcessShowHideApp(false);
    ProcessDeclares::BringMacProcessToFront(ProcessDeclares::GetCurrentMacProcess(), true);

    // What was asked while no application existed is dropped, not handed to
    // the one that comes later.
    RecordingApplication app;
    ProcessDeclares::ProcessShowHideApp(true);
    EXPECT_EQ(app.events, (std::vector<std::string>{"show"}));
}
