// The Qt sound output opens files by content, whether or not the machine
// has an audio device; nothing is played here.
#include "app/qtsoundplatform.h"
#include "support/scratchfolder.h"
#include "support/soundfixture.h"

#include <gtest/gtest.h>

namespace velloq {
namespace {

using namespace velloq::testing;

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

} // namespace
} // namespace velloq
