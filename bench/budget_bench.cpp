// What a streamed bundle of log text spends on padding and how fast it is
// deflated: the text (200 MiB by default) is written to a file, sampled as
// the attacher samples a drop, and streamed in budgeted chunks toward the
// length the attacher would announce at each level the plan may reckon it
// at. Prints, per level, the announced length, the padding (the bytes after
// the last one that expands to text, before the trailer) and its share of
// the length, and the median and slowest rate of the stream in MB/s of text.
//
//   budget_bench [--rounds N] [--mib M] [--data FOLDER]
//
// The data folder (default: a new folder in the working folder) is removed
// afterwards.
#include "attachments/compressionsample.h"
#include "bundle/gzipchunks.h"
#include "support/logtext.h"

#include <zlib.h>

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

// The deflated bytes a gzip member holds before the empty blocks that pad
// it: where its expanded bytes are all out.
std::size_t deflatedEnd(const std::string& gz, std::size_t expanded)
{
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    std::string block(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    std::size_t end = gz.size();
    for (int rc = Z_OK; rc == Z_OK;) {
        z.next_out = reinterpret_cast<Bytef*>(block.data());
        z.avail_out = static_cast<uInt>(block.size());
        // Block by block, so that the end of the text is seen where it is.
        rc = inflate(&z, Z_BLOCK);
        if (z.total_out >= expanded) {
            end = z.total_in;
            break;
        }
    }
    inflateEnd(&z);
    return end;
}

void measure(const std::string& text, const velloq::DeflatedShares& shares, int level, int rounds)
{
    velloq::DeflatePace pace{shares, 0, velloq::gzipChunks::workers()};
    const auto expanded = static_cast<std::uint64_t>(text.size());
    pace.budget = {static_cast<std::uint64_t>(velloq::keptShare(shares, level) * (1 + velloq::streamMargin)
                                              * static_cast<double>(expanded))
                       + velloq::gzipChunks::framingBytes(expanded),
                   expanded, level};
    std::vector<double> rates;
    std::string gz;
    bool overflowed = false;
    for (int round = 0; round < rounds; ++round) {
        gz.clear();
        const auto start = std::chrono::steady_clock::now();
        try {
            velloq::gzipChunks chunks([&](const char* bytes, std::size_t count) { gz.append(bytes, count); }, pace);
            for (std::size_t at = 0; at < text.size(); at += 1 << 20)
                chunks.write(std::string_view(text).substr(at, 1 << 20));
            chunks.finish();
        } catch (const velloq::deflateBudgetExceeded& error) {
            std::printf("level %d: %s\n", level, error.what());
            overflowed = true;
            continue;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rates.push_back(static_cast<double>(text.size()) / seconds / 1e6);
    }
    if (rates.empty())
        return;
    std::sort(rates.begin(), rates.end());
    const std::size_t padding = gz.size() - 8 - deflatedEnd(gz, text.size());
    std::printf("level %d: announced %llu, padding %zu (%.4f of it)%s, median %.1f MB/s, slowest %.1f MB/s\n", level,
                static_cast<unsigned long long>(pace.budget.length), padding,
                static_cast<double>(padding) / static_cast<double>(pace.budget.length),
                overflowed ? ", some rounds passed it" : "", rates[rates.size() / 2], rates.front());
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    std::size_t mib = 200;
    fs::path data = fs::current_path() / ("budget_bench." + std::to_string(::getpid()));
    for (int arg = 1; arg + 1 < argc; arg += 2) {
        const std::string option = argv[arg];
        if (option == "--rounds") {
            rounds = std::max(1, std::atoi(argv[arg + 1]));
        } else if (option == "--mib") {
            mib = static_cast<std::size_t>(std::max(1, std::atoi(argv[arg + 1])));
        } else if (option == "--data") {
            data = argv[arg + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    fs::create_directories(data);
    const std::string text = velloq::testing::logText(mib << 20);
    const fs::path path = data / "server.log";
    std::ofstream(path, std::ios::binary) << text;
    const velloq::DeflatedShares shares =
        velloq::attachmentsStuff::deflatedShares({{path.string(), static_cast<std::int64_t>(text.size())}});
    std::printf("%zu MiB of log text, %d workers; the sample says levels 1/3/6 keep %.4f %.4f %.4f\n", mib,
                velloq::gzipChunks::workers(), shares.fastest, shares.middle, shares.thorough);
    for (const int level : {velloq::thoroughLevel, velloq::middleLevel, velloq::fastestLevel})
        measure(text, shares, level, rounds);
    fs::remove_all(data);
    return 0;
}
