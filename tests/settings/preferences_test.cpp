/*
 * Checks how a preferences object loads and fills its keyed values, tells registered clients about
 * changes and writes its file. A test first writes a file where it needs one, then opens the
 * object on a scratch folder with a table of defaults. Recording clients append what they hear to
 * one list in the fixture, so its order is the order of telling. File stamps taken before and
 * after an action tell whether the file was written, and the log shows what was reported about
 * unusable values.
 */
#include "settings/preferences.h"

#include "foundation/hash.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/threads.h"
#include "settings/textattributes.h"
#include "support/settingsfixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace velloq;
using velloq::testing::FileStamp;
using velloq::testing::modeOf;

namespace {

// One notification as a client heard it. Several clients share a list, so the client's name is
// needed to tell whose call an entry is.
struct Call {
    std::string client;
    std::string key;
    Variant newValue;
    Variant oldValue;
};

// A client that writes down what it hears and can be made to fail. It holds the list by reference,
// so the list must outlive it; the fixture owns the list and the tests keep their preferences in
// locals, which go first.
class RecordingClient : public prefsClient {
public:
    RecordingClient(std::string name, std::vector<Call>& calls)
        : name_(std::move(name))
        , calls_(calls)
    {
    }
    void prefChanged(const std::string& key, const Variant& newValue, const Variant& oldValue) override
    {
        // The call is recorded before the throw, so a failing client still leaves its entry in the
        // list.
        calls_.push_back({name_, key, newValue, oldValue});
        if (failing)
            throw OutOfBoundsException("client failed");
    }
    bool failing = false;

private:
    std::string name_;
    std::vector<Call>& calls_;
};

hashRef table(std::initializer_list<std::pair<const char*, Variant>> pairs)
{
    auto t = std::make_shared<aHash>();
    for (const auto& [key, value] : pairs)
        t->set(key, value);
    return t;
}

class PreferencesTest : public velloq::testing::SettingsTest {
protected:
    std::filesystem::path filePath() const { return scratch / "prefs"; }
    // The file holds a key line and a value line for each entry, both ended by CR LF. The value's
    // first letter gives its kind: i integer, s text, b boolean, c colour, o object. So
    // "a\r\ni7\r\n" stores the integer 7 under "a".
    void writeFile(const std::string& hashText) { writeFileAtomically(filePath(), hashText); }
    std::unique_ptr<preferences> open(const hashRef& defaults)
    {
        // Loading happens in the constructor, so a test must write its file before it calls open.
        // A second call makes a separate object on the same file, which stands for the next start
        // of the program.
        return std::make_unique<preferences>(folder(), defaults, "prefs", "prefs", "");
    }
    // Many tests pass the result straight to registerPrefClient and keep no pointer, so they rely
    // on the registration to keep the client alive.
    std::shared_ptr<RecordingClient> client(const std::string& name)
    {
        return std::make_shared<RecordingClient>(name, calls);
    }

    std::vector<Call> calls;
};

// Keys match whatever their case: clients registered under "port" and "PORT" both hear a set of
// "Port", and get finds the value under "port". The client is given the key as the setter spelled
// it.
TEST_F(PreferencesTest, SetTellsTheKeysClientsInOrderWithTheFormerValue)
{
    auto prefs = open(table({{"port", std::int32_t(1)}}));
    auto first = client("first");
    auto second = client("second");
    auto other = client("other");
    prefs->registerPrefClient(first, "port");
    prefs->registerPrefClient(second, "PORT");
    prefs->registerPrefClient(other, "name");

    prefs->set("Port", std::int32_t(2));

    // An ASSERT stops the test here, since the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].client, "first");
    EXPECT_EQ(calls[1].client, "second");
    EXPECT_EQ(calls[0].key, "Port");
    EXPECT_EQ(calls[0].newValue, Variant(std::int32_t(2)));
    EXPECT_EQ(calls[0].oldValue, Variant(std::int32_t(1)));
    EXPECT_EQ(prefs->get("port"), Variant(std::int32_t(2)));
}

// Three calls are expected: the set of an equal value, with 1 as both new and former value; the
// notification for "port", also 1 and 1; and the second notification for "absent", with nil twice.
// The first one for "absent" adds nothing, as no client is registered for that key yet.
TEST_F(PreferencesTest, EverySetIsHeardEvenWithoutAChange)
{
    auto prefs = open(table({{"port", std::int32_t(1)}}));
    prefs->registerPrefClient(client("a"), "port");

    prefs->set("port", std::int32_t(1));
    prefs->notifyClients("port");
    prefs->notifyClients("absent");
    prefs->registerPrefClient(client("b"), "absent");
    prefs->notifyClients("absent");

    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].newValue, calls[0].oldValue);
    EXPECT_EQ(calls[1].newValue, Variant(std::int32_t(1)));
    EXPECT_EQ(calls[1].oldValue, Variant(std::int32_t(1)));
    EXPECT_TRUE(calls[2].newValue.isNil());
    EXPECT_TRUE(calls[2].oldValue.isNil());
}

// set_ stores like set but tells no client, and applyChangesNoCallback does the same for a whole
// table. "Bob" replaces "Ann" while the list stays empty.
TEST_F(PreferencesTest, SetWithoutCallbackAndChangesWithoutCallbackTellNobody)
{
    auto prefs = open(nullptr);
    prefs->registerPrefClient(client("a"), "name");
    prefs->set_("name", "Ann");
    prefs->applyChangesNoCallback(*table({{"name", "Bob"}}));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(prefs->get("name"), Variant("Bob"));
}

// Registrations add up: setting "a" tells twice, stays and twice again, which makes three calls.
// One unregisterPrefClientAll removes both registrations for "a" and the one for "b", so the two
// later sets reach stays once.
TEST_F(PreferencesTest, ClientRegisteredTwiceIsToldTwiceAndUnregisteredEverywhere)
{
    auto prefs = open(nullptr);
    auto twice = client("twice");
    auto stays = client("stays");
    prefs->registerPrefClient(twice, "a");
    prefs->registerPrefClient(stays, "a");
    prefs->registerPrefClient(twice, "a");
    prefs->registerPrefClient(twice, "b");

    prefs->set("a", true);
    EXPECT_EQ(calls.size(), 3u);

    calls.clear();
    prefs->unregisterPrefClientAll(twice);
    prefs->set("a", false);
    prefs->set("b", false);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].client, "stays");
}

// The settings are no entry: a client's error ends the pass and rises to the
// one who set the value, which keeps it.
TEST_F(PreferencesTest, AFailingClientEndsThePassAndItsErrorRisesToTheSetter)
{
    auto prefs = open(nullptr);
    auto failing = client("failing");
    failing->failing = true;
    prefs->registerPrefClient(failing, "a");
    prefs->registerPrefClient(client("after"), "a");

    EXPECT_THROW(prefs->set("a", true), OutOfBoundsException);

    // The single entry is that of the failing client; the client registered after it was not
    // reached. The value was stored all the same, and no message box came up for the error.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(prefs->get("a"), Variant(true));
    EXPECT_TRUE(app.messageBoxes.empty());
}

// The saver is started first so that its save is under way when the setter runs. The client hears
// the new value 2 at once, while get still gives 1 until the save is over, so during a save a
// client can be ahead of what get returns.
TEST_F(PreferencesTest, ASetDuringASaveIsHeardAtOnceAndStoredAfterTheSave)
{
    auto prefs = open(table({{"a", std::int32_t(1)}, {"b", std::int32_t(1)}}));
    prefs->registerPrefClient(client("c"), "a");
    Variant seenDuringSave;
    auto saver = CooperativeThread::create([&] { prefs->save(); });
    auto setter = CooperativeThread::create([&] {
        prefs->set("a", std::int32_t(2));
        seenDuringSave = prefs->get("a");
    });
    saver->run();
    setter->run();
    // Both threads hold references to locals of this test, so they have to finish before the
    // checks read the results and before the locals go.
    Scheduler::instance().runUntilIdle();

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].newValue, Variant(std::int32_t(2)));
    EXPECT_EQ(seenDuringSave, Variant(std::int32_t(1)));
    EXPECT_EQ(prefs->get("a"), Variant(std::int32_t(2)));
}

// The stored 7 wins over the default 1, while the absent "b" takes its default "two". Filling a
// gap rewrites the file at opening, without a call to save, with mode 0600.
TEST_F(PreferencesTest, DefaultsFillOnlyAbsentKeysAndAreWrittenOnce)
{
    writeFile("a\r\ni7\r\n");
    const FileStamp before = FileStamp::of(filePath());

    auto prefs = open(table({{"a", std::int32_t(1)}, {"b", "two"}}));

    EXPECT_EQ(prefs->get("a"), Variant(std::int32_t(7)));
    EXPECT_EQ(prefs->get("b"), Variant("two"));
    EXPECT_FALSE(FileStamp::of(filePath()) == before);
    EXPECT_EQ(readWholeFile(filePath()), "a\r\ni7\r\nb\r\nstwo\r\n");
    EXPECT_EQ(modeOf(filePath()), 0600u);
    EXPECT_TRUE(log.holds("holds no usable value for \"b\""));
}

// Opening writes nothing when there are no defaults to fill in, nor when the file has them all;
// the default "A" counts as present because "a" is stored. A plain set changes the value in memory
// and leaves the file alone.
TEST_F(PreferencesTest, ACompleteFileOrNoDefaultsWriteNothing)
{
    auto noDefaults = open(nullptr);
    EXPECT_FALSE(std::filesystem::exists(filePath()));

    writeFile("a\r\ni7\r\n");
    const FileStamp before = FileStamp::of(filePath());
    auto prefs = open(table({{"A", std::int32_t(1)}}));
    prefs->set("a", std::int32_t(8));
    EXPECT_TRUE(FileStamp::of(filePath()) == before);
    EXPECT_EQ(log.text(), "");
}

TEST_F(PreferencesTest, AStoredValueOfAnotherKindGivesWayToItsDefaultWithoutShowingIt)
{
    // A text where an integer belongs, a colour where a style belongs, and
    // a value that no longer reads (an unknown object type).
    writeFile("port\r\nssecret-ish\r\nstyle\r\nc1.2.3\r\nsecret\r\noNoSuchType.x\r\nkept\r\nbt\r\n");
    auto prefs = open(table({{"port", std::int32_t(3548)},
                             {"style", std::make_shared<TextAttributes>()},
                             {"secret", "tulipbox"},
                             {"kept", false}}));

    EXPECT_EQ(prefs->get("port"), Variant(std::int32_t(3548)));
    // objectAs gives null for a value of another kind, so this shows that the stored colour was
    // replaced by the default object.
    EXPECT_NE(prefs->get("style").objectAs<TextAttributes>(), nullptr);
    EXPECT_EQ(prefs->get("secret"), Variant("tulipbox"));
    EXPECT_EQ(prefs->get("kept"), Variant(true));
    EXPECT_TRUE(log.holds("holds \"port\" as text where its default is integer"));
    EXPECT_TRUE(log.holds("holds \"style\" as colour where its default is object \"TextAttributes\""));
    EXPECT_TRUE(log.holds("no usable value for \"secret\""));
    // A setting may be a password, so the log names the key and the kinds but shows neither the
    // stored text nor the default.
    EXPECT_FALSE(log.holds("secret-ish"));
    EXPECT_FALSE(log.holds("tulipbox"));

    // The repaired file reads back whole: the next start writes nothing.
    const FileStamp repaired = FileStamp::of(filePath());
    auto again = open(table({{"port", std::int32_t(3548)},
                             {"style", std::make_shared<TextAttributes>()},
                             {"secret", "tulipbox"},
                             {"kept", false}}));
    EXPECT_TRUE(FileStamp::of(filePath()) == repaired);
}

TEST_F(PreferencesTest, AFileThatCannotBeReadIsNeverOverwritten)
{
    writeFile("a\r\ni7\r\n");
    const FileStamp before = FileStamp::of(filePath());
    // Root reads any file, so the test drops to an ordinary user in a child.
    std::filesystem::permissions(scratch.path(), std::filesystem::perms::all);
    // The child process keeps the change of user away from the other tests. The group is dropped
    // before the user, because an ordinary user may no longer change it. The folder is open to
    // everyone, so an unchanged file is not merely the result of a folder that refuses writing.
    // _Exit skips destructors, which leaves the cleanup of the fixture to the parent. The child
    // ends with 0 if the defaults serve and the log tells the reason, 1 if not, and 2 if the user
    // could not be changed.
    EXPECT_EXIT(
        {
            if (::geteuid() != 0)
                std::filesystem::permissions(filePath(), std::filesystem::perms::none);
            else if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                std::_Exit(2);
            auto prefs = open(table({{"a", std::int32_t(1)}, {"b", true}}));
            const bool defaultsServe = prefs->get("a") == Variant(std::int32_t(1)) && prefs->get("b") == Variant(true);
            std::_Exit(defaultsServe && log.holds("Permission denied") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The mode set in the child is on the disk and outlasts it, so the parent must restore it
    // before it can read the file as an ordinary user.
    std::filesystem::permissions(filePath(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(FileStamp::of(filePath()) == before);
    EXPECT_EQ(readWholeFile(filePath()), "a\r\ni7\r\n");
}

// The 5 was set but not saved, so loading again brings back 1, which the first opening wrote as a
// default; no defaults are passed the second time. The count stays at one because the client heard
// the 5 but, its registration gone, not the 6.
TEST_F(PreferencesTest, InitializeAgainReloadsAndDropsRegistrations)
{
    auto prefs = open(table({{"a", std::int32_t(1)}}));
    prefs->registerPrefClient(client("c"), "a");
    prefs->set("a", std::int32_t(5));
    prefs->initialize(folder(), nullptr, "prefs", "prefs", "");
    EXPECT_EQ(prefs->get("a"), Variant(std::int32_t(1)));
    prefs->set("a", std::int32_t(6));
    EXPECT_EQ(calls.size(), 1u);
}

// applyChanges saves even when the table of changes is empty, which here makes an empty file.
// setSave stores the value and writes the file in one step.
TEST_F(PreferencesTest, SavingOperationsWriteTheFile)
{
    auto prefs = open(nullptr);
    aHash noChanges;
    prefs->applyChanges(noChanges);
    EXPECT_TRUE(std::filesystem::exists(filePath()));
    EXPECT_EQ(readWholeFile(filePath()), "");

    prefs->setSave("a", "x");
    EXPECT_EQ(readWholeFile(filePath()), "a\r\nsx\r\n");
}

// A missing source key changes nothing: no client is told and the file is not written. Otherwise
// the value leaves "old", the clients of "new" hear it with nil as the former value, and the file
// is saved at once.
TEST_F(PreferencesTest, ApplyChangeToKeyMovesTheValue)
{
    auto prefs = open(table({{"old", "v"}}));
    prefs->registerPrefClient(client("new"), "new");
    const FileStamp before = FileStamp::of(filePath());

    prefs->applyChangeToKey("absent", "new");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(FileStamp::of(filePath()) == before);

    prefs->applyChangeToKey("old", "new");
    EXPECT_FALSE(prefs->defined("old"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].newValue, Variant("v"));
    EXPECT_TRUE(calls[0].oldValue.isNil());
    EXPECT_EQ(readWholeFile(filePath()), "new\r\nsv\r\n");
}

// The subfolder is made with mode 0700 and holds the file. setupPrefsFolder returns that
// subfolder, or the folder itself when no subfolder was named; the pointers are followed so that
// the folders are compared, not the addresses.
TEST_F(PreferencesTest, SubfolderIsMadeOwnerOnlyWhenMissing)
{
    auto prefs = std::make_unique<preferences>(folder(), table({{"a", true}}), "prefs", "prefs", "Sub");
    EXPECT_EQ(modeOf(scratch / "Sub"), 0700u);
    EXPECT_TRUE(std::filesystem::exists(scratch / "Sub" / "prefs"));
    EXPECT_EQ(*prefs->setupPrefsFolder(folder()), FolderItem(scratch / "Sub"));

    auto flat = open(nullptr);
    EXPECT_EQ(*flat->setupPrefsFolder(folder()), *folder());
}

// Without a folder the constructor throws, so the caller gets no half-made object, and no message
// box is shown.
TEST_F(PreferencesTest, NoFolderFailsTheMaking)
{
    EXPECT_THROW(std::make_unique<preferences>(nullptr, table({{"a", true}}), "prefs", "prefs", ""),
                 NilObjectException);
    EXPECT_TRUE(app.messageBoxes.empty());
}

} // namespace
