// The Qt sound output opens files by content, whether or not the machine
// has an audio device; nothing is played here.
#include "app/qtsoundplatform.h"
#include "support/scratchfolder.h"
#include "support/soundfixture.h"
#include "support/toolrun.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velloq {
namespace {

using namespace velloq::testing;

constexpr const char* endingSoundsVariable = "VELLOQ_TEST_ENDING_SOUNDS";

TEST(QtSoundPlatform, OpensByContentNotByName)
{
    ScratchFolder scratch;
    writeFile(scratch / "tune.ogg", waveBytes());
    writeFile(scratch / "chime.wav", oggBytes());
    writeFile(scratch / "notes.wav", "plain text");

    QtSoundPlatform platform;
    EXPECT_NE(platform.openSound(FolderItem(scratch / "tune.ogg")), nullptr);
    EXPECT_EQ(platform.openSound(FolderItem(scratch / "chime.wav")), nullptr);
    EXPECT_NE(platform.openMovie(FolderItem(scratch / "chime.wav")), nullptr);
    EXPECT_EQ(platform.openSound(FolderItem(scratch / "notes.wav")), nullptr);
    EXPECT_EQ(platform.openMovie(FolderItem(scratch / "notes.wav")), nullptr);
    EXPECT_EQ(platform.openMovie(FolderItem(scratch / "missing.wav")), nullptr);

    // Playing without a device to play on is silent, not an error.
    const auto sound = platform.openSound(FolderItem(scratch / "tune.ogg"));
    sound->setVolume(50);
    sound->play();

    QtMoviePlayer player;
    player.setVolume(256);
    EXPECT_FALSE(player.hasMovie());
    player.setMovie(platform.openMovie(FolderItem(scratch / "chime.wav")));
    EXPECT_TRUE(player.hasMovie());
    player.play();
    player.stop();
    player.setMovie(nullptr);
    EXPECT_FALSE(player.hasMovie());
}

// A process that ends just after its sounds were opened and played has
// nothing of them left over: the leak checker finds no block they read, and
// the way out waits for nothing that never comes. Each run is a process of its
// own, since what is left shows only when the process ends.
TEST(QtSoundPlatform, AProcessEndsCleanlyJustAfterItsSoundsStart)
{
    ScratchFolder scratch;
    for (int i = 0; i < 8; ++i)
        std::filesystem::copy_file(std::filesystem::path(VELLOQ_RESOURCES_DIR) / "Velloq! Bing.wav",
                                   scratch / ("bing " + std::to_string(i) + ".wav"));
    qputenv(endingSoundsVariable, QByteArray::fromStdString(scratch.path().string()));
    for (int run = 0; run < 8; ++run) {
        const ToolRun child = runTool(QCoreApplication::applicationFilePath(),
                                      {"--gtest_filter=QtSoundPlatformChild.*", "--gtest_also_run_disabled_tests"},
                                      ToolOutput::merged, 30000);
        ASSERT_TRUE(child.succeeded()) << "run " << run << ": " << child.output;
        ASSERT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    }
    qunsetenv(endingSoundsVariable);
}

// Runs only as the child of the test above.
TEST(QtSoundPlatformChild, OpensAndPlaysSoundsAndEnds)
{
    const char* folder = std::getenv(endingSoundsVariable);
    if (!folder)
        GTEST_SKIP() << "run by QtSoundPlatform.AProcessEndsCleanlyJustAfterItsSoundsStart in a process of its own";
    QtSoundPlatform platform;
    std::vector<std::shared_ptr<platformSound>> started;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        started.push_back(platform.openSound(FolderItem(file.path())));
        ASSERT_NE(started.back(), nullptr) << file.path();
        started.back()->play();
    }
}

} // namespace
} // namespace velloq
