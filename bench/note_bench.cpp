// How long a short note to a person takes while a large drop to the same
// person is under way. Two node runners with messengers, in processes of
// their own on loopback (ann on 127.0.0.2, bob on 127.0.0.3): ann drops a
// file of 1 GiB of real bytes on bob, and once its bytes reach bob's disk
// she sends him a note; the time runs from the note's send command until bob
// has it. Then the drop is let finish, and the next round starts afresh.
//
//   note_bench [--size BYTES] [--rounds N] [--runner PATH]
//
// Each round runs plain and enciphered, and prints the note's time, how far
// the drop had come when the note arrived, and the drop's whole time; then
// the median and the worst of the note's times, and the machine's load
// average before and after.
#include "benchsupport.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velloq::bench;

double milliseconds(Clock::duration took)
{
    return std::chrono::duration<double, std::milli>(took).count();
}

// The largest file under folder, in bytes: the bundle that arrives.
std::uintmax_t largestFileIn(const std::filesystem::path& folder)
{
    std::uintmax_t largest = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError))
            largest = std::max(largest, it->file_size(sizeError));
    }
    return largest;
}

// A file of size bytes that no compression shrinks and no page of which is
// a hole, written once for all rounds.
void writeRealFile(const std::filesystem::path& path, std::uintmax_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> chunk((4u << 20) / sizeof(std::uint64_t));
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (std::uintmax_t written = 0; written < size;) {
        for (std::uint64_t& word : chunk) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const auto take = static_cast<std::streamsize>(
            std::min<std::uintmax_t>(size - written, chunk.size() * sizeof(std::uint64_t)));
        out.write(reinterpret_cast<const char*>(chunk.data()), take);
        written += static_cast<std::uintmax_t>(take);
    }
    if (!out.flush())
        fail("cannot write the file to drop at " + path.string());
}

struct Options {
    std::uintmax_t size = std::uintmax_t(1) << 30;
    int rounds = 5;
    std::string runnerPath = VELLOQ_NODERUNNER;
};

struct NoteDuringDrop {
    Clock::duration note;
    // The share of the drop on bob's disk when the note was sent and when it arrived.
    double dropShareAtSend = 0;
    double dropShareAtArrival = 0;
    Clock::duration drop;
};

NoteDuringDrop noteDuringDrop(const Options& options, const std::filesystem::path& items,
                              const std::filesystem::path& folder, int port, const std::string& password)
{
    const QStringList withMessenger{"--messenger", "600"};
    Runner bob(options.runnerPath, "bob", receiverAddress, port, folder / "bob", password, withMessenger);
    Runner ann(options.runnerPath, "ann", senderAddress, port, folder / "ann", password, withMessenger);
    ann.command({"know", "bob", receiverAddress});
    ann.waitFor({"known", "bob"});

    ::sync();
    const auto dropStart = Clock::now();
    ann.command({"mail", "1", "bob", "the drop", items.string()});
    // The drop's bytes flow once bob's bundle file has its first mebibytes.
    std::uintmax_t arrived = 0;
    while ((arrived = largestFileIn(folder / "bob")) < (4u << 20)) {
        if (Clock::now() - dropStart > std::chrono::milliseconds(lineTimeoutMs))
            fail("the drop's bytes never reached bob");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto share = [&](std::uintmax_t bytes) { return 100.0 * static_cast<double>(bytes) / options.size; };
    NoteDuringDrop result;
    result.dropShareAtSend = share(arrived);
    const auto noteStart = Clock::now();
    ann.command({"send", "2", "bob", "a short note"});
    bob.waitFor({"pair", "text", "a short note"});
    result.note = Clock::now() - noteStart;
    result.dropShareAtArrival = share(largestFileIn(folder / "bob"));
    bob.waitFor({"pair", "text", "the drop"});
    result.drop = Clock::now() - dropStart;
    return result;
}

void run(const Options& options)
{
    std::string folderName = (std::filesystem::temp_directory_path() / "velloq-note-bench-XXXXXX").string();
    if (!::mkdtemp(folderName.data()))
        fail("cannot make a temporary folder");
    const std::filesystem::path folder = folderName;
    const std::filesystem::path items = folder / "items";
    std::filesystem::create_directories(items);
    writeRealFile(items / "film.mov", options.size);
    const int port = freePort();

    std::printf("drop: %ju bytes (%.0f MiB) of real bytes, %s -> %s, %d rounds\n", options.size,
                static_cast<double>(options.size) / (1 << 20), senderAddress.c_str(), receiverAddress.c_str(),
                options.rounds);
    std::printf("load average before: %s\n", loadAverage().c_str());
    std::printf("%-6s %-11s %10s %16s %19s %10s\n", "round", "connection", "note", "drop at send", "drop at arrival",
                "drop");
    std::vector<double> notes[2];
    for (int round = 1; round <= options.rounds; ++round) {
        for (const bool enciphered : {false, true}) {
            const std::filesystem::path roundFolder = folder / ("round" + std::to_string(round));
            const NoteDuringDrop measured =
                noteDuringDrop(options, items, roundFolder, port, enciphered ? networkPassword : std::string());
            std::filesystem::remove_all(roundFolder);
            notes[enciphered].push_back(milliseconds(measured.note));
            std::printf("%-6d %-11s %7.0f ms %14.1f %% %17.1f %% %8.1f s\n", round, enciphered ? "enciphered" : "plain",
                        milliseconds(measured.note), measured.dropShareAtSend, measured.dropShareAtArrival,
                        std::chrono::duration<double>(measured.drop).count());
            std::fflush(stdout);
        }
    }
    for (const bool enciphered : {false, true}) {
        std::vector<double>& times = notes[enciphered];
        std::sort(times.begin(), times.end());
        std::printf("%-11s note: median %.0f ms, worst %.0f ms\n", enciphered ? "enciphered" : "plain",
                    times[times.size() / 2], times.back());
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Options options;
    const bool understood = readOptionPairs(argc, argv, [&](const std::string& option, const std::string& value) {
        if (option == "--size")
            options.size = std::strtoumax(value.c_str(), nullptr, 10);
        else if (option == "--rounds")
            options.rounds = std::atoi(value.c_str());
        else if (option == "--runner")
            options.runnerPath = value;
        else
            return false;
        return true;
    });
    if (!understood || options.size < (8u << 20) || options.rounds < 1) {
        std::fprintf(stderr, "usage: %s [--size BYTES of 8 MiB or more] [--rounds N] [--runner PATH]\n", argv[0]);
        return 2;
    }
    try {
        run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "note_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
