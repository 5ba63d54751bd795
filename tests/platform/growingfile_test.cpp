// The record of a file still being written: found by any spelling of its
// path while it grows, its readers woken once per change, never left waiting
// when its writer goes.
#include "platform/exceptions.h"
#include "platform/growingfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace velloq;
namespace fs = std::filesystem;

namespace {

// The tests themselves neither create this folder nor write files in it; they work with the
// records by path alone.
const fs::path folder = fs::temp_directory_path() / "growing";

} // namespace

TEST(GrowingFile, IsFoundWhileItGrowsAndWakesEachWaiterOncePerChange)
{
    const auto file = GrowingFile::begin(folder / "bundle", 10);
    EXPECT_EQ(GrowingFile::find(folder / "." / "bundle"), file);
    EXPECT_EQ(GrowingFile::find(folder / "other"), nullptr);

    std::vector<std::int64_t> seen;
    // A callback serves one change only, so a reader that wants the next one must call whenChanged
    // again, as each watch() here does.
    const auto watch = [&] { file->whenChanged([&] { seen.push_back(file->written()); }); };
    watch();
    file->grew(4);
    file->grew(3);
    // The second grew brings the count to 7 with nobody waiting, so 7 is never seen; the next
    // watch sees 7 + 3 = 10, the full length.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{4}));
    watch();
    file->grew(3);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{4, 10}));
    EXPECT_EQ(file->state(), GrowingFile::State::Whole);
    EXPECT_EQ(GrowingFile::find(folder / "bundle"), nullptr) << "a whole file is an ordinary one";
    // No change follows this call: the callback has to run inside whenChanged, or a reader that
    // comes after the end would wait for ever.
    watch();
    EXPECT_EQ(seen.size(), 3u) << "a file that has ended answers at once";
}

TEST(GrowingFile, AFileThatEndsShortOfItsLengthTellsItsReaders)
{
    enum class End { fail, writerGoes, replaced };
    struct Case {
        const char* name;
        End end;
        GrowingFile::State state;
    };
    for (const Case c : {Case{"failed", End::fail, GrowingFile::State::Failed},
                         Case{"writer gone", End::writerGoes, GrowingFile::State::Failed},
                         Case{"written again whole", End::replaced, GrowingFile::State::Replaced}}) {
        SCOPED_TRACE(c.name);
        auto file = GrowingFile::begin(folder / c.name, 10);
        file->grew(5);
        bool woken = false;
        file->whenChanged([&] { woken = true; });
        switch (c.end) {
        case End::fail: file->fail(); break;
        // Dropping the test's reference ends the record, which must still wake the reader. The
        // pointer is null from here on, hence the check before the state is read below.
        case End::writerGoes: file.reset(); break;
        case End::replaced: file->replaced(); break;
        }
        EXPECT_TRUE(woken);
        EXPECT_EQ(GrowingFile::find(folder / c.name), nullptr);
        if (file) {
            EXPECT_EQ(file->state(), c.state);
            // Five more bytes would make exactly the full 10, so a record that still counted would
            // show it here.
            file->grew(5);
            EXPECT_EQ(file->written(), 5) << "nothing grows after the end";
        }
    }
}

TEST(GrowingFile, MoreBytesThanItsLengthAreAFaultOfTheWriter)
{
    const auto file = GrowingFile::begin(folder / "short", 4);
    file->grew(3);
    // 3 + 2 exceeds the length of 4: the call throws and the count stays at 3, with no part of the
    // excess added.
    EXPECT_THROW(file->grew(2), RuntimeException);
    EXPECT_EQ(file->written(), 3);
    // A length of zero is reached at the start, so the record is whole without any call to grew.
    EXPECT_EQ(GrowingFile::begin(folder / "empty", 0)->state(), GrowingFile::State::Whole);
}
