#pragma once
// Whether a file holds a sound, told by its first bytes, never by its name:
// uncompressed WAVE is what plays as an in-memory sound; Ogg, FLAC, MPEG
// audio, AIFF and other WAVE encodings play only through the movie player.
#include <filesystem>
#include <string_view>

namespace velloq::soundContent {

enum class Kind { None, Sound, Movie };

// At most the first 64 KiB are looked at, so a large or hostile file costs
// no more than that.
Kind ofBytes(std::string_view head);
// None for a file that cannot be read or is no regular file.
Kind ofFile(const std::filesystem::path& file);

} // namespace velloq::soundContent
