// The offer of a received item kept in the data folder: "Save As…" moves it
// where the person chose, once, and a place that is taken or has no room
// leaves it kept and says why; the one window lists every kept item, asks
// for the place and shows the answer.
#include "ui/dialogs/keptitemswindow.h"

#include "support/scratchfolder.h"
#include "support/smallfilesystem.h"
#include "support/testapplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velloq {
namespace {

namespace fs = std::filesystem;

class KeptItemTest : public ::testing::Test {
protected:
    KeptItemTest()
    {
        fs::create_directories(arrival);
        std::ofstream(arrival / "big.bin", std::ios::binary) << std::string(300000, 'k');
        item.item = FolderItem(arrival / "big.bin");
        item.bytes = 300000;
        item.autoSave = (scratch / "gone").string();
        item.failure = "No space left on device";
        item.freeBytes = 0;
        attachmentsStuff::recordKeptItem(item, nullptr);
    }

    static std::string readAll(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testing::TestApplication application;
    testing::ScratchFolder scratch;
    const fs::path arrival = scratch / "data" / "Kept Items" / "123f";
    attachmentsStuff::keptItem item;
};

TEST_F(KeptItemTest, SaveAsMovesTheItemWhereThePersonChoseAndTheEmptiedArrivalFolderGoes)
{
    keptItemOffer offer(item);
    // The folder it was to go to is gone: home is proposed.
    EXPECT_EQ(offer.proposedPath("/home/bob"), "/home/bob/big.bin");
    fs::create_directories(scratch / "gone");
    EXPECT_EQ(offer.proposedPath("/home/bob"), (scratch / "gone" / "big.bin").string());
    // A folder whose disk still has no room is no place to propose: saving
    // there would only fail again.
    testing::SmallFileSystem full(scratch / "full", "64k");
    if (full.mounted()) {
        attachmentsStuff::keptItem onFull = item;
        onFull.autoSave = (scratch / "full").string();
        EXPECT_EQ(keptItemOffer(onFull).proposedPath("/home/bob"), "/home/bob/big.bin");
    }

    fs::create_directories(scratch / "elsewhere");
    EXPECT_EQ(offer.saveAs((scratch / "elsewhere" / "mine.bin").string()), "");
    EXPECT_TRUE(offer.saved());
    EXPECT_EQ(readAll(scratch / "elsewhere" / "mine.bin"), std::string(300000, 'k'));
    EXPECT_FALSE(fs::exists(arrival));
    EXPECT_FALSE(fs::exists(attachmentsStuff::keptRecordOf(FolderItem(arrival)).path()));
    EXPECT_TRUE(fs::exists(scratch / "data" / "Kept Items"));
}

TEST_F(KeptItemTest, APlaceTakenOrWithoutRoomLeavesTheItemKeptAndSaysWhy)
{
    fs::create_directories(scratch / "elsewhere");
    std::ofstream(scratch / "elsewhere" / "big.bin") << "theirs";
    testing::SmallFileSystem disk(scratch / "small", "64k");
    keptItemOffer offer(item);
    const struct {
        const char* what;
        fs::path to;
        std::string why;
    } cases[] = {
        {"a taken name", scratch / "elsewhere" / "big.bin", "\"big.bin\" already exists there: choose another name."},
        {"no place", fs::path(), "Choose a place to save it."},
        {"a folder that does not exist", scratch / "nowhere" / "big.bin",
         "It could not be saved in " + (scratch / "nowhere").string() + ": there is no such folder. It is still kept."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(offer.saveAs(c.to.string()), c.why);
    }
    if (disk.mounted()) {
        const std::string why = offer.saveAs((scratch / "small" / "big.bin").string());
        EXPECT_TRUE(why.starts_with("It could not be saved in " + (scratch / "small").string() + ": that disk has "))
            << why;
        EXPECT_TRUE(why.ends_with(" KB free, and the item takes 300 KB. It is still kept.")) << why;
        EXPECT_TRUE(fs::is_empty(scratch / "small"));
    }
    EXPECT_FALSE(offer.saved());
    EXPECT_EQ(readAll(arrival / "big.bin"), std::string(300000, 'k'));
    EXPECT_EQ(readAll(scratch / "elsewhere" / "big.bin"), "theirs");
}

// Every kept item in one window, each with its own "Save As…"; an item
// offered again is not listed twice; a saved one leaves the list, and the
// window goes with the last.
TEST_F(KeptItemTest, OneWindowListsEveryKeptItemUntilEachIsSaved)
{
    const fs::path second = scratch / "data" / "Kept Items" / "From ann, 2026-12-16 09.14.03";
    fs::create_directories(second);
    std::ofstream(second / "notes.txt") << "notes";
    attachmentsStuff::keptItem notes;
    notes.item = FolderItem(second / "notes.txt");
    notes.bytes = 5;
    notes.sender = "ann";

    std::string asked;
    std::string answer;
    QPointer<WindowKeptItems> window = new WindowKeptItems([&](QWidget&, const std::string& proposed) {
        asked = proposed;
        return answer;
    });
    for (const auto* offered : {&item, &notes, &item})
        window->add(*offered);
    window->show();
    ASSERT_EQ(window->rowCount(), 2u);
    const std::string offer = keptItemOffer(item).message();
    EXPECT_EQ(window->rowText(0)->text().toStdString(), offer);
    EXPECT_EQ(window->rowText(1)->text().toStdString(), keptItemOffer(notes).message());

    // Cancelled: nothing happens.
    window->rowSaveAs(0)->click();
    EXPECT_EQ(asked, QDir::homePath().toStdString() + "/big.bin");
    EXPECT_EQ(window->rowCount(), 2u);

    answer = (scratch / "nowhere" / "big.bin").string();
    window->rowSaveAs(0)->click();
    EXPECT_EQ(window->rowText(0)->text().toStdString(), offer + "\nIt could not be saved in "
                                                            + (scratch / "nowhere").string()
                                                            + ": there is no such folder. It is still kept.");

    answer = (scratch / "data" / "big.bin").string();
    window->rowSaveAs(0)->click();
    ASSERT_EQ(window->rowCount(), 1u);
    EXPECT_EQ(readAll(scratch / "data" / "big.bin"), std::string(300000, 'k'));
    EXPECT_TRUE(window->isVisible());

    answer = (scratch / "data" / "notes.txt").string();
    window->rowSaveAs(0)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(readAll(scratch / "data" / "notes.txt"), "notes");
}

} // namespace
} // namespace velloq
