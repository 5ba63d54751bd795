// The sound table over real files: which files join it and under what name,
// which source wins, what plays at which volume, and when files are read.
#include "app/bundleresources.h"
#include "app/sounds.h"
#include "platform/threads.h"
#include "settings/oxprefs.h"
#include "support/settingsfixture.h"
#include "support/soundfixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using namespace velloq::testing;

class RecordingMenu : public popupMenuControl {
public:
    void addRow(const std::string& text) override { rows.push_back(text); }
    void setListIndex(int index) override { selected = index; }
    std::vector<std::string> rows;
    int selected = -1;
};

class SoundsTest : public SettingsTest {
protected:
    SoundsTest()
    {
        fs::create_directories(resources);
        for (const char* name :
             {"Velloq! Bing.wav", "Velloq! Strum.wav", "Velloq! Zoom.wav", "destOn.png", "logoBigNew.png"})
            fs::copy_file(fs::path(VELLOQ_RESOURCES_DIR) / name, resources / name);
        fs::create_directories(userSounds);
        fs::create_directories(systemSounds);
    }

    soundsRef makeTable()
    {
        return sounds::create(player, FolderItem(userSounds), *prefs,
                              sounds::sources{platform, bundle, FolderItem(systemSounds)});
    }

    std::vector<std::string> names(sounds& table)
    {
        RecordingMenu menu;
        table.fillSoundMenu(menu, "");
        return menu.rows;
    }

    std::vector<std::string>& events() { return platform.log->events; }

    const fs::path resources = scratch / "resources";
    const fs::path userSounds = scratch / "Sounds";
    const fs::path systemSounds = scratch / "stereo";
    RecordingPlatform platform;
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>(platform.log);
    bundleResources bundle{FolderItem(resources), platform};
    std::shared_ptr<OXprefs> prefs = std::make_shared<OXprefs>(folder());
};

// Built-in sounds, then the user's folder, then the system's; the name is
// the file name up to its first full stop, and the content decides whether
// a file is a sound, a movie or nothing.
TEST_F(SoundsTest, LaterSourcesReplaceEarlierOnesAndContentDecides)
{
    writeFile(userSounds / "Velloq! Zoom.aiff", waveBytes()); // a WAVE whatever its name says
    writeFile(userSounds / "chime.wav", waveBytes());
    writeFile(userSounds / "beep", waveBytes());
    writeFile(userSounds / "two.dots.wav", waveBytes());
    writeFile(userSounds / ".hidden.wav", waveBytes());
    writeFile(userSounds / "fake.wav", "not a sound at all");
    writeFile(userSounds / "inner" / "deep.wav", waveBytes());
    writeFile(systemSounds / "chime.oga", oggBytes());
    writeFile(systemSounds / "alarm.oga", oggBytes());

    const soundsRef table = makeTable();

    EXPECT_EQ(names(*table), (std::vector<std::string>{"alarm", "beep", "chime", "two", "Velloq! Bing", "Velloq! Strum",
                                                       "Velloq! Zoom"}));
    table->playNamedSound("Velloq! Zoom", 75);
    table->playNamedSound("chime", 100);
    table->playNamedSound("velloq! bing", 5);
    table->playNamedSound("two", 20);
    EXPECT_EQ(events(),
              (std::vector<std::string>{"sound Sounds/Velloq! Zoom.aiff 75", "movie stereo/chime.oga 256",
                                        "sound resources/Velloq! Bing.wav 5", "sound Sounds/two.dots.wav 20"}));
}

// A file sound is read on its first play and kept, unless "reloadSounds"
// asks to read it again on every play; a volume of 0 or an unknown name
// neither plays nor reads anything.
TEST_F(SoundsTest, FileSoundsAreReadOnFirstPlayAndAgainOnlyWhenReloading)
{
    writeFile(userSounds / "beep.wav", waveBytes());
    const soundsRef table = makeTable();
    const int openedAtStart = platform.log->opened;

    table->playNamedSound("beep", 0);
    table->playNamedSound("beep", -3);
    table->playNamedSound("nothing", 50);
    EXPECT_EQ(platform.log->opened, openedAtStart);
    EXPECT_TRUE(events().empty());

    table->playNamedSound("beep", 30);
    table->playNamedSound("beep", 40);
    EXPECT_EQ(platform.log->opened, openedAtStart + 1);

    // The sound held from before plays once more and is then dropped.
    prefs->set("reloadSounds", true);
    table->playNamedSound("beep", 50);
    table->playNamedSound("beep", 60);
    table->playNamedSound("beep", 70);
    EXPECT_EQ(platform.log->opened, openedAtStart + 3);
    EXPECT_EQ(events(), (std::vector<std::string>{"sound Sounds/beep.wav 30", "sound Sounds/beep.wav 40",
                                                  "sound Sounds/beep.wav 50", "sound Sounds/beep.wav 60",
                                                  "sound Sounds/beep.wav 70"}));
}

// With "reloadSounds" set at start the built-in sounds stay out of the
// table, so only files can provide their names.
TEST_F(SoundsTest, ReloadingAtStartLeavesTheBuiltInSoundsOut)
{
    prefs->set("reloadSounds", true);
    writeFile(userSounds / "beep.wav", waveBytes());
    const soundsRef table = makeTable();

    EXPECT_EQ(names(*table), std::vector<std::string>{"beep"});
    table->playNamedSound("Velloq! Zoom", 75);
    EXPECT_TRUE(events().empty());
}

// Movie sounds share one player: starting one stops the one playing.
TEST_F(SoundsTest, ASecondMovieSoundStopsTheFirst)
{
    writeFile(systemSounds / "bell.oga", oggBytes());
    writeFile(userSounds / "gong.flac", "fLaC" + std::string(30, '\0'));
    const soundsRef table = makeTable();

    table->playNamedSound("bell", 50);
    table->playNamedSound("gong", 10);
    EXPECT_EQ(events(), (std::vector<std::string>{"movie stereo/bell.oga 128", "stop stereo/bell.oga",
                                                  "movie Sounds/gong.flac 26"}));
}

// The menu gets every name in ascending order after the rows it had; the
// row selected is the current name's place in that order.
TEST_F(SoundsTest, TheMenuListsTheNamesInOrderAndSelectsTheCurrentOne)
{
    writeFile(userSounds / "chime.wav", waveBytes());
    writeFile(userSounds / "Alarm.wav", waveBytes());
    const soundsRef table = makeTable();

    RecordingMenu menu;
    menu.rows = {"(earlier row)"};
    table->fillSoundMenu(menu, "CHIME");
    EXPECT_EQ(menu.rows, (std::vector<std::string>{"(earlier row)", "Alarm", "chime", "Velloq! Bing", "Velloq! Strum",
                                                   "Velloq! Zoom"}));
    EXPECT_EQ(menu.selected, 1);

    RecordingMenu other;
    table->fillSoundMenu(other, "not there");
    EXPECT_EQ(other.selected, -1);
}

// A built-in sound whose file is missing keeps its name but plays nothing,
// even once the file is back: it is tried once per run.
TEST_F(SoundsTest, AMissingBuiltInSoundIsListedButSilentForTheRun)
{
    fs::remove(resources / "Velloq! Zoom.wav");
    const soundsRef table = makeTable();
    fs::copy_file(fs::path(VELLOQ_RESOURCES_DIR) / "Velloq! Zoom.wav", resources / "Velloq! Zoom.wav");

    EXPECT_EQ(names(*table).back(), "Velloq! Zoom");
    table->playNamedSound("Velloq! Zoom", 75);
    table->playNamedSound("Velloq! Strum", 90);
    EXPECT_EQ(events(), std::vector<std::string>{"sound resources/Velloq! Strum.wav 90"});
}

// The send sound is the one the settings name when the thread runs.
TEST_F(SoundsTest, TheSendSoundReadsItsSettingsWhenItRuns)
{
    writeFile(userSounds / "beep.wav", waveBytes());
    const soundsRef table = makeTable();

    sendSoundThread::start(prefs, table);
    prefs->set("sendSound", "beep");
    prefs->set("sendSoundVolume", std::int32_t(40));
    Scheduler::instance().runUntilIdle();
    sendSoundThread::start(prefs, table);
    prefs->set("sendSoundVolume", std::int32_t(0));
    Scheduler::instance().runUntilIdle();

    EXPECT_EQ(events(), std::vector<std::string>{"sound Sounds/beep.wav 40"});
}

// The send sound's thread is an entry of its own: a sound that fails to play
// reaches the reporter under the thread's name, and the thread ends.
TEST_F(SoundsTest, ASendSoundThatFailsIsReportedAndItsThreadEnds)
{
    writeFile(userSounds / "beep.wav", waveBytes());
    const soundsRef table = makeTable();
    prefs->set("sendSound", "beep");
    platform.log->playFails = "no audio device";

    const int threadsBefore = Scheduler::instance().liveThreads();
    sendSoundThread::start(prefs, table);
    Scheduler::instance().runUntilIdle();

    EXPECT_EQ(app.messageBoxes, std::vector<std::string>{"OutOfBoundsException in playNamedSound:  "});
    EXPECT_EQ(app.quitCodes, std::vector<int>{1});
    EXPECT_EQ(Scheduler::instance().liveThreads(), threadsBefore);
    EXPECT_TRUE(events().empty());
}

// Pictures load when asked for, are tried again while missing, are one
// object for every caller, and the logos' white is transparent.
TEST_F(SoundsTest, PicturesAreRetriedWhileMissingAndSharedOnceLoaded)
{
    EXPECT_EQ(bundle.destOff(), nullptr);
    fs::copy_file(fs::path(VELLOQ_RESOURCES_DIR) / "destOff.png", resources / "destOff.png");
    const auto destOff = bundle.destOff();
    ASSERT_NE(destOff, nullptr);
    EXPECT_EQ(bundle.destOff(), destOff);

    const auto logo = bundle.logoBig();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(qAlpha(logo->pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(logo->pixel(logo->width() / 2, logo->height() / 2)), 0);
}

} // namespace
} // namespace velloq
