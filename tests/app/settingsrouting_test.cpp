// Settings routing: a table of (setting, new value) and what each object
// hears; the login item and the auto-save folder through their real files;
// the check of a new user name against a real list of people.
#include "app/autosavelocation.h"
#include "app/settingsrouting.h"
#include "app/startupitemsutils.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/hash.h"
#include "node/nodeparts.h"
#include "node/runningnode.h"
#include "settings/autosavestate.h"
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"
#include "settings/receivingaction.h"
#include "settings/startupitemsstate.h"
#include "support/casenames.h"
#include "support/eventwait.h"
#include "support/quietnodeowner.h"
#include "support/recordingapplication.h"
#include "support/recordingnodechanges.h"
#include "support/scratchfolder.h"
#include "support/settingsfixture.h"
#include "support/testproofs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using namespace velloq::testing;

using Events = std::vector<std::string>;

// Checks where a changed setting goes, by putting recorders in place of the node and the main
// window and comparing the lines they write. Both recorders write into one Events list, so the
// order of calls across the two shows as well. The list of people is real: it belongs to a
// RunningNode that the fixture makes and closes, and new names are checked against it. Most tests
// call the router directly, but a scan starts later from a timer, so the scan tests must let
// events run. The folder and login item tests look at real files below a scratch folder.
std::string colourText(Color c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// Turns each call of the router into one line of text, so that a test can compare what was heard,
// and in which order, with a plain list.
class RecordingWindow : public routedMainWindow {
public:
    explicit RecordingWindow(Events& into)
        : events(into)
    {
    }
    void setSortByLastName(bool b) override { events.push_back("window: sort by last name " + std::to_string(b)); }
    void setOnLineUsersColor(Color c) override { events.push_back("window: on-line colour " + colourText(c)); }
    void setOffLineUsersColor(Color c) override { events.push_back("window: off-line colour " + colourText(c)); }
    void setUserListTextAttributes(const TextAttributesRef& style) override
    {
        // A null style has a line of its own: the router sends one after a change of the user
        // colours, while a change of the style itself brings the new style along.
        events.push_back(style ? "window: style given" : "window: style again");
    }
    void setHomeColor(Color c) override { events.push_back("window: home colour " + colourText(c)); }
    void transparencyPrefChanged(double p) override
    {
        // The fraction is cut off, so 40.0 is recorded as 40.
        events.push_back("window: transparency " + std::to_string(int(p)));
    }
    void setHomeHideSpeed(std::int32_t s) override { events.push_back("window: hide speed " + std::to_string(s)); }
    Events& events;
};

class RoutingTest : public ::testing::Test {
protected:
    // The body runs once all members are built, so the router can be given the addresses of
    // members declared further down.
    RoutingTest()
    {
        NodeSettings settings;
        settings.name = "ann";
        settings.version = "2.1";
        settings.dataFolder = FolderItem(scratch.path());
        settings.useEncryption = false;
        settings.messenger = NodeSettings::Messenger::none;
        running = std::make_unique<RunningNode>(std::move(settings), owner);
        node = &NodeParts::of(*running).node();
        // Two people other than the node's own "ann", for new names to clash with.
        node->destinations()->addTCPIP("bob", "127.0.0.9", true, "lnx", "1.0", "", true, TestProofs::trusted());
        node->destinations()->addTCPIP("Carol", "127.0.0.10", true, "lnx", "1.0", "", true, TestProofs::trusted());
        // The router tells its node changes to the recorder, not to the running node; only the
        // list of people comes from the real one.
        router.node = &changes;
        router.people = &running->people();
        router.mainWindow = &window;
        router.prefs = prefs.get();
    }
    // Closes the node while the owner, the scratch folder and the recorders still exist, since
    // members are destroyed after this body.
    ~RoutingTest() override { running->close(); }

    // Declared first and so destroyed last: the node's data folder and the preferences lie in it.
    ScratchFolder scratch;
    RecordingApplication app;
    testing::QuietNodeOwner owner;
    // Its node holds the list of people a new name is checked against.
    std::unique_ptr<RunningNode> running;
    QZnode* node = nullptr;
    // Must stand before the two recorders, which are bound to it when they are built.
    Events events;
    RecordingNodeChanges changes{events};
    RecordingWindow window{events};
    std::shared_ptr<OXprefs> prefs = std::make_shared<OXprefs>(std::make_shared<FolderItem>(scratch.path()));
    // Holds plain pointers to the members above and owns none of them; being last, it is destroyed
    // before they are.
    settingsRouter router;
};

// One row of the table: heard is the full list of expected lines in order, and an empty list means
// that nobody may be told.
struct RouteCase {
    const char* key;
    Variant value;
    Events heard;
};

class RouteTableTest : public RoutingTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTableTest, EachSettingReachesTheObjectThatMustHearIt)
{
    const Variant old = GetParam().value;
    // Apart from "name", the old value is the same as the new one, so a setting must be passed on
    // without a comparison of the two. The name needs its real old value, because the rename line
    // holds both: "rename ann -> Ann Lee".
    router.prefChanged(GetParam().key, GetParam().value, std::string(GetParam().key) == "name" ? Variant("ann") : old);
    EXPECT_EQ(events, GetParam().heard) << GetParam().key;
    EXPECT_TRUE(app.quitCodes.empty());
}

const Color teal{0, 128, 128};

// The words of a row: its test's name, and what a failure shows of it.
std::string routeWords(const RouteCase& c)
{
    // A key may stand twice, with two values: a plain value joins the name.
    switch (c.value.kind()) {
    case Variant::Kind::Text: return std::string(c.key) + " " + c.value.textValue();
    case Variant::Kind::Integer:
    case Variant::Kind::Double: return std::string(c.key) + " " + testing::numberWords(c.value.doubleValue());
    case Variant::Kind::Boolean: return std::string(c.key) + (c.value.booleanValue() ? " on" : " off");
    // Colours and styles have no short text, so the key alone is the name; this works while such a
    // key has just one row.
    default: return std::string(c.key);
    }
}

// NOLINTNEXTLINE(readability-identifier-naming): gtest looks for PrintTo by its name
void PrintTo(const RouteCase& c, std::ostream* os)
{
    *os << routeWords(c);
}

// The two "routing" rows show that an empty list is passed on as well, not skipped. A user colour
// is heard twice, first the colour and then the style again, in that order. "LISTENPORT" shows
// that the case of a key does not matter, and "logLevel" that a setting without a listener here
// passes in silence.
INSTANTIATE_TEST_SUITE_P(
    Table, RouteTableTest,
    ::testing::Values(RouteCase{"name", "Ann Lee", {"rename ann -> Ann Lee"}},
                      RouteCase{"sortlast", true, {"window: sort by last name 1"}},
                      RouteCase{"listenPort", std::int32_t(4000), {"port 4000"}},
                      RouteCase{"routing", "ann;srv", {"routing 'ann;srv'"}}, RouteCase{"routing", "", {"routing ''"}},
                      RouteCase{"directToServer", true, {"direct 1"}}, RouteCase{"server", false, {"server 0"}},
                      RouteCase{"maxHops", std::int32_t(3), {"hops 3"}},
                      RouteCase{"useRendezvous", true, {"Bonjour 1"}}, RouteCase{"useUDPscan", false, {"UDP 0"}},
                      RouteCase{"netPass", "meadow", {"rekey 'meadow'"}},
                      RouteCase{"onlineColor", teal, {"window: on-line colour 0,128,128", "window: style again"}},
                      RouteCase{"offlineUsers", teal, {"window: off-line colour 0,128,128", "window: style again"}},
                      RouteCase{"homeColor", teal, {"window: home colour 0,128,128"}},
                      RouteCase{"styleMainWindow", std::make_shared<TextAttributes>(), {"window: style given"}},
                      RouteCase{"trans", 40.0, {"window: transparency 40"}},
                      RouteCase{"hideSpeed", std::int32_t(7), {"window: hide speed 7"}},
                      RouteCase{"LISTENPORT", std::int32_t(3548), {"port 3548"}},
                      RouteCase{"logLevel", std::int32_t(5), {}}),
    testing::caseNamedBy(routeWords));

// Scanning switched on with its ranges, stored in one go as the preferences
// window applies its changes, starts one scan, once both are stored, so
// that it reads the new ranges; new ranges alone start one too.
TEST_F(RoutingTest, NewScanRangesAreScannedOnceAllChangesAreStored)
{
    OXnetworking networking(std::make_shared<FolderItem>(scratch.path()));
    // Shares ownership of nothing and merely points at the fixture's router, so letting go of it
    // does not delete a member.
    const std::shared_ptr<prefsClient> client(std::shared_ptr<void>(), &router);
    for (const char* key : {"IPscanningActive", "IPscanningRangeList", "IPscanningTimeout"})
        networking.registerPrefClient(client, key);
    const auto scans = [this] { return std::count(events.begin(), events.end(), "scan"); };

    aHash switchedOn;
    switchedOn.set("IPscanningActive", true);
    switchedOn.set("IPscanningRangeList", "10.0.0.1-9:3548:t=lab");
    switchedOn.set("IPscanningTimeout", std::int32_t(3));
    networking.applyChanges(switchedOn);
    // Nothing may have been scanned yet: the scan waits for the event loop, by which time the
    // whole batch is stored.
    EXPECT_EQ(scans(), 0);
    EXPECT_TRUE(processEventsUntil([&] { return scans() > 0; }));

    aHash newRanges;
    // Scanning is still on from the first batch, so the ranges alone are enough.
    newRanges.set("IPscanningRangeList", "10.0.1.1-9:3548:t=lab");
    networking.applyChanges(newRanges);
    EXPECT_TRUE(processEventsUntil([&] { return scans() > 1; }));
    // Compares the whole list: one scan for the first batch, though it changed three registered
    // keys, and one for the second.
    EXPECT_EQ(events, (Events{"scan", "scan"}));
}

// The scan over new ranges runs from a timer of its own: what it raises is
// reported under that timer, and the next change's scan goes.
TEST_F(RoutingTest, WhatTheRangesScanRaisesIsReportedUnderItsTimer)
{
    changes.scanFails = true;
    // The call itself returns normally; the exception comes up only once events are processed.
    router.prefChanged("IPscanningRangeList", "10.0.1.1-9:3548:t=lab", "");
    EXPECT_TRUE(processEventsUntil([&] { return !app.messageBoxes.empty(); }));
    EXPECT_EQ(app.messageBoxes, std::vector<std::string>{"OutOfBoundsException in settingsRouter.rangesScan:  "});

    changes.scanFails = false;
    // The failed scan left no line in events, so the wait below ends with the line of this new
    // scan.
    router.prefChanged("IPscanningActive", true, false);
    EXPECT_TRUE(processEventsUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, Events{"scan"});
}

// Before the main window exists its rows do nothing; a blank or unusable new
// name is announced to nobody.
TEST_F(RoutingTest, NothingReachesObjectsNotMadeAndBlankNamesAreNotAnnounced)
{
    // A null pointer stands for a window that is not made yet.
    router.mainWindow = nullptr;
    for (const char* key : {"sortlast", "onlineColor", "homeColor", "styleMainWindow", "trans", "hideSpeed"})
        router.prefChanged(key, Variant(), Variant());
    router.prefChanged("name", "  ", "ann");
    // A semicolon is not among the characters a name may hold.
    router.prefChanged("name", "ann;bob", "ann");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(app.quitCodes.empty());
}

TEST_F(RoutingTest, TheLoginItemFollowsStartupState)
{
    // Points the configuration folder into the scratch folder, so the login item of whoever runs
    // the tests is not touched.
    const ScopedEnvironment config("XDG_CONFIG_HOME", (scratch / "config").string());
    const fs::path entry = scratch / "config" / "autostart" / "velloq.desktop";
    router.prefChanged("startupState", std::make_shared<startupItemsState>(true, true), Variant());
    EXPECT_TRUE(fs::exists(entry));
    // Differs from the first call in the first argument alone, so that flag decides whether the
    // entry is there.
    router.prefChanged("startupState", std::make_shared<startupItemsState>(false, true), Variant());
    EXPECT_FALSE(fs::exists(entry));
}

// A receiving action in which the folder is the one thing that varies.
FTreceivingActionRef actionAt(const std::string& location)
{
    return std::make_shared<FTreceivingAction>(true, true, true, "Velloq! Strum", 90,
                                               std::make_shared<autoSaveState>(location));
}

// The files folder is made with its parents inside the home folder; a folder
// that is not an absolute path is never used; outside the home folder only a
// folder whose parent exists is made.
TEST_F(RoutingTest, TheFilesFolderIsMadeOnlyWhereItMayBe)
{
    const ScopedEnvironment home("HOME", (scratch / "home").string());
    fs::create_directories(scratch / "home");
    const fs::path files = scratch / "home" / "deep" / "er" / "Velloq! Files";
    // The stored preference is what the router falls back on when the announced folder cannot be
    // used.
    prefs->set_("File", actionAt(files.string()));

    router.prefChanged("File", actionAt(files.string()), Variant());
    EXPECT_TRUE(fs::is_directory(files));

    // Removed so that its return can come only from the next call: the relative path is refused
    // and the stored files folder is made again, parents included.
    fs::remove_all(scratch / "home" / "deep");
    router.prefChanged("File", actionAt("relative/folder"), Variant());
    EXPECT_TRUE(fs::is_directory(files));
    EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));

    // Two levels are missing here, so not even "outside" may appear. In the next call the parent
    // is the scratch folder itself, which exists, and "y" is made.
    router.prefChanged("File", actionAt((scratch / "outside" / "x" / "y").string()), Variant());
    EXPECT_FALSE(fs::exists(scratch / "outside"));
    router.prefChanged("File", actionAt((scratch / "y").string()), Variant());
    EXPECT_TRUE(fs::is_directory(scratch / "y"));
    EXPECT_TRUE(app.quitCodes.empty());
}

// The kind's receiving action gives the folder; a kind without one, or an
// unusable folder, gives the files folder.
TEST_F(RoutingTest, ArrivalsOfEveryKindGetAFolder)
{
    // With only this action stored, the four kinds below all end at its folder. It is stored as
    // "File" and asked for as "file", so case does not matter.
    prefs->set_("File", actionAt("/srv/files"));
    EXPECT_EQ(autoSaveLocation::getAutoSavePath(*prefs, "file"), "/srv/files");
    EXPECT_EQ(autoSaveLocation::getAutoSavePath(*prefs, "message"), "/srv/files");
    EXPECT_EQ(autoSaveLocation::getAutoSavePath(*prefs, "FileMessage"), "/srv/files");
    EXPECT_EQ(autoSaveLocation::getAutoSavePath(*prefs, "mail"), "/srv/files");

    prefs->set_("message", actionAt("/srv/messages"));
    EXPECT_EQ(autoSaveLocation::getAutoSavePath(*prefs, "message"), "/srv/messages");
    // "FileMessage" has no action of its own yet and takes the one for messages before that for
    // files; once its own is stored below, that one wins.
    EXPECT_EQ(autoSaveLocation::getAutoSavePath(*prefs, "FileMessage"), "/srv/messages");
    prefs->set_("filemessage", actionAt("/srv/both"));
    EXPECT_EQ(autoSaveLocation::getAutoSavePath(*prefs, "FileMessage"), "/srv/both");
    // An empty key says that the kind has no receiving action, which is why "mail" got the files
    // folder above.
    EXPECT_EQ(autoSaveLocation::receivingActionKey(*prefs, "mail"), "");

    // The action exists but names no folder, so the files folder stands in for it.
    prefs->set_("message", actionAt(""));
    EXPECT_EQ(autoSaveLocation::getAutoSavePath(*prefs, "message"), "/srv/files");
    EXPECT_TRUE(app.quitCodes.empty());
}

// Holds plain pointers, so the texts of a row must live as long as the tests run.
struct NameCase {
    const char* name;
    bool accepted;
    const char* message; // of the alert, when refused
    const char* explanation;
};

class NameTest : public RoutingTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTest, ANewNameIsCheckedBeforeItIsStored)
{
    // Asked twice: with false the answer comes without an alert, with true a refusal also shows
    // one. The answer must be the same both times.
    EXPECT_EQ(router.validateName(GetParam().name, false), GetParam().accepted);
    EXPECT_TRUE(app.alerts.empty());

    EXPECT_EQ(router.validateName(GetParam().name, true), GetParam().accepted);
    if (GetParam().accepted) {
        EXPECT_TRUE(app.alerts.empty());
    } else {
        ASSERT_EQ(app.alerts.size(), 1u);
        EXPECT_EQ(app.alerts[0].kind, 1);
        EXPECT_EQ(app.alerts[0].message, GetParam().message);
        EXPECT_EQ(app.alerts[0].explanation, GetParam().explanation);
    }
}

// One letter over the limit of 255, and made of allowed letters, so that length alone can refuse
// it. It is a constant of the file because its row keeps a pointer into it.
const std::string longName(256, 'a');
// The welcome window lists the same set.
const char* const allowedCharacters =
    "A name may hold letters A to Z without accents, digits, blanks, full stops, apostrophes and hyphens.";

// The words of a row: its test's name, and what a failure shows of it.
std::string nameWords(const NameCase& c)
{
    // A name of more than 20 bytes is given by its length, so "Dave O'Neil-Smith Jr." with 21
    // becomes "takes 21 letters". A name of nothing but blanks would be unreadable and is counted
    // instead: "" gives "refuses 0 blanks".
    const std::string name = c.name;
    const std::string shown = name.size() > 20 ? std::to_string(name.size()) + " letters" : name;
    return (c.accepted ? "takes " : "refuses ")
           + (name.find_first_not_of(' ') == std::string::npos ? std::to_string(name.size()) + " blanks" : shown);
}

// NOLINTNEXTLINE(readability-identifier-naming): gtest looks for PrintTo by its name
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << nameWords(c);
}

// The user's own name "ann" is refused as it stands, but "ANN" is taken, so one may change the
// case of one's own name. Another person's name is refused in either case. Blanks alone count as
// no name, while an accent, an underscore and a comma each break the set of allowed characters.
INSTANTIATE_TEST_SUITE_P(
    Names, NameTest,
    ::testing::Values(NameCase{"Dave O'Neil-Smith Jr.", true, "", ""}, NameCase{"ANN", true, "", ""},
                      NameCase{"ann", false, "That name is already in use.", "Please choose a different name."},
                      NameCase{"BOB", false, "That name is already in use.", "Please choose a different name."},
                      NameCase{"bob", false, "That name is already in use.", "Please choose a different name."},
                      NameCase{"", false, "Invalid name.", "Please enter a name."},
                      NameCase{"   ", false, "Invalid name.", "Please enter a name."},
                      NameCase{"Zoë", false, "Invalid name.", allowedCharacters},
                      NameCase{"ann_2", false, "Invalid name.", allowedCharacters},
                      NameCase{"a,b", false, "Invalid name.", allowedCharacters},
                      NameCase{longName.c_str(), false, "Invalid name.", "Names may be at most 255 characters long."}),
    testing::caseNamedBy(nameWords));

} // namespace
} // namespace velloq
