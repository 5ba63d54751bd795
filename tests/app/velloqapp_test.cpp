// The application object: the process start over fresh XDG folders and a
// second start that finds what the first left; the handler of escaped
// exceptions; arrivals held back until start-up ends; its answers as the
// messenger's and the node's client; sends; and a folder of files from a
// node runner that lands in the auto-save folder through the node, the
// messenger and the arrival handling.
#include "app/velloqapp.h"
#include "arrivalfixture.h"
#include "peerrunner.h"
#include "support/testproofs.h"
#include "support/userfolders.h"

#include "app/velloqqtapplication.h"
#include "node/nodeparts.h"
#include "platform/clock.h"
#include "platform/streams.h"
#include "platform/threads.h"
#include "settings/preferences.h"
#include "support/capturedlog.h"
#include "support/eventwait.h"
#include "support/testaddresses.h"
#include "support/testeditfield.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qzwire.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using namespace velloq::testing;

using Events = std::vector<std::string>;

class AnsweringWelcome : public WelcomePrompt {
public:
    bool init(std::string& name) override
    {
        ++asked;
        if (!answer)
            return false;
        name = *answer;
        return true;
    }
    std::optional<std::string> answer;
    int asked = 0;
};

class RecordingErrorWindow : public internalErrorWindow {
public:
    void init(const std::string& name) override { shown.push_back(name); }
    Events shown;
};

class RecordingScanDisplay : public scanningDisplay {
public:
    RecordingScanDisplay(Events& into, std::string displayName)
        : events(into)
        , name(std::move(displayName))
    {
    }
    void scanning(bool running) override { events.push_back(name + (running ? " scanning" : " not scanning")); }
    Events& events;
    std::string name;
};

class AppTest : public ::testing::Test, protected FreshUserFolders {
protected:
    AppTest()
    {
        welcome.answer = "Ann Lee";
        app->parts().internalError = &errors;
    }

    fs::path configFolder() const { return scratch / "config" / "Velloq"; }
    fs::path dataFolder() const { return scratch / "data" / "Velloq"; }

    void openApp() { ASSERT_EQ(app->startup().open(welcome), startupSequence::openResult::running); }
    // The running node's parts, which the test looks inside.
    NodeAssembly& nodeParts() { return NodeParts::of(*app->parts().running); }

    // The running node of the application with its messenger, listening on
    // address when one is given.
    void makeNodeAndMessenger(const std::string& address = {}, std::int32_t port = 0, bool useEncryption = false)
    {
        NodeSettings settings;
        settings.name = app->parts().theIdentity->get("name").textValue();
        settings.version = "2.1";
        settings.dataFolder = *app->parts().folderData;
        settings.address = address;
        settings.port = port;
        settings.useEncryption = useEncryption;
        settings.autoSaveFolder = [this](const std::string& kind) {
            return app->parts().arrivals.getAutoSavePath(kind);
        };
        appParts& parts = app->parts();
        parts.running = std::make_unique<RunningNode>(std::move(settings), app->nodeOwner());
        // As the start-up does: the settings reach the node through its face.
        parts.router->node = &parts.running->changes();
        if (!address.empty())
            parts.running->startListening();
    }

    // The messages the store holds, by id: what each says, and its kind.
    std::map<std::string, std::string> storedMessages()
    {
        std::map<std::string, std::string> stored;
        for (const auto& entry : fs::directory_iterator(dataFolder() / "messages")) {
            const std::string id = entry.path().filename().string();
            if (const QZmessageRef msg = nodeParts().engine()->messages()->getM(id))
                stored[id] = msg->get(messageKey::text).textValue() + " as " + msg->get(messageKey::OXtype).textValue();
        }
        return stored;
    }

    static listRef onlyTo(const std::string& name)
    {
        auto names = std::make_shared<list>();
        names->append(name);
        return names;
    }

    Events events;
    AnsweringWelcome welcome;
    RecordingErrorWindow errors;
    std::unique_ptr<VelloqApp> app = std::make_unique<VelloqApp>(std::make_shared<RecordingMarker>(events));
};

// The first start asks for the name and makes the folders and files for
// their owner alone; a second start asks nothing and finds them.
TEST_F(AppTest, TheFirstStartMakesFoldersAndSettingsAndTheNextFindsThem)
{
    openApp();
    EXPECT_EQ(welcome.asked, 1);
    EXPECT_TRUE(app->parts().theIdentity->firstLaunch);
    EXPECT_EQ(app->parts().theIdentity->get("name").textValue(), "Ann Lee");
    EXPECT_EQ(modeOf(configFolder()), 0700u);
    EXPECT_EQ(modeOf(dataFolder()), 0700u);
    for (const fs::path& file : {dataFolder() / "identity", dataFolder() / "networking"}) {
        EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(modeOf(file), 0600u) << file;
    }
    EXPECT_EQ(app->theLog()->file->path(), dataFolder() / "log");
    EXPECT_TRUE(app->parts().arrivals.noAlerts());
    EXPECT_NE(app->parts().myRandomGetter, nullptr);
    EXPECT_EQ(app->parts().networking->get("listenPort").integerValue(), 3548);
    EXPECT_TRUE(app->parts().arrivals.inAppOpen);
    app->startup().finishOpen();
    EXPECT_FALSE(app->parts().arrivals.inAppOpen);

    app->parts().networking->set_("listenPort", std::int32_t(4100));
    app->parts().networking->save();
    app = std::make_unique<VelloqApp>(nullptr);
    welcome.answer.reset();
    openApp();
    EXPECT_EQ(welcome.asked, 1);
    EXPECT_FALSE(app->parts().theIdentity->firstLaunch);
    EXPECT_EQ(app->parts().theIdentity->get("name").textValue(), "Ann Lee");
    EXPECT_EQ(app->parts().networking->get("listenPort").integerValue(), 4100);
    EXPECT_FALSE(app->quitting());
}

// The node's rename of its own entry reaches the identity file without
// telling the identity's clients, which started it.
TEST_F(AppTest, TheNodesOwnRenameIsStoredInTheIdentitySilently)
{
    class CountingClient : public prefsClient {
    public:
        void prefChanged(const std::string&, const Variant&, const Variant&) override { ++told; }
        int told = 0;
    };
    ManualClock clock;
    const ScopedClock useClock(clock);
    openApp();
    makeNodeAndMessenger();
    auto listener = std::make_shared<CountingClient>();
    app->parts().theIdentity->registerPrefClient(listener, "name");

    nodeParts().node().doChangeName("Ann Lee", "Anna", 0, QZnode::NameChangeBy::user, TestProofs::trusted());
    EXPECT_EQ(nodeParts().node().myname(), "Anna");
    EXPECT_EQ(listener->told, 0);
    preferences reread(std::make_shared<FolderItem>(dataFolder()), std::make_shared<aHash>(), "identity", "prefs", "");
    EXPECT_EQ(reread.get("name").textValue(), "Anna");
    Scheduler::instance().runUntilIdle();
}

TEST_F(AppTest, CancellingTheWelcomeEndsTheStartAndStoresNoName)
{
    welcome.answer.reset();
    EXPECT_EQ(app->startup().open(welcome), startupSequence::openResult::cancelled);
    EXPECT_FALSE(fs::exists(dataFolder() / "identity"));
    EXPECT_EQ(app->parts().networking, nullptr);
}

// The log level decides whether there is a start line; it is a line of the
// log like the others, shown and written when the log field comes.
TEST_F(AppTest, TheStartLineNeedsALogLevel)
{
    openApp();
    app->parts().prefs->set_("logLevel", std::int32_t(0));
    app->parts().prefs->save();
    app = std::make_unique<VelloqApp>(nullptr);
    openApp();
    TestEditField off;
    app->theLog()->attach(off);
    EXPECT_EQ(off.content, "");
    app->parts().prefs->set_("logLevel", std::int32_t(4));
    app->parts().prefs->save();
    app = std::make_unique<VelloqApp>(nullptr);
    openApp();
    TestEditField field;
    app->theLog()->attach(field);
    // The first line: date, time and text apart by TABs, as every other
    // line of the log, in the file as on screen.
    const std::string line = field.content.substr(0, field.content.find('\r'));
    ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << field.content;
    EXPECT_TRUE(line.ends_with("\tVelloq! starting up")) << line;
    EXPECT_FALSE(line.starts_with("\t")) << line;
    EXPECT_TRUE(readWholeFile(dataFolder() / "log").starts_with(line + "\n"));
    EXPECT_EQ(app->theLog()->logLevel, 4);
}

TEST_F(AppTest, EscapedExceptionsOfTheNamedKindsShowTheInternalErrorWindow)
{
    const struct {
        std::function<void()> raise;
        bool quitting;
        bool handled;
        Events shown;
    } cases[] = {
        {[] { throw OutOfBoundsException("index 7"); }, false, true, {"OutOfBoundsException"}},
        {[] { throw NilObjectException(); }, false, true, {"NilObjectException"}},
        {[] { throw KeyNotFoundException(); }, false, true, {"KeyNotFoundException"}},
        {[] { throw RegExException(); }, false, true, {"RegExException"}},
        {[] { throw TypeMismatchException(); }, false, true, {"TypeMismatchException"}},
        {[] { throw IllegalCastException(); }, false, true, {"IllegalCastException"}},
        {[] { throw IOException("disk"); }, false, false, {}},
        {[] { throw std::runtime_error("not ours"); }, false, false, {}},
        {[] { throw OutOfBoundsException("index 7"); }, true, false, {}},
    };
    for (const auto& c : cases) {
        errors.shown.clear();
        if (c.quitting)
            app->quit(0);
        try {
            c.raise();
        } catch (const std::exception& e) {
            EXPECT_EQ(app->Event_UnhandledException(e), c.handled) << e.what();
            EXPECT_EQ(errors.shown, c.shown) << e.what();
        }
    }
}

// The application whose reports are recorded instead of shown.
class ReportRecordingApp : public VelloqApp {
public:
    using VelloqApp::VelloqApp;
    void showMessageBox(const std::string& text) override { reports.push_back(text); }
    Events reports;
};

// An exception that leaves a cooperative thread takes the road of one that
// leaves an event handler: a named kind opens the internal-error window and
// the program runs on; any other ends the event loop with a failure status,
// a run-time error of ours with the report shown as at every entry.
TEST_F(AppTest, AnExceptionLeavingACooperativeThreadTakesTheRoadOfAnEventHandlers)
{
    // The one application object: the old one goes first, taking its place with it.
    app.reset();
    auto recording = std::make_unique<ReportRecordingApp>(nullptr);
    const Events& reports = recording->reports;
    app = std::move(recording);
    app->parts().internalError = &errors;
    Scheduler::instance().setUnhandledExceptionHandler(VelloqQtApplication::exceptionLeftThread);
    struct Restore {
        ~Restore() { Scheduler::instance().setUnhandledExceptionHandler(nullptr); }
    } restore;
    auto named = CooperativeThread::create([] { throw OutOfBoundsException("index 7"); });
    named->run();
    Scheduler::instance().runUntilIdle();
    EXPECT_EQ(errors.shown, (Events{"OutOfBoundsException"}));
    EXPECT_FALSE(app->quitting());

    const std::function<void()> raises[] = {
        [] { throw IOException("disk"); },
        [] { throw std::runtime_error("not ours"); },
        [] { throw 7; },
    };
    for (const auto& raise : raises) {
        auto other = CooperativeThread::create(raise);
        other->run();
        QTimer deadline;
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        deadline.start(eventTimeoutMs);
        EXPECT_EQ(QCoreApplication::exec(), 1);
        EXPECT_TRUE(other->finished());
    }
    EXPECT_EQ(errors.shown, (Events{"OutOfBoundsException"}));
    EXPECT_EQ(reports, (Events{"unknownExceptionType in a cooperative thread:  "}));
}

TEST_F(AppTest, ArrivalsDuringTheStartAreAnnouncedWhenItEnds)
{
    openApp();
    makeNodeAndMessenger();
    RecordingWindows windows(events, app->parts().arrivals);
    app->parts().arrivals.windows = &windows;
    auto msg = std::make_shared<QZmessage>();
    msg->set(messageKey::orig, "bob");
    msg->set(messageKey::OXtype, "file");
    nodeParts().relaysToOwner().messengerApp().handleMessageArrival(msg);
    EXPECT_TRUE(events.empty());
    app->startup().finishOpen();
    EXPECT_EQ(events, (Events{"alert from bob with 0 items"}));
}

// Only the scan notices act; Bonjour starts after the scan that follows
// the start, once.
TEST_F(AppTest, AsTheRunningNodesOwner)
{
    openApp();
    makeNodeAndMessenger();
    RunningNode& running = *app->parts().running;
    QZmessengerClient& client = nodeParts().relaysToOwner().messengerClient();
    RecordingScanDisplay mainWindow(events, "main");
    RecordingScanDisplay prefsWindow(events, "prefs");
    app->parts().mainWindowScanning = &mainWindow;
    app->parts().prefsWindowScanning = &prefsWindow;
    running.startBonjourAfterScan();
    client.QZmessengerClientNetworkScanStarting();
    EXPECT_TRUE(nodeParts().bonjourWaitsForScan());
    client.QZmessengerClientNetworkScanFinished();
    EXPECT_FALSE(nodeParts().bonjourWaitsForScan());
    client.QZmessengerClientNetworkScanStarting();
    client.QZmessengerClientNetworkScanFinished();
    EXPECT_EQ(events, (Events{"main scanning", "prefs scanning", "prefs not scanning", "main not scanning",
                              "main scanning", "prefs scanning", "prefs not scanning", "main not scanning"}));
    EXPECT_FALSE(client.QZmessengerClientCancelAutoDelete({}));
    EXPECT_FALSE(client.QZmessengerClientCancelAutoDelete({"1", "2"}));
    // A port change asks for Bonjour after the next scan.
    app->parts().router->prefChanged("listenPort", std::int32_t(4000), std::int32_t(3548));
    EXPECT_TRUE(nodeParts().bonjourWaitsForScan());
    app->parts().mainWindowScanning = nullptr;
    app->parts().prefsWindowScanning = nullptr;
}

// Enciphered arrivals open only while this node uses encryption and has a
// password, whatever type their header names; otherwise they are refused in
// words the peer shows: a header of any type but the standard one as unknown.
TEST_F(AppTest, EncipheredArrivalsOpenOnlyWhereEncryptionIsUsed)
{
    openApp();
    QZencryptionStandard lanParty("lan party");
    const std::string sealed = QZwire::cipherHeader(lanParty).substr(5);
    const struct {
        const char* type;
        bool useEncryption;
        const char* password;
        const char* error;
    } cases[] = {
        {"std", true, "lan party", ""},
        {"STD", true, "lan party", ""},
        {"aes", true, "lan party", ""},
        {"std", true, "meadow", "unable to decrypt test string"},
        {"std", false, "lan party", "encryption is not used here"},
        {"aes", false, "lan party", "unknown encryption type"},
        {"std", true, "", "no network password is set here"},
    };
    std::optional<bool> madeWith;
    for (const auto& c : cases) {
        // The use of encryption is the node's from its start; a new password
        // comes to it through the settings routing.
        if (madeWith != c.useEncryption) {
            if (app->parts().running)
                app->parts().running->close();
            makeNodeAndMessenger({}, 0, c.useEncryption);
            madeWith = c.useEncryption;
        }
        app->parts().router->prefChanged("netPass", std::string(c.password), std::string());
        const std::string header = "~" + std::string(c.type) + "~" + sealed;
        QZencryptionRef cipher;
        std::string error;
        EXPECT_EQ(static_cast<QZconnOwner&>(nodeParts().node()).getCrypter(header, cipher, error),
                  static_cast<std::int32_t>(header.size()));
        EXPECT_EQ(cipher != nullptr, std::string(c.error).empty()) << c.type << " " << c.password;
        EXPECT_EQ(error, c.error) << c.type << " " << c.useEncryption << " " << c.password;
    }
}

// Every send is stored by the messenger with its kind and an id of its
// own, also two within one tick.
TEST_F(AppTest, SendsGoToTheMessengerWithTheirKindAndUniqueIds)
{
    ManualClock clock;
    const ScopedClock useClock(clock);
    openApp();
    makeNodeAndMessenger();
    clock.advance(10000);
    const listRef bob = onlyTo("bob");
    app->services().send({"file", "", bob, nullptr, nullptr});
    app->services().send({"message", "hello", bob, nullptr, nullptr});
    app->services().send({"message", "hello", bob, nullptr, nullptr});
    Scheduler::instance().runUntilIdle();
    std::multiset<std::string> kinds;
    for (const auto& [id, words] : storedMessages())
        kinds.insert(words);
    EXPECT_EQ(kinds, (std::multiset<std::string>{" as file", "hello as message", "hello as message"}));
}

// The ids of a run start nowhere near where the last run's did: a message
// that waits in the store from a run before keeps its place, whatever the
// clock counts since the start.
TEST_F(AppTest, ASendNeverReplacesAMessageTheStoreHolds)
{
    ManualClock clock;
    const ScopedClock useClock(clock);
    clock.advance(10000);
    openApp();
    makeNodeAndMessenger();
    const listRef bob = onlyTo("bob");
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::OXtype, std::string("message"));
    const std::vector<std::string> earlier = {std::to_string(clock.ticks()), std::to_string(clock.ticks() + 1)};
    for (const std::string& id : earlier)
        nodeParts().engine()->sendAsync(id, "waiting since the last run", bob, nullptr, nullptr, extras, 0);
    Scheduler::instance().runUntilIdle();
    app->services().send({"message", "sent in this run", bob, nullptr, nullptr});
    app->services().send({"message", "sent in this run", bob, nullptr, nullptr});
    Scheduler::instance().runUntilIdle();

    const std::map<std::string, std::string> stored = storedMessages();
    EXPECT_EQ(stored.size(), 4u);
    for (const std::string& id : earlier) {
        ASSERT_TRUE(stored.contains(id)) << id;
        EXPECT_EQ(stored.at(id), "waiting since the last run as message") << id;
    }
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                            [](const auto& entry) { return entry.second == "sent in this run as message"; }),
              2);
}

// The send sound plays for a send only while the user wants it; the send
// goes either way.
TEST_F(AppTest, TheSendSoundPlaysOnlyWhenWanted)
{
    openApp();
    makeNodeAndMessenger();
    const fs::path resources = scratch / "resources";
    fs::create_directories(resources);
    for (const char* name : {"Velloq! Bing.wav", "Velloq! Strum.wav", "Velloq! Zoom.wav"})
        fs::copy_file(fs::path(VELLOQ_RESOURCES_DIR) / name, resources / name);
    RecordingPlatform platform;
    bundleResources bundle{FolderItem(resources), platform};
    app->parts().soundList =
        sounds::create(std::make_shared<RecordingPlayer>(platform.log), std::nullopt, *app->parts().prefs,
                       sounds::sources{platform, bundle, FolderItem(scratch / "no sounds")});
    app->parts().prefs->set_("sendSound", std::string("Velloq! Zoom"));
    for (const bool wanted : {true, false}) {
        app->parts().prefs->set_("sendSoundActive", wanted);
        app->services().send({"file", "", onlyTo("bob"), nullptr, nullptr});
        Scheduler::instance().runUntilIdle();
    }
    EXPECT_EQ(platform.log->events, (Events{"sound resources/Velloq! Zoom.wav 75"}));
    EXPECT_EQ(storedMessages().size(), 2u);
    app->parts().soundList.reset();
}

// A folder of files sent by a node in a process of its own reaches the
// application's node, passes its messenger and lands in the auto-save
// folder, with a log line naming where.
TEST_F(AppTest, AFolderFromAnotherNodeLandsInTheAutoSaveFolder)
{
    openApp();
    app->parts().prefs->set_("logLevel", std::int32_t(5));
    app->theLog()->logLevel = 5;
    AttachedLogField kept(*app->theLog());
    const fs::path received = scratch / "home" / "Received";
    app->parts().prefs->set_("File", receiving(false, false, false, "", 0, received.string()));
    app->startup().finishOpen();
    const std::int32_t port = addresses::testPort();
    makeNodeAndMessenger(addresses::appNode, port);

    fs::create_directories(scratch / "out" / "Photos" / "inner");
    writeFileAtomically(scratch / "out" / "Photos" / "inner" / "a.jpg", "aaaa");
    writeFileAtomically(scratch / "out" / "Photos" / "b.txt", "bbbb");
    RunnerProcess sender(peerRunner("bob", addresses::appSender, port, scratch / "bob"));
    ASSERT_TRUE(sender.ready());
    sender.command({"know", "Ann Lee", addresses::appNode});
    sender.command({"attach-as", "file", "m1", "Ann Lee", "holiday", (scratch / "out" / "Photos").string()});
    EXPECT_EQ(sender.waitForLine({"finished", "m1", "Ann Lee"}, eventTimeoutMs),
              (Fields{"finished", "m1", "Ann Lee", ""}));
    ASSERT_TRUE(processEventsUntil([&] { return kept.holds("Items from bob arrived"); }, eventTimeoutMs))
        << kept.content;
    EXPECT_EQ(readWholeFile(received / "Photos" / "inner" / "a.jpg"), "aaaa");
    EXPECT_EQ(readWholeFile(received / "Photos" / "b.txt"), "bbbb");
    EXPECT_TRUE(kept.holds("Text of Message: | holiday | Items Received: | " + (received / "Photos").string()))
        << kept.content;
    app->parts().running->close();
}

} // namespace
} // namespace velloq
