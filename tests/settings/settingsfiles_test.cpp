/*
 * Builds the program's settings objects on scratch folders and checks the files they leave, the
 * values they hold and the changes they announce. The fixture's start() makes the preferences,
 * identity and networking objects; constructing them is enough to read their files or write
 * defaults, so calling it twice on the same folders plays a first and a later launch. Between
 * starts, tests plant or alter files and then compare bytes, modes or stamps. The folders have to
 * exist before a settings object is built, which SetUp takes care of. The scan range cases use the
 * same fixture with a networking object alone.
 */
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"
#include "settings/vlquseridentity.h"

#include "foundation/osusername.h"
#include "platform/streams.h"
#include "settings/ipscanrange.h"
#include "settings/receivingaction.h"
#include "settings/settingsobjects.h"
#include "settings/startupitemsstate.h"
#include "settings/storagefolders.h"
#include "settings/textattributes.h"
#include "support/casenames.h"
#include "support/settingsfixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace velloq;
using velloq::testing::FileStamp;
using velloq::testing::modeOf;

namespace {

// Answers the welcome prompt from a script and remembers what it was offered, so a test can tell
// both what was proposed and how often the prompt was shown.
class AnsweringWelcome : public WelcomePrompt {
public:
    // Answers with the name given, or cancels when there is none.
    explicit AnsweringWelcome(std::optional<std::string> answer)
        : answer_(std::move(answer))
    {
    }
    // The name goes both ways: it arrives holding the proposal and leaves holding the answer. On a
    // cancel it is left untouched and false is returned.
    bool init(std::string& name) override
    {
        // Recorded before the cancel check, so a cancelled prompt counts as shown too.
        proposals.push_back(name);
        if (!answer_)
            return false;
        name = *answer_;
        return true;
    }
    std::vector<std::string> proposals;

private:
    std::optional<std::string> answer_;
};

// Keeps the table's own order. Callers compare the result with a vector, so a key that moved fails
// a test just as a missing one does.
std::vector<std::string> keysOf(hash& table)
{
    std::vector<std::string> keys;
    table.keysAsStringList(keys);
    return keys;
}

class SettingsFilesTest : public velloq::testing::SettingsTest {
protected:
    // A start of the program as far as its settings go: the three files in
    // their folders.
    struct Start {
        std::unique_ptr<OXprefs> prefs;
        std::unique_ptr<VLQuserIdentity> identity;
        std::unique_ptr<OXnetworking> networking;
    };
    // Each constructor reads its file or creates it, so the result may be dropped when a test
    // cares only about the files. The welcome prompt concerns the identity alone.
    Start start(WelcomePrompt& welcome)
    {
        Start s;
        s.prefs = std::make_unique<OXprefs>(prefsFolder);
        s.identity = std::make_unique<VLQuserIdentity>(dataFolder, welcome);
        s.networking = std::make_unique<OXnetworking>(dataFolder);
        return s;
    }
    // Beside the window states.
    std::filesystem::path prefsFile() const { return prefsFolder->path() / "Preferences" / "preferences"; }
    std::filesystem::path networkingFile() const { return dataFolder->path() / "networking"; }
    std::filesystem::path identityFile() const { return dataFolder->path() / "identity"; }

    // These initialisers only name the folders; SetUp creates them. Preferences go under the
    // first, networking and identity under the second.
    FolderItemRef prefsFolder = std::make_shared<FolderItem>(scratch / "config");
    FolderItemRef dataFolder = std::make_shared<FolderItem>(scratch / "data");

    void SetUp() override
    {
        prefsFolder->createAsFolder(0700);
        dataFolder->createAsFolder(0700);
    }
};

TEST_F(SettingsFilesTest, FirstStartWritesEveryDefault)
{
    AnsweringWelcome welcome("Ann Example");
    Start s = start(welcome);

    EXPECT_EQ(keysOf(*s.prefs),
              (std::vector<std::string>{"File", "sendSoundActive", "sendSound", "sendSoundVolume", "autoSpell",
                                        "startupState", "quitOptions", "sortlast", "trans", "hideSpeed",
                                        "styleMainWindow", "styleSpellError", "styleWebLink", "onlineColor",
                                        "offlineUsers", "homeColor", "logLevel", "pageSetup", "reloadSounds"}));
    EXPECT_EQ(
        keysOf(*s.networking),
        (std::vector<std::string>{"server", "GetDestsFromNodeAtIP", "GetDestsFromNodeAtIPActive", "IPscanningActive",
                                  "IPscanningRangeList", "IPscanningMaxConnections", "IPscanningTimeout", "listenPort",
                                  "useRendezvous", "useUDPscan", "netPass", "useEncryption", "useCompression",
                                  "routing", "maxHops", "directToServer", "serverAutoDelete", "scheduleScan"}));
    // Exactly one proposal, the operating system's user name: the prompt was shown once and not
    // repeated after the answer.
    EXPECT_EQ(welcome.proposals, std::vector<std::string>{OSuserName::OSUserName()});
    EXPECT_EQ(s.identity->get("name"), Variant("Ann Example"));
    EXPECT_TRUE(s.identity->firstLaunch);
    EXPECT_FALSE(s.identity->userCancel);

    // What a fresh process reads back from the files is what was written.
    aHash fromFile;
    const myFactory settingsMaker;
    // Both files are read into the same table without emptying it in between. Reading adds to what
    // is there, so the count goes from 19 to 19 + 18 = 37, which also shows that the two files
    // have no key in common.
    hashStuff::unserializeHashMaking(fromFile, readWholeFile(prefsFile()), &settingsMaker);
    EXPECT_EQ(fromFile.len(), 19);
    hashStuff::unserializeHashMaking(fromFile, readWholeFile(networkingFile()), &settingsMaker);
    EXPECT_EQ(fromFile.len(), 19 + 18);
    EXPECT_EQ(readWholeFile(identityFile()), "name\r\nsAnn Example\r\n");
    for (const auto& file : {prefsFile(), networkingFile(), identityFile()})
        EXPECT_EQ(modeOf(file), 0600u) << file;
    // Missing files are normal on a first start and must not be reported in the log.
    EXPECT_EQ(log.text(), "");
}

// The files of a first start, byte for byte: a user's stored files and
// every older version read them, so no key, type, default or place in the
// order may move. Only the auto-save folder differs from one machine to
// another.
TEST_F(SettingsFilesTest, TheDefaultFilesStayByteForByteTheSame)
{
    AnsweringWelcome welcome("Ann");
    // The returned objects are destroyed at once; what follows looks only at the files their
    // constructors wrote.
    start(welcome);

    std::string prefs = readWholeFile(prefsFile());
    const std::string autoSave = autoSaveState().location;
    const std::size_t at = prefs.find(autoSave);
    // Has to stop the test here, since replace() throws when given npos as its position.
    ASSERT_NE(at, std::string::npos);
    prefs.replace(at, autoSave.size(), "<auto-save folder>");
    // Each entry is a key line and a value line, and the value's first letter gives its type. An
    // object's payload has its line ends written as a backslash and n. An object inside another is
    // escaped again, so the folder's line end becomes two backslashes and n, while the flags after
    // it have one. The literal doubles every backslash once more for C++.
    EXPECT_EQ(prefs,
              "File\r\n"
              "oreceivingActionFT.oautoSaveState.s<auto-save folder>\\\\n\\nbt\\nbt\\nbt\\nsVelloq! Strum\\ni90\\n\r\n"
              "sendSoundActive\r\nbt\r\n"
              "sendSound\r\nsVelloq! Zoom\r\n"
              "sendSoundVolume\r\ni75\r\n"
              "autoSpell\r\nbt\r\n"
              "startupState\r\nostus.bt\\nbt\\n\r\n"
              "quitOptions\r\ni1\r\n"
              "sortlast\r\nbf\r\n"
              "trans\r\ni0\r\n"
              "hideSpeed\r\ni30\r\n"
              "styleMainWindow\r\n"
              "oTextAttributes.sGeneva\\ni11\\ni0\\ni0\\ni0\\nbf\\nbf\\nbf\\ni0\\ni0\\ni0\\ni0\\ni1\\ni1\\n\r\n"
              "styleSpellError\r\n"
              "oTextAttributes.sGeneva\\ni11\\ni200\\ni0\\ni50\\nbf\\nbf\\nbf\\ni0\\ni0\\ni0\\ni0\\ni0\\ni0\\n\r\n"
              "styleWebLink\r\n"
              "oTextAttributes.sGeneva\\ni11\\ni0\\ni0\\ni255\\nbf\\nbf\\nbt\\ni1\\ni1\\ni1\\ni1\\ni0\\ni0\\n\r\n"
              "onlineColor\r\nc0.0.0\r\n"
              "offlineUsers\r\nc170.170.170\r\n"
              "homeColor\r\nc255.45.206\r\n"
              "logLevel\r\ni4\r\n"
              "pageSetup\r\ns\r\n"
              "reloadSounds\r\nbf\r\n");
    // An empty text is still written as its type letter, so a value line holding a lone s is
    // complete. For a number, i3548 is the type i followed by 3548.
    EXPECT_EQ(readWholeFile(networkingFile()), "server\r\nbf\r\n"
                                               "GetDestsFromNodeAtIP\r\ns\r\n"
                                               "GetDestsFromNodeAtIPActive\r\nbf\r\n"
                                               "IPscanningActive\r\nbf\r\n"
                                               "IPscanningRangeList\r\ns\r\n"
                                               "IPscanningMaxConnections\r\ni50\r\n"
                                               "IPscanningTimeout\r\ni2\r\n"
                                               "listenPort\r\ni3548\r\n"
                                               "useRendezvous\r\nbf\r\n"
                                               "useUDPscan\r\nbt\r\n"
                                               "netPass\r\nstulipbox\r\n"
                                               "useEncryption\r\nbt\r\n"
                                               "useCompression\r\nbt\r\n"
                                               "routing\r\ns\r\n"
                                               "maxHops\r\ni5\r\n"
                                               "directToServer\r\nbf\r\n"
                                               "serverAutoDelete\r\nbt\r\n"
                                               "scheduleScan\r\nbf\r\n");
}

TEST_F(SettingsFilesTest, DefaultValuesAreThoseTheProgramExpects)
{
    AnsweringWelcome welcome("Ann");
    Start s = start(welcome);

    // objectAs gives a null pointer when the value is not of the wanted class, so the assertions
    // on it come before the fields are read.
    auto file = s.prefs->get("File").objectAs<FTreceivingAction>();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->icon && file->alert && file->soundActive);
    EXPECT_EQ(file->sound, "Velloq! Strum");
    EXPECT_EQ(file->volume, 90);
    ASSERT_NE(file->myAutoSaveState, nullptr);
    EXPECT_EQ(file->myAutoSaveState->location, autoSaveState().location);

    auto startup = s.prefs->get("startupState").objectAs<startupItemsState>();
    ASSERT_NE(startup, nullptr);
    EXPECT_TRUE(startup->launch && startup->inBackground);

    auto mainWindow = s.prefs->get("styleMainWindow").objectAs<TextAttributes>();
    ASSERT_NE(mainWindow, nullptr);
    // The six flags are gathered in one vector so that a failure shows them together. The main
    // window has only the colour and underline flags at 1; the web link style further down is its
    // exact opposite, with 1 in the first four.
    EXPECT_EQ(std::vector<int>({mainWindow->boldFlags, mainWindow->fontFlags, mainWindow->italicFlags,
                                mainWindow->sizeFlags, mainWindow->colorFlags, mainWindow->underlinedFlags}),
              std::vector<int>({0, 0, 0, 0, 1, 1}));
    auto spell = s.prefs->get("styleSpellError").objectAs<TextAttributes>();
    ASSERT_NE(spell, nullptr);
    EXPECT_EQ(spell->theColor, (Color{200, 0, 50}));
    auto webLink = s.prefs->get("styleWebLink").objectAs<TextAttributes>();
    ASSERT_NE(webLink, nullptr);
    EXPECT_EQ(webLink->theColor, (Color{0, 0, 255}));
    EXPECT_TRUE(webLink->underlined);
    EXPECT_EQ(std::vector<int>({webLink->boldFlags, webLink->fontFlags, webLink->italicFlags, webLink->sizeFlags,
                                webLink->colorFlags, webLink->underlinedFlags}),
              std::vector<int>({1, 1, 1, 1, 0, 0}));

    EXPECT_EQ(s.prefs->get("offlineUsers"), Variant(Color{170, 170, 170}));
    EXPECT_EQ(s.prefs->get("homeColor"), Variant(Color{255, 45, 206}));
    EXPECT_EQ(s.prefs->get("logLevel"), Variant(std::int32_t(4)));
    EXPECT_EQ(s.networking->get("listenPort"), Variant(std::int32_t(3548)));
    EXPECT_EQ(s.networking->get("netPass"), Variant("tulipbox"));
    EXPECT_EQ(s.networking->get("maxHops"), Variant(std::int32_t(5)));
    // These two keys are not among the defaults. defined() asks about them without fetching a
    // value, and adding either to the defaults would also change the stored files.
    EXPECT_FALSE(s.networking->defined("scheduleScanTimelength"));
    EXPECT_FALSE(s.prefs->defined("message"));
}

TEST_F(SettingsFilesTest, LaterStartWritesNothing)
{
    AnsweringWelcome first("Ann");
    start(first);
    // The stamps are taken after the first start has written the files, so a rewrite by the second
    // start, even with equal content, is meant to show up.
    const FileStamp prefs = FileStamp::of(prefsFile());
    const FileStamp networking = FileStamp::of(networkingFile());
    const FileStamp identity = FileStamp::of(identityFile());

    // This prompt would cancel if it were shown. The empty proposals and the false userCancel
    // below prove that a stored name is used without asking.
    AnsweringWelcome second(std::nullopt);
    Start s = start(second);

    EXPECT_TRUE(FileStamp::of(prefsFile()) == prefs);
    EXPECT_TRUE(FileStamp::of(networkingFile()) == networking);
    EXPECT_TRUE(FileStamp::of(identityFile()) == identity);
    EXPECT_TRUE(second.proposals.empty());
    EXPECT_FALSE(s.identity->firstLaunch);
    EXPECT_FALSE(s.identity->userCancel);
    EXPECT_EQ(s.identity->get("name"), Variant("Ann"));
    // The style has been through the file by now, so this shows that its typed text was turned
    // back into an object.
    EXPECT_NE(s.prefs->get("styleWebLink").objectAs<TextAttributes>(), nullptr);
}

TEST_F(SettingsFilesTest, AFileMissingAKeyGainsItAndKeepsTheRest)
{
    AnsweringWelcome welcome("Ann");
    {
        // The inner scope ends this first run before the next start. Saving explicitly puts a file
        // on disk that lacks one key and holds one value that differs from its default.
        Start s = start(welcome);
        s.networking->deleteKey("maxHops");
        s.networking->set("netPass", "changed");
        s.networking->save();
    }
    // Stamped so that repairing the networking file can be shown to leave the preferences file
    // alone.
    const FileStamp before = FileStamp::of(prefsFile());

    Start s = start(welcome);

    EXPECT_EQ(s.networking->get("maxHops"), Variant(std::int32_t(5)));
    EXPECT_EQ(s.networking->get("netPass"), Variant("changed"));
    // 17 stored keys plus the restored one. The check after it searches for the entry anywhere in
    // the file, so the place where a restored key lands is not fixed here.
    EXPECT_EQ(s.networking->len(), 18);
    EXPECT_NE(readWholeFile(networkingFile()).find("maxHops\r\ni5\r\n"), std::string::npos);
    EXPECT_TRUE(FileStamp::of(prefsFile()) == before);
    EXPECT_TRUE(log.holds("holds no usable value for \"maxHops\""));
    // The log names the key that was missing but must not reveal the stored netPass value, which
    // is "changed" here.
    EXPECT_FALSE(log.holds("changed"));
}

// Earlier versions kept the user settings in the settings folder itself:
// such a file is moved beside the window states and read there; one already
// there wins over one left behind.
TEST_F(SettingsFilesTest, UserSettingsFromBesideTheirFolderAreMovedIntoIt)
{
    // The old file and the new folder differ only in the case of their first letter, so this test
    // needs a file system that tells upper from lower case.
    const std::filesystem::path earlier = prefsFolder->path() / "preferences";
    // Writes a complete settings file at the old place, with only the log level changed. The
    // levels used, 7 and 2, both differ from the default 4, so the level read back tells which
    // file it came from.
    const auto writeEarlier = [&](std::int32_t level) {
        auto defaults = std::make_shared<aHash>();
        OXprefs::getDefaults(*defaults);
        preferences file(prefsFolder, defaults, "preferences", "prefs", "");
        file.set_("logLevel", level);
        file.save();
    };
    writeEarlier(7);
    // Constructing the object is what moves the file; the temporary is gone before the checks on
    // the folders.
    EXPECT_EQ(OXprefs(prefsFolder).get("logLevel"), Variant(std::int32_t(7)));
    EXPECT_FALSE(std::filesystem::exists(earlier));
    EXPECT_EQ(modeOf(prefsFolder->path() / "Preferences"), 0700u);
    EXPECT_EQ(modeOf(prefsFile()), 0600u);

    // Now both places hold a file. The 7 inside the folder is used, and the file with 2 is neither
    // moved nor deleted, so nothing the user had is overwritten.
    writeEarlier(2);
    EXPECT_EQ(OXprefs(prefsFolder).get("logLevel"), Variant(std::int32_t(7)));
    EXPECT_TRUE(std::filesystem::exists(earlier));
    EXPECT_EQ(log.text(), "");
}

TEST_F(SettingsFilesTest, CancellingTheWelcomeWritesNoIdentity)
{
    AnsweringWelcome welcome(std::nullopt);
    VLQuserIdentity identity(dataFolder, welcome);
    EXPECT_TRUE(identity.userCancel);
    // Cancelling does not count as a first launch, although no identity file existed before.
    EXPECT_FALSE(identity.firstLaunch);
    EXPECT_FALSE(std::filesystem::exists(identityFile()));
}

TEST_F(SettingsFilesTest, AnIdentityWithoutATextNameAsksAgain)
{
    // The file exists and can be parsed, but its name is the number 12 and not a text, so it
    // cannot be used as a name.
    writeFileAtomically(identityFile(), "name\r\ni12\r\n");
    AnsweringWelcome welcome("Bob");
    VLQuserIdentity identity(dataFolder, welcome);
    EXPECT_EQ(welcome.proposals.size(), 1u);
    EXPECT_EQ(identity.get("name"), Variant("Bob"));
    // An identity file was already there, so this is not a first launch even though the user was
    // asked. Compare the first start, where no file existed and the flag is true.
    EXPECT_FALSE(identity.firstLaunch);
    EXPECT_EQ(readWholeFile(identityFile()), "name\r\nsBob\r\n");
}

TEST_F(SettingsFilesTest, ClientsHearEverySetOfASettingsFile)
{
    // Notes each announcement as key=new value, in the order heard. The old value is ignored.
    struct Counter : prefsClient {
        void prefChanged(const std::string& key, const Variant& newValue, const Variant&) override
        {
            heard.push_back(key + "=" + newValue.textValue());
        }
        std::vector<std::string> heard;
    };
    AnsweringWelcome welcome("Ann");
    Start s = start(welcome);
    auto counter = std::make_shared<Counter>();
    // Registration is per key. maxHops is changed below without being registered, so it must stay
    // out of the list.
    s.networking->registerPrefClient(counter, "listenPort");
    s.networking->registerPrefClient(counter, "server");

    auto changes = std::make_shared<aHash>();
    // The same value as the default, on purpose: setting a key is announced even when nothing
    // changes.
    changes->set("listenPort", std::int32_t(3548));
    changes->set("server", true);
    changes->set("maxHops", std::int32_t(2));
    s.networking->applyChanges(*changes);
    s.networking->set("listenPort", std::int32_t(4000));

    // The first two come from applyChanges in the order of the changes table, the last from the
    // direct set. A true flag reads as "True" in text.
    EXPECT_EQ(counter->heard, (std::vector<std::string>{"listenPort=3548", "server=True", "listenPort=4000"}));
}

// The storage folders follow the XDG variables, read at each call.
TEST_F(SettingsFilesTest, StorageFoldersLiveUnderTheXdgFoldersOwnerOnly)
{
    const velloq::testing::ScopedEnvironment config("XDG_CONFIG_HOME", (scratch / "xdg-config").string());
    const velloq::testing::ScopedEnvironment data("XDG_DATA_HOME", (scratch / "xdg-data").string());
    // Asking for a folder also creates it, with its parent: the test makes neither XDG folder
    // itself, yet both Velloq folders have a mode to check below.
    const FolderItem prefs = storageFolders::preferencesFolder();
    const FolderItem dataFolderItem = storageFolders::dataFolder();

    EXPECT_EQ(prefs.path(), scratch / "xdg-config" / "Velloq");
    EXPECT_EQ(dataFolderItem.path(), scratch / "xdg-data" / "Velloq");
    EXPECT_EQ(modeOf(prefs.path()), 0700u);
    EXPECT_EQ(modeOf(dataFolderItem.path()), 0700u);
}

// The network settings' scan ranges: list text to ranges and addresses.
struct RangeCase {
    // Also the source of the test's name. gtest requires names to be unique within a suite, so
    // rows need different words.
    const char* what;
    const char* rangeList;
    std::vector<std::string> ranges; // serialized, in list order
    std::vector<std::string> addresses; // in ordinal order
};

// The words of a row: its test's name, and what a failure shows of it.
std::string rangeWords(const RangeCase& c)
{
    return c.what;
}

// NOLINTNEXTLINE(readability-identifier-naming): gtest looks for PrintTo by its name
void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << rangeWords(c);
}

// Adds the parameter to the existing fixture. WithParamInterface is used because TestWithParam
// would bring in a second ::testing::Test base.
class ScanRangesTest : public SettingsFilesTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ScanRangesTest, RangeListGivesRangesAndAddresses)
{
    const RangeCase& c = GetParam();
    OXnetworking networking(dataFolder);
    networking.set("IPscanningRangeList", c.rangeList);

    const listRef ranges = networking.getIPscanningRanges();
    ASSERT_NE(ranges, nullptr);
    std::vector<std::string> texts;
    // Comparing serialized text checks all parts of a range at once, and a refused range shows as
    // a missing entry.
    for (int i = 0; i < ranges->len(); ++i)
        texts.push_back(ranges->get(i).objectAs<IPscanRange>()->serialize());
    EXPECT_EQ(texts, c.ranges);

    const DictionaryRef addresses = networking.getScanningRangesIPlist();
    ASSERT_NE(addresses, nullptr);
    // Stops on a wrong count, because the loop indexes the expected addresses by the same
    // position.
    ASSERT_EQ(addresses->count(), static_cast<int>(c.addresses.size()));
    for (int i = 0; i < addresses->count(); ++i) {
        // The address is the key and its ordinal the value, and the ordinals run from 0 without
        // gaps in the order of the entries.
        EXPECT_EQ(addresses->key(i).textValue(), c.addresses[static_cast<std::size_t>(i)]);
        EXPECT_EQ(addresses->valueAt(i), Variant(std::int32_t(i)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScanRangesTest,
    ::testing::Values(RangeCase{"one range to scan",
                                "10.0.0.1-3:3548:t=a",
                                {"10.0.0.1-3:3548:t=a"},
                                {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
                      RangeCase{"a range turned off", "10.0.0.1-3:3548:f=a", {"10.0.0.1-3:3548:f=a"}, {}},
                      // Reversed order; the address in both ranges keeps its first ordinal.
                      RangeCase{"overlapping ranges",
                                "10.0.0.1-2:1:t=A, 10.0.0.2-3:1:t=B",
                                {"10.0.0.2-3:1:t=B", "10.0.0.1-2:1:t=A"},
                                {"10.0.0.2", "10.0.0.3", "10.0.0.1"}},
                      // A comma in a comment splits it; the rest is no range.
                      RangeCase{"a comma in a comment", "1.2.3.4-4:9:t=x,y", {"1.2.3.4-4:9:t=x"}, {"1.2.3.4"}},
                      RangeCase{"only commas and junk", ",,junk,", {}, {}},
                      // An empty last number reads as 0: only a range from 0 has an address.
                      RangeCase{"an empty last number", "1.2.3.0-:9:t=", {"1.2.3.0-0:9:t="}, {"1.2.3.0"}},
                      // Out of bounds: refused, so no scan can walk more than 256 addresses.
                      RangeCase{"numbers out of bounds",
                                "1.2.3.5-:9:t=,1.2.3.0-256:9:t=,1.2.3.9-8:9:t=,1.2.300.1-2:9:t=,1.2.3.1-2:65536:t=,"
                                "1.2.3.0-99999999999999999999:9:t=",
                                {},
                                {}}),
    velloq::testing::caseNamedBy(rangeWords));

// An empty list text, the default, gives null for both results, whereas a text of only commas and
// junk gives an empty list and an empty dictionary. Callers have to handle both.
TEST_F(SettingsFilesTest, NoRangeTextGivesNoRanges)
{
    OXnetworking networking(dataFolder);
    EXPECT_EQ(networking.getIPscanningRanges(), nullptr);
    EXPECT_EQ(networking.getScanningRangesIPlist(), nullptr);
}

} // namespace
