#pragma once
// Bytes deflate cannot shrink, the same in every run.
#include <cstddef>
#include <cstdint>
#include <string>

namespace velloq::testing {

inline std::string noiseBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state >> 56);
    }
    return bytes;
}

} // namespace velloq::testing
