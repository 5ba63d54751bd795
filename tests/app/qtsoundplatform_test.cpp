// The Qt sound output opens files by content, whether or not the machine
// has an audio device; nothing is played here.
#include "app/qtsoundplatform.h"
#include "soundfixture.h"
#include "support/scratchfolder.h"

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

    // The player takes a movie and lets it go without a device to play on.
    QtMoviePlayer player;
    player.setVolume(256);
    EXPECT_FALSE(player.hasMovie());
    player.setMovie(platform.openMovie(FolderItem(scratch / "chime.wav")));
    EXPECT_TRUE(player.hasMovie());
    player.setMovie(nullptr);
    EXPECT_FALSE(player.hasMovie());
}

} // namespace
} // namespace velloq
