// The Networking tab: the port as typed, checked and stored; the network
// password; what a showing and Factory Defaults record; the scan list window
// opened through its seam; the server boxes. On the real network settings
// file in a scratch folder.
#include "ui/preferences/networkingtabmodel.h"

#include "support/preferencesfixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velloq {
namespace {

using namespace velloq::testing;

// Checks the model between the networking fields and the change set, with the stored settings and
// the known nodes as its input. Setters record valid input at once, while checkPort and
// checkPassword judge what the fields hold now and decide whether the tab may be left, so a
// refused field can stand beside an older recorded value. setup_networking fills the fields,
// recording nothing with false and the changed settings with true. The scan list window is
// replaced by a callback that counts its openings and answers as editorAnswer tells it.
class NetworkingTabTest : public PreferencesTest {
protected:
    // Reads the stored settings and the known nodes anew on each call. A test that changes either
    // has to call it again before the tab reflects the change.
    networkingTabModel& shown()
    {
        tab.setup_networking(*networking, &nodePeople, false);
        return tab;
    }

    // The scan list window: answers with its queue, writing back its edit on OK.
    bool editorAnswer = false;
    int editorOpened = 0;
    // The callback gets references to the tab's own values and writes them only when it answers
    // true, so a cancelled edit leaves ranges, timeout and maximum as they were. The last argument
    // says that Bonjour is available.
    networkingTabModel tab{edits,
                           [this](std::string& ranges, std::int32_t& timeout, std::int32_t& maximum) {
                               ++editorOpened;
                               if (editorAnswer) {
                                   ranges = "10.0.0.1-20";
                                   timeout = 5;
                                   maximum = 12;
                               }
                               return editorAnswer;
                           },
                           true};
};

// An empty port means that the text is refused.
struct PortCase {
    std::string text;
    std::optional<std::int32_t> port;
};

TEST_F(NetworkingTabTest, PortTextIsCheckedAsAWholePortAndRecordedAsAnInteger)
{
    // 4294971844 is 2 to the power of 32 plus 4548: cut to 32 bits it would pass as port 4548, so
    // the range has to be checked before any narrowing. "03548" is read as decimal despite its
    // leading zero, while a leading blank or a stray letter refuses the whole text.
    const std::vector<PortCase> cases = {
        {"1023", std::nullopt},       {"1024", 1024},           {"65535", 65535},        {"65536", std::nullopt},
        {"", std::nullopt},           {"123456", std::nullopt}, {"99999", std::nullopt}, {"35a8", std::nullopt},
        {"abc", std::nullopt},        {"-2000", std::nullopt},  {" 3548", std::nullopt}, {"03548", 3548},
        {"4294971844", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("port text '" + c.text + "'");
        // Emptied for each row, since a refused text must be seen to record nothing and an
        // accepted one to raise no alert.
        changesNetworking.clear();
        app.alerts.clear();
        shown().setPortText(c.text);

        EXPECT_EQ(networkingTabModel::listenPortFromText(c.text), c.port);
        EXPECT_EQ(tab.checkPort(true), c.port.has_value());
        if (c.port) {
            EXPECT_TRUE(app.alerts.empty());
            ASSERT_TRUE(changesNetworking.defined("listenPort"));
            // The kind is checked beside the value, so a port recorded as text or as a real number
            // fails here.
            EXPECT_EQ(changesNetworking.get("listenPort").kind(), Variant::Kind::Integer);
            EXPECT_EQ(changesNetworking.get("listenPort").integerValue(), *c.port);
        } else {
            EXPECT_EQ(alertTexts(), std::vector<std::string>{"Invalid Port Number / The port number must be between "
                                                             "1024 and 65535, inclusive."});
            EXPECT_EQ(app.alerts.front().kind, 2);
            EXPECT_FALSE(changesNetworking.defined("listenPort"));
        }
    }
}

TEST_F(NetworkingTabTest, AWrongPortTypedAfterAGoodOneLeavesTheGoodOneRecordedAndTheTabRefused)
{
    shown().setPortText("4000");
    tab.setPortText("400000");

    // A refused text does not withdraw the last good port. checkPort therefore has to look at the
    // text: judged by the change set, the tab would pass and store 4000 while the field shows
    // 400000.
    EXPECT_EQ(changesNetworking.get("listenPort").integerValue(), 4000);
    EXPECT_FALSE(tab.checkPort(false));
    EXPECT_TRUE(tab.portEdited());
}

TEST_F(NetworkingTabTest, AnAppliedPortIsStoredAsAnIntegerThatTheNextStartKeeps)
{
    shown().setPortText("4100");
    networking->applyChanges(changesNetworking);

    // A second object on the same folder reads what applyChanges wrote to the file, not values
    // left in memory.
    OXnetworking reopened(folder());
    EXPECT_EQ(reopened.get("listenPort").kind(), Variant::Kind::Integer);
    EXPECT_EQ(reopened.get("listenPort").integerValue(), 4100);
}

// The password is shown (masked, by the form), recorded as typed and stored
// in the settings file that only its owner reads; an emptied field is never
// recorded and refuses the tab with words, and Factory Defaults leave the
// stored one, since either would open the node to everybody.
TEST_F(NetworkingTabTest, ThePasswordIsRecordedAsTypedAndAnEmptiedOneIsRefusedWithWords)
{
    const std::vector<std::string> refusal = {
        "No Network Password / The network password cannot be empty: without one, anybody on the network could "
        "read what you send and send you files. Type a password, or press Cancel to keep the one you had."};
    networking->set("netPass", "meadow");
    EXPECT_EQ(shown().password, "meadow");
    EXPECT_EQ(changesNetworking.len(), 0);
    EXPECT_TRUE(tab.checkPassword(true));

    tab.setPassword("");
    // The change set cannot tell an emptied field from an untouched one, as neither has a key.
    // passwordEdited carries that difference, and the refusal needs it.
    EXPECT_FALSE(changesNetworking.defined("netPass"));
    EXPECT_TRUE(tab.passwordEdited());
    EXPECT_FALSE(tab.checkPassword(true));
    EXPECT_EQ(alertTexts(), refusal);
    EXPECT_EQ(app.alerts.front().kind, 2);
    aHash defaults;
    OXnetworking::getDefaults(defaults);
    // The defaults hold a password of their own, yet loading them neither records it nor puts it
    // into the emptied field.
    tab.setup_networking(defaults, &nodePeople, true);
    EXPECT_FALSE(changesNetworking.defined("netPass"));
    EXPECT_FALSE(tab.checkPassword(false)) << "Factory Defaults fill no emptied password";

    tab.setPassword("river bank");
    EXPECT_TRUE(tab.checkPassword(false));
    EXPECT_EQ(changesNetworking.get("netPass").textValue(), "river bank");
    // Emptying the field after a good password was recorded refuses the tab again, so the field
    // counts and not the recorded value.
    tab.setPassword("");
    EXPECT_FALSE(tab.checkPassword(false));
    tab.setPassword("river bank");
    networking->applyChanges(changesNetworking);

    OXnetworking reopened(folder());
    EXPECT_EQ(reopened.get("netPass").textValue(), "river bank");
    const auto mode = std::filesystem::status(scratch / "networking").permissions();
    // Masked with all permission bits and compared for equality: reading and writing by the owner
    // must be set and nothing else.
    EXPECT_EQ(mode & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A password stored empty (by hand, or by an earlier build) holds nobody on
// the tab: the window did not empty it.
TEST_F(NetworkingTabTest, APasswordStoredEmptyPassesTheCheck)
{
    networking->set("netPass", "");
    // The field is just as empty as one that was refused after an edit; only the missing edit lets
    // it pass.
    EXPECT_TRUE(shown().checkPassword(true));
    EXPECT_TRUE(app.alerts.empty());
}

// The note beside the password says what it does, never what it is: the
// built-in one is the same in every copy; a settings file of an earlier
// build without a password, or with encryption off, sends unenciphered,
// and the tab keeps it so and says it.
TEST_F(NetworkingTabTest, TheNoteBesideThePasswordSaysWhatItDoesAndNeverShowsIt)
{
    aHash defaults;
    OXnetworking::getDefaults(defaults);
    // Taken from the defaults, so the test follows the built-in password if that changes.
    const std::string builtIn = defaults.get("netPass").textValue();
    // The note is only the beginning of the expected text, and an empty one means that no note may
    // show. A case without an encryption value leaves that setting alone.
    struct Case {
        const char* what;
        std::string password;
        std::optional<bool> encryption;
        std::string note;
    };
    // The order matters, because the settings are not reset between cases: a case without an
    // encryption value placed after "encryption off" would inherit it and get the wrong note.
    const Case cases[] = {
        {"one's own", "meadow", std::nullopt, ""},
        {"the built-in one", builtIn, std::nullopt, "The built-in password, the same in every copy of Velloq!"},
        {"none, from an earlier build", "", std::nullopt, "No password: messages go unenciphered"},
        {"encryption off, from an earlier build", "meadow", false,
         "Encryption is off in this computer's networking settings"},
        {"encryption on", "meadow", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        networking->set("netPass", c.password);
        if (c.encryption)
            networking->set("useEncryption", *c.encryption);
        const std::string note = shown().passwordNote();
        EXPECT_EQ(note.substr(0, c.note.size()), c.note) << note;
        // An empty beginning matches any note, so the comparison above proves nothing for the
        // cases without one; here both have to be empty or neither.
        EXPECT_EQ(c.note.empty(), note.empty()) << note;
        // A search for an empty string succeeds at position 0, which would fail the case without a
        // password.
        if (!c.password.empty()) {
            EXPECT_EQ(note.find(c.password), std::string::npos) << note;
        }
        EXPECT_TRUE(tab.checkPassword(true));
        EXPECT_EQ(changesNetworking.len(), 0) << "a showing keeps an earlier build's choice";
    }
    networking->set("useEncryption", true);
    networking->set("netPass", builtIn);
    shown().setPassword("river bank");
    EXPECT_EQ(tab.passwordNote(), "") << "the note follows the field as it is typed";
    // Typing the built-in password by hand brings the note back: it depends on the text in the
    // field, not on where that text came from.
    tab.setPassword(builtIn);
    EXPECT_NE(tab.passwordNote(), "");
}

TEST_F(NetworkingTabTest, APortStoredAsARealNumberIsShownAsAWholeNumber)
{
    networking->set("listenPort", 4200.0);
    EXPECT_EQ(shown().portText, "4200");
    // 1e12 is far beyond 32 bits, so the field stays empty instead of showing a cut number.
    networking->set("listenPort", 1e12);
    EXPECT_EQ(shown().portText, "");
    // Unlike a password stored empty, an unusable stored port holds the tab although nobody typed
    // anything.
    EXPECT_FALSE(tab.checkPort(false));
}

TEST_F(NetworkingTabTest, AShowingRecordsNothingAndShowsTheStoredSettings)
{
    networking->set("listenPort", std::int32_t(5000));
    networking->set("IPscanningActive", true);
    // Scanning is on without ranges, the state in which switching it on by hand opens the scan
    // list. A showing must not open it.
    networking->set("IPscanningRangeList", "");
    networking->set("server", true);
    networking->set("directToServer", true);

    shown();

    EXPECT_EQ(changesNetworking.len(), 0);
    EXPECT_EQ(editorOpened, 0);
    EXPECT_EQ(tab.portText, "5000");
    EXPECT_TRUE(tab.useIPscanning);
    EXPECT_TRUE(tab.editScanListEnabled());
    EXPECT_TRUE(tab.server);
    EXPECT_TRUE(tab.serverEnabled());
    EXPECT_TRUE(tab.directToServer);
    // Being a server disables the box but does not untick it.
    EXPECT_FALSE(tab.directToServerEnabled());
    EXPECT_FALSE(tab.portEdited());
}

TEST_F(NetworkingTabTest, FactoryDefaultsRecordWhatChangesButNeverTheScanList)
{
    networking->set("listenPort", std::int32_t(5000));
    networking->set("useUDPscan", true);
    networking->set("IPscanningActive", true);
    networking->set("IPscanningRangeList", "10.0.0.1-9");
    networking->set("IPscanningTimeout", std::int32_t(9));
    networking->set("server", true);
    shown();

    aHash defaults;
    OXnetworking::getDefaults(defaults);
    tab.setup_networking(defaults, &nodePeople, true);

    // The stored ranges and the timeout of 9 differ from the defaults too, yet their keys are
    // absent: a list typed by hand is not wiped by Factory Defaults.
    EXPECT_EQ(keys(changesNetworking), (std::vector<std::string>{"listenPort", "server", "IPscanningActive"}));
    EXPECT_EQ(changesNetworking.get("listenPort").integerValue(), 3548);
    EXPECT_FALSE(changesNetworking.get("server").booleanValue());
    EXPECT_FALSE(changesNetworking.get("IPscanningActive").booleanValue());
    // The fields do take the default list, so what the tab holds now differs from what stays
    // stored.
    EXPECT_EQ(tab.scanRanges, "");
    EXPECT_EQ(tab.scanTimeout, 2);
    EXPECT_EQ(tab.scanMaxConnections, 50);
    EXPECT_EQ(editorOpened, 0);
}

TEST_F(NetworkingTabTest, ScanningOnWithoutRangesOpensTheScanListWhoseOkRecordsItsThreeSettings)
{
    shown().setIPscanning(true);
    // The window was opened and cancelled, as editorAnswer is still false. Scanning remains
    // switched on all the same, and only its own key is recorded.
    EXPECT_EQ(editorOpened, 1);
    EXPECT_EQ(keys(changesNetworking), std::vector<std::string>{"IPscanningActive"});
    EXPECT_TRUE(tab.useIPscanning);
    EXPECT_TRUE(tab.editScanListEnabled());

    editorAnswer = true;
    // Opening the list by hand follows the same path as the automatic opening; on OK the three
    // values are recorded together.
    tab.editScanList();
    EXPECT_EQ(keys(changesNetworking), (std::vector<std::string>{"IPscanningActive", "IPscanningRangeList",
                                                                 "IPscanningTimeout", "IPscanningMaxConnections"}));
    EXPECT_EQ(changesNetworking.get("IPscanningRangeList").textValue(), "10.0.0.1-20");
    EXPECT_EQ(changesNetworking.get("IPscanningTimeout").integerValue(), 5);
    EXPECT_EQ(changesNetworking.get("IPscanningMaxConnections").integerValue(), 12);

    // The ranges survive switching off, so the second switching on finds them and the count stays
    // at 2.
    tab.setIPscanning(false);
    tab.setIPscanning(true);
    EXPECT_EQ(editorOpened, 2) << "ranges are set now: switching scans on again opens nothing";
    tab.setIPscanning(false);
    EXPECT_FALSE(tab.editScanListEnabled());
}

TEST_F(NetworkingTabTest, TheServerBoxIsDisabledByAnotherServerInThisSubnetEvenOffLine)
{
    // The last argument makes the node a server. The far one is on line but outside the subnet, so
    // it does not count.
    know("far server", "10.9.9.9", true, "s");
    EXPECT_TRUE(shown().serverEnabled());

    EXPECT_EQ(tab.serverBoxNote(), "");

    // Off line, yet in the same subnet as this computer, and that alone disables the box.
    know("near server", "127.0.0.5", false, "s");
    EXPECT_FALSE(shown().serverEnabled());
    EXPECT_EQ(tab.serverBoxNote(),
              "\"near server\" is a server in this computer's subnet already: one is enough there.");
    // Another server in the subnet blocks only volunteering; sending through a server stays
    // possible.
    EXPECT_TRUE(tab.directToServerEnabled());

    // The near server is still known, so this computer's own setting has to be weighed before the
    // others.
    networking->set("server", true);
    EXPECT_TRUE(shown().serverEnabled()) << "a node that is a server may always stop being one";
    EXPECT_EQ(tab.serverBoxNote(), "");
}

TEST_F(NetworkingTabTest, VolunteeringAsAServerDisablesRoutingThroughOneWithoutChangingIt)
{
    shown().setDirectToServer(true);
    tab.setServer(true);
    EXPECT_FALSE(tab.directToServerEnabled());
    EXPECT_TRUE(tab.directToServer);
    tab.setServer(false);
    EXPECT_TRUE(tab.directToServerEnabled());
    // directToServer is there from its own setter alone. server stays recorded although it ended
    // at false again.
    EXPECT_EQ(keys(changesNetworking), (std::vector<std::string>{"directToServer", "server"}));
}

TEST_F(NetworkingTabTest, WithoutBonjourTheBoxStaysDisabledAndShowsTheStoredChoice)
{
    networking->set("useRendezvous", true);
    // No callback is needed for the scan list, since the test never switches scanning on. The last
    // argument is what takes Bonjour away.
    networkingTabModel without(edits, nullptr, false);
    without.setup_networking(*networking, &nodePeople, false);
    EXPECT_FALSE(without.bonjourEnabled());
    // The stored choice stays visible in the disabled box instead of being shown as off.
    EXPECT_TRUE(without.useBonjour);
}

} // namespace
} // namespace velloq
