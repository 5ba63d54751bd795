/*
 * Sorts sound data into in-memory sound, movie or neither by its leading bytes. ofFile reads the
 * head of a file and hands it to ofBytes, which tries the container signatures first and the much
 * weaker MPEG bit pattern last. Only a RIFF WAVE head needs a further walk through its chunks.
 */
#include "app/soundcontent.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace velloq::soundContent {
namespace {

constexpr std::size_t headLimit = 64 * 1024;

std::uint32_t little32(std::string_view bytes, std::size_t at)
{
    std::uint32_t v = 0;
    // Goes from the last byte to the first, as the lowest comes first in the file: 10 00 00 00 in
    // hex gives 16.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint16_t little16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at])
                                      | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// A RIFF WAVE file: its "fmt " chunk tells whether the in-memory player
// reads it (integer or float PCM, plain or extensible); other encodings go
// to the movie player.
Kind ofWave(std::string_view head)
{
    std::size_t at = 12;
    while (at + 8 <= head.size()) {
        const std::string_view id = head.substr(at, 4);
        const std::uint32_t size = little32(head, at + 4);
        if (id == "fmt ") {
            // The fields read below lie within the first 16 bytes of the chunk's data, so those
            // must be present in the head.
            if (size < 16 || at + 8 + 16 > head.size())
                return Kind::None;
            const std::uint16_t format = little16(head, at + 8);
            const std::uint16_t channels = little16(head, at + 10);
            const std::uint16_t bits = little16(head, at + 22);
            const bool pcm = format == 1 || format == 3 || format == 0xFFFE;
            if (channels == 0 || bits == 0)
                return Kind::None;
            return pcm ? Kind::Sound : Kind::Movie;
        }
        // Chunks are padded to an even length.
        const std::uint64_t next = static_cast<std::uint64_t>(at) + 8 + size + (size & 1);
        if (next > head.size())
            break;
        at = static_cast<std::size_t>(next);
    }
    return Kind::None;
}

// FF FB passes: its version bits are 18 and its layer bits 02. FF F1 fails, as its layer bits are
// 0.
bool mpegFrameSync(std::string_view head)
{
    if (head.size() < 2)
        return false;
    const auto b0 = static_cast<unsigned char>(head[0]);
    const auto b1 = static_cast<unsigned char>(head[1]);
    // Eleven set bits, a known version and layer.
    return b0 == 0xFF && (b1 & 0xE0) == 0xE0 && (b1 & 0x18) != 0x08 && (b1 & 0x06) != 0;
}

} // namespace

Kind ofBytes(std::string_view head)
{
    if (head.size() > headLimit)
        head = head.substr(0, headLimit);
    // The length test must come first, since substr throws when its start lies past the end.
    if (head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WAVE")
        return ofWave(head);
    if (head.size() >= 12 && head.substr(0, 4) == "FORM"
        && (head.substr(8, 4) == "AIFF" || head.substr(8, 4) == "AIFC"))
        return Kind::Movie;
    if (head.substr(0, 4) == "OggS" || head.substr(0, 4) == "fLaC" || head.substr(0, 3) == "ID3")
        return Kind::Movie;
    if (mpegFrameSync(head))
        return Kind::Movie;
    return Kind::None;
}

Kind ofFile(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return Kind::None;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Kind::None;
    std::string head(headLimit, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the limit ends the read early; cutting to the count read keeps the zero
    // filling out of the test.
    head.resize(static_cast<std::size_t>(in.gcount()));
    return ofBytes(head);
}

} // namespace velloq::soundContent
