// What judging whether a drop's bytes shrink costs before its bundle is
// begun: the sample of the files' bytes, deflated at each level, timed on
// drops of three kinds made in a scratch folder (the page cache warm after
// the first round): many small text files; one 4 GiB file of holes with a
// few text marks; text ending with a random file. Prints each drop's median
// and slowest round in milliseconds, of the clock and of the thread's own
// processor time (which a loaded machine disturbs less), and the shares
// the sample found.
//
//   sample_bench [--rounds N] [--data FOLDER]
//
// The data folder (default: a new folder in the working folder, so on a
// real disk) is removed afterwards.
#include "attachments/compressionsample.h"
#include "support/logtext.h"
#include "support/noisebytes.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velloq::attachmentsStuff::SampledFile;

SampledFile written(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return {path.string(), static_cast<std::int64_t>(bytes.size())};
}

std::vector<SampledFile> manySmallFiles(const fs::path& folder)
{
    std::vector<SampledFile> files;
    const std::string text = velloq::testing::logText(1 << 20);
    for (int index = 0; index < 100000; ++index)
        files.push_back(written(folder / ("small" + std::to_string(index)),
                                text.substr(static_cast<std::size_t>(index % 1000) * 1024, 1024)));
    return files;
}

std::vector<SampledFile> holes(const fs::path& folder)
{
    constexpr std::int64_t length = std::int64_t{4} << 30;
    const fs::path path = folder / "disk.img";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string mark = velloq::testing::logText(64 * 1024);
        for (int at = 0; at < 5; ++at) {
            out.seekp(length / 5 * at);
            out << mark;
        }
    }
    fs::resize_file(path, static_cast<std::uintmax_t>(length));
    return {{path.string(), length}};
}

std::vector<SampledFile> textThenRandom(const fs::path& folder)
{
    return {written(folder / "server.log", velloq::testing::logText(12 << 20)),
            written(folder / "photo.raw", velloq::testing::noiseBytes(1 << 20))};
}

double threadMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void measure(const char* name, const std::vector<SampledFile>& files, int rounds)
{
    std::vector<double> milliseconds;
    std::vector<double> cpuMilliseconds;
    velloq::DeflatedShares shares;
    for (int round = 0; round < rounds; ++round) {
        const double cpuStart = threadMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        shares = velloq::attachmentsStuff::deflatedShares(files);
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpuMilliseconds.push_back(threadMilliseconds() - cpuStart);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::sort(cpuMilliseconds.begin(), cpuMilliseconds.end());
    std::printf("%-26s median %7.2f ms (cpu %7.2f)  slowest %7.2f ms (cpu %7.2f)  kept at 1/3/6: %.3f %.3f %.3f\n",
                name, milliseconds[milliseconds.size() / 2], cpuMilliseconds[cpuMilliseconds.size() / 2],
                milliseconds.back(), cpuMilliseconds.back(), shares.fastest, shares.middle, shares.thorough);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 21;
    fs::path data = fs::current_path() / ("sample_bench." + std::to_string(::getpid()));
    for (int arg = 1; arg + 1 < argc; arg += 2) {
        const std::string option = argv[arg];
        if (option == "--rounds") {
            rounds = std::max(1, std::atoi(argv[arg + 1]));
        } else if (option == "--data") {
            data = argv[arg + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    struct Drop {
        const char* name;
        std::vector<SampledFile> (*make)(const fs::path&);
    };
    for (const Drop drop : {Drop{"100 000 x 1 KiB", manySmallFiles}, Drop{"4 GiB of holes", holes},
                            Drop{"12 MiB text, 1 MiB random", textThenRandom}}) {
        const fs::path folder = data / drop.name;
        fs::create_directories(folder);
        measure(drop.name, drop.make(folder), rounds);
        fs::remove_all(folder);
    }
    fs::remove_all(data);
    return 0;
}
