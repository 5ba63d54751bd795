#pragma once
// Log-like text, as a large log holds: lines that repeat in form, with
// numbers that vary, so that deflate keeps about a quarter of it. The same
// in every run.
#include <cstddef>
#include <string>

namespace velloq::testing {

inline std::string logText(std::size_t size)
{
    std::string bytes;
    for (std::size_t line = 0; bytes.size() < size; ++line)
        bytes += "2026-12-14 17:04:" + std::to_string(line % 60) + " host" + std::to_string(line % 7) + " sent block "
                 + std::to_string(line * 7919 % 100003) + " of the backup\n";
    bytes.resize(size);
    return bytes;
}

} // namespace velloq::testing
