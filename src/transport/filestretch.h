#pragma once
// A stretch of an open file that an endpoint sends as it lies in the
// system's cache, without its bytes passing through the program.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velloq {

class BinaryStream;

struct FileStretch {
    // Kept open while the stretch is being sent.
    std::shared_ptr<const BinaryStream> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // Called from the event loop, instead of the end of the sending, when
    // the file could not give the stretch whole: it ended first, or could
    // not be read (why says which). The bytes before went out; nothing
    // after them will.
    std::function<void(const std::string& why)> failed;
};

// What failed says of a file that ended before its stretch did.
inline constexpr const char* fileCameUpShort = "the file came up short";

} // namespace velloq
