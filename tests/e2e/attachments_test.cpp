// Files and folders dropped on one node arrive in the other's auto-save
// folder: a tree with nested and empty folders, an empty file, names with
// spaces and non-ASCII letters and extended attributes, raw and MacBinary,
// plain and compressed, in the clear and enciphered, with a taken name
// renamed.
#include "e2efixture.h"
#include "support/filebytes.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <fstream>
#include <set>

namespace velloq::testing::e2e {
namespace {

namespace fs = std::filesystem;

struct Road {
    const char* name;
    // The receiver's platform as the sender knows it: "mac…" sends MacBinary.
    const char* platform;
    bool compress;
    // The network password of both nodes; none: in the clear.
    const char* password = "";
};

// A row prints as its name, in a failure and in the name of its case.
void PrintTo(const Road& road, std::ostream* os)
{
    *os << road.name;
}

class AttachmentsEndToEnd : public EndToEndTest, public ::testing::WithParamInterface<Road> {
protected:
    std::unique_ptr<RunnerProcess> runner(const std::string& name, const std::string& address, bool compress,
                                          const fs::path& autoSave = {})
    {
        auto process = std::make_unique<RunnerProcess>(
            RunnerSettings{name, address, port, scratch / name, GetParam().password, autoSave, compress});
        EXPECT_TRUE(process->ready()) << name;
        return process;
    }

    struct Nodes {
        std::unique_ptr<RunnerProcess> ann;
        std::unique_ptr<RunnerProcess> bob;
    };

    // Ann drops item for bob, whose auto-save folder is autoSave, and her
    // send ends well.
    Nodes dropForBob(const fs::path& item, const std::string& text, const fs::path& autoSave)
    {
        fs::create_directories(autoSave);
        Nodes nodes{runner("ann", addressA, GetParam().compress), runner("bob", addressB, false, autoSave)};
        nodes.ann->command({"know", "bob", addressB, GetParam().platform});
        nodes.ann->command({"attach", "m1", "bob", text, item.string()});
        EXPECT_EQ(nodes.ann->waitForLine({"finished", "m1", "bob"}, 300000), (Fields{"finished", "m1", "bob", ""}));
        return nodes;
    }

    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::string attribute(const fs::path& path, const char* name)
    {
        char buffer[256];
        const ssize_t n = ::getxattr(path.c_str(), name, buffer, sizeof buffer);
        return n < 0 ? "<none>" : std::string(buffer, static_cast<std::size_t>(n));
    }

    // Every path under folder with the bytes of its files.
    static std::map<std::string, std::string> contents(const fs::path& folder)
    {
        std::map<std::string, std::string> all;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
            all[fs::relative(it->path(), folder).string()] = it->is_directory() ? "<folder>" : read(it->path());
        return all;
    }
};

INSTANTIATE_TEST_SUITE_P(Roads, AttachmentsEndToEnd,
                         ::testing::Values(Road{"raw_plain", "", false}, Road{"raw_compressed", "", true},
                                           Road{"macbinary_plain", "mac", false},
                                           Road{"macbinary_compressed", "mac", true},
                                           Road{"raw_enciphered", "", false, networkPassword.c_str()},
                                           Road{"raw_compressed_enciphered", "", true, networkPassword.c_str()}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_P(AttachmentsEndToEnd, AFolderTreeArrivesIdenticalAndATakenNameIsRenamed)
{
    const Road road = GetParam();
    const fs::path tree = scratch / "out" / "Photos & Notes";
    fs::create_directories(tree / "Ünïcødé folder" / "deeper");
    fs::create_directories(tree / "empty folder");
    std::string big;
    for (int i = 0; big.size() < 400000; ++i)
        big += "line " + std::to_string(i) + " of a text that compresses well\n";
    writeFile(tree / "Ünïcødé folder" / "deeper" / "notes with spaces.txt", big);
    writeFile(tree / "Ünïcødé folder" / "empty file", "");
    writeFile(tree / "tagged.bin", trickyBundle(70001));
    ASSERT_EQ(::setxattr((tree / "tagged.bin").c_str(), "user.mac.type", "TEXT", 4, 0), 0);
    ASSERT_EQ(::setxattr((tree / "tagged.bin").c_str(), "user.mac.creator", "ttxt", 4, 0), 0);
    const fs::path loose = scratch / "out" / "report.txt";
    writeFile(loose, "the report");

    const fs::path autoSave = scratch / "received";
    fs::create_directories(autoSave);
    writeFile(autoSave / "report.txt", "an older report");

    auto ann = runner("ann", addressA, road.compress);
    auto bob = runner("bob", addressB, false, autoSave);
    ann->command({"know", "bob", addressB, road.platform});
    ann->command({"attach", "m1", "bob", "a tree", tree.string(), loose.string()});

    EXPECT_EQ(ann->waitForLine({"finished", "m1", "bob"}, 120000), (Fields{"finished", "m1", "bob", ""}));
    const auto arrived = bob->waitForLine({"arrived", "m1"}, 120000);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->at(2), "2");
    std::vector<Fields> placed;
    for (const Fields& line : bob->lines())
        if (line.size() == 3 && line[0] == "placed" && line[1] == "m1")
            placed.push_back(line);
    EXPECT_EQ(placed, (std::vector<Fields>{{"placed", "m1", (autoSave / "Photos & Notes").string()},
                                           {"placed", "m1", (autoSave / "report1.txt").string()}}));
    if (road.compress) {
        // The bundle that came was compressed: smaller than the text alone.
        const std::int64_t bundleLength = arrivedBundleLength(*bob);
        EXPECT_GT(bundleLength, 0);
        EXPECT_LT(bundleLength, static_cast<std::int64_t>(big.size()));
    }

    EXPECT_EQ(contents(autoSave / "Photos & Notes"), contents(tree));
    EXPECT_EQ(read(autoSave / "report1.txt"), "the report");
    EXPECT_EQ(read(autoSave / "report.txt"), "an older report");
    if (std::string(road.platform) == "mac") {
        // MacBinary carries the Finder information.
        EXPECT_EQ(attribute(autoSave / "Photos & Notes" / "tagged.bin", "user.mac.type"), "TEXT");
        EXPECT_EQ(attribute(autoSave / "Photos & Notes" / "tagged.bin", "user.mac.creator"), "ttxt");
    }
    // Nothing of the bundle is left on the receiver.
    EXPECT_TRUE(runnerAttachments(*bob).empty());
}

// A folder of many small files, which a raw drop sends while its bundle is
// written, read a batch of files at a time: every file arrives with its
// own bytes in its own place.
TEST_P(AttachmentsEndToEnd, AFolderOfManySmallFilesArrivesIdentical)
{
    const fs::path tree = scratch / "out" / "many small";
    for (int i = 0; i < 2000; ++i) {
        const fs::path folder = tree / ("part " + std::to_string(i / 500));
        fs::create_directories(folder);
        // Sizes around a kibibyte, some empty, each file's bytes its own.
        const std::size_t size = i % 50 == 0 ? 0 : 700 + static_cast<std::size_t>(i * 7919 % 1200);
        writeFile(folder / ("file " + std::to_string(i)), size == 0 ? "" : trickyBundle(size) + std::to_string(i));
    }
    const fs::path autoSave = scratch / "received";
    const Nodes nodes = dropForBob(tree, "many small", autoSave);
    ASSERT_TRUE(nodes.bob->waitForLine({"placed", "m1", (autoSave / "many small").string()}, 300000));
    EXPECT_EQ(contents(autoSave / "many small"), contents(tree));
    EXPECT_TRUE(runnerAttachments(*nodes.bob).empty());
}

// One large file, many times what a socket takes at once: a plain bundle
// goes from its file to the socket by the kernel and becomes the received
// file by a rename; every road ends with the same bytes and no bundle left.
TEST_P(AttachmentsEndToEnd, OneLargeFileArrivesIdenticalAndLeavesNoBundleBehind)
{
    const fs::path file = scratch / "out" / "film.bin";
    fs::create_directories(file.parent_path());
    const std::string bytes = trickyBundle(12u << 20);
    writeFile(file, bytes);
    const fs::path autoSave = scratch / "received";
    const Nodes nodes = dropForBob(file, "a film", autoSave);
    ASSERT_TRUE(nodes.bob->waitForLine({"arrived", "m1"}, 120000));
    EXPECT_TRUE(read(autoSave / "film.bin") == bytes) << "the file arrived changed";
    EXPECT_TRUE(runnerAttachments(*nodes.bob).empty());
}

} // namespace
} // namespace velloq::testing::e2e
