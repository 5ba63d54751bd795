#pragma once
// Bytes that end a deflate stream at an exact length: empty blocks, which
// every inflater passes over without a byte of output, and an empty final
// block. A compressed bundle whose length was announced before its bytes
// were deflated is made exactly that long with them, and stays plain gzip.
#include <cstddef>
#include <string>

namespace velloq {

// The fewest bytes the end of a stream takes: an empty final block.
inline constexpr std::size_t leastDeflateEnd = 2;
// An empty stored block that starts on a byte boundary.
inline constexpr std::size_t emptyStoredBlockLength = 5;

// blocks empty stored blocks, to follow a stream cut at a byte boundary
// between its blocks.
std::string emptyStoredBlocks(std::size_t blocks);

// count bytes (at least leastDeflateEnd) that, following a deflate stream
// cut at a byte boundary between its blocks, end it: empty non-final blocks
// and an empty final block. Throws std::invalid_argument below the least.
std::string deflateEnd(std::size_t count);

} // namespace velloq
