#pragma once
// What the preferences tests share: the three settings files and the
// window-state file in a scratch folder, a node "me" with its list of people
// over scratch files, a sound table over recorded sounds, an application
// object that records the alerts it is asked to show (and answers them from
// its queue or with their default button), the change sets a window keeps,
// a main window that records the previews it is given, and services that
// answer the folder and colour dialogs from the test. A client on each
// settings file records what OK applies. The clock stands still.
#include "app/bundleresources.h"
#include "app/settingsrouting.h"
#include "app/sounds.h"
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "destinations/windowpeople.h"
#include "foundation/hash.h"
#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "platform/clock.h"
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"
#include "settings/receivingaction.h"
#include "settings/vlquseridentity.h"
#include "settings/welcomeprompt.h"
#include "support/capturedlog.h"
#include "support/recordingapplication.h"
#include "support/recordingnodechanges.h"
#include "support/scratchfolder.h"
#include "support/settingsfixture.h"
#include "support/soundfixture.h"
#include "support/testproofs.h"
#include "support/userfolders.h"
#include "support/writtenidentity.h"
#include "transport/qznode.h"
#include "ui/preferences/preferencesframe.h"
#include "ui/preferences/preferencestab.h"
#include "ui/preferences/preferenceswindow.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velloq::testing {

// Records every key a settings file announces, with the file's name.
class KeyRecorder : public prefsClient {
public:
    KeyRecorder(std::vector<std::string>& applied, std::string file)
        : applied_(applied)
        , file_(std::move(file))
    {
    }
    void prefChanged(const std::string& key, const Variant&, const Variant&) override
    {
        applied_.push_back(file_ + ":" + key);
    }

private:
    std::vector<std::string>& applied_;
    std::string file_;
};

// Keeps the levels it is shown and records each preview, in order.
class RecordingMainWindow : public previewedMainWindow {
public:
    double shownTransparency() const override { return transparency; }
    void transparencyPrefChanged(double percent) override
    {
        transparency = percent;
        events.push_back("transparency " + std::to_string(int(percent)));
    }
    void setHomeHideSpeed(std::int32_t speed) override
    {
        hideSpeed = speed;
        events.push_back("speed " + std::to_string(speed));
    }
    std::int32_t homeState() const override { return isParked ? 0 : 2; }
    void homeGoToEdge(bool popping) override { events.push_back(popping ? "popping out" : "out"); }
    void homeGoHome() override { events.push_back("home"); }

    double transparency = 0;
    std::int32_t hideSpeed = 30;
    bool isParked = false;
    std::vector<std::string> events;
};

// By default the services reach no node and take any name that is not empty;
// a test gives them the fixture's node and the application's name check.
class FakeServices : public preferencesServices {
public:
    preferences& prefs() override { return *prefsFile; }
    preferences& networking() override { return *networkingFile; }
    preferences& identity() override { return *identityFile; }
    sounds* soundList() override { return table.get(); }
    logger& theLog() override { return *log; }
    WindowPeople* node() override { return theNode; }
    previewedMainWindow* mainWindow() override { return window; }
    bool validateName(const std::string& name, bool showAlert) override
    {
        return nameCheck ? nameCheck(name, showAlert) : !name.empty();
    }
    void scanNetwork() override { ++scans; }
    std::optional<std::string> chooseFolder(const std::string& start) override
    {
        folderStarts.push_back(start);
        if (folderAnswers.empty())
            return std::nullopt;
        auto answer = folderAnswers.front();
        folderAnswers.pop_front();
        return answer;
    }
    std::optional<Color> chooseColor(Color, const std::string&) override { return picked; }
    void beep() override { ++beeps; }
    void announceDeletions(const listRef& names) override
    {
        for (int i = 0; i < names->len(); ++i)
            announced.push_back(names->get(i).textValue());
    }

    preferences* prefsFile = nullptr;
    preferences* networkingFile = nullptr;
    preferences* identityFile = nullptr;
    logger* log = nullptr;
    previewedMainWindow* window = nullptr;
    soundsRef table;
    WindowPeople* theNode = nullptr;
    std::function<bool(const std::string&, bool)> nameCheck;
    std::optional<Color> picked;
    int scans = 0;
    int beeps = 0;
    std::vector<std::string> folderStarts;
    std::deque<std::optional<std::string>> folderAnswers;
    std::vector<std::string> announced;
};

class PreferencesTest : public ::testing::Test {
protected:
    PreferencesTest()
        : clock(3'900'000'000.0)
        , scopedClock(clock)
    {
        app.log = &log;
        app.screenAreas = {{{0, 0, 800, 1280}, {0, 0, 800, 1280}}};
        prefs = std::make_shared<OXprefs>(folder());
        networking = std::make_shared<OXnetworking>(folder());
        identity = std::make_shared<VLQuserIdentity>(folder(), welcome);
        winStates = std::make_shared<preferences>(folder(), std::make_shared<aHash>(), "window states", "", "");
        for (const char* name : {"Velloq! Bing", "Velloq! Strum", "Velloq! Zoom"})
            writeFile(scratch / "Sounds" / (std::string(name) + ".wav"), waveBytes());
        std::filesystem::create_directories(scratch / "resources");
        services.table = sounds::create(player, FolderItem(scratch / "Sounds"), *prefs,
                                        sounds::sources{platform, bundle, FolderItem(scratch / "stereo")});
        node.setMyname("me");
        node.setLog(&log);
        node.setLocalAddress("127.0.0.2");
        node.setDestinations(
            std::make_shared<QZdestinationList>(file("people"), file("deleted names"), file("notes"), node));
        router.node = &nodeChanges;
        router.people = &nodePeople;
        services.prefsFile = prefs.get();
        services.networkingFile = networking.get();
        services.identityFile = identity.get();
        services.log = &log;
        services.window = &mainWindow;
    }
    ~PreferencesTest() override { node.setDestinations(nullptr); }

    FolderItemRef folder() const { return std::make_shared<FolderItem>(scratch.path()); }
    FolderItemRef file(const std::string& name) const { return std::make_shared<FolderItem>(scratch / name); }

    // The settings files as they are on disk now.
    std::vector<FileStamp> stamps() const
    {
        return {FileStamp::of(scratch / "Preferences" / "preferences"), FileStamp::of(scratch / "networking"),
                FileStamp::of(scratch / "identity")};
    }

    // Records what each settings file announces, in order.
    void recordApplied()
    {
        for (const char* key : {"File", "logLevel", "trans", "sortlast", "sendSound", "reloadSounds"})
            prefs->registerPrefClient(prefsRecorder, key);
        for (const char* key : {"listenPort", "server"})
            networking->registerPrefClient(networkingRecorder, key);
        identity->registerPrefClient(identityRecorder, "name");
    }

    // Stores a receiving action for files with every field off the defaults.
    FTreceivingActionRef storeFileAction(const std::string& sound, std::int32_t volume, const std::string& folderPath)
    {
        auto action = std::make_shared<FTreceivingAction>(false, false, false, sound, volume,
                                                          std::make_shared<autoSaveState>(folderPath));
        prefs->set_("File", action);
        return action;
    }

    // The sounds played so far.
    std::vector<std::string>& sounds() { return platform.log->events; }

    std::unique_ptr<windowPreferences> makeWindow()
    {
        return std::make_unique<windowPreferences>(services, winStates, scratch / "log");
    }

    // A person known at address: on-line (seen by this node) or not.
    void know(const std::string& name, const std::string& address, bool on, const std::string& flags = "")
    {
        node.destinations()->addTCPIP(name, address, on, "", "2.0", flags, on, TestProofs::trusted());
    }
    QZdestinationConstRef record(const std::string& name) { return node.destinations()->record(name); }

    // The messages of the alerts shown so far, each with its explanation after " / " when it has one.
    std::vector<std::string> alertTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& alert : app.alerts)
            texts.push_back(alert.message + (alert.explanation.empty() ? "" : " / " + alert.explanation));
        return texts;
    }

    // The keys of a change set, in its order.
    static std::vector<std::string> keys(hash& changes)
    {
        std::vector<std::string> all;
        changes.keysAsStringList(all);
        return all;
    }

    ScratchFolder scratch;
    RecordingApplication app;
    ManualClock clock;
    ScopedClock scopedClock;
    CapturedLog log{4};
    NamingWelcome welcome{"me"};
    std::shared_ptr<OXprefs> prefs;
    std::shared_ptr<OXnetworking> networking;
    std::shared_ptr<VLQuserIdentity> identity;
    std::shared_ptr<preferences> winStates;
    RecordingPlatform platform;
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>(platform.log);
    bundleResources bundle{FolderItem(scratch / "resources"), platform};
    WrittenIdentity<QZnode> node;
    // What the windows read of the node's people.
    WindowPeople nodePeople{node};
    // What the tabs ask of the running node, one line a change.
    std::vector<std::string> nodeEvents;
    RecordingNodeChanges nodeChanges{nodeEvents};
    settingsRouter router;
    RecordingMainWindow mainWindow;
    FakeServices services;
    preferencesEdits edits;
    aHash& changesPref = *edits.changes_pref;
    aHash& changesNetworking = *edits.changes_networking;
    aHash& changesIdentity = *edits.changes_identity;
    std::vector<std::string> applied;
    prefsClientRef prefsRecorder = std::make_shared<KeyRecorder>(applied, "preferences");
    prefsClientRef networkingRecorder = std::make_shared<KeyRecorder>(applied, "networking");
    prefsClientRef identityRecorder = std::make_shared<KeyRecorder>(applied, "identity");
};

} // namespace velloq::testing
