#pragma once
// A long text made of one chunk written again and again.
#include <cstddef>
#include <string>

namespace velloq::testing {

inline std::string repeated(const std::string& chunk, std::size_t times)
{
    std::string out;
    out.reserve(chunk.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += chunk;
    return out;
}

} // namespace velloq::testing
