// Control messages: what each kind sends, and what an arriving one may
// change: settings requests, settings files (also on a full disk), renames
// and deletions, and the once-a-minute push of a server's name list.
#include "controlfixture.h"

#include "destinations/destinationqueries.h"
#include "foundation/listutilities.h"
#include "messenger/routingtable.h"
#include "platform/streams.h"
#include "settings/oxnetworking.h"
#include "settings/oxprefs.h"
#include "support/smallfilesystem.h"
#include "support/testproofs.h"

#include <filesystem>
#include <map>

namespace velloq::testing::messenger {
namespace {

using ControlMessagesTest = ControlTest;

// The fixture's messenger answers by storing a new message of its own, so the test reads the
// answer back from the store. The empty string from deliver only says that the request was taken.
TEST_F(ControlMessagesTest, ARequestIsAnsweredWithThePublicNameListToBeMerged)
{
    // Three things that concern only ann are put on carl's record first: the in-use mark, a
    // comment and a nickname. Without them the empty fields checked in the answer below would
    // prove nothing.
    noteInUse(*node->destinations(), "carl");
    TestProofs::writable(*node->destinations(), "carl")->userComments = "owes ann lunch";
    TestProofs::writable(*node->destinations(), "carl")->nickname = "Carlito";
    QZmessageRef request = control("carl", controlMessageType::reqSettings, carlAddress);
    request->set(messageKey::OXreqSettings, "OXnameList+");
    request->set(messageKey::OXreqSettingsID, "r7");
    EXPECT_EQ(deliver(request), "");

    const std::vector<QZmessageRef> answers = stored(controlMessageType::settings);
    // An ASSERT, because the next line takes answers[0], which must not be reached with an empty
    // vector.
    ASSERT_EQ(answers.size(), 1u);
    const QZmessageRef& answer = answers[0];
    EXPECT_EQ(answer->getTo(), "carl");
    EXPECT_EQ(answer->get(messageKey::OXreqSettingsID).textValue(), "r7");
    EXPECT_TRUE(answer->defined(messageKey::OXnameListMerge));
    // The request named only the list of names, so neither settings file may travel along with it.
    EXPECT_FALSE(answer->defined(messageKey::OXprefs));
    EXPECT_FALSE(answer->defined(messageKey::OXnet));
    aHash list = listIn(answer);
    // Three records: ann herself, and hub and carl from the fixture. An answer thus includes the
    // node that gives it.
    EXPECT_EQ(list.len(), 3);
    const auto carl = list.get("carl").objectAs<QZdestination>();
    ASSERT_TRUE(carl);
    EXPECT_EQ(carl->userComments, "");
    EXPECT_EQ(carl->nickname, "");
    EXPECT_EQ(carl->getData(inUseKey), "");
    // Nothing of the record on ann's own list was lost on the way.
    EXPECT_EQ(person("carl")->nickname, "Carlito");
    EXPECT_NE(person("carl")->getData(inUseKey), "");
    // The envelope is found under the stored answer's own id. The cast gives null for anything
    // that is no envelope, hence the ASSERT before the subject is read.
    const auto envelope = messenger->envelopes()->get(answer->get(messageKey::id).textValue()).objectAs<QZenvelope>();
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->subject, "< control message >");
}

// Each request here returns the same empty string as an answered one, so the difference shows only
// in what the messenger stored. The second half then sends a request that is answered, which
// proves that the refusals above it were not due to the set-up.
TEST_F(ControlMessagesTest, RequestsThatAreNotAnsweredAreStillAccepted)
{
    struct Case {
        const char* what;
        QZmessageRef msg;
    };
    // All requests come from carl's known address, so a case differs only in what it wants, in its
    // origin and in the cipher. The settings ID is set but empty, unlike the "r7" of the test
    // above.
    const auto request = [&](const std::string& wanted, const std::string& from, const std::string& orig,
                             bool enciphered = true) {
        QZmessageRef msg = control(from, controlMessageType::reqSettings, carlAddress, true, enciphered, orig);
        msg->set(messageKey::OXreqSettings, wanted);
        msg->set(messageKey::OXreqSettingsID, "");
        return msg;
    };
    // The list of people goes only to one who proved the password.
    node->setCipher({nullptr, true, {}});
    // The first two cases pass the checks on sender and cipher and fail on what they ask for. The
    // third fails because a settings request is taken only from its origin, and here carl sends
    // what hub is said to have written. The fourth fails on the cipher alone.
    const Case cases[] = {
        {"the settings files, which never leave the node", request("OXprefs OXnet", "carl", "carl")},
        {"nothing known", request("colours", "carl", "carl")},
        {"an answer for somebody else", request("OXnameList+", "carl", "hub")},
        {"a plain request while the password is required", request("OXnameList+", "carl", "carl", false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(deliver(c.msg), "");
    }
    // The store must still be empty at this point, because the counts of one and two further down
    // are totals over the whole test.
    EXPECT_TRUE(stored(controlMessageType::settings).empty());
    EXPECT_TRUE(log.holds("\"reqSettings\" control message: it did not come under the network password's cipher"));

    // A node that asks again at once gets its one answer.
    deliver(request("OXnameList+", "carl", "carl"));
    deliver(request("OXnameList+", "carl", "carl"));
    EXPECT_EQ(stored(controlMessageType::settings).size(), 1u);
    // The clock advances in milliseconds, so this is 11 seconds. By then the same request counts
    // as a new one and is answered again, which brings the total to two.
    clock.advance(11'000);
    deliver(request("OXnameList+", "carl", "carl"));
    EXPECT_EQ(stored(controlMessageType::settings).size(), 2u);
    EXPECT_TRUE(client.arrived.empty());
}

// Gives the control mail a real user settings file and a real networking file, and makes hub the
// configured server. Tests push changes with settingsFrom and then read the two file objects,
// which the fixture owns and the control mail reaches through plain pointers.
class SettingsFilesTest : public ControlTest {
protected:
    // The body runs after prefs and networking have been built, although they are declared further
    // down, so their addresses are those of finished objects.
    SettingsFilesTest()
    {
        server().controlMail().setSettingsFiles(&prefs, &networking);
        // It is this table that makes hub the configured server. The "routing" key in the
        // networking file stays empty, and the tests rely on that to see whether a push or a
        // rename changed it.
        messenger->setRoutingTable(std::make_shared<QZroutingTable>(&log, "hub"));
    }

    // What a peer pushes: every key it would like to change.
    QZmessageRef settingsFrom(const std::string& from, const std::string& address, bool enciphered)
    {
        // The three keys fail or pass for different reasons: "autoSpell" may be set, "logLevel"
        // may not, and "sortlast" may be set but is sent as text where the file holds a boolean.
        aHash userTable;
        userTable.set("autoSpell", false);
        userTable.set("logLevel", std::int32_t(9));
        userTable.set("sortlast", "yes");
        // Of these seven keys only "useUDPscan" is one that the configured server may set. The
        // others would change the password, the cipher, the port, the routing, the server role or
        // the scanned ranges.
        aHash networkTable;
        networkTable.set("useUDPscan", false);
        networkTable.set("netPass", "stolen");
        networkTable.set("useEncryption", false);
        networkTable.set("listenPort", std::int32_t(1));
        networkTable.set("routing", "mallory");
        networkTable.set("server", true);
        networkTable.set("IPscanningRangeList", "10.0.0.1-254:3548:t=everything");
        QZmessageRef msg = control(from, controlMessageType::settingsAdmin, address, true, enciphered);
        // Each table is serialized and then encoded for the message under a key of its own, so one
        // message can change both files. The nesting is the reverse of what listIn undoes for a
        // name list.
        msg->set(messageKey::OXprefs, CRLFstuff::CRLFencoder(hashStuff::serializeHash(userTable)));
        msg->set(messageKey::OXnet, CRLFstuff::CRLFencoder(hashStuff::serializeHash(networkTable)));
        return msg;
    }

    // The settings files' own folder, which a test may put on a small file system.
    const std::filesystem::path settingsFolder = scratch / "settings";
    // Members are built in the order of their declaration, so settingsFolder has to stay above the
    // two files that take their folder from it.
    OXprefs prefs{std::make_shared<FolderItem>(settingsFolder)};
    OXnetworking networking{std::make_shared<FolderItem>(settingsFolder)};
};

// Every file under folder with its bytes.
std::map<std::filesystem::path, std::string> filesUnder(const std::filesystem::path& folder)
{
    // Keyed by full path, so comparing two such maps shows a file that was added, removed or
    // changed by a single byte. A temporary file left behind by a failed save would show as well;
    // an empty folder would not.
    std::map<std::filesystem::path, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path()] = readWholeFile(entry.path());
    return files;
}

// Every case pushes the same keys, and the expected values tell two groups apart: those that
// follow c.applied, and those that must stay as they were even when the configured server sends
// them under the cipher.
TEST_F(SettingsFilesTest, OnlyTheConfiguredServerUnderTheCipherChangesOnlyHarmlessKeys)
{
    struct Case {
        const char* what;
        QZmessageRef msg;
        bool applied;
    };
    // The accepted push has to come last. The cases share the same files, and once it has changed
    // them a later refused case would find the new values and fail.
    const Case cases[] = {
        {"a node that is not the configured server", settingsFrom("carl", carlAddress, true), false},
        {"the configured server speaking plain", settingsFrom("hub", hubAddress, false), false},
        {"the configured server under the cipher", settingsFrom("hub", hubAddress, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(deliver(c.msg), "");
        // This key and "useUDPscan" start as true and are pushed as false, so each reads as the
        // opposite of applied.
        EXPECT_EQ(prefs.get("autoSpell").booleanValue(), !c.applied);
        EXPECT_EQ(networking.get("useUDPscan").booleanValue(), !c.applied);
        EXPECT_EQ(prefs.get("logLevel").integerValue(), 4);
        // The server may set this key, but the text "yes" must not turn the boolean on.
        EXPECT_FALSE(prefs.get("sortlast").booleanValue());
        EXPECT_EQ(networking.get("netPass").textValue(), "tulipbox");
        EXPECT_TRUE(networking.get("useEncryption").booleanValue());
        EXPECT_EQ(networking.get("listenPort").integerValue(), 3548);
        EXPECT_EQ(networking.get("routing").textValue(), "");
        EXPECT_FALSE(networking.get("server").booleanValue());
        EXPECT_EQ(networking.get("IPscanningRangeList").textValue(), "");
    }
    EXPECT_TRUE(log.holds("may not set \"netPass\""));
}

// The keys the configured server may set, of every key the two files
// hold: what servers in the field push relies on this list, and every other
// key stays the user's own.
TEST_F(SettingsFilesTest, TheConfiguredServerMaySetExactlyTheseKeys)
{
    // Every stored key with another value of its kind; an object is sent as
    // it stands.
    const auto changed = [](const Variant& value) -> Variant {
        // The new value must differ from the stored one, or a key that was taken would look
        // untouched: true becomes false, 3548 becomes 3549 and an empty text becomes "x". Objects
        // fall to the default and arrive unchanged, which is why takenKeys judges them by the log.
        switch (value.kind()) {
        case Variant::Kind::Boolean: return !value.booleanValue();
        case Variant::Kind::Integer: return value.integerValue() + 1;
        case Variant::Kind::Text: return value.textValue() + "x";
        case Variant::Kind::Color: return Color{1, 2, 3};
        default: return value;
        }
    };
    // Does two jobs: it fills sent, which takenKeys walks afterwards, and returns the same table
    // encoded for the message. It must therefore run for a file before takenKeys is asked about
    // that file.
    const auto everyKeyChanged = [&](preferences& file, hash& sent) {
        for (int i = 0; i < file.len(); ++i) {
            std::string key;
            Variant value;
            file.nthPair(i, key, value);
            // Text styles are the only objects that travel: the reader
            // refuses the others before the list is asked.
            if (const auto object = value.objectAs<Serializable>(); object && object->type() != "TextAttributes")
                continue;
            sent.set(key, changed(value));
        }
        return CRLFstuff::CRLFencoder(hashStuff::serializeHash(sent));
    };
    // A key is taken when its value changed; an object that arrives equal
    // to the stored one is taken when it was not refused.
    const auto takenKeys = [&](preferences& file, hash& before, hash& sent) {
        // For an object the absence of a refusal in the log is the only sign, so the log must not
        // be cleared between the delivery and this call. The names come out in the order of sent,
        // and the expected vectors below depend on that order.
        std::vector<std::string> keys;
        for (int i = 0; i < sent.len(); ++i) {
            const std::string key = sent.nthKey(i);
            const Variant value = before.get(key);
            if (!(file.get(key) == value) || (value.isObject() && !log.holds("may not set \"" + key + "\"")))
                keys.push_back(key);
        }
        return keys;
    };
    aHash userBefore;
    aHash networkBefore;
    // The copies are made before the delivery because prefs and networking are the live objects
    // that the push changes. Compared with themselves they would show no key as taken.
    hashStuff::copyHash(prefs, userBefore);
    hashStuff::copyHash(networking, networkBefore);
    aHash userSent;
    aHash networkSent;
    QZmessageRef msg = control("hub", controlMessageType::settingsAdmin, hubAddress, true, true);
    msg->set(messageKey::OXprefs, everyKeyChanged(prefs, userSent));
    msg->set(messageKey::OXnet, everyKeyChanged(networking, networkSent));
    EXPECT_EQ(deliver(msg), "");

    // The whole vector is compared, so both a key newly allowed and a key no longer allowed fail
    // the test. "sortlast" is in it because here it arrives as a boolean, not as text.
    EXPECT_EQ(takenKeys(prefs, userBefore, userSent),
              (std::vector<std::string>{"sendSoundActive", "sendSoundVolume", "autoSpell", "sortlast", "trans",
                                        "hideSpeed", "styleMainWindow", "styleSpellError", "styleWebLink",
                                        "onlineColor", "offlineUsers", "homeColor"}));
    EXPECT_EQ(takenKeys(networking, networkBefore, networkSent),
              (std::vector<std::string>{"useRendezvous", "useUDPscan", "useCompression", "directToServer",
                                        "serverAutoDelete"}));
}

// A failed save must cost nothing but a line in the log: the files keep their bytes, the program
// neither quits nor shows a message box, and the changes stay in memory until a later save
// succeeds.
TEST_F(SettingsFilesTest, ChangesThatAFullDiskKeepsFromTheFilesAreLoggedAndTheFilesStayWhole)
{
    // Stays mounted over the settings folder for as long as this object lives, so it has to
    // outlast every save and reread below. Where it cannot be mounted the test is skipped with the
    // reason.
    SmallFileSystem disk(settingsFolder);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    // The files as they stand, written anew onto the small file system.
    std::filesystem::create_directories(settingsFolder / "Preferences");
    prefs.save();
    networking.save();
    int renames = 0;
    server().controlMail().setWhenRenamed([&renames] { ++renames; });
    // The disk is filled only after both files were saved, so there is something whole to
    // preserve, and before the snapshot, so that anything the filling leaves in the folder counts
    // as part of the state before.
    ASSERT_TRUE(disk.fill());
    const auto before = filesUnder(settingsFolder);

    QZmessageRef rename = control("hub", controlMessageType::chgName, hubAddress);
    rename->set(messageKey::name, "hub");
    rename->set(messageKey::nameNew, "central");
    struct Case {
        const char* what;
        QZmessageRef msg;
        const char* logged;
    };
    // The rename has to come second: once it is taken, the server is no longer known as hub, and
    // settings sent under that name would not come from the configured server.
    const Case cases[] = {
        {"settings from the configured server", settingsFrom("hub", hubAddress, true),
         "cannot save the user settings that \"hub\" sent: cannot "},
        {"the configured server renaming itself", rename,
         "cannot save the routing setting with the server's new name \"central\": cannot "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(deliver(c.msg), "");
        EXPECT_TRUE(log.holds(c.logged)) << log.text();
        // Checked after each case against the one snapshot, since no save may have reached the
        // disk in either of them.
        EXPECT_EQ(filesUnder(settingsFolder), before);
        EXPECT_TRUE(app.quitCodes.empty());
        EXPECT_TRUE(app.messageBoxes.empty());
    }
    // This line stems from the first case too: the failed save of the user settings did not keep
    // the networking settings from being tried.
    EXPECT_TRUE(log.holds("cannot save the networking settings that \"hub\" sent: cannot "));
    // The changes hold for this run, and the next save that finds room writes them.
    EXPECT_FALSE(networking.get("useUDPscan").booleanValue());
    EXPECT_EQ(networking.get("routing").textValue(), "central");
    EXPECT_EQ(renames, 1);
    disk.makeRoom();
    networking.save();
    // A second object on the same folder reads what is on the disk. The first one would give the
    // right values even if save had written nothing.
    OXnetworking reread{std::make_shared<FolderItem>(settingsFolder)};
    EXPECT_FALSE(reread.get("useUDPscan").booleanValue());
    EXPECT_EQ(reread.get("routing").textValue(), "central");
}

// The cases run against one people list. A rename that is taken must remove the old name and bring
// in the new one; a refused one must leave the old name where it is.
TEST_F(ControlMessagesTest, ARenameCountsOnlyFromThePersonRenamed)
{
    struct Case {
        const char* what;
        const char* from;
        const char* orig;
        const char* address;
        bool known;
        const char* oldName;
        const char* newName;
        bool renamed;
    };
    // Each case renames a person of its own, pn, known at 127.0.0.(40 + n).
    // hub is a server that ann has heard from herself.
    const Case cases[] = {
        {"the person under the old name", "p1", "p1", "127.0.0.41", true, "p1", "q1", true},
        {"the person under the new name, from the old name's address", "q2", "q2", "127.0.0.42", false, "p2", "q2",
         true},
        {"the new name from another address", "q3", "q3", "127.0.0.99", false, "p3", "q3", false},
        {"the old name from an address not known for it", "p4", "p4", "127.0.0.99", false, "p4", "q4", false},
        {"a third party", "carl", "carl", carlAddress.c_str(), true, "p5", "q5", false},
        {"an origin that is not the sender", "p6", "carl", "127.0.0.46", true, "p6", "q6", false},
        {"the person, renaming itself to this node's name", "p7", "p7", "127.0.0.47", true, "p7", "ann", false},
        {"this node's own name", "ann", "ann", "127.0.0.21", true, "ann", "q8", false},
        {"the person under the new name, handed on by a server", "hub", "q9", hubAddress.c_str(), true, "p9", "q9",
         true},
        {"the person under the old name, handed on by a server", "hub", "p10", hubAddress.c_str(), true, "p10", "q10",
         true},
        {"a third party, handed on by a server", "hub", "carl", hubAddress.c_str(), true, "p11", "q11", false},
        {"a server from an address not known for it", "hub", "q12", "127.0.0.99", false, "p12", "q12", false},
        {"this node's own name, handed on by a server", "hub", "ann", hubAddress.c_str(), true, "ann", "q13", false},
    };
    for (int i = 1; i <= 12; ++i)
        node->destinations()->addTCPIP("p" + std::to_string(i), "127.0.0." + std::to_string(40 + i), true, "", "2.0",
                                       "", true, TestProofs::trusted());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QZmessageRef msg = control(c.from, controlMessageType::chgName, c.address, c.known, true, c.orig);
        msg->set(messageKey::name, c.oldName);
        msg->set(messageKey::nameNew, c.newName);
        EXPECT_EQ(deliver(msg), "");
        // Holds in both directions: the old name is gone exactly when the rename was to be taken.
        EXPECT_EQ(person(c.oldName) == nullptr, c.renamed);
        if (c.renamed) {
            EXPECT_TRUE(person(c.newName));
        }
    }
    // Checked after all cases, because three of them aim at ann's name: p7 wants to take it, and
    // two others want to change it.
    EXPECT_EQ(node->myname(), "ann");
    EXPECT_TRUE(person("ann"));
}

// A server's name stands in several places: its own record, the records of people that refer to
// it, and the routing setting. The test shows that they change together or not at all, and that
// the callback runs only when they change.
TEST_F(ControlMessagesTest, ARenamedRoutingServerIsSavedUnderItsNewName)
{
    OXnetworking networking{std::make_shared<FolderItem>(scratch / "ann")};
    // No user settings file is given here, so that pointer is null; the rename has to manage with
    // the networking file alone.
    server().controlMail().setSettingsFiles(nullptr, &networking);
    messenger->setRoutingTable(std::make_shared<QZroutingTable>(&log, "hub"));
    node->destinations()->addTCPIP("dora", "10.1.1.2", false, "", "2.0", "", false, TestProofs::trusted());
    // Dora's record now refers to hub by name, so a rename of hub has to reach into a record that
    // is not hub's.
    node->destinations()->changeDataNoRefreshSave("dora", "s", "hub", "");
    int renames = 0;
    server().controlMail().setWhenRenamed([&renames] { ++renames; });
    // One that the people list refuses moves no server either.
    const std::string routingBefore = networking.get("routing").textValue();
    // The sender, address and old name are all in order, so only the tab in the new name can be
    // the reason for the refusal.
    QZmessageRef refused = control("hub", controlMessageType::chgName, hubAddress);
    refused->set(messageKey::name, "hub");
    refused->set(messageKey::nameNew, "cen\ttral");
    deliver(refused);
    EXPECT_TRUE(person("hub"));
    EXPECT_EQ(person("dora")->getData("s"), "hub");
    EXPECT_EQ(networking.get("routing").textValue(), routingBefore);
    EXPECT_EQ(renames, 0);

    // The same message with a name that the list accepts. The count of one at the end therefore
    // belongs to this message alone.
    QZmessageRef msg = control("hub", controlMessageType::chgName, hubAddress);
    msg->set(messageKey::name, "hub");
    msg->set(messageKey::nameNew, "central");
    deliver(msg);
    EXPECT_TRUE(person("central"));
    EXPECT_EQ(person("dora")->getData("s"), "central");
    EXPECT_EQ(networking.get("routing").textValue(), "central");
    EXPECT_EQ(renames, 1);
}

TEST_F(ControlMessagesTest, TheUserRenamesThisNodeAndTellsEveryoneElse)
{
    // The recipients are gathered and told before the change, while this node still bears its old
    // name. That name is what leaves ann herself out of the list.
    auto others = getAllNamesAsList(*node->destinations(), node->myname());
    server().controlMail().sendControlMailChangeName("ann", "anna", others);
    server().controlMail().handleNameChange("ann", "anna", 0);
    EXPECT_EQ(node->myname(), "anna");
    EXPECT_TRUE(person("anna"));
    EXPECT_FALSE(person("ann"));
    const std::vector<QZmessageRef> sent = stored(controlMessageType::chgName);
    ASSERT_EQ(sent.size(), 1u);
    // One message for both recipients, their names joined by a semicolon, not one message for
    // each.
    EXPECT_EQ(sent[0]->getTo(), "hub;carl");
    EXPECT_EQ(sent[0]->get(messageKey::name).textValue(), "ann");
    EXPECT_EQ(sent[0]->get(messageKey::nameNew).textValue(), "anna");
    EXPECT_EQ(sent[0]->get(messageKey::OXtype).textValue(), "ctrl");
}

TEST_F(ControlMessagesTest, ADeletionHoldsAgainstAnOlderListAndNeverTakesThisNode)
{
    messenger->setRoutingTable(std::make_shared<QZroutingTable>(&log, "hub"));
    node->destinations()->addTCPIP("dora", "10.1.1.2", false, "", "2.0", "", false, TestProofs::trusted());
    // Anyone may send a deletion, so carl's message passes the check on its sender. What keeps
    // ann's record is a rule of its own for this node's name.
    QZmessageRef own = control("carl", controlMessageType::delName, carlAddress);
    own->set(messageKey::name, "ann");
    deliver(own);
    EXPECT_TRUE(person("ann"));

    // Dated a day ahead: the deletion counts from now, so the person's next
    // sighting brings the name back.
    QZmessageRef deletion = control("carl", controlMessageType::delName, carlAddress);
    deletion->set(messageKey::name, "dora");
    // Dates are in seconds, so 86400 is one day. Taken as sent, this date would outrank the
    // sighting at now + 4 below, and dora would stay away for a day.
    deletion->set(messageKey::date, now + 86400);
    deliver(deletion);
    EXPECT_FALSE(person("dora"));
    // The sighting lies one second before the deletion, so the merge must not bring her back.
    deliver(nameList("hub", hubAddress, {listed("dora", true, now - 1, now - 1)}));
    EXPECT_FALSE(person("dora"));
    clock.advance(5'000);
    // The clock now stands at now + 5. A sighting at now + 4 is later than the deletion at now and
    // not in the future, so it restores the name.
    deliver(nameList("hub", hubAddress, {listed("dora", true, now + 4, now + 4)}));
    EXPECT_TRUE(person("dora"));
}

TEST_F(ControlMessagesTest, WithThePasswordADeletionCountsOnlyUnderTheCipher)
{
    // The second member makes the password required. Without it a plain deletion would be taken as
    // well.
    node->setCipher({nullptr, true, {}});
    for (const char* name : {"dora", "eve"})
        node->destinations()->addTCPIP(name, "10.1.1.2", false, "", "2.0", "", false, TestProofs::trusted());
    // Same sender and same known address as the enciphered message below, so the cipher alone
    // decides between them. Dora must survive this one to be there for the next.
    QZmessageRef plain = control("carl", controlMessageType::delName, carlAddress, true, false);
    plain->set(messageKey::name, "dora");
    EXPECT_EQ(deliver(plain), "");
    EXPECT_TRUE(person("dora"));
    EXPECT_TRUE(log.holds("ignored a \"delName\" control message: it did not come under the network "
                          "password's cipher"));

    QZmessageRef enciphered = control("carl", controlMessageType::delName, carlAddress);
    enciphered->set(messageKey::name, "dora");
    deliver(enciphered);
    EXPECT_FALSE(person("dora"));

    // This node's own deletion, handed to itself, needs no cipher.
    QZmessageRef own = control("ann", controlMessageType::delName, "");
    // Replaces the arrival that control filled in for a peer's connection. The true marks the
    // message as local, which stands in for the cipher.
    own->arrival = QZmessage::Arrival{true};
    own->set(messageKey::name, "eve");
    deliver(own);
    EXPECT_FALSE(person("eve"));
}

// The recipients differ with the name that is deleted, so two names need two messages. Ann is
// among the recipients of both, so the deletion is addressed to this node as well.
TEST_F(ControlMessagesTest, EachDeletedNameGoesToEveryoneButThatName)
{
    server().controlMail().sendControlMailToAllDeleteName(names({"hub", "carl"}));
    const std::vector<QZmessageRef> sent = stored(controlMessageType::delName);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->get(messageKey::name).textValue(), "hub");
    EXPECT_EQ(sent[0]->getTo(), "ann;carl");
    EXPECT_EQ(sent[1]->get(messageKey::name).textValue(), "carl");
    EXPECT_EQ(sent[1]->getTo(), "ann;hub");
}

TEST_F(ControlMessagesTest, OtherKindsOfMessageAreDeliveredAsUsual)
{
    // Carries the control type of a rename but is marked as a file. The message's own type decides
    // first, so it reaches the client and no rename is tried.
    QZmessageRef mail = control("carl", controlMessageType::chgName, carlAddress);
    mail->set(messageKey::OXtype, messageKind::file);
    deliver(mail);
    ASSERT_EQ(client.arrived.size(), 1u);

    QZmessageRef unknown = control("carl", "reboot", carlAddress);
    EXPECT_EQ(deliver(unknown), "");
    // The count stays at one: an unknown kind of control message is dropped and does not fall
    // through to the client as ordinary mail.
    EXPECT_EQ(client.arrived.size(), 1u);
}

// In seconds from the first push: refusals at 59 and 59.8, a look at 117.8 and another at 119.3. A
// timer started by the first refusal fires at 119, between the two looks. Had the second refusal
// restarted it, it would fire at 119.8 and the last look would still find one push.
TEST_F(ControlMessagesTest, TheWholeListGoesOutAtMostOnceAMinuteAndARefusedPushOnceLater)
{
    server().controlMail().nameLists().sendEntireNameList(false, "");
    ASSERT_EQ(stored(controlMessageType::settings).size(), 1u);
    const QZmessageRef push = stored(controlMessageType::settings)[0];
    EXPECT_EQ(push->getTo(), "hub;carl");
    EXPECT_TRUE(push->defined(messageKey::OXnameListMerge));
    EXPECT_EQ(listIn(push).len(), 3);

    clock.advance(59'000);
    // Refused, being one second short of the minute, but remembered. Although this call names
    // carl, the push that makes up for it goes to everyone.
    server().controlMail().nameLists().sendEntireNameList(false, "carl");
    EXPECT_EQ(stored(controlMessageType::settings).size(), 1u);
    EXPECT_TRUE(server().controlMail().nameLists().pushWaiting());
    clock.advance(800);
    server().controlMail().nameLists().sendEntireNameList(false, "");
    // Nothing listens at the peers' addresses: by now they went off-line.
    clock.advance(58'000);
    node->destinations()->addTCPIP("hub", hubAddress, true, "", "2.0", "s", true, TestProofs::trusted());
    node->destinations()->addTCPIP("carl", carlAddress, true, "", "2.0", "", true, TestProofs::trusted());
    EXPECT_EQ(stored(controlMessageType::settings).size(), 1u);
    // The timer of the first refusal fires a minute after it, not after the
    // last: one push, to everyone.
    clock.advance(1'500);
    const std::vector<QZmessageRef> pushes = stored(controlMessageType::settings);
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[1]->getTo(), "hub;carl");
    // The single late push settles both refusals, so nothing may be left waiting that would send a
    // third.
    EXPECT_FALSE(server().controlMail().nameLists().pushWaiting());
}

// The end of a scan always sends a request for names to the servers heard from directly. Whether
// the node also pushes its own list depends on whether it is a server itself, so the same event is
// raised twice with that flag changed in between.
TEST_F(ControlMessagesTest, AScanEndAsksTheServersHeardFromAndAServerPushes)
{
    // relay is a server that ann has heard from, as hub; far one that she
    // knows only from others. No routing setting names any.
    node->destinations()->addTCPIP("relay", "127.0.0.99", true, "", "2.0", "s", true, TestProofs::trusted());
    // Differs from relay in the false before the proof, which says that ann did not hear from it
    // herself. That alone must keep it out of the recipients.
    node->destinations()->addTCPIP("far", "127.0.0.98", true, "", "2.0", "s", false, TestProofs::trusted());
    // Counted beforehand, so that the checks below measure what the scan's end adds and not what
    // was stored earlier.
    const std::size_t asked = stored(controlMessageType::reqSettings).size();
    server().engine().scans().QZnetworkScannerScanning();
    EXPECT_TRUE(server().controlMail().nameLists().amScanning());
    server().engine().scans().QZnetworkScannerFinished();
    EXPECT_FALSE(server().controlMail().nameLists().amScanning());
    const std::vector<QZmessageRef> requests = stored(controlMessageType::reqSettings);
    ASSERT_EQ(requests.size(), asked + 1);
    // The recipients are split and looked up by name because their order is not part of the rule.
    // The length of two is what proves that neither far nor carl was asked.
    const listRef to = listUtilities::splitList(requests.back()->getTo(), ";");
    EXPECT_EQ(to->len(), 2);
    EXPECT_TRUE(listUtilities::inStringList("hub", to));
    EXPECT_TRUE(listUtilities::inStringList("relay", to));
    EXPECT_EQ(requests.back()->get(messageKey::OXreqSettings).textValue(), "OXnameList+");
    EXPECT_TRUE(stored(controlMessageType::settings).empty());

    // The same flag that marks hub and relay as servers in their records, now set on this node
    // itself.
    node->myFlagsSet("s");
    const std::size_t pushed = stored(controlMessageType::settings).size();
    server().engine().scans().QZnetworkScannerFinished();
    EXPECT_EQ(stored(controlMessageType::reqSettings).size(), asked + 2);
    // Exactly one push more, next to one more request: being a server adds the push and does not
    // replace the asking.
    EXPECT_EQ(stored(controlMessageType::settings).size(), pushed + 1);
}

} // namespace
} // namespace velloq::testing::messenger
