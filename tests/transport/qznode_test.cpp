// The node built from its parameters: the destination list with the own
// entry in it, a private list file, node flags, the links it knows and
// closing.
#include "transport/qznode.h"

#include "destinations/qzdestinationlist.h"
#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "platform/exceptions.h"
#include "support/scratchfolder.h"
#include "support/testapplication.h"
#include "support/testproofs.h"
#include "support/writtenidentity.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velloq {
namespace {

unsigned modeOf(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The node's record of drains, as its connections reach it.
DrainedLinks& links(QZconnOwner& node)
{
    return node.drainedLinks();
}

// A sending connection saw its bundle drain toward address.
void drained(QZconnOwner& node, const std::string& address, std::int64_t bytesPerSecond)
{
    node.drainedLinks().noteLinkDrain(address, bytesPerSecond);
}

class QZnodeTest : public ::testing::Test {
protected:
    QZnodeTest()
    {
        app.log = &log;
        parameters.log = &log;
        parameters.port = 3548;
        parameters.realSendToSelf = true;
        parameters.placeFilesIn(FolderItem(scratch.path()));
    }

    std::unique_ptr<QZnode> makeNode() { return std::make_unique<QZnode>(parameters, nullptr, QZnodeCipher{}); }

    // A list file as an earlier run left it, holding these people.
    void writeListFile(std::initializer_list<const char*> names)
    {
        testing::WrittenIdentity<QZnodeInfo> earlier;
        earlier.setMyname("someone else");
        QZdestinationList list(parameters.destListFile, parameters.deletedNameFile, parameters.privateNotesFile,
                               earlier);
        for (const char* name : names)
            list.addTCPIP(name, "10.0.0.9", true, "lnx", "1.0", "", true, TestProofs::trusted());
        list.save();
    }

    static QZdestinationConstRef entry(QZnode& node, const std::string& name)
    {
        return node.destinations()->record(name);
    }

    bool nothingReported() const { return app.quitCodes.empty() && app.messageBoxes.empty(); }

    testing::TestApplication app;
    logger log;
    testing::ScratchFolder scratch;
    QZnodeParameters parameters{"ann", "2.1"};
};

TEST_F(QZnodeTest, FirstStartMakesAPrivateListWithTheOwnEntry)
{
    auto node = makeNode();
    ASSERT_TRUE(nothingReported());
    ASSERT_TRUE(node->destinations());
    EXPECT_EQ(modeOf(scratch / "Velloq! users"), 0600u);
    auto own = entry(*node, "ann");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->TCPIPdest->ipAddr, "127.0.0.1");
    EXPECT_EQ(own->version, "2.1");
    EXPECT_TRUE(own->isAvailable());
    EXPECT_EQ(node->networkCipher().cipher, nullptr);
    EXPECT_FALSE(node->networkCipher().required);
    EXPECT_EQ(node->myFlags(), "");
    EXPECT_FALSE(node->isChangingName());
    EXPECT_EQ(node->sending().liveCount(), 0);
}

TEST_F(QZnodeTest, OwnEntryTakesTheLocalAddress)
{
    parameters.localAddress = "127.0.0.3";
    auto node = makeNode();
    auto own = entry(*node, "ann");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->TCPIPdest->ipAddr, "127.0.0.3");
}

TEST_F(QZnodeTest, AnExistingListKeepsItsOwnEntry)
{
    writeListFile({"ann", "bob"});
    auto node = makeNode();
    ASSERT_TRUE(nothingReported());
    // The entry from the file stays as it was: no default entry replaced it.
    auto own = entry(*node, "ann");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->TCPIPdest->ipAddr, "10.0.0.9");
    EXPECT_EQ(own->version, "1.0");
    EXPECT_TRUE(entry(*node, "bob"));
}

TEST_F(QZnodeTest, AnExistingListWithoutTheOwnNameGetsTheOwnEntry)
{
    writeListFile({"bob"});
    auto node = makeNode();
    auto own = entry(*node, "ann");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->TCPIPdest->ipAddr, "127.0.0.1");
    EXPECT_TRUE(entry(*node, "bob"));
}

// The making of the node is a step of the application's start, which
// reports what it raises.
TEST_F(QZnodeTest, NoListFileEndsTheMakingOfTheNode)
{
    parameters.destListFile = nullptr;
    EXPECT_THROW(makeNode(), NilObjectException);
}

TEST_F(QZnodeTest, FlagsAreSetAndClearedOnceAndSaved)
{
    auto node = makeNode();
    const std::filesystem::path file = scratch / "Velloq! users";

    node->myFlagsSet("s");
    EXPECT_EQ(node->myFlags(), "s");
    EXPECT_EQ(entry(*node, "ann")->flags, "s");
    ASSERT_TRUE(TestProofs::saveNow(*node->destinations()));
    {
        QZnode reader;
        QZdestinationList saved(parameters.destListFile, parameters.deletedNameFile, parameters.privateNotesFile,
                                reader);
        EXPECT_EQ(saved.record("ann")->flags, "s");
    }

    // Nothing to change: nothing is saved, so the file does not come back.
    std::filesystem::remove(file);
    node->myFlagsSet("s");
    node->myFlagsClear("x");
    EXPECT_EQ(node->myFlags(), "s");
    ASSERT_TRUE(TestProofs::saveNow(*node->destinations()));
    EXPECT_FALSE(std::filesystem::exists(file));

    node->myFlagsSet("x");
    node->myFlagsClear("s");
    EXPECT_EQ(node->myFlags(), "x");
    EXPECT_EQ(entry(*node, "ann")->flags, "x");
    ASSERT_TRUE(TestProofs::saveNow(*node->destinations()));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(nothingReported());
}

TEST_F(QZnodeTest, ALinkIsKnownByHowFastItsBundlesDrainedNotByWhatItsInterfaceSays)
{
    auto node = makeNode();
    // An address off this machine: whatever interface the route takes, its
    // speed alone makes no known link.
    const std::string peer = "198.51.100.7";
    EXPECT_EQ(links(*node).drainedLink(peer), LinkSpeed::unknown());
    drained(*node, peer, 12'500'000);
    EXPECT_EQ(links(*node).drainedLink(peer), LinkSpeed::known(100'000'000));
    // The latest drain counts; a connection that could not tell changes nothing.
    drained(*node, peer, 125'000'000);
    drained(*node, peer, 0);
    EXPECT_EQ(links(*node).drainedLink(peer), LinkSpeed::known(1'000'000'000));
    EXPECT_EQ(links(*node).drainedLink("198.51.100.8"), LinkSpeed::unknown());
    // This same machine stays so, however its connections drained.
    drained(*node, "127.0.0.1", 1'000'000);
    EXPECT_EQ(links(*node).drainedLink("127.0.0.1"), LinkSpeed::sameMachine());
}

TEST_F(QZnodeTest, AFullRecordOfDrainsForgetsTheAddressNotedLongestAgo)
{
    auto node = makeNode();
    // Noted first, then again at the end: the latest noting counts, not the
    // first, nor where the address sorts.
    const std::string kept = "10.0.0.1";
    const std::string oldest = "10.9.9.9";
    drained(*node, oldest, 1'000'000);
    drained(*node, kept, 1'000'000);
    for (int i = 0; links(*node).records().size() < 4096; ++i)
        drained(*node, "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), 1'000'000);
    drained(*node, kept, 2'000'000);
    drained(*node, "10.200.0.1", 1'000'000);
    EXPECT_EQ(links(*node).records().size(), 4096u);
    EXPECT_FALSE(links(*node).records().contains(oldest));
    EXPECT_EQ(links(*node).drainedLink(kept), LinkSpeed::known(16'000'000));
    EXPECT_TRUE(links(*node).records().contains("10.200.0.1"));
    EXPECT_TRUE(links(*node).records().contains("10.1.0.0"));
}

TEST_F(QZnodeTest, CloseDropsTheList)
{
    auto node = makeNode();
    node->close();
    EXPECT_EQ(node->destinations(), nullptr);
    EXPECT_EQ(node->sending().liveCount(), 0);
}

} // namespace
} // namespace velloq
