// The storage and data folders, and the firewall check over property lists
// of firewall rules written the way the system writes them.
#include "app/storagefolder.h"
#include "platform/streams.h"
#include "support/casenames.h"
#include "support/recordingapplication.h"
#include "support/scratchfolder.h"
#include "support/settingsfixture.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using namespace velloq::testing;

// Each test gets its own scratch folder and recording application. The app object is never handed
// to the calls under test, yet the tests read alerts, message boxes and quit codes from it, so it
// has to exist before those calls run. A test that expects no reaction checks that these lists
// stayed empty.
class StorageTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    RecordingApplication app;
};

TEST_F(StorageTest, FoldersFollowXdgAndComeBackWhenDeleted)
{
    // Both variables point into the scratch folder for the length of this test, so the folders of
    // the person running it are not used.
    const ScopedEnvironment config("XDG_CONFIG_HOME", (scratch / "config").string());
    const ScopedEnvironment data("XDG_DATA_HOME", (scratch / "data").string());

    EXPECT_EQ(storageFolder::getFolderStorage()->path(), scratch / "config" / "Velloq");
    const auto dataFolder = storageFolder::getFolderData();
    ASSERT_TRUE(dataFolder);
    EXPECT_EQ(dataFolder->path(), scratch / "data" / "Velloq");
    // This file marks the first folder. The emptiness check further down would fail if the second
    // call found the old folder instead of making a new one.
    writeFileAtomically(dataFolder->path() / "log", "old");

    // Deleting the folder between the two calls shows that getFolderData makes it again on a later
    // call, with the owner-only mode 0700.
    fs::remove_all(dataFolder->path());
    const auto again = storageFolder::getFolderData();
    ASSERT_TRUE(again);
    EXPECT_TRUE(fs::is_directory(again->path()));
    EXPECT_TRUE(fs::is_empty(again->path()));
    EXPECT_EQ(modeOf(again->path()), 0700u);
    EXPECT_TRUE(app.quitCodes.empty());
}

// A data folder that cannot be made fails the start that asked for it (the
// start reports it, and the program quits).
TEST_F(StorageTest, AFolderThatCannotBeMadeFailsTheCaller)
{
    // A plain file stands where the data home should be, so no folder can be made beneath it,
    // whatever rights the test runs with.
    writeFileAtomically(scratch / "plain-file", "");
    const ScopedEnvironment data("XDG_DATA_HOME", (scratch / "plain-file").string());

    EXPECT_THROW(storageFolder::getFolderData(), RuntimeException);
    EXPECT_TRUE(app.quitCodes.empty());
    EXPECT_TRUE(app.messageBoxes.empty());
}

using PlistRef = std::unique_ptr<void, decltype(&plist_free)>;

// Builds one rule and hands it to the caller, who must put it into a tree or free it. Ports are
// strings, not numbers, which lets a row use a range such as 3548-3550.
plist_t rule(int enable, std::initializer_list<const char*> ports)
{
    plist_t r = plist_new_dict();
    plist_dict_set_item(r, "enable", plist_new_uint(static_cast<std::uint64_t>(enable)));
    plist_t list = plist_new_array();
    for (const char* port : ports)
        plist_array_append_item(list, plist_new_string(port));
    plist_dict_set_item(r, "port", list);
    return r;
}

// One row of the table. The settings are a function, not a finished tree, so each run builds its
// own tree and frees it.
struct FirewallCase {
    const char* what;
    // Builds the property list; nullptr: no file at all.
    std::function<plist_t()> settings;
    bool alert;
};

class FirewallTest : public StorageTest, public ::testing::WithParamInterface<FirewallCase> {};

// Writes the row's tree as XML, runs the check for port 3548 and expects either exactly one alert
// or none. The program must not quit in either case.
TEST_P(FirewallTest, WarnsOnlyWhenTheFirewallIsOnAndNoEnabledRuleListsThePort)
{
    const fs::path file = scratch / "com.apple.sharing.firewall.plist";
    // Without a builder the file is never written, but its path still goes to the check, which
    // then meets a missing file.
    if (GetParam().settings) {
        PlistRef root(GetParam().settings(), &plist_free);
        // plist_to_xml allocates this buffer and leaves it to the caller, so the text is copied by
        // its length and the buffer freed afterwards. The tree itself is freed through root.
        char* bytes = nullptr;
        std::uint32_t length = 0;
        plist_to_xml(root.get(), &bytes, &length);
        writeFileAtomically(file, std::string(bytes, length));
        std::free(bytes);
    }

    storageFolder::checkFirewall(3548, FolderItem(file));

    if (GetParam().alert) {
        // An assertion, because the lines below read the first alert and must not run when there
        // is none.
        ASSERT_EQ(app.alerts.size(), 1u) << GetParam().what;
        EXPECT_EQ(app.alerts[0].kind, 2);
        EXPECT_EQ(app.alerts[0].message, "Your firewall is disabling Velloq!");
        EXPECT_EQ(app.alerts[0].explanation,
                  "Please change your Firewall settings by going to the \"Sharing\" panel of your System Preferences "
                  "and adding an entry to allow communication on port 3548");
    } else {
        EXPECT_TRUE(app.alerts.empty()) << GetParam().what;
    }
    EXPECT_TRUE(app.quitCodes.empty());
}

// Takes over the given rules: freeing the returned root frees them too. An empty list still yields
// a firewall dictionary, which is a different case from a file that lacks that key.
plist_t firewall(bool on, std::initializer_list<std::pair<const char*, plist_t>> rules)
{
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "state", plist_new_bool(on));
    plist_t dict = plist_new_dict();
    for (const auto& [name, r] : rules)
        plist_dict_set_item(dict, name, r);
    plist_dict_set_item(root, "firewall", dict);
    return root;
}

// The words of a row: its test's name, and what a failure shows of it.
std::string firewallWords(const FirewallCase& c)
{
    return c.what;
}

// NOLINTNEXTLINE(readability-identifier-naming): gtest looks for PrintTo by its name
void PrintTo(const FirewallCase& c, std::ostream* os)
{
    *os << firewallWords(c);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FirewallTest,
    ::testing::Values(FirewallCase{"off",
                                   [] {
                                       // Rule a is disabled and lists another port, so with the
                                       // firewall on this would alert; the state alone keeps it
                                       // quiet.
                                       return firewall(false, {{"a", rule(0, {"22"})}});
                                   },
                                   false},
                      FirewallCase{"on, port allowed",
                                   [] {
                                       // The port comes second, so the check has to look past 22.
                                       return firewall(true, {{"a", rule(1, {"22", "3548"})}});
                                   },
                                   false},
                      FirewallCase{"on, the number the entry starts with",
                                   [] {
                                       return firewall(true, {{"a", rule(1, {"3548-3550"})}});
                                   },
                                   false},
                      FirewallCase{"on, the only rule with the port disabled",
                                   [] {
                                       // Rule a has the port but is disabled, and b is enabled but
                                       // lists only 22. Both conditions must hold within one rule,
                                       // hence the alert.
                                       return firewall(true, {{"a", rule(0, {"3548"})}, {"b", rule(1, {"22"})}});
                                   },
                                   true},
                      FirewallCase{"on, no rules", [] { return firewall(true, {}); }, true},
                      FirewallCase{"no file", nullptr, false},
                      FirewallCase{"no firewall entry",
                                   [] {
                                       // Built by hand because firewall() always adds the firewall
                                       // key. The state is on, yet with no rules to read no alert
                                       // is expected.
                                       plist_t root = plist_new_dict();
                                       plist_dict_set_item(root, "state", plist_new_bool(1));
                                       return root;
                                   },
                                   false},
                      FirewallCase{"a rule without ports ends the check before the rule that allows",
                                   [] {
                                       // Rule b alone would lead to an alert, since it lists only
                                       // 22. The missing port array in a makes the check give up
                                       // silently.
                                       plist_t broken = plist_new_dict();
                                       plist_dict_set_item(broken, "enable", plist_new_uint(1));
                                       return firewall(true, {{"a", broken}, {"b", rule(1, {"22"})}});
                                   },
                                   false},
                      FirewallCase{"not a property list", [] { return plist_new_string("just text"); }, false}),
    testing::caseNamedBy(firewallWords));

} // namespace
} // namespace velloq
