// The pieces of bench/peers.sh written in C++: making the sets of files
// that the benchmark carries, and timing one carry of a set through tar
// piped over a plain socket or through two node runners. Each timing prints
// one line for the script to read:
//
//   peers_bench make PATH --files N --size BYTES --kind random|text
//       one file at PATH (--files 1), or a folder PATH of N files
//   peers_bench tar SOURCE
//       prints "seconds S"
//   peers_bench velloq SOURCE [--password TEXT] [--compress 0|1] [--link-mbps N] [--runner PATH]
//                      [--sender-address A --receiver-address B --port N [--receiver-runner PATH]]
//       prints "seconds S sender-peak-mib M receiver-peak-mib M bundled S sent S placed S
//       sender-cpu S receiver-cpu S" (the seconds until the send began, until the
//       receiver had the message, and from there until its items were placed; the
//       processor time of each node meanwhile),
//       or "refused TEXT" when the sender refuses the drop
//
// The nodes run on 127.0.0.2 (sender) and 127.0.0.3 (receiver), as in the
// other benchmarks; the script runs everything in a network namespace of
// its own. Its shaped link gives the two nodes addresses on either end of a
// veth pair, and starts the receiver's runner in the namespace of its end
// through --receiver-runner.
#include "dropsupport.h"

#include <QCoreApplication>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

using namespace velloq::bench;
namespace fs = std::filesystem;

// Words of a log line, so that text compresses about as real logs do.
constexpr std::array<const char*, 16> logWords{"connection", "accepted", "from",    "user",   "session", "opened",
                                               "closed",     "request",  "GET",     "/index", "status",  "200",
                                               "bytes",      "duration", "warning", "retry"};

void writeContent(const fs::path& path, std::uintmax_t size, bool text, std::mt19937_64& random)
{
    std::ofstream file(path, std::ios::binary);
    std::string chunk;
    std::uintmax_t written = 0;
    while (written < size) {
        chunk.clear();
        if (text) {
            char number[32];
            while (chunk.size() < 64 * 1024) {
                std::snprintf(number, sizeof number, "2026-12-13 20:%02d:%02d ", int(random() % 60),
                              int(random() % 60));
                chunk += number;
                for (int word = 0; word < 8; ++word) {
                    chunk += logWords[random() % logWords.size()];
                    chunk += ' ';
                    if (word % 3 == 2) {
                        std::snprintf(number, sizeof number, "%d ", int(random() % 100000));
                        chunk += number;
                    }
                }
                chunk += '\n';
            }
        } else {
            chunk.resize(64 * 1024);
            for (std::size_t i = 0; i < chunk.size(); i += 8) {
                const std::uint64_t value = random();
                std::memcpy(chunk.data() + i, &value, 8);
            }
        }
        const std::uintmax_t take = std::min<std::uintmax_t>(chunk.size(), size - written);
        file.write(chunk.data(), static_cast<std::streamsize>(take));
        written += take;
    }
    if (!file)
        fail("cannot write " + path.string());
}

void make(const fs::path& path, long files, std::uintmax_t size, bool text)
{
    std::mt19937_64 random(20261213);
    if (files == 1) {
        writeContent(path, size, text, random);
        return;
    }
    // A hundred files a folder, as a tree of documents or photos would hold.
    for (long i = 0; i < files; ++i) {
        const fs::path folder = path / ("part " + std::to_string(i / 100));
        if (i % 100 == 0)
            fs::create_directories(folder);
        writeContent(folder / ("file " + std::to_string(i) + (text ? ".log" : ".dat")), size, text, random);
    }
}

double seconds(Clock::duration took)
{
    return std::chrono::duration<double>(took).count();
}

// A folder of its own beside the set, removed at the end.
struct ScratchFolder {
    fs::path path;
    explicit ScratchFolder(const fs::path& source)
    {
        std::string name = (source.parent_path() / ".peers-bench-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            fail("cannot make a folder beside " + source.string());
        path = name;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

int usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s make PATH --files N --size BYTES --kind random|text\n"
                 "       %s tar SOURCE\n"
                 "       %s velloq SOURCE [--password TEXT] [--compress 0|1] [--link-mbps N] [--runner PATH]\n"
                 "              [--sender-address A --receiver-address B --port N [--receiver-runner PATH]]\n",
                 program, program, program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 3 || (argc - 3) % 2 != 0)
        return usage(argv[0]);
    const std::string verb = argv[1];
    const fs::path path = fs::absolute(argv[2]);
    long files = 1;
    std::uintmax_t size = 0;
    std::string kind = "random";
    DropSettings settings;
    std::string runnerPath = VELLOQ_NODERUNNER;
    int port = 0;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--files")
            files = std::atol(value.c_str());
        else if (option == "--size")
            size = std::strtoumax(value.c_str(), nullptr, 10);
        else if (option == "--kind")
            kind = value;
        else if (option == "--password")
            settings.password = value;
        else if (option == "--compress")
            settings.compress = value == "1";
        else if (option == "--link-mbps")
            settings.linkMbps = std::atoll(value.c_str());
        else if (option == "--runner")
            runnerPath = value;
        else if (option == "--sender-address")
            settings.senderAddress = value;
        else if (option == "--receiver-address")
            settings.receiverAddress = value;
        else if (option == "--receiver-runner")
            settings.receiverRunner = value;
        else if (option == "--port")
            port = std::atoi(value.c_str());
        else
            return usage(argv[0]);
    }
    try {
        if (verb == "make") {
            if (files < 1 || (kind != "random" && kind != "text"))
                return usage(argv[0]);
            make(path, files, size, kind == "text");
        } else if (verb == "tar") {
            const ScratchFolder scratch(path);
            std::printf("seconds %.3f\n", seconds(tarCopy(path, scratch.path / "copy", freePort())));
        } else if (verb == "velloq") {
            const ScratchFolder scratch(path);
            try {
                const NodeDrop drop = nodeDrop(runnerPath, path, scratch.path, port > 0 ? port : freePort(), settings);
                std::printf(
                    "seconds %.3f sender-peak-mib %.1f receiver-peak-mib %.1f bundled %.3f sent %.3f placed %.3f "
                    "sender-cpu %.3f receiver-cpu %.3f\n",
                    seconds(drop.took), drop.senderPeakMiB, drop.receiverPeakMiB, seconds(drop.bundling),
                    seconds(drop.sending), seconds(drop.took - drop.bundling - drop.sending), drop.senderCpu,
                    drop.receiverCpu);
            } catch (const std::runtime_error& e) {
                // A drop the sender refuses (too many items) is a result, not a failure of the benchmark.
                const std::string what = e.what();
                if (what.find("reported: alert") == std::string::npos)
                    throw;
                std::printf("refused %s\n", what.c_str());
            }
        } else {
            return usage(argv[0]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "peers_bench: %s\n", e.what());
        return 1;
    }
    std::fflush(stdout);
    return 0;
}
