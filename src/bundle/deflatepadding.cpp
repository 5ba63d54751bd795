#include "bundle/deflatepadding.h"

#include <stdexcept>

namespace velloq {
namespace {

// The empty blocks' bits, least significant first as deflate packs them.
class bitWriter {
public:
    void put(unsigned value, int bits)
    {
        for (int i = 0; i < bits; ++i) {
            if (used_ == 0)
                bytes_.push_back('\0');
            if ((value >> i) & 1u)
                bytes_.back() = static_cast<char>(static_cast<unsigned char>(bytes_.back()) | (1u << used_));
            used_ = (used_ + 1) % 8;
        }
    }
    // A block header: the final flag and the type (0 stored, 1 fixed codes).
    void header(bool final, unsigned type) { put((final ? 1u : 0u) | (type << 1), 3); }
    // A fixed-code block with nothing in it: its header and the end-of-block code, ten bits.
    void emptyFixed(bool final)
    {
        header(final, 1);
        put(0, 7);
    }
    // A stored block with nothing in it: its header, up to the byte boundary, a length of 0 and its complement.
    void emptyStored(bool final)
    {
        header(final, 0);
        used_ = 0;
        bytes_.append("\x00\x00\xff\xff", 4);
    }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
    int used_ = 0;
};

} // namespace

std::string emptyStoredBlocks(std::size_t blocks)
{
    bitWriter out;
    for (std::size_t i = 0; i < blocks; ++i)
        out.emptyStored(false);
    return out.take();
}

std::string deflateEnd(std::size_t count)
{
    if (count < leastDeflateEnd)
        throw std::invalid_argument("a deflate stream cannot end in " + std::to_string(count) + " bytes");
    // Stored blocks of five bytes each take the bulk; the last two to six
    // bytes are ten-bit fixed-code blocks, which no whole number of stored
    // ones makes: k of them and a final one take ceil(10(k+1)/8) bytes (2, 3,
    // 4, 5), and one with a final stored block six.
    const std::size_t tail = leastDeflateEnd + (count - leastDeflateEnd) % emptyStoredBlockLength;
    bitWriter out;
    for (std::size_t i = 0; i < (count - tail) / emptyStoredBlockLength; ++i)
        out.emptyStored(false);
    if (tail == 6) {
        out.emptyFixed(false);
        out.emptyStored(true);
    } else {
        for (std::size_t i = 2; i < tail; ++i)
            out.emptyFixed(false);
        out.emptyFixed(true);
    }
    std::string bytes = out.take();
    if (bytes.size() != count)
        throw std::logic_error("deflate's end took " + std::to_string(bytes.size()) + " bytes, not "
                               + std::to_string(count));
    return bytes;
}

} // namespace velloq
