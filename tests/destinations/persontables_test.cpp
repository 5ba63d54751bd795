// The tables kept beside the list of people, each in a file of its own: the
// deletion times of deleted people and the private notes on people.
#include "destinations/coredeletednames.h"
#include "destinations/coreprivatenotes.h"
#include "destinations/moverecords.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velloq {
namespace {

// Counts the saves a table asks for.
template <class Table> class countingSaves : public Table {
public:
    using Table::Table;
    void save() override
    {
        ++saves;
        Table::save();
    }
    int saves = 0;
};

class PersonTablesTest : public ::testing::Test {
protected:
    FolderItemRef fileNamed(const std::string& name) { return std::make_shared<FolderItem>(scratch / name); }
    std::string contentOf(const std::string& name) { return readWholeFile(scratch / name); }

    testing::ScratchFolder scratch;
};

TEST_F(PersonTablesTest, DeletedNamesOnlyMoveForward)
{
    countingSaves<CoreDeletedNames> names(fileNamed("deleted"));
    names.addName("Bob", 1000.0);
    EXPECT_EQ(names.saves, 1);
    names.addName("BOB", 1000.0);
    names.addName("bob", 999.0);
    EXPECT_EQ(names.saves, 1);
    names.addName("bob", 2000.4);
    EXPECT_EQ(names.saves, 2);

    CoreDeletedNames reread(fileNamed("deleted"));
    EXPECT_EQ(reread.get("Bob"), Variant(2000.0));

    names.removeName("nobody");
    EXPECT_EQ(names.saves, 2);
    names.removeName("bob");
    EXPECT_EQ(names.saves, 3);
    EXPECT_EQ(contentOf("deleted"), "");
}

// Whether a person's replies prove the key, and when the node last heard of
// them, are kept after the date, where an earlier build, reading the date's
// digits alone and the replies' mark at the end, passes over them; a record
// of that build reads as replies never proven and the person never heard of.
TEST_F(PersonTablesTest, MoveRecordsKeepWhetherRepliesProveTheKeyInAFormEarlierBuildsRead)
{
    {
        MoveRecords records(fileNamed("moves"));
        records.noteDate("bob", 1700000000);
        records.noteAnswersChallenges("bob");
        records.noteProvesReplies("bob");
        records.noteAnswersChallenges("old");
        records.noteHeard("bob", 1700000100);
        records.noteHeard("bob", 1700000050);
    }
    MoveRecords reread(fileNamed("moves"));
    EXPECT_TRUE(reread.answersChallenges("bob"));
    EXPECT_TRUE(reread.provesReplies("bob"));
    EXPECT_EQ(reread.newestDate("bob"), 1700000000);
    EXPECT_EQ(reread.heardDate("bob"), 1700000100) << "the later kept";
    EXPECT_EQ(reread.heardDate("old"), 0);
    EXPECT_TRUE(reread.answersChallenges("old"));
    EXPECT_FALSE(reread.provesReplies("old"));

    const std::string bobs = reread.get("bob").textValue();
    EXPECT_EQ(bobs[0], '1');
    EXPECT_EQ(text::leadingNumber(std::string_view(bobs).substr(2)), 1700000000) << "as an earlier build reads it";
    EXPECT_TRUE(bobs.ends_with(" r")) << "as an earlier build reads it";
}

// What a person's build showed (their node takes bound blocks, or blocks
// bound to their receiver, their messages came in them) goes between the date last heard and the replies'
// mark, which an earlier build still finds at the end. A record an earlier
// build wrote reads as neither shown; rewritten here, it keeps what it held
// and takes the new marks.
TEST_F(PersonTablesTest, MoveRecordsKeepWhatAPersonsBuildShowedBeforeTheMarkEarlierBuildsRead)
{
    {
        MoveRecords records(fileNamed("moves"));
        // As an earlier build wrote them.
        records.set("bob", Variant("1 1700000000 h1700000100 r"));
        records.set("cy", Variant("1 1700000000"));
        // As the build that knew bound blocks wrote it.
        records.set("dee", Variant("1 1700000000 h1700000100 b s r"));
        // As the build before this one wrote it, which knew blocks bound to
        // their receiver.
        records.set("eve", Variant("1 1700000000 h1700000100 b s n m r"));
        records.save();
    }
    MoveRecords records(fileNamed("moves"));
    EXPECT_FALSE(records.takesBound("bob"));
    EXPECT_FALSE(records.sendsBound("bob"));
    EXPECT_TRUE(records.provesReplies("bob"));
    records.noteTakesBound("bob");
    records.noteSendsBound("bob");
    records.noteTakesBound("cy");
    records.noteDate("bob", 1700000200);
    EXPECT_TRUE(records.takesBound("dee"));
    EXPECT_FALSE(records.takesReceiverBound("dee"));
    EXPECT_FALSE(records.sendsReceiverBound("dee"));
    records.noteTakesReceiverBound("dee");
    records.noteSendsReceiverBound("dee");
    EXPECT_TRUE(records.takesReceiverBound("eve"));
    EXPECT_FALSE(records.takesGcm("eve"));
    records.noteTakesGcm("eve", true);
    records.noteTakesGcm("cy", true);
    records.noteTakesGcm("cy", false);

    MoveRecords reread(fileNamed("moves"));
    EXPECT_TRUE(reread.takesBound("bob"));
    EXPECT_TRUE(reread.sendsBound("bob"));
    EXPECT_TRUE(reread.provesReplies("bob"));
    EXPECT_TRUE(reread.answersChallenges("bob"));
    EXPECT_EQ(reread.newestDate("bob"), 1700000200);
    EXPECT_EQ(reread.heardDate("bob"), 1700000100);
    EXPECT_TRUE(reread.takesBound("cy"));
    EXPECT_FALSE(reread.sendsBound("cy"));
    EXPECT_FALSE(reread.provesReplies("cy"));
    const std::string bobs = reread.get("bob").textValue();
    EXPECT_EQ(text::leadingNumber(std::string_view(bobs).substr(2)), 1700000200) << "as an earlier build reads it";
    EXPECT_TRUE(bobs.ends_with(" r")) << "as an earlier build reads it: " << bobs;

    EXPECT_TRUE(reread.takesReceiverBound("dee"));
    EXPECT_TRUE(reread.sendsReceiverBound("dee"));
    EXPECT_FALSE(reread.takesReceiverBound("bob"));
    const std::string dees = reread.get("dee").textValue();
    EXPECT_TRUE(dees.ends_with(" r")) << "as an earlier build reads it: " << dees;
    // The build before this one finds its marks whole, a space or the end
    // after each.
    EXPECT_NE(dees.find(" b "), std::string::npos) << dees;
    EXPECT_NE(dees.find(" s "), std::string::npos) << dees;

    EXPECT_TRUE(reread.takesGcm("eve"));
    EXPECT_FALSE(reread.takesGcm("cy")) << "the latest proof said no";
    EXPECT_FALSE(reread.takesGcm("dee"));
    const std::string eves = reread.get("eve").textValue();
    EXPECT_TRUE(eves.ends_with(" r")) << "as an earlier build reads it: " << eves;
    for (const char* mark : {" b ", " s ", " n ", " m "})
        EXPECT_NE(eves.find(mark), std::string::npos) << "the build before this one finds " << mark << " in " << eves;
    EXPECT_TRUE(reread.takesReceiverBound("eve"));
    EXPECT_TRUE(reread.sendsReceiverBound("eve"));
}

TEST_F(PersonTablesTest, DeletionTimeReadsBackInWholeSeconds)
{
    CoreDeletedNames names(fileNamed("deleted"));
    names.addName("Ann", 3600.6);
    CoreDeletedNames reread(fileNamed("deleted"));
    EXPECT_EQ(reread.get("Ann"), Variant(3601.0));
}

TEST_F(PersonTablesTest, PrivateNotesSaveEachChange)
{
    countingSaves<corePrivateNotes> notes(fileNamed("notes"));
    notes.writeNote("Ann", "line one\r\nline two");
    EXPECT_EQ(notes.saves, 1);
    notes.deleteName("Bob");
    EXPECT_EQ(notes.saves, 1);

    corePrivateNotes reread(fileNamed("notes"));
    EXPECT_EQ(reread.get("ann"), Variant("line one\r\nline two"));
    notes.deleteName("ANN");
    EXPECT_EQ(notes.saves, 2);
    EXPECT_EQ(contentOf("notes"), "");
}

} // namespace
} // namespace velloq
