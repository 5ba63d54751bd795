#include "bundle/deflatepadding.h"

#include "bundle/deflatebits.h"

#include <stdexcept>

namespace velloq {
std::string emptyStoredBlocks(std::size_t blocks)
{
    deflateBitWriter out;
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
    deflateBitWriter out;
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
