/*
 * Checks reading and changing the Finder flags of files and folders, a 16-bit word stored with the
 * item. Tests write through SetFinderInfoFlags with a mode and read the result back.
 */
#include "foundation/macfiledeclares.h"
#include "platform/streams.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

using namespace velloq;
using velloq::testing::ScratchFolder;

namespace {

class FinderFlagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFileAtomically(scratch / "file", "x");
        // Setting type and creator doubles as a probe: where it fails, the flags could not be
        // stored either, so the tests are skipped.
        if (!file.setMacTypeAndCreator("TEXT", "R*ch"))
            GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    }

    ScratchFolder scratch;
    FolderItem file{scratch / "file"};
};

} // namespace

TEST_F(FinderFlagsTest, AnItemWithoutFlagsHasNone)
{
    EXPECT_EQ(MacFileDeclares::GetFinderInfoFlags(file), 0);
    EXPECT_EQ(MacFileDeclares::GetFinderInfoFlags(FolderItem("/")), 0);
}

TEST_F(FinderFlagsTest, ModesSetKeepToggleOrReplaceTheWord)
{
    struct Case {
        std::int32_t before, flags, mode, after;
    };
    // Mode 0 sets bits, 1 keeps only the given ones, 2 toggles and 3 replaces: 0x2400 toggled with
    // 0x0400 gives 0x2000. An unknown mode such as 7 changes nothing.
    for (const Case& c :
         {Case{0x0400, 0x2000, 0, 0x2400}, Case{0x2400, 0x2000, 1, 0x2000}, Case{0x2400, 0x0400, 2, 0x2000},
          Case{0x2400, 0x0001, 3, 0x0001}, Case{0x2400, 0x0001, 7, 0x2400}}) {
        MacFileDeclares::SetFinderInfoFlags(file, c.before, 3);
        MacFileDeclares::SetFinderInfoFlags(file, c.flags, c.mode);
        EXPECT_EQ(MacFileDeclares::GetFinderInfoFlags(file), c.after) << "mode " << c.mode;
    }
}

TEST_F(FinderFlagsTest, TheWordIsSixteenBitsReadAsSigned)
{
    // Bit 16 is cut off, and the 0x8000 left reads as -32768.
    MacFileDeclares::SetFinderInfoFlags(file, 0x18000, 3);
    EXPECT_EQ(MacFileDeclares::GetFinderInfoFlags(file), -32768);
}

TEST_F(FinderFlagsTest, FoldersKeepTheHasBundleBit)
{
    FolderItem folder(scratch / "bundle");
    folder.createAsFolder();

    MacFileDeclares::SetFinderInfoFlags(folder, MacFileDeclares::kHasBundle, 0);

    EXPECT_EQ(MacFileDeclares::GetFinderInfoFlags(folder) & MacFileDeclares::kHasBundle, MacFileDeclares::kHasBundle);
}

TEST_F(FinderFlagsTest, AMissingItemGetsNothing)
{
    FolderItem missing(scratch / "missing");

    // Setting flags must not create the item.
    MacFileDeclares::SetFinderInfoFlags(missing, MacFileDeclares::kHasBundle, 0);

    EXPECT_FALSE(missing.exists());
    EXPECT_EQ(MacFileDeclares::GetFinderInfoFlags(missing), 0);
    EXPECT_FALSE(MacFileDeclares::FolderItemToFSSpec(missing));
    EXPECT_FALSE(MacFileDeclares::FolderItemToFSSpec(FolderItem("/")));
}
