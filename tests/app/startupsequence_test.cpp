// The start-up after the settings: the node with its cipher and flags, the
// server listening, the messenger with its settings applied, the routing
// wired to the real parts, the attachments clean-up, the hidden launch, and
// the log reaching the screen with the arrivals held back until the end.
#include "startupfixture.h"

#include "bundle/attachmentscatalog.h"
#include "destinations/qzdestinationlist.h"
#include "messages/messagekeys.h"
#include "messenger/routingtable.h"
#include "platform/streams.h"
#include "settings/startupitemsstate.h"
#include "support/capturedlog.h"
#include "support/eventwait.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qznode.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using namespace velloq::testing;

// The node enciphers only with a password; the flag and the cipher go together.
TEST_F(StartupTest, TheNodeUsesEncryptionOnlyWithANetworkPassword)
{
    const struct {
        bool useEncryption;
        std::string password;
        bool enciphers;
    } cases[] = {{true, "meadow", true}, {true, "", false}, {false, "meadow", false}};
    for (const auto& c : cases) {
        app = std::make_unique<VelloqApp>(nullptr);
        openSettings([&](OXnetworking& n) {
            n.set_("useEncryption", c.useEncryption);
            n.set_("netPass", c.password);
        });
        AttachedLogField kept(*app->theLog());
        ASSERT_TRUE(app->startup().openNetworking());
        EXPECT_EQ(nodeParts().node().networkCipher().required, c.enciphers) << c.password;
        EXPECT_EQ(nodeParts().node().networkCipher().cipher != nullptr, c.enciphers) << c.password;
        EXPECT_EQ(kept.holds("encryption is not used: no network password is set"),
                  c.useEncryption && c.password.empty())
            << kept.content;
        app->road().quitFinalCleanup();
    }
}

// Everybody who has the program holds the built-in password: the start says
// so. A password set in the preferences keys the node at once; a peer on the
// old one is shut out from then on.
TEST_F(StartupTest, TheBuiltInPasswordIsLoggedAndANewOneKeysTheNodeAtOnce)
{
    openSettings([](OXnetworking& n) { n.set_("useEncryption", true); });
    AttachedLogField kept(*app->theLog());
    ASSERT_TRUE(app->startup().openNetworking());
    const std::string builtIn = "the network password is the built-in one";
    EXPECT_TRUE(kept.holds(builtIn)) << kept.content;
    ASSERT_NE(nodeParts().node().networkCipher().cipher, nullptr);
    const std::string sealed = nodeParts().node().networkCipher().cipher->encryptBlock("hello");
    const auto opens = [&](const std::string& password) {
        return QZencryptionStandard(password).decryptBlock(
                   nodeParts().node().networkCipher().cipher->encryptBlock("hello"))
               == std::optional<std::string>("hello");
    };
    EXPECT_TRUE(opens("tulipbox"));

    app->parts().networking->set("netPass", "meadow");
    EXPECT_TRUE(nodeParts().node().networkCipher().required);
    EXPECT_TRUE(opens("meadow"));
    EXPECT_FALSE(opens("tulipbox"));
    EXPECT_FALSE(nodeParts().node().networkCipher().cipher->decryptBlock(sealed))
        << "what the old password sealed no longer opens";

    app->road().quitFinalCleanup();
}

TEST_F(StartupTest, TheNodeListensWithItsSettingsAndTheMessengerTakesTheirs)
{
    startUp([](OXnetworking& n) {
        n.set_("server", true);
        n.set_("maxHops", std::int32_t(3));
        n.set_("directToServer", true);
        n.set_("serverAutoDelete", false);
        n.set_("routing", "hub");
    });
    EXPECT_EQ(nodeParts().node().myname(), "Ann Lee");
    EXPECT_EQ(nodeParts().node().localAddress(), addresses::appNode);
    EXPECT_TRUE(nodeParts().serverMessenger()->relaying().amServer());
    EXPECT_TRUE(listensOn(port));
    EXPECT_EQ(nodeParts().serverMessenger()->relaying().maxHopCount(), 3);
    EXPECT_TRUE(nodeParts().serverMessenger()->relaying().directToServer());
    EXPECT_FALSE(nodeParts().serverMessenger()->relaying().deleteServerMailAfterDelivery());
    EXPECT_NE(nodeParts().engine()->routingTable(), nullptr);
    EXPECT_EQ(nodeParts().engine()->returning().returnAfterDelta(), 10.0);
    EXPECT_TRUE(nodeParts().bonjourWaitsForScan());
    EXPECT_FALSE(app->parts().arrivals.inAppOpen);

    // The routing reaches the real parts from now on.
    app->parts().networking->set("maxHops", std::int32_t(7));
    EXPECT_EQ(nodeParts().serverMessenger()->relaying().maxHopCount(), 7);
    app->parts().networking->set("routing", "");
    EXPECT_EQ(nodeParts().engine()->routingTable(), nullptr);
    app->parts().networking->set("server", false);
    EXPECT_FALSE(nodeParts().serverMessenger()->relaying().amServer());
}

// The running node's maker of bundle placers: a peer's items land as they
// arrive while this node is no server, and a server, which may relay the
// message, receives the bundle whole.
TEST_F(StartupTest, TheNodesMakerPlacesArrivingItemsOnlyWhileThisNodeIsNoServer)
{
    startUp();
    auto catalog = std::make_shared<attachmentsCatalog>();
    ASSERT_TRUE(catalog->unserialize("count.1:name0.YS50eHQ=:size0.5:offset0.0:bundle_len0.5:encoding0.none"));
    auto msg = std::make_shared<QZmessage>();
    msg->set(messageKey::encsCat, catalog);
    EXPECT_NE(nodeParts().placeArrivingBundle(msg, 5), nullptr);

    app->parts().networking->set("server", true);
    EXPECT_EQ(nodeParts().placeArrivingBundle(msg, 5), nullptr);
}

// A new port: the listener moves to it once, and the node sends from it.
TEST_F(StartupTest, ANewListeningPortMovesTheListener)
{
    startUp();
    const std::int32_t newPort = addresses::testPort(1);
    app->parts().networking->set("listenPort", newPort);
    EXPECT_EQ(nodeParts().server().listenPort(), newPort);
    EXPECT_EQ(nodeParts().node().port(), newPort);
    EXPECT_TRUE(listensOn(newPort));
    EXPECT_FALSE(listensOn(port));
}

// The start-up cleans the attachments folder but keeps the bundles of mail
// still to be sent.
TEST_F(StartupTest, TheAttachmentsCleanUpKeepsOnlyWhatStoredMailNeeds)
{
    fs::create_directories(dataFolder() / "attachments");
    writeFileAtomically(dataFolder() / "attachments" / "left over", "x");
    startUp();
    EXPECT_FALSE(fs::exists(dataFolder() / "attachments" / "left over"));
}

TEST_F(StartupTest, TheMainWindowTakesItsLookAndTheLogReachesTheScreenLast)
{
    startUp();
    ASSERT_NE(windows.main, nullptr);
    EXPECT_EQ(app->parts().router->mainWindow, windows.main);
    for (const char* heard :
         {"sort by last 0", "style", "on-line colour", "off-line colour", "home colour", "transparency", "hide speed"})
        EXPECT_NE(std::find(events.begin(), events.end(), heard), events.end()) << heard;
    ASSERT_NE(windows.prefs, nullptr);
    EXPECT_EQ(app->theLog()->myEditField, &windows.prefs->log);
    EXPECT_TRUE(windows.prefs->log.holds("\tVelloq! starting up\r")) << windows.prefs->log.content;
    // The file has it at once, not only once the field is saved at quit.
    EXPECT_NE(readWholeFile(dataFolder() / "log").find("\tVelloq! starting up\n"), std::string::npos);
    app->theLog()->log(4, "", "after the start");
    EXPECT_TRUE(windows.prefs->log.holds("after the start"));
    EXPECT_NE(readWholeFile(dataFolder() / "log").find("after the start"), std::string::npos);
}

// The windows the start-up made show whether a scan runs, each through its
// own report.
TEST_F(StartupTest, TheWindowsTheStartUpMadeShowTheScans)
{
    class ScanLine : public scanningDisplay {
    public:
        ScanLine(std::vector<std::string>& into, std::string windowName)
            : events(into)
            , window(std::move(windowName))
        {
        }
        void scanning(bool running) override { events.push_back(window + (running ? " scanning" : " not scanning")); }
        std::vector<std::string>& events;
        std::string window;
    };
    ScanLine mainLine(events, "main");
    ScanLine prefsLine(events, "prefs");
    windows.mainScans = &mainLine;
    windows.prefsScans = &prefsLine;
    startUp();
    events.clear();
    nodeParts().relaysToOwner().messengerClient().QZmessengerClientNetworkScanStarting();
    nodeParts().relaysToOwner().messengerClient().QZmessengerClientNetworkScanFinished();
    EXPECT_EQ(events,
              (std::vector<std::string>{"main scanning", "prefs scanning", "prefs not scanning", "main not scanning"}));
}

// The stored wish to start hidden holds only when the login item started
// the program.
TEST_F(StartupTest, OnlyALaunchByTheLoginItemStartsHidden)
{
    for (const bool byLoginItem : {false, true}) {
        app = std::make_unique<VelloqApp>(nullptr);
        openSettings();
        app->parts().prefs->set_("startupState", std::make_shared<startupItemsState>(true, true));
        ASSERT_TRUE(app->startup().openNetworking());
        ASSERT_TRUE(app->startup().openWindows(windows, byLoginItem));
        EXPECT_EQ(app->parts().notify.inBackground, byLoginItem);
        app->road().quitFinalCleanup();
    }
}

// Run from its build tree, as the tests are, a start makes no login entry,
// the first one neither, and leaves an entry that is there as it is; the
// person who turns the setting on in the preferences gets the entry.
TEST_F(StartupTest, AStartFromTheBuildTreeLeavesTheLoginEntryAsItIs)
{
    const fs::path entry = scratch / "config" / "autostart" / "velloq.desktop";
    startUp();
    ASSERT_TRUE(app->parts().theIdentity->firstLaunch);
    EXPECT_FALSE(fs::exists(entry));
    app->parts().prefs->set("startupState", std::make_shared<startupItemsState>(true, true));
    ASSERT_TRUE(fs::exists(entry));
    const std::string made = readWholeFile(entry);
    app->road().quitFinalCleanup();

    const std::string earlier = "[Desktop Entry]\nExec=\"/opt/velloq/velloq\" --started-at-login\n"
                                "X-Velloq-LoginItem=true\n";
    writeFileAtomically(entry, earlier);
    app = std::make_unique<VelloqApp>(nullptr);
    startUp();
    ASSERT_FALSE(app->parts().theIdentity->firstLaunch);
    EXPECT_EQ(readWholeFile(entry), earlier);
    EXPECT_NE(made, earlier);
}

// On a machine without a desktop folder the files folder is made in the
// home folder, and no desktop folder is made for it.
TEST_F(StartupTest, WithoutADesktopFolderTheFilesFolderIsMadeInTheHomeFolder)
{
    fs::create_directories(scratch / "home");
    startUp();
    EXPECT_TRUE(fs::is_directory(scratch / "home" / "Velloq! Files"));
    EXPECT_FALSE(fs::exists(scratch / "home" / "Desktop"));
}

// Arrivals while the windows are still being made are announced at the
// end of the start-up, in order.
TEST_F(StartupTest, ArrivalsDuringTheStartAreAnnouncedAtItsEnd)
{
    openSettings();
    ASSERT_TRUE(app->startup().openNetworking());
    for (const char* from : {"bob", "cy"}) {
        auto msg = std::make_shared<QZmessage>();
        msg->set(messageKey::orig, from);
        msg->set(messageKey::OXtype, "file");
        nodeParts().relaysToOwner().messengerApp().handleMessageArrival(msg);
    }
    app->parts().prefs->set_("File", receiving(false, true, false, "", 0, (scratch / "home" / "Files").string()));
    EXPECT_TRUE(events.empty()) << events.front();
    ASSERT_TRUE(app->startup().openWindows(windows, false));
    std::vector<std::string> alerts;
    for (const std::string& event : events)
        if (event.starts_with("alert"))
            alerts.push_back(event);
    EXPECT_EQ(alerts, (std::vector<std::string>{"alert from bob with 0 items", "alert from cy with 0 items"}));
}

} // namespace
} // namespace velloq
