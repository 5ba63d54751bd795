#pragma once
// What the bundle fuzz target and its seed maker share: the layout of one
// fuzz input and the bounds of what one input may cost.
//
// An input is one option byte, two bytes of the catalog's length (least
// significant first), the catalog's text, then the bundle's bytes:
//   option byte  bits 0-6: the seed of the piece sizes in which the placer
//                          is given the bundle (0: one piece)
//                bit 7:    the pieces are written last first, as workers may
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velloq::fuzzing {

inline constexpr std::uint8_t cuttingBits = 0x7f;
inline constexpr std::uint8_t reversedBit = 0x80;

// Short inputs are many inputs a second; these hold a catalog of a few
// dozen items and a bundle that expands to megabytes.
inline constexpr std::size_t longestCatalog = 16 << 10;
inline constexpr std::size_t longestBundle = 256 << 10;
// What the items of one input may claim together: the roads write their
// bytes to the disk, and more would make each input slow, not find more.
inline constexpr std::uint64_t mostClaimed = 8 << 20;

struct BundleInput {
    std::uint8_t options = 0;
    std::string_view catalog;
    std::string_view bundle;
};

// The parts of an input; none when it is too short or too long.
inline bool readInput(std::string_view input, BundleInput& read)
{
    if (input.size() < 3)
        return false;
    read.options = static_cast<std::uint8_t>(input[0]);
    const std::size_t catalogLength =
        static_cast<std::uint8_t>(input[1]) | std::size_t{static_cast<std::uint8_t>(input[2])} << 8;
    input.remove_prefix(3);
    if (catalogLength > input.size() || catalogLength > longestCatalog || input.size() - catalogLength > longestBundle)
        return false;
    read.catalog = input.substr(0, catalogLength);
    read.bundle = input.substr(catalogLength);
    return true;
}

inline std::string writeInput(std::uint8_t options, std::string_view catalog, std::string_view bundle)
{
    std::string input;
    input += static_cast<char>(options);
    input += static_cast<char>(catalog.size() & 0xff);
    input += static_cast<char>(catalog.size() >> 8);
    input += catalog;
    input += bundle;
    return input;
}

} // namespace velloq::fuzzing
