#pragma once
// A drop made of files of a few kinds: log text or random bytes, one long
// file or many short ones, each file's bytes its own.
#include "support/logtext.h"
#include "support/noisebytes.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace velloq::testing {

// count files of length bytes each, named name0, name1 and on.
struct DropFiles {
    const char* name;
    bool random;
    std::size_t length;
    std::size_t count;
};

// Writes the files into folder, handing each one's path and length to made
// in order; returns their bytes end to end.
inline std::string writeDrop(const std::filesystem::path& folder, const std::vector<DropFiles>& drop,
                             const std::function<void(const std::filesystem::path&, std::size_t)>& made)
{
    std::string whole;
    for (const DropFiles& files : drop) {
        const std::size_t length = files.length * files.count;
        const std::string bytes = files.random ? noiseBytes(length) : logText(length);
        for (std::size_t copy = 0; copy < files.count; ++copy) {
            const std::filesystem::path path = folder / (files.name + std::to_string(copy));
            std::ofstream(path, std::ios::binary) << bytes.substr(copy * files.length, files.length);
            made(path, files.length);
        }
        whole += bytes;
    }
    return whole;
}

} // namespace velloq::testing
