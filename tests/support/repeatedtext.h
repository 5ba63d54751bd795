#pragma once
// A long text made of one piece written again and again.
#include <cstddef>
#include <string>

namespace velloq::testing {

inline std::string repeated(const std::string& piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace velloq::testing
