// Raw copies into a bundle and out of it, with the bytes counted as they
// move.
#include "attachmentsfixture.h"

#include "attachments/streamcopy.h"
#include "bundle/attachmentstream.h"
#include "platform/streams.h"
#include "transport/qztransferprogress.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace velloq {
namespace {

namespace fs = std::filesystem;
using testing::pattern;

TEST(StreamCopy, RawDataMovesInChunksAndProgressCountsTheBytesMoved)
{
    testing::ScratchFolder scratch;
    const std::string bytes = pattern(70000);
    std::ofstream(scratch / "source", std::ios::binary) << bytes;
    QZtransferProgress progress(nullptr, nullptr);
    progress.addItem("p", 1000000, 0);
    {
        auto source = BinaryStream::open(scratch / "source", BinaryStream::Mode::Read);
        attachmentStream bundle(FolderItem(scratch / "bundle"), false, true);
        attachmentsStuff::copyStreamData(*source, bundle, 70000, "p", &progress);
        bundle.close();
    }
    EXPECT_EQ(progress.itemSent("p"), 70000);

    attachmentStream bundle(FolderItem(scratch / "bundle"), false, false);
    const int fd = ::open((scratch / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    attachmentsStuff::copyStreamData(bundle, fd, "out", 70000);
    ::close(fd);
    EXPECT_EQ(fs::file_size(scratch / "out"), 70000u);

    // A source shorter than its declared length stops the copy.
    auto source = BinaryStream::open(scratch / "source", BinaryStream::Mode::Read);
    attachmentStream more(FolderItem(scratch / "bundle2"), false, true);
    EXPECT_THROW(attachmentsStuff::copyStreamData(*source, more, 80000, "p", nullptr), shortReadException);
    attachmentStream back(FolderItem(scratch / "bundle"), false, false);
    const int fd2 = ::open((scratch / "out2").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    EXPECT_THROW(attachmentsStuff::copyStreamData(back, fd2, "out2", 80000), shortReadException);
    ::close(fd2);
}

} // namespace
} // namespace velloq
