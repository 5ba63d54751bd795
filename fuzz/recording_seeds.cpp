// Writes the seed inputs of recording_fuzz into a folder: each recording as
// it was sent, and one step of each kind on each pair. The recordings
// themselves are made by the fuzz target at its start.
//
//   recording_seeds <folder>
#include "fuzzsupport.h"
#include "recordingfuzzinput.h"

#include "platform/streams.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velloq::fuzzing {
namespace {

using recording::Step;

struct Seed {
    const char* name;
    std::vector<std::uint8_t> steps;
};

void writeSeeds(const std::filesystem::path& folder)
{
    // Blocks 0 and 1 are the cipher header and the text before a file;
    // 2 and 3 lie inside a file or a long note.
    const std::vector<Seed> seeds = {
        {"as-sent", {}},
        {"swapped", {static_cast<std::uint8_t>(Step::swap), 2, 3}},
        {"repeated", {static_cast<std::uint8_t>(Step::repeat), 2, 3}},
        {"left-out", {static_cast<std::uint8_t>(Step::drop), 2, 0}},
        {"cut", {static_cast<std::uint8_t>(Step::cut), 4, 0}},
        {"spliced", {static_cast<std::uint8_t>(Step::splice), 2, 2}},
        {"other-header", {static_cast<std::uint8_t>(Step::splice), 0, 0}},
        {"inserted", {static_cast<std::uint8_t>(Step::insert), 3, 2}},
        {"byte-changed", {static_cast<std::uint8_t>(Step::changeByte), 2, 128}},
        {"shortened", {static_cast<std::uint8_t>(Step::shorten), 3, 200}},
        {"swapped-back", {static_cast<std::uint8_t>(Step::swap), 2, 3, static_cast<std::uint8_t>(Step::swap), 3, 2}},
    };
    for (std::uint8_t options = 0; options < 4; ++options)
        for (const Seed& seed : seeds) {
            std::string input(1, static_cast<char>(options));
            input.append(seed.steps.begin(), seed.steps.end());
            writeFileAtomically(folder / (std::string(seed.name) + "-" + std::to_string(options)), input, 0644);
        }
}

} // namespace
} // namespace velloq::fuzzing

int main(int argc, char** argv)
{
    return velloq::fuzzing::seedMakerMain(argc, argv, velloq::fuzzing::writeSeeds);
}
