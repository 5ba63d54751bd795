// The destination list's file and the changes made to its entries: people
// added and updated as they are seen, deletion records that keep older news
// out, renames, and the values from peers that must never reach a record.
#include "destinations/coredeletednames.h"
#include "destinations/destinationqueries.h"
#include "destinations/hellopacket.h"
#include "destinations/qzdestinationlist.h"
#include "platform/streams.h"

#include "support/destinationsfixture.h"
#include "support/testproofs.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace velloq {
namespace {

// Fixture whose list is opened from the files in the scratch folder. Tests change it through
// `people`, then either look at the live records or call openList() again to see what really
// reached the disk. Time comes from the fixture's clock, so dates compare exactly and delayed
// saves run when a test moves the clock on.
class DestinationList : public testing::DestinationsTest {
protected:
    // The list is opened in the initialiser, which runs after the base fixture is built;
    // openList() is inherited from there and needs the scratch folder in place.
    DestinationList()
        : people(openList())
    {
    }

    // Gives the live record, so a test can set fields such as the nickname directly. Such a change
    // asks for no save by itself. For a name not on the list the result compares equal to null.
    QZdestinationRef record(const std::string& name) { return TestProofs::writable(*people, name); }

    // A person this node has seen at an address.
    void see(const std::string& name, bool available = true, const std::string& flags = "")
    {
        // The true after the flags marks a direct sighting; tests that pass false there bring news
        // without one, which is treated as older than a deletion and leaves the server marker
        // alone. The trusted proof lets all the values be written.
        people->addTCPIP(name, "127.0.0.2", available, "linux", "1.0", flags, true, TestProofs::trusted());
    }

    // Reads the raw bytes, so that two calls compared show whether anything at all was written in
    // between.
    std::string fileText() const { return readWholeFile(scratch / "people"); }

    unsigned mode(const std::string& file) const
    {
        // Zeroed first, so a failed stat yields mode 0 next to the reported file name rather than
        // stray bits.
        struct stat status {};
        EXPECT_EQ(::stat((scratch / file).c_str(), &status), 0) << file;
        // The mask drops the file type bits; without it a regular file would never compare equal
        // to 0600.
        return status.st_mode & 0777;
    }

    // How long after a request the list's saves are written.
    static constexpr int saveDelayMs = 2000;

    // Assigning openList() to this stands for a restart. The new list is read before the old one
    // is released, so whatever a test expects to find in it must be on disk by then, hence the
    // saveNow calls ahead of it.
    std::shared_ptr<QZdestinationList> people;
};

// Fills the three files (list, deletion records, notes), writes them at once, then opens a second
// list over them and compares. Both a kept person and a deleted one take part, so it shows what
// must come back and what must not.
TEST_F(DestinationList, SurvivesARestartWithItsDeletionRecordsAndNotes)
{
    ASSERT_TRUE(std::filesystem::exists(scratch / "people")) << "a missing list file is made at once";
    people->setDefault(true);
    see("ann");
    record("ann")->nickname = "Annie";
    // The list file itself separates its parts with CR LF, so a comment holding CR LF and a
    // backslash shows that such text is escaped on the way out and restored on the way in.
    record("ann")->userComments = "met at\r\nthe \\ office";
    people->changeDataNoRefreshSave("ann", "h", "1", "");
    see("bob");
    TestProofs::privateNotes(*people).writeNote("ann", "likes tea");
    TestProofs::privateNotes(*people).writeNote("bob", "owes me");
    // Dated ten seconds back. After the restart, news dated eleven seconds back is one second
    // older than this record and must be refused, which also proves that the date was kept and not
    // just the name.
    people->deleteKey("bob", now() - 10, false, TestProofs::trusted());
    people->save();
    // A plain save() waits for the save delay; this writes without moving the clock, so now()
    // stays the same for the date checks below.
    ASSERT_TRUE(TestProofs::saveNow(*people));
    // The serialised text is kept because reopening builds new record objects; comparing pointers
    // would say nothing about their content.
    const std::string annBefore = record("ann")->serialize();

    people = openList();

    // The two are the node's own entry, made by setDefault, and ann.
    EXPECT_EQ(people->currentNames().size(), 2);
    ASSERT_TRUE(record("ann"));
    EXPECT_EQ(record("ann")->serialize(), annBefore);
    EXPECT_FALSE(defined(*people, "bob"));
    EXPECT_EQ(TestProofs::privateNotes(*people).get("ann"), Variant("likes tea"));
    EXPECT_FALSE(TestProofs::privateNotes(*people).defined("bob")) << "a deleted person's note goes with the person";
    QZdestinationConstRef dest;
    EXPECT_EQ(people->makeIfNotDefined("bob", dest, "", "", "", now() - 11, TestProofs::trusted()), "prevDelete")
        << "the deletion record was kept";
    EXPECT_TRUE(nothingReported());
}

// Gets all three files written and checks their modes, then loosens the list file and checks that
// opening it is enough to tighten it again.
TEST_F(DestinationList, FilesAreTheOwnersAlone)
{
    see("ann");
    // Bob is not on the list yet, so this deletion leaves no record. The one after he has been
    // seen does, and gives the "deleted names" file something to hold.
    people->deleteKey("bob", now(), false, TestProofs::trusted());
    see("bob");
    people->deleteKey("bob", now(), false, TestProofs::trusted());
    TestProofs::privateNotes(*people).writeNote("ann", "x");
    people->save();
    ASSERT_TRUE(TestProofs::saveNow(*people));
    for (const char* file : {"people", "deleted names", "notes"})
        EXPECT_EQ(mode(file), 0600u) << file;

    // A list file that others could read and write, as older copies left it.
    ASSERT_EQ(::chmod((scratch / "people").c_str(), 0666), 0);
    // No save is asked for between the chmod and the check, so the mode has to be corrected by the
    // opening itself, and without losing the entries.
    people = openList();
    EXPECT_EQ(mode("people"), 0600u);
    EXPECT_TRUE(defined(*people, "ann"));
}

// Writes a list file by hand, as names and serialised values on alternating CR LF lines. Ann's
// value is no record while bob's is a real one, so one bad entry must be dropped without taking
// the good one after it along.
TEST_F(DestinationList, DropsLoadedEntriesThatAreNoRecords)
{
    writeFileAtomically(scratch / "people", "ann\r\nsjust a text\r\nbob\r\n"
                                                + SerializableStuff::serializeToString(
                                                    std::make_shared<QZdestination>("bob", "", "", "", 0, &log)));
    people = openList();
    EXPECT_FALSE(defined(*people, "ann"));
    EXPECT_TRUE(defined(*people, "bob"));
    EXPECT_TRUE(log.holds("is no person's record"));
    // The left side runs first, so nothingReported() also covers the question about the dropped
    // name: it has to answer false without reaching the fatal reporter.
    EXPECT_TRUE(isAvailable(*people, "ann") == false && nothingReported());
}

// Compares the fixed colour of the node's own entry with the colours computed from other people's
// names, including a name outside ASCII.
TEST_F(DestinationList, OwnEntryIsBlackAndOthersGetTheirNamesColour)
{
    people->setDefault(true);
    see("ann");
    see("Zoé");
    // Asked for in capitals on purpose: names are looked up without regard to case, and the entry
    // made by setDefault is "me".
    QZdestinationRef me = record("ME");
    ASSERT_TRUE(me);
    EXPECT_EQ(me->displayColor, (Color{0, 0, 0}));
    EXPECT_EQ(me->TCPIPdest->ipAddr, "127.0.0.1");
    EXPECT_EQ(me->version, "3.0");
    EXPECT_TRUE(isAvailable(*people, "me"));
    // Worked out by hand from the character codes: "ann" ends on row 10;
    // "é" counts as the one character 233, not as its two bytes.
    EXPECT_EQ(record("ann")->displayColor, (Color{127, 0, 127}));
    EXPECT_EQ(QZstuff::QZNuserColorPickRandom("é"), (Color{63, 190, 0}));
    // The empty name has a colour of its own as well, so a caller need not check for it first.
    EXPECT_EQ(QZstuff::QZNuserColorPickRandom(""), (Color{0, 190, 63}));
}

// Walks one deletion through news without a date, news dated before it, and news dated exactly at
// it. The first two are refused; the third makes a new record and lifts the deletion.
TEST_F(DestinationList, DeletionRecordsKeepOlderNewsOut)
{
    see("ann");
    // Kept in a variable because the checks below hang on being one second before this date or
    // exactly on it.
    const double deletedAt = now();
    people->deleteKey("ann", deletedAt, false, TestProofs::trusted());
    ASSERT_FALSE(defined(*people, "ann"));

    people->addTCPIP("ann", "127.0.0.2", true, "", "", "", false, TestProofs::trusted());
    EXPECT_FALSE(defined(*people, "ann")) << "news without a time is older than the deletion";

    QZdestinationConstRef dest;
    // "prevDelete" is the answer for refused news, and dest then stays empty, so a caller must
    // look at it before using it.
    EXPECT_EQ(people->makeIfNotDefined("ann", dest, "", "", "", deletedAt - 1, TestProofs::trusted()), "prevDelete");
    EXPECT_FALSE(dest);
    // News dated the same as the deletion is let in: the comparison is strict, and only what is
    // older than the deletion is held back.
    EXPECT_EQ(people->makeIfNotDefined("ann", dest, "mac", "2", "", deletedAt, TestProofs::trusted()), "new");
    ASSERT_TRUE(dest);
    // The news came from somebody else, so its date counts as seen by anyone, while the node's own
    // sighting stays at 0.
    EXPECT_EQ(dest->lastTimeSeenByAnyone, deletedAt);
    EXPECT_EQ(dest->lastTimeSeenByMe, 0);
    EXPECT_EQ(dest->displayColor, QZstuff::QZNuserColorPickRandom("ann"));
    EXPECT_FALSE(people->makeIfNotDefined("ann", dest, "", "", "", 0, TestProofs::trusted()) == "prevDelete")
        << "the deletion record went with the news that matched it";

    const std::string before = record("ann")->serialize();
    QZdestinationConstRef again;
    // The other spelling finds the same record. "updated" is the answer for a known person even
    // though the platform, version and flags offered here are not taken over; dest points at the
    // record already there.
    EXPECT_EQ(people->makeIfNotDefined("ANN", again, "other", "9", "s", now(), TestProofs::trusted()), "updated");
    EXPECT_EQ(again, dest);
    EXPECT_EQ(record("ANN")->serialize(), before) << "a known person's record is left as it was";
}

// Both changes are dated a million seconds ahead, over eleven days. If such dates were kept as
// given, one wrong clock on a peer would shut a person out for all that time.
TEST_F(DestinationList, ADeletionOrRenameDatedInTheFutureCountsAsNow)
{
    see("ann");
    see("bob");
    people->deleteKey("ann", now() + 1e6, false, TestProofs::trusted());
    people->changeName("bob", "rob", now() + 1e6, TestProofs::trusted());

    // One second is enough: the deletion and the rename were cut back to the present, so a
    // sighting after this step is newer than either.
    clock.setNow(now() + 1);
    see("ann");
    see("bob");
    EXPECT_TRUE(defined(*people, "ann")) << "the person is back as soon as the node is heard from";
    EXPECT_TRUE(defined(*people, "bob"));
}

// Asks for a save two hundred times without moving the clock, then moves it once by the delay. The
// files must be untouched before that step and complete after it.
TEST_F(DestinationList, ABurstOfChangesIsSavedOnceAMomentLater)
{
    const std::string before = fileText();
    for (int i = 0; i < 200; ++i) {
        const std::string name = "peer " + std::to_string(i);
        // Each at an address of its own: one address brings a few newcomers a minute.
        people->addTCPIP(name, "10.0.0." + std::to_string(i + 2), true, "linux", "1.0", "", true,
                         TestProofs::trusted());
        // Asked for again on every round while an earlier request is still waiting; the state that
        // counts is the one at the time of writing, not at the time of asking.
        people->save();
        if (i % 2 == 0)
            people->deleteKey(name, now(), false, TestProofs::trusted());
    }
    EXPECT_EQ(fileText(), before) << "nothing is written at once";
    EXPECT_FALSE(std::filesystem::exists(scratch / "deleted names"));

    clock.advance(saveDelayMs);
    // Even numbers from 0 to 198 were deleted, which leaves 100 people and makes 100 deletion
    // records. The node's own entry is not counted because setDefault was never called here.
    EXPECT_EQ(openList()->currentNames().size(), 100);
    EXPECT_EQ(CoreDeletedNames(deletedFile()).len(), 100);
    EXPECT_TRUE(nothingReported());
}

// Follows one person through a first sighting, a change of details and changes of availability,
// with a client noting what it is told, and ends with a sighting given as a hello packet.
TEST_F(DestinationList, SeenPeopleAreAddedAndUpdated)
{
    // The client writes its calls into trace: "refresh" with a name for a newcomer, "changed" with
    // 1 for available and 2 for unavailable.
    auto watcher = client("w");
    people->statusClients().registerClient(watcher);

    // Seen as unavailable, yet the clients are told: a new name needs a refresh whatever its
    // state.
    see("ann", false);
    EXPECT_EQ(trace, (std::vector<std::string>{"w refresh ann"}));
    QZdestinationRef ann = record("ann");
    EXPECT_EQ(ann->lastTimeSeenByMe, now());
    EXPECT_EQ(ann->lastTimeSeenByAnyone, now());

    trace.clear();
    people->addTCPIP("ann", "127.0.0.9", false, "mac", "2.0", "x", true, TestProofs::trusted());
    EXPECT_TRUE(trace.empty()) << "the same availability tells nobody, whatever else changed";
    EXPECT_EQ(ann->TCPIPdest->ipAddr, "127.0.0.9");
    EXPECT_EQ(ann->platform, "linux") << "a known person keeps the platform first recorded";
    EXPECT_EQ(ann->version, "2.0");
    EXPECT_EQ(ann->flags, "x");

    // Three calls but two notices: the first turns ann available, the second repeats that and is
    // silent, the third turns her unavailable.
    people->addTCPIP("ann", "127.0.0.9", true, "mac", "2.0", "x", true, TestProofs::trusted());
    people->addTCPIP("ann", "127.0.0.9", true, "mac", "2.0", "x", true, TestProofs::trusted());
    people->addTCPIP("ann", "127.0.0.9", false, "mac", "2.0", "x", true, TestProofs::trusted());
    EXPECT_EQ(trace, (std::vector<std::string>{"w changed ann 1", "w changed ann 2"})) << "each change once";

    // The packet's lines are the name, platform, version and flags, each ended by CR LF.
    helloPacket packet("bob\r\nbsd\r\n4.0\r\ns\r\n", nullptr);
    ASSERT_TRUE(packet.isValid);
    people->addTCPIP(packet, "127.0.0.3", true, TestProofs::trusted());
    ASSERT_TRUE(record("bob"));
    EXPECT_EQ(record("bob")->platform, "bsd");
    EXPECT_EQ(record("bob")->flags, "s");
    EXPECT_TRUE(isAvailable(*people, "bob")) << "a hello packet counts as a sighting";
}

// The data value "s" names the server that vouches for a person. When that server is seen without
// "s" among its flags, the markers that name it are emptied and markers naming other servers stay.
TEST_F(DestinationList, AServerThatStopsBeingOneNoLongerVouchesForItsPeople)
{
    see("hub", true, "s");
    see("ann");
    see("cy");
    // Spelled unlike the entry "hub", so the clearing below also shows that markers are matched to
    // servers without regard to case.
    people->changeDataNoRefreshSave("ann", "s", "HUB", "");
    people->changeDataNoRefreshSave("cy", "s", "other hub", "");
    people->addTCPIP("hub", "127.0.0.2", true, "linux", "1.0", "sx", true, TestProofs::trusted());
    EXPECT_EQ(record("ann")->getData("s"), "HUB") << "flags that keep \"s\" clear nothing";

    // The flags go from "sx" to "x": it is the loss of the letter "s" that counts, not whether the
    // flags are empty.
    people->addTCPIP("hub", "127.0.0.2", true, "linux", "1.0", "x", true, TestProofs::trusted());
    EXPECT_EQ(record("ann")->getData("s"), "");
    EXPECT_EQ(record("cy")->getData("s"), "other hub");
    clock.advance(saveDelayMs);
    EXPECT_NE(fileText().find("ann"), std::string::npos) << "the list was saved";

    // A direct sighting empties the marker; news without one keeps it.
    people->changeDataNoRefreshSave("cy", "s", "hub2", "");
    people->addTCPIP("cy", "127.0.0.2", true, "linux", "1.0", "", false, TestProofs::trusted());
    EXPECT_EQ(record("cy")->getData("s"), "hub2");
    see("cy");
    EXPECT_EQ(record("cy")->getData("s"), "");
}

// Covers one person going unavailable, the same for somebody who already was, an unknown name, and
// the reset of the whole list.
TEST_F(DestinationList, UnavailableAndReset)
{
    people->setDefault(true);
    see("ann");
    see("bob", false);
    auto watcher = client("w");
    people->statusClients().registerClient(watcher);

    people->setUnavailable("ann");
    EXPECT_EQ(trace, (std::vector<std::string>{"w changed ann 2"}));
    clock.advance(saveDelayMs);
    EXPECT_EQ(openList()->record("ann")->TCPIPdest->available, false) << "saved";

    trace.clear();
    // With the file gone, its return after the delay can only come from a new write, which
    // comparing equal contents could not show.
    std::filesystem::remove(scratch / "people");
    people->setUnavailable("bob");
    EXPECT_TRUE(trace.empty()) << "already unavailable: nobody is told";
    clock.advance(saveDelayMs);
    EXPECT_TRUE(std::filesystem::exists(scratch / "people")) << "but the list is saved";
    people->setUnavailable("nobody");
    EXPECT_TRUE(trace.empty());

    see("ann");
    trace.clear();
    // Puts everybody to unavailable in one go and tells the clients once, by a refresh with an
    // empty name, instead of once for each person.
    people->reset();
    EXPECT_FALSE(record("me")->TCPIPdest->available) << "the own entry too";
    EXPECT_FALSE(record("ann")->TCPIPdest->available);
    EXPECT_EQ(trace, (std::vector<std::string>{"w refresh "}));
}

// Deletes names the list never held, then one it did, and compares what is recorded, who is told,
// and what happens to the notes.
TEST_F(DestinationList, DeleteRecordsOnlyNamesTheListKnew)
{
    see("ann");
    auto watcher = client("w");
    people->statusClients().registerClient(watcher);
    // A note with no person behind it, so that deleting an unknown name still has something to
    // remove.
    TestProofs::privateNotes(*people).writeNote("zed", "note");

    // Peers could otherwise grow the deletion records without end.
    for (int i = 0; i < 1000; ++i)
        people->deleteKey("ghost " + std::to_string(i), now(), true, TestProofs::trusted());
    people->deleteKey("zed", now(), true, TestProofs::trusted());
    EXPECT_TRUE(trace.empty()) << "an unknown name tells nobody";
    EXPECT_FALSE(TestProofs::privateNotes(*people).defined("zed")) << "its note goes all the same";
    QZdestinationConstRef dest;
    // This news is dated before the deletion of zed, so "new" proves that no deletion record was
    // made. Further down the same question about ann, who was on the list, gives "prevDelete".
    EXPECT_EQ(people->makeIfNotDefined("zed", dest, "", "", "", now() - 1, TestProofs::trusted()), "new");

    people->deleteKey("ann", now(), true, TestProofs::trusted());
    EXPECT_FALSE(defined(*people, "ann"));
    EXPECT_EQ(trace, (std::vector<std::string>{"w refresh "}));
    EXPECT_EQ(people->makeIfNotDefined("ann", dest, "", "", "", now() - 1, TestProofs::trusted()), "prevDelete");
    ASSERT_TRUE(TestProofs::saveNow(*people));
    CoreDeletedNames recorded(deletedFile());
    // Out of 1002 deletions, 1000 ghosts, zed and ann, one record remains.
    EXPECT_EQ(recorded.len(), 1);
    EXPECT_TRUE(recorded.defined("ann"));
}

// Renames a server onto a name already taken, then a name not on the list, then a person onto a
// deleted name, checking the record, the markers, the notes and the deletion records after each.
TEST_F(DestinationList, RenameMovesTheRecordAndTheServerMarkers)
{
    see("hub", true, "s");
    see("ann");
    see("rob");
    people->changeDataNoRefreshSave("ann", "s", "hub", "");
    TestProofs::privateNotes(*people).writeNote("hub", "the hub");
    auto watcher = client("w");
    people->statusClients().registerClient(watcher);
    // Held across the rename so the check below can compare identity: the same record object has
    // to move to the new key, not a copy of it.
    QZdestinationRef hub = record("hub");

    // Replaces "rob" with a key spelled "Rob". Since lookups ignore case, the old entry has to go,
    // or two entries would answer to one name.
    people->changeName("hub", "Rob", now(), TestProofs::trusted());
    EXPECT_FALSE(defined(*people, "hub"));
    EXPECT_EQ(record("rob"), hub) << "the renamed record replaces the one under the new name";
    EXPECT_EQ(hub->name, "Rob");
    EXPECT_EQ(people->currentNames().back(), "Rob") << "the key is spelled as the record's name";
    EXPECT_EQ(record("ann")->getData("s"), "Rob");
    EXPECT_FALSE(TestProofs::privateNotes(*people).defined("hub")) << "the note does not move";
    EXPECT_FALSE(TestProofs::privateNotes(*people).defined("rob"));
    EXPECT_EQ(trace, (std::vector<std::string>{"w refresh "}));
    QZdestinationConstRef dest;
    // The old name is treated like a deleted one, so late news about "hub" cannot bring it back
    // beside "Rob".
    EXPECT_EQ(people->makeIfNotDefined("hub", dest, "", "", "", now() - 1, TestProofs::trusted()), "prevDelete");

    trace.clear();
    people->changeDataNoRefreshSave("ann", "s", "gone", "");
    // Nobody called "gone" is on the list, yet ann's marker names it. The rename still has to
    // follow through in the markers, or she would keep pointing at a name no longer in use.
    people->changeName("gone", "back", now(), TestProofs::trusted());
    EXPECT_FALSE(defined(*people, "back")) << "an unknown old name adds no entry";
    EXPECT_EQ(record("ann")->getData("s"), "back");
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(people->makeIfNotDefined("gone", dest, "", "", "", now() - 1, TestProofs::trusted()), "new")
        << "nor a deletion record";

    // A person renamed onto a deleted name is kept: the rename lifts that record.
    see("cy");
    people->deleteKey("cy", now(), false, TestProofs::trusted());
    // Carries the same date as the deletion of "cy" just before. Had that record stayed, it would
    // stand against a person who is on the list.
    people->changeName("ann", "cy", now(), TestProofs::trusted());
    EXPECT_TRUE(defined(*people, "cy"));
    EXPECT_EQ(people->makeIfNotDefined("cy", dest, "", "", "", 0, TestProofs::trusted()), "updated");
}

// Takes the server flag away twice: once with a marker to empty, once with none left, and wants
// the list saved both times. The node's own marker is not touched.
TEST_F(DestinationList, AServerThatStopsBeingOneLeavesItsMarkersAndSavesAlways)
{
    people->setDefault(true);
    see("ann");
    see("bob");
    people->addTCPIP("hub", "127.0.0.9", true, "linux", "1.0", "s", true, TestProofs::trusted());
    people->changeDataNoRefreshSave("ann", "s", "hub", "");
    people->changeDataNoRefreshSave("bob", "s", "other", "");
    // The own entry gets the same marker as ann, so the check below tells "left alone" apart from
    // "never matched".
    people->changeDataNoRefreshSave("me", "s", "hub", "");
    auto watcher = client("w");
    people->statusClients().registerClient(watcher);

    people->addTCPIP("HUB", "127.0.0.9", true, "linux", "1.0", "", true, TestProofs::trusted());
    EXPECT_EQ(record("ann")->getData("s"), "");
    EXPECT_EQ(record("bob")->getData("s"), "other");
    EXPECT_EQ(record("me")->getData("s"), "hub") << "the node's own entry is left alone";
    EXPECT_TRUE(trace.empty());

    people->addTCPIP("hub", "127.0.0.9", true, "linux", "1.0", "s", true, TestProofs::trusted());
    // Set straight on the record, which asks for no save. By now ann's marker is empty and just
    // the own entry still names the hub, so the nickname reaches the file through a save that
    // empties no marker.
    record("bob")->nickname = "Bobby";
    people->addTCPIP("hub", "127.0.0.9", true, "linux", "1.0", "", true, TestProofs::trusted());
    clock.advance(saveDelayMs);
    EXPECT_EQ(openList()->record("bob")->nickname, "Bobby") << "saved with nothing matched";
}

// Sets a value under a key with and without a stamp, and shows that the change stays in memory
// until somebody asks for a save.
TEST_F(DestinationList, DataChanges)
{
    see("ann");
    auto watcher = client("w");
    people->statusClients().registerClient(watcher);

    people->changeDataNoRefreshSave("ann", "h", "1", "");
    EXPECT_EQ(record("ann")->getData("h"), "1");
    EXPECT_FALSE(record("ann")->data->hasKey("+d")) << "an empty stamp writes no \"+d\"";
    // The change before this needs an explicit save. Letting the delay run out here also leaves no
    // save waiting that could carry the next change to the disk and spoil the "not saved" check.
    people->save();
    clock.advance(saveDelayMs);
    EXPECT_EQ(openList()->record("ann")->getData("h"), "1") << "saved";

    // An empty value with a stamp: the value is emptied in memory and the stamp goes under "+d",
    // while the file still holds "1" after the delay.
    people->changeDataNoRefreshSave("ann", "h", "", "st1");
    EXPECT_EQ(record("ann")->getData("+d"), "st1");
    clock.advance(saveDelayMs);
    EXPECT_EQ(openList()->record("ann")->getData("h"), "1") << "not saved";
    people->changeDataNoRefreshSave("nobody", "h", "1", "st");
    EXPECT_TRUE(trace.empty()) << "no data change tells anybody";
    EXPECT_FALSE(defined(*people, "nobody"));
}

// Offers news with one spoiled field at a time through the ways a peer's word comes in, then
// demands that records, files and clients are exactly as before and that the refusal was logged.
TEST_F(DestinationList, RefusesWhatAPeerCouldNotAnnounce)
{
    see("ann");
    people->save();
    ASSERT_TRUE(TestProofs::saveNow(*people));
    auto watcher = client("w");
    people->statusClients().registerClient(watcher);
    // Taken after a completed save, so the comparison at the end is between two full writes of
    // what should be the same list.
    const std::string fileBefore = fileText();
    // Nothing has been deleted yet, so this file may not exist; the empty text stands for that,
    // here and in the comparison at the end.
    const std::string deletedBefore =
        std::filesystem::exists(scratch / "deleted names") ? readWholeFile(scratch / "deleted names") : std::string();

    // One piece of news; each case breaks a single field and leaves the others acceptable or
    // empty, so a refusal points at that field.
    struct Case {
        const char* what;
        std::string name, ip, platform, version, flags;
    };
    const std::string longText(256, 'x');
    // The last two cases name ann, who is on record, so that bad flags or a bad version cannot
    // slip in as an update either. They also carry a new address, which must not be taken over on
    // its own.
    const Case cases[] = {
        {"TAB in the name", "eve\tx", "127.0.0.5", "", "", ""},
        {"no name, the mark for every person", "", "127.0.0.5", "", "", ""},
        {"CR LF in the name", "eve\r\nann", "127.0.0.5", "", "", ""},
        {"a name-list separator", "eve;ann", "127.0.0.5", "", "", ""},
        {"a control byte in the name", "eve\x07", "127.0.0.5", "", "", ""},
        {"an over-long name", longText, "127.0.0.5", "", "", ""},
        {"LF in the address", "eve", "127.0.0.5\nx", "", "", ""},
        {"TAB in the platform", "eve", "127.0.0.5", "mac\tx", "", ""},
        {"CR in the version", "eve", "127.0.0.5", "", "1\r", ""},
        {"an over-long version", "eve", "127.0.0.5", "", longText, ""},
        {"DEL in the flags", "eve", "127.0.0.5", "", "", "s\x7f"},
        {"LF in a known person's flags", "ann", "127.0.0.5", "", "", "s\n"},
        {"TAB in a known person's version", "ann", "127.0.0.5", "", "\t2", ""},
    };
    for (const Case& c : cases) {
        people->addTCPIP(c.name, c.ip, true, c.platform, c.version, c.flags, true, TestProofs::trusted());
        // makeIfNotDefined takes no address, so the case whose only fault is its address would
        // pass there; it is skipped.
        if (c.ip != "127.0.0.5")
            continue;
        QZdestinationConstRef dest;
        // Refused news gets the same answer as news older than a deletion, for a known person too,
        // where acceptable news would give "updated".
        EXPECT_EQ(people->makeIfNotDefined(c.name, dest, c.platform, c.version, c.flags, now(), TestProofs::trusted()),
                  "prevDelete")
            << c.what;
        EXPECT_FALSE(dest) << c.what;
    }
    // Deletions and renames come from peers' control messages too.
    for (const std::string& name : {std::string("eve\r\nann"), std::string("eve\x01"), longText, std::string()}) {
        // Every bad name is tried as the name deleted, as the new name and as the old name of a
        // rename, since a check on one side alone would let the other through.
        people->deleteKey(name, now(), true, TestProofs::trusted());
        people->changeName("ann", name, now(), TestProofs::trusted());
        people->changeName(name, "eve", now(), TestProofs::trusted());
    }
    EXPECT_EQ(people->currentNames().size(), 1);
    EXPECT_EQ(record("ann")->TCPIPdest->ipAddr, "127.0.0.2");
    EXPECT_EQ(record("ann")->flags, "");
    EXPECT_EQ(record("ann")->version, "1.0");
    people->save();
    ASSERT_TRUE(TestProofs::saveNow(*people));
    EXPECT_EQ(fileText(), fileBefore);
    EXPECT_EQ(std::filesystem::exists(scratch / "deleted names") ? readWholeFile(scratch / "deleted names")
                                                                 : std::string(),
              deletedBefore);
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(log.holds("the destination list ignores news in which"));
    EXPECT_TRUE(nothingReported()) << "refused news never reaches the fatal reporter";
}

// The write path takes what its proof shows: a proof of the person at the
// address writes a first record, an address and the flags; a message that
// opened with the key (which a recording opens too) only finds the person
// where they are on record and changes nothing they announce; a proof of
// somebody else writes nothing. A name list's record carries the server
// flag only on the trusted LAN.
TEST_F(DestinationList, TheWritePathWritesOnlyWhatItsProofShows)
{
    using Kind = PersonProof::Kind;
    // One proof and what it should leave on record when the same news is offered with it.
    struct Case {
        const char* what;
        PersonProof proof;
        // What the list then holds of "ann": her address and flags, or
        // nothing.
        std::string address;
        // Moves together with the address: where the proof does not allow the new address, the "s"
        // in the news is not taken either.
        std::string flags;
    };
    const std::string here = "127.0.0.3";
    const std::string elsewhere = "127.0.0.2";
    // ann is on record elsewhere, no server; news says she is here, a server.
    // clang-format off
    const std::vector<Case> cases{
        {"the trusted LAN", TestProofs::trusted(), here, "s"},
        {"her proven answer here", TestProofs::of(Kind::pingAnswer, "ann", here), here, "s"},
        {"her proven reply here", TestProofs::of(Kind::reply, "ann", here), here, "s"},
        {"the user's word", TestProofs::of(Kind::userVouches, "ann", here), here, "s"},
        {"her proven answer elsewhere", TestProofs::of(Kind::pingAnswer, "ann", elsewhere), elsewhere, ""},
        {"another's proven answer here", TestProofs::of(Kind::pingAnswer, "bob", here), elsewhere, ""},
        {"her opened message from here", TestProofs::of(Kind::openedMessage, "ann", here), elsewhere, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Dated 100 seconds back, so the record this leaves cannot hold out the sightings that
        // follow, which are dated now.
        people->deleteKey("ann", now() - 100, false, TestProofs::trusted());
        people->addTCPIP("ann", elsewhere, true, "linux", "1.0", "", true, TestProofs::trusted());
        // The same news in every case, a new address and the server flag; the proof is all that
        // differs.
        people->addTCPIP("ann", here, true, "linux", "1.0", "s", true, c.proof);
        EXPECT_EQ(record("ann")->TCPIPdest->ipAddr, c.address) << c.what;
        EXPECT_EQ(record("ann")->flags, c.flags) << c.what;

        // Nobody on record: a first record only from a proof of her here.
        people->deleteKey("ann", now() - 100, false, TestProofs::trusted());
        people->addTCPIP("ann", here, true, "linux", "1.0", "s", true, c.proof);
        // The expected address serves twice. Where the proof could move her here, it can also make
        // her first record here; with her proof for elsewhere, or her opened message, nobody is
        // added.
        EXPECT_EQ(record("ann") != nullptr, c.address == here) << c.what;
    }

    // Her opened message from where she is on record sees her there, and
    // keeps what the record says of her.
    people->addTCPIP("ann", here, false, "linux", "1.0", "", true, TestProofs::trusted());
    // The news offers a new version and the server flag as well as availability. An opened message
    // from the recorded address is enough for the availability and for nothing else.
    people->addTCPIP("ann", here, true, "linux", "2.0", "s", true, TestProofs::of(Kind::openedMessage, "ann", here));
    EXPECT_TRUE(isAvailable(*people, "ann"));
    EXPECT_EQ(record("ann")->flags, "");
    EXPECT_EQ(record("ann")->version, "1.0");

    // A name list's newcomer, by an opened message of its server's.
    QZdestinationConstRef listed;
    // The proof is of the server that sent the list, not of zed. That is enough to add zed as a
    // newcomer, but the "s" offered for him is dropped.
    EXPECT_EQ(people->makeIfNotDefined("zed", listed, "linux", "1.0", "s", now(),
                                       TestProofs::of(Kind::openedMessage, "srv", elsewhere)),
              "new");
    EXPECT_EQ(listed->flags, "");
    QZdestination onTheList("zed", "linux", "1.0", "sx", now(), nullptr);
    // From "sx" the "s" is taken out and the "x" kept, so the record ends with "x"; the same call
    // with the trusted proof leaves "sx".
    people->takeListedRecord("zed", onTheList, "srv", TestProofs::of(Kind::openedMessage, "srv", elsewhere));
    EXPECT_EQ(record("zed")->flags, "x");
    people->takeListedRecord("zed", onTheList, "srv", TestProofs::trusted());
    EXPECT_EQ(record("zed")->flags, "sx");
}

// What the rule of moves keeps of a person (the newest date taken from them,
// that they answer challenges, that their replies prove the key) is written
// only with their proof: a stranger's answer under the name would hold the
// person to a proof, and a replay's date hold back their next move.
TEST_F(DestinationList, TheMoveTableTakesOnlyThePersonsProof)
{
    using Kind = PersonProof::Kind;
    // A proof and which of the three kept facts it may write.
    struct Case {
        const char* what;
        PersonProof proof;
        bool answers;
        bool replies;
        bool dated;
    };
    const std::string here = "127.0.0.3";
    // clang-format off
    const std::vector<Case> cases{
        {"her proven answer", TestProofs::of(Kind::pingAnswer, "ann", here), true, true, true},
        {"her proven reply", TestProofs::of(Kind::reply, "ann", here), false, true, true},
        {"her opened message", TestProofs::of(Kind::openedMessage, "ann", here), false, false, true},
        {"the trusted LAN", TestProofs::trusted(), false, false, true},
        {"another's proven answer", TestProofs::of(Kind::pingAnswer, "bob", here), false, false, false},
        {"another's opened message", TestProofs::of(Kind::openedMessage, "bob", here), false, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Ending the record also ends what was kept for its moves. Without this, the facts written
        // in the first case would still be there in the next and hide a proof that writes too
        // little.
        people->deleteKey("ann", now() - 100, false, TestProofs::trusted());
        people->addTCPIP("ann", here, true, "linux", "1.0", "", true, TestProofs::trusted());
        // All three facts are offered with the same proof and each call takes or ignores it. Her
        // ping answer writes all three, her reply the last two, an opened message or the trusted
        // LAN just the date, and proofs of bob nothing.
        people->noteChallengeAnswered("ann", {.provesReplies = true}, c.proof);
        people->noteReplyProven("ann", c.proof);
        people->noteMessageTaken("ann", 1000, c.proof);
        EXPECT_EQ(people->moveRecords().answersChallenges("ann"), c.answers) << c.what;
        // There are two ways to this fact: a challenge answer that says provesReplies, and a
        // proven reply. The second case gets it by the reply alone.
        EXPECT_EQ(people->moveRecords().provesReplies("ann"), c.replies) << c.what;
        // 0 stands for no date taken.
        EXPECT_EQ(people->moveRecords().newestDate("ann"), c.dated ? 1000 : 0) << c.what;
    }
    // Nobody on record: nothing is kept of the name.
    people->deleteKey("ann", now() - 100, false, TestProofs::trusted());
    // The proof is the right one, so it is the absence of a record that keeps the fact from being
    // written.
    people->noteChallengeAnswered("ann", {.provesReplies = true}, TestProofs::of(Kind::pingAnswer, "ann", here));
    people->noteMessageTaken("ann", 1000, TestProofs::trusted());
    EXPECT_FALSE(people->moveRecords().answersChallenges("ann"));
    EXPECT_EQ(people->moveRecords().newestDate("ann"), 0);
    // The node's own entry is held to no proof, whatever speaks as it.
    people->setDefault(true);
    ASSERT_TRUE(defined(*people, "me"));
    // Spelled "Me", so the exception for the own entry cannot depend on the exact spelling; the
    // proofs match the name and would do for anybody else.
    people->noteChallengeAnswered("Me", {.provesReplies = true}, TestProofs::of(Kind::pingAnswer, "me", here));
    people->noteReplyProven("me", TestProofs::of(Kind::reply, "me", here));
    EXPECT_FALSE(people->moveRecords().answersChallenges("me"));
    EXPECT_FALSE(people->moveRecords().provesReplies("me"));
}

// Under the key, a deletion dated before the list last heard of the person
// for good (the record made, the key proven again in an answer to a ping,
// the user putting them at an address) changes nothing, the person's note
// included; one dated after it deletes, and the user's own deletion and the
// trusted LAN's delete whatever their date.
TEST_F(DestinationList, ADeletionDatedBeforeTheListLastHeardOfThePersonChangesNothing)
{
    using Kind = PersonProof::Kind;
    const std::string here = "127.0.0.3";
    // A peer who is not ann, whose word is therefore subject to the date rule.
    const PersonProof fromBob = TestProofs::of(Kind::openedMessage, "bob", "127.0.0.4");
    struct Case {
        const char* what;
        // What the list heard of ann, 100 seconds after her record was made.
        std::function<void()> heard;
        double dated; // seconds after her record was made
        PersonProof proof;
        bool deleted;
    };
    // Counted from the making of the record, the hearing comes at 100. A deletion dated 99 is
    // before it and is ignored, one dated 101 is not; with nothing heard since, the making at 0 is
    // the limit, so -1 is ignored and 1 deletes. The last two cases are dated -1 and delete
    // because of who asks.
    const std::vector<Case> cases{
        {"dated before the record was made", [] {}, -1, fromBob, false},
        {"dated after the record was made", [] {}, 1, fromBob, true},
        {"dated before her proven answer",
         [&] { people->noteChallengeAnswered("ann", {}, TestProofs::of(Kind::pingAnswer, "ann", here)); }, 99, fromBob,
         false},
        {"dated before the user's act",
         [&] {
             people->addTCPIP("ann", here, true, "linux", "1.0", "", true,
                              TestProofs::of(Kind::userVouches, "ann", here));
         },
         99, fromBob, false},
        {"dated after the user's act",
         [&] {
             people->addTCPIP("ann", here, true, "linux", "1.0", "", true,
                              TestProofs::of(Kind::userVouches, "ann", here));
         },
         101, fromBob, true},
        {"the user's own, dated before", [] {}, -1, TestProofs::of(Kind::userVouches, "ann", here), true},
        {"the trusted LAN's, dated before", [] {}, -1, TestProofs::trusted(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the new record well after the dates used in the case before, so no deletion left
        // from there can stand against it.
        clock.setNow(now() + 1000);
        const double made = now();
        people->addTCPIP("ann", here, true, "linux", "1.0", "", true, TestProofs::of(Kind::pingAnswer, "ann", here));
        ASSERT_TRUE(defined(*people, "ann"));
        TestProofs::privateNotes(*people).writeNote("ann", "likes tea");
        clock.setNow(made + 100);
        // Runs with the clock at 100 seconds after the making, which is the date the list then
        // holds as last heard.
        c.heard();
        // Asked before the deletion, while the record is still there. An empty answer means the
        // deletion may go ahead, so the query and deleteKey are held to the same verdict.
        EXPECT_EQ(whyOutdated(*people, "ann", made + c.dated, c.proof).empty(), c.deleted);
        people->deleteKey("ann", made + c.dated, false, c.proof);
        EXPECT_EQ(defined(*people, "ann"), !c.deleted);
        EXPECT_EQ(TestProofs::privateNotes(*people).defined("ann"), !c.deleted);
        // Clears what an ignored deletion left behind. The trusted proof is needed, as a peer's
        // could be held to the date rule.
        people->deleteKey("ann", now(), false, TestProofs::trusted());
    }
}

// Deletions and renames take one write path, whoever asks: the names are
// checked, a peer's word dated before the list last heard of a person it
// names (the old name or the new) changes nothing, the user's and the
// trusted LAN's word holds whatever its date, and each says what it did.
// ann and bob are made at 0; the user puts ann at an address at 100.
TEST_F(DestinationList, DeletionsAndRenamesTakeOneRuleAndSayWhatTheyDid)
{
    using Kind = PersonProof::Kind;
    const std::string here = "127.0.0.3";
    const PersonProof fromCy = TestProofs::of(Kind::openedMessage, "cy", "127.0.0.4");
    const PersonProof user = TestProofs::of(Kind::userVouches, "ann", here);
    // The CR LF would split an entry in the list file, so the name check must refuse it even when
    // the user or the trusted LAN asks.
    const std::string badName = "eve\r\nann";
    // One request and the outcome it must report; the same loop handles deletions and renames.
    struct Case {
        const char* what;
        // A deletion of name, or a rename of name to newName.
        bool rename;
        std::string name;
        // Empty for a deletion. The empty name is never on the list, so the checks on the new name
        // hold for deletions too without a branch.
        std::string newName;
        // Ann was last heard of at 100, bob at 0. A rename of bob to robert dated 50 therefore
        // goes through, but bob to ann dated 50 is outdated because of ann; dated 101 it goes
        // through as well.
        double dated; // seconds after ann and bob were made
        PersonProof proof;
        // done means the list changed; outdated, notKnown and refused all leave it as it was, and
        // tell the caller why.
        NameChange outcome;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"a peer's deletion dated after the user's act", false, "ann", "", 101, fromCy, NameChange::done},
        {"a peer's deletion dated before the user's act", false, "ann", "", 99, fromCy, NameChange::outdated},
        {"the user's deletion dated before", false, "ann", "", -1, user, NameChange::done},
        {"the trusted LAN's deletion dated before", false, "ann", "", -1, TestProofs::trusted(), NameChange::done},
        {"a peer's rename dated after the user's act", true, "ann", "anna", 101, fromCy, NameChange::done},
        {"a peer's rename dated before the user's act", true, "ann", "anna", 99, fromCy, NameChange::outdated},
        {"the user's rename dated before", true, "ann", "anna", 99, user, NameChange::done},
        {"a peer's rename onto a name heard of since", true, "bob", "ann", 50, fromCy, NameChange::outdated},
        {"a peer's rename onto a name heard of before", true, "bob", "ann", 101, fromCy, NameChange::done},
        {"a peer's rename of one heard of before", true, "bob", "robert", 50, fromCy, NameChange::done},
        {"a deletion of nobody", false, "zoe", "", 101, fromCy, NameChange::notKnown},
        {"a rename of nobody", true, "zoe", "zed", 101, fromCy, NameChange::notKnown},
        {"a deletion of a name that fails the check", false, badName, "", 101, TestProofs::trusted(), NameChange::refused},
        {"a rename to a name that fails the check", true, "ann", badName, 101, user, NameChange::refused},
        {"a rename from a name that fails the check", true, badName, "ann", 101, user, NameChange::refused},
        {"a rename to the empty name", true, "bob", "", 101, user, NameChange::refused},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As in the test above, a wide step keeps each case's dates clear of the deletions left by
        // the one before.
        clock.setNow(now() + 1000);
        const double made = now();
        for (const std::string name : {"ann", "bob"})
            people->addTCPIP(name, here, true, "linux", "1.0", "", true, TestProofs::of(Kind::pingAnswer, name, here));
        TestProofs::privateNotes(*people).writeNote("ann", "likes tea");
        clock.setNow(made + 100);
        // Moves ann's last hearing to 100 while bob's stays at the making, which is what lets the
        // rename cases tell the old name's date from the new one's.
        people->addTCPIP("ann", here, true, "linux", "1.0", "", true, user);
        const std::vector<std::string> before = people->currentNames();
        // Bob is renamed to ann in two cases, so the new name may be there beforehand; for a
        // request that changes nothing, "as before" is the right test, not "absent".
        const bool newNameWasThere = defined(*people, c.newName);
        const NameChange outcome = c.rename ? people->changeName(c.name, c.newName, made + c.dated, c.proof)
                                            : people->deleteKey(c.name, made + c.dated, false, c.proof);
        EXPECT_EQ(outcome, c.outcome);
        const bool changed = outcome == NameChange::done;
        if (changed) {
            EXPECT_FALSE(defined(*people, c.name));
            EXPECT_EQ(defined(*people, c.newName), c.rename);
        } else {
            EXPECT_EQ(people->currentNames(), before);
            EXPECT_EQ(defined(*people, c.newName), newNameWasThere);
        }
        // Ann's note goes when she is deleted or renamed away. It stays when bob is renamed onto
        // her name, since that request ends the name "bob" and not "ann".
        EXPECT_EQ(TestProofs::privateNotes(*people).defined("ann"), !(changed && c.name == "ann"));
        if (c.outcome == NameChange::outdated) {
            EXPECT_TRUE(log.holds("ignored a " + std::string(c.rename ? "rename" : "deletion") + " of \"" + c.name));
        }
        // Removes whatever names the case ended with, such as anna or robert, so the next one
        // starts from ann and bob alone.
        for (const std::string& name : people->currentNames())
            if (name != "me")
                people->deleteKey(name, now(), false, TestProofs::trusted());
        TestProofs::privateNotes(*people).deleteName("ann");
    }
}

// The user's word for an address holds while the person is on record there.
TEST_F(DestinationList, TheUsersWordHoldsForTheAddressItWasGivenFor)
{
    // The user's proof names the same address as the news, so the record is made there and that
    // address is noted as vouched for.
    people->addTCPIP("pat", "127.0.0.3", true, "linux", "1.0", "", true,
                     TestProofs::of(PersonProof::Kind::userVouches, "pat", "127.0.0.3"));
    EXPECT_EQ(vouchedAddress(*people, "pat"), "127.0.0.3");
    // The copy meant for others is asked, not the record itself, since the vouched address must
    // not travel with it.
    EXPECT_EQ(getPublicDest(*people, "pat")->getData("vouchedAt"), "") << "the user's word stays here";
    people->addTCPIP("pat", "127.0.0.4", true, "linux", "1.0", "", true,
                     TestProofs::of(PersonProof::Kind::pingAnswer, "pat", "127.0.0.4"));
    // Pat's own proof moved the record to another address. The user spoke for the earlier one, so
    // nothing vouched remains and the answer is empty, not the old address.
    EXPECT_EQ(vouchedAddress(*people, "pat"), "");
}

} // namespace
} // namespace velloq
