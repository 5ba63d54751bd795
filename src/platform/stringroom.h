#pragma once
// A string made to hold what a call writes into it, without its room being
// cleared first: the bytes a socket or a file is read into, or a frame whose
// every byte is then written. On a large transfer, clearing such buffers
// was a pass over every byte at both ends.
#include <cstddef>
#include <span>
#include <string>

namespace velloq {

// Sizes text to length bytes, keeping its first bytes as they were, then
// calls write with the whole room (length bytes, the first ones those kept,
// the rest unset) and keeps the bytes it answers it wrote, at most length.
//
// std::string::resize_and_overwrite in GCC 12's library (Debian 12's) hands
// the call the room it allocated when the string grows, which its growth
// makes up to twice the old capacity: a call that took that room for its own
// would read or write past length. The call here is told length alone.
template <typename Write> void overwriteRoom(std::string& text, std::size_t length, Write write)
{
#if __cpp_lib_string_resize_and_overwrite >= 202110L
    text.resize_and_overwrite(length, [length, &write](char* at, std::size_t) {
        const std::size_t wrote = write(std::span<char>(at, length));
        return wrote < length ? wrote : length;
    });
#else
    // A build without the call (the fuzz build, see CMakeLists.txt) clears
    // the room first.
    text.resize(length);
    const std::size_t wrote = write(std::span<char>(text));
    text.resize(wrote < length ? wrote : length);
#endif
}

} // namespace velloq
