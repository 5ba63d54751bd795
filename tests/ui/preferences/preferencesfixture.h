/*
 * Gives each test its own settings files, sound table and window states, and hands them to the
 * preferences window through one fake services object. The constructor fills that object first; a
 * test then makes a window, drives its form, and reads the outcome from the files, the log level,
 * the alerts or the recorded lists. Announced settings gather in one list once the recorders are
 * registered, while sound events gather in the platform's log from the start. Windows are built
 * over members of the fixture, so a test keeps its window as a local that goes before them.
 */
#pragma once
// What the preferences window's tests share: the three settings files and
// the window-state file in a scratch folder, a sound table over recorded
// sounds, a stand-in application that answers alerts from a queue, and
// services that answer the folder dialog from a queue and record the main
// window's previews. A client on each settings file records what OK applies.
#include "app/soundfixture.h"
#include "app/sounds.h"
#include "foundation/logger.h"
#include "foundation/recordingapplication.h"
#include "settings/myfactory.h"
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"
#include "settings/receivingaction.h"
#include "settings/settingsfixture.h"
#include "settings/vlquseridentity.h"
#include "settings/welcomeprompt.h"
#include "support/scratchfolder.h"
#include "ui/preferences/preferencesframe.h"
#include "ui/preferences/preferenceswindow.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloq::testing {

// Lets the identity file be made without a person answering the prompt; the fixture passes it to
// that file's constructor.
class NamedWelcome : public WelcomePrompt {
public:
    bool init(std::string& name) override
    {
        name = "Alice Example";
        return true;
    }
};

// Records every key a settings file announces, with the file's name.
class KeyRecorder : public prefsClient {
public:
    // The list is held by reference, so three recorders can share one list and the order across
    // files shows. The list must outlive them.
    KeyRecorder(std::vector<std::string>& applied, std::string file) : applied_(applied), file_(std::move(file)) {}
    void prefChanged(const std::string& key, const Variant&, const Variant&) override
    {
        // A change of the log level gives "preferences:logLevel". The values are ignored, and a
        // key announced twice is listed twice.
        applied_.push_back(file_ + ":" + key);
    }

private:
    std::vector<std::string>& applied_;
    std::string file_;
};

// Keeps the latest value of each preview and no history. A transparency set here is what
// shownTransparency reports next, as with a real window.
class RecordingMainWindow : public previewedMainWindow {
public:
    double shownTransparency() const override { return transparency; }
    void transparencyPrefChanged(double percent) override { transparency = percent; }
    void setHomeHideSpeed(std::int32_t speed) override { hideSpeed = speed; }
    std::int32_t homeState() const override { return 2; }
    void homeGoToEdge(bool) override {}
    void homeGoHome() override {}

    double transparency = 0;
    std::int32_t hideSpeed = 30;
};

class FakeServices : public preferencesServices {
public:
    // The file accessors dereference these pointers, so the fixture's constructor must fill them
    // before a window is made.
    preferences& prefs() override { return *prefsFile; }
    preferences& networking() override { return *networkingFile; }
    preferences& identity() override { return *identityFile; }
    sounds* soundList() override { return table.get(); }
    logger& theLog() override { return *log; }
    // There is no network node in these tests, so code reached from the window has to cope with
    // null here.
    QZnode* node() override { return nullptr; }
    previewedMainWindow* mainWindow() override { return &main; }
    bool validateName(const std::string& name, bool) override { return !name.empty(); }
    void scanNetwork() override { ++scans; }
    std::optional<std::string> chooseFolder(const std::string& start) override
    {
        folderStarts.push_back(start);
        // With nothing queued the dialog counts as cancelled, the same as a queued empty answer.
        // The starting folder is recorded either way.
        if (folderAnswers.empty())
            return std::nullopt;
        auto answer = folderAnswers.front();
        folderAnswers.pop_front();
        return answer;
    }
    std::optional<Color> chooseColor(Color, const std::string&) override { return std::nullopt; }
    void beep() override { ++beeps; }

    std::shared_ptr<OXprefs> prefsFile;
    std::shared_ptr<OXnetworking> networkingFile;
    std::shared_ptr<VLQuserIdentity> identityFile;
    soundsRef table;
    // Not owned: it points at the fixture's logger, whose level the tests read to see a preview.
    logger* log = nullptr;
    RecordingMainWindow main;
    int scans = 0;
    int beeps = 0;
    std::vector<std::string> folderStarts;
    std::deque<std::optional<std::string>> folderAnswers;
};

class PreferencesTest : public ::testing::Test {
protected:
    PreferencesTest()
    {
        // Made once, at the first test, before any settings file is constructed, and kept for the
        // whole run.
        static const auto factory = myFactory::create();
        app.log = &log;
        // One screen, 800 high and 1280 wide with the vertical value first, so its centre lies 640
        // across and 400 down.
        app.screenAreas = {{{0, 0, 800, 1280}, {0, 0, 800, 1280}}};
        // The same level a fresh settings file gives, so previews start from agreement between the
        // two.
        log.logLevel = 4;
        // The recordings must be on disk before the sound table is created over their folder.
        for (const char* name : {"Velloq! Bing", "Velloq! Strum", "Velloq! Zoom"})
            writeFile(scratch / "Sounds" / (std::string(name) + ".wav"), waveBytes());
        std::filesystem::create_directories(scratch / "resources");
        services.prefsFile = std::make_shared<OXprefs>(folder());
        services.networkingFile = std::make_shared<OXnetworking>(folder());
        services.identityFile = std::make_shared<VLQuserIdentity>(folder(), welcome);
        // Dereferences the preferences file, so that file has to be made first.
        services.table = sounds::create(player, FolderItem(scratch / "Sounds"), *services.prefsFile,
                                        sounds::sources{platform, bundle, FolderItem(scratch / "stereo")});
        services.log = &log;
        // A test can construct a second object with these same arguments to read what was saved to
        // disk.
        winStates = std::make_shared<preferences>(folder(), std::make_shared<aHash>(), "window states", "", "");
    }

    FolderItemRef folder() const { return std::make_shared<FolderItem>(scratch.path()); }

    // The settings files as they are on disk now.
    std::vector<FileStamp> stamps() const
    {
        return {FileStamp::of(scratch / "preferences"), FileStamp::of(scratch / "networking"),
                FileStamp::of(scratch / "identity")};
    }

    // Records what each settings file announces, in order.
    void recordApplied()
    {
        // Keys outside these lists leave no entry, so an empty list speaks for the registered keys
        // alone.
        for (const char* key : {"File", "logLevel", "trans", "sortlast", "sendSound", "reloadSounds"})
            services.prefsFile->registerPrefClient(prefsRecorder, key);
        for (const char* key : {"listenPort", "server"})
            services.networkingFile->registerPrefClient(networkingRecorder, key);
        services.identityFile->registerPrefClient(identityRecorder, "name");
    }

    // Stores a receiving action for files with every field off the defaults.
    FTreceivingActionRef storeFileAction(const std::string& sound, std::int32_t volume, const std::string& folderPath)
    {
        auto action = std::make_shared<FTreceivingAction>(false, false, false, sound, volume,
                                                          std::make_shared<autoSaveState>(folderPath));
        // Stored before recordApplied is called, this leaves no entry in the applied list.
        services.prefsFile->set_("File", action);
        return action;
    }

    // Shares its name with the sound table's class; sounds::create above still finds the class,
    // because lookup before :: passes over functions.
    std::vector<std::string>& sounds() { return platform.log->events; }

    std::unique_ptr<windowPreferences> makeWindow()
    {
        return std::make_unique<windowPreferences>(services, winStates, scratch / "log");
    }

    // Members are initialised in this order: the player and the bundle are built from the scratch
    // folder and the platform, which must therefore stand above them.
    ScratchFolder scratch;
    RecordingApplication app;
    logger log;
    NamedWelcome welcome;
    RecordingPlatform platform;
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>(platform.log);
    bundleResources bundle{FolderItem(scratch / "resources"), platform};
    FakeServices services;
    std::shared_ptr<preferences> winStates;
    std::vector<std::string> applied;
    prefsClientRef prefsRecorder = std::make_shared<KeyRecorder>(applied, "preferences");
    prefsClientRef networkingRecorder = std::make_shared<KeyRecorder>(applied, "networking");
    prefsClientRef identityRecorder = std::make_shared<KeyRecorder>(applied, "identity");
};

} // namespace velloq::testing
