// How fast dropped files and folders go from one node to another until the
// receiver has placed them in its auto-save folder, against tar piped
// through a plain socket copy of the same items in the same run, and how
// much memory each node needs meanwhile. Two sets: a folder of 8 000 files
// of 4 KiB, and one file of 1 GiB (sparse, so that reading it costs no disk).
// One drop carries about 130 000 files at most (the receivers' catalog
// limits); a larger --files is refused at the drop.
// Each node runs in a process of its own (the node runner), the sender on
// 127.0.0.2 and the receiver on 127.0.0.3; nothing is compressed.
//
//   attachments_bench [--files N] [--size BYTES] [--runner PATH]
#include "dropsupport.h"

#include <QCoreApplication>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace velloq::bench;
namespace fs = std::filesystem;

void compare(const std::string& label, std::uintmax_t bytes, const std::string& runnerPath, const fs::path& source,
             const fs::path& folder, int port)
{
    double baseline = 0;
    for (int round = 0; round < 2; ++round) {
        ::sync();
        const fs::path copy = folder / ("tar" + std::to_string(round));
        const double speed = megabytesPerSecond(bytes, tarCopy(source, copy, port));
        fs::remove_all(copy);
        std::printf("%-12s tar through a socket: %8.1f MB/s\n", label.c_str(), speed);
        baseline = std::max(baseline, speed);
    }
    const NodeDrop drop = nodeDrop(runnerPath, source, folder / "node", port);
    const double speed = megabytesPerSecond(bytes, drop.took);
    std::printf("%-12s node to node:         %8.1f MB/s (%5.1f %% of tar, %.2f x its time); peak memory: sender %.1f "
                "MiB, receiver %.1f MiB\n",
                label.c_str(), speed, 100.0 * speed / baseline, baseline / speed, drop.senderPeakMiB,
                drop.receiverPeakMiB);
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::printf("%-12s   of which: bundle written %.2f s, sent %.2f s, unpacked and placed %.2f s\n", "",
                seconds(drop.bundling), seconds(drop.sending), seconds(drop.took - drop.bundling - drop.sending));
}

void run(int files, std::uintmax_t size, const std::string& runnerPath)
{
    std::string folderName = (fs::temp_directory_path() / "velloq-attachments-bench-XXXXXX").string();
    if (!::mkdtemp(folderName.data()))
        fail("cannot make a temporary folder");
    const fs::path folder = folderName;
    struct RemoveFolder {
        fs::path folder;
        ~RemoveFolder()
        {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } removeFolder{folder};
    const int port = freePort();

    const fs::path tree = folder / "out" / "many files";
    fs::create_directories(tree);
    std::string content(4096, '\0');
    for (int i = 0; i < files; ++i) {
        for (std::size_t j = 0; j < content.size(); ++j)
            content[j] = static_cast<char>((i * 131 + j * 7) % 251);
        std::ofstream(tree / ("file " + std::to_string(i)), std::ios::binary) << content;
    }
    compare("folder:", static_cast<std::uintmax_t>(files) * 4096, runnerPath, tree, folder, port);

    const fs::path big = folder / "out" / "big file";
    std::ofstream(big).close();
    fs::resize_file(big, size);
    compare("one file:", size, runnerPath, big, folder, port);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int files = 8000;
    std::uintmax_t size = std::uintmax_t(1) << 30;
    std::string runnerPath = VELLOQ_NODERUNNER;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--files")
            files = std::atoi(argv[i + 1]);
        else if (option == "--size")
            size = strtoumax(argv[i + 1], nullptr, 10);
        else if (option == "--runner")
            runnerPath = argv[i + 1];
        else
            argc = 0;
    }
    if (argc % 2 == 0 || size == 0 || files < 1) {
        std::fprintf(stderr,
                     "usage: %s [--files N] [--size BYTES] [--runner PATH]\n"
                     "  --files N    files of 4 KiB in the dropped folder (default 8000; one drop carries\n"
                     "               about 130000 files at most, the receivers' catalog limits)\n",
                     argv[0]);
        return 2;
    }
    try {
        std::printf("%d files of 4 KiB, and one file of %ju bytes; %s -> %s\n", files, size, senderAddress.c_str(),
                    receiverAddress.c_str());
        run(files, size, runnerPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "attachments_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
