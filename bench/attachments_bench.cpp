// How fast dropped files and folders go from one node to another until the
// receiver has placed them in its auto-save folder, against tar piped
// through a plain socket copy of the same items in the same run, and how
// much memory each node needs meanwhile. Two sets: a folder of 8 000 files
// of 4 KiB, and one file of 1 GiB (sparse, so that reading it costs no disk).
// One drop carries about 9 000 files at most (the receivers' catalog limits),
// so the folder stays below that; a larger --files is refused at the drop.
// Each node runs in a process of its own (the node runner), the sender on
// 127.0.0.2 and the receiver on 127.0.0.3; nothing is compressed.
//
//   attachments_bench [--files N] [--size BYTES] [--runner PATH]
#include "benchsupport.h"

#include <QCoreApplication>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace velloq::bench;
namespace fs = std::filesystem;

// tar -c of source piped into a socket, and from the socket into tar -x in
// destination; the time runs until tar -x has ended.
Clock::duration tarCopy(const fs::path& source, const fs::path& destination, int port)
{
    fs::create_directories(destination);
    const int listener = listenForBaseline(port);
    std::vector<char> buffer(256 * 1024);

    const auto start = Clock::now();
    std::thread receiver([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        FILE* untar = ::popen(("tar -C '" + destination.string() + "' -xf -").c_str(), "w");
        std::vector<char> in(256 * 1024);
        ssize_t got;
        while ((got = ::read(connection, in.data(), in.size())) > 0)
            if (std::fwrite(in.data(), 1, static_cast<std::size_t>(got), untar) != static_cast<std::size_t>(got))
                break;
        ::pclose(untar);
        ::close(connection);
    });
    const int connection = connectToBaseline(port);
    FILE* tar = ::popen(("tar -C '" + source.parent_path().string() + "' -cf - '" + source.filename().string() + "'")
                            .c_str(),
                        "r");
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), tar)) > 0)
        for (std::size_t sent = 0; sent < got;) {
            const ssize_t n = ::write(connection, buffer.data() + sent, got - sent);
            if (n <= 0)
                fail("the baseline copy broke off");
            sent += static_cast<std::size_t>(n);
        }
    ::pclose(tar);
    ::shutdown(connection, SHUT_WR);
    receiver.join();
    const auto took = Clock::now() - start;
    ::close(connection);
    ::close(listener);
    return took;
}

struct NodeDrop {
    Clock::duration took;
    // Writing the bundle, sending it, and unpacking and placing its items.
    Clock::duration bundling;
    Clock::duration sending;
    double senderPeakMiB = 0;
    double receiverPeakMiB = 0;
};

NodeDrop nodeDrop(const std::string& runnerPath, const fs::path& source, const fs::path& folder, int port)
{
    const fs::path autoSave = folder / "received";
    Runner receiver(runnerPath, "bob", receiverAddress, port, folder / "bob", {},
                    {"--autosave", QString::fromStdString(autoSave.string())});
    Runner sender(runnerPath, "ann", senderAddress, port, folder / "ann", {});
    sender.command({"know", "bob", receiverAddress});
    sender.waitFor({"known", "bob"});
    ::sync();
    const auto start = Clock::now();
    sender.command({"attach", "d1", "bob", "the items", source.string()});
    sender.waitFor({"started", "d1", "bob"});
    const auto bundled = Clock::now();
    receiver.waitFor({"end"});
    const auto received = Clock::now();
    const Fields arrived = receiver.waitFor({"arrived", "d1"});
    const auto took = Clock::now() - start;
    if (arrived.size() < 3 || arrived[2] != "1")
        fail("the items were not placed");
    const Fields finished = sender.waitFor({"finished", "d1", "bob"});
    if (finished.size() < 4 || !finished[3].empty())
        fail("the send failed: " + (finished.size() < 4 ? std::string("no result") : finished[3]));
    NodeDrop result{took, bundled - start, received - bundled, sender.peakMemoryMiB(), receiver.peakMemoryMiB()};
    fs::remove_all(autoSave);
    return result;
}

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
    // Below the most files one drop carries, about 9 000.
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
                     "               about 9000 files at most, the receivers' catalog limits)\n",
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
