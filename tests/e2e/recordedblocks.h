#pragma once
// A recorded enciphered connection in the pieces a listener can move whole:
// its cipher header, then each block with its length prefix. The pieces
// joined again are the recording. And files and long notes to record,
// which take several blocks.
#include "transport/qzwire.h"

#include <cstddef>
#include <string>
#include <vector>

namespace velloq::testing::e2e {

using Blocks = std::vector<std::string>;

// The cipher header and the blocks of recording; empty when it does not
// begin with a cipher header or does not end with a whole block.
inline Blocks cutIntoBlocks(const std::string& recording)
{
    const QZwire::CipherHeader header = QZwire::readCipherHeader(recording);
    if (header.state != QZwire::CipherHeader::State::Complete)
        return {};
    Blocks blocks{recording.substr(0, header.length)};
    for (std::size_t at = header.length; at < recording.size();) {
        const std::size_t dot = recording.find('.', at);
        if (dot == std::string::npos || dot == at || dot - at > QZwire::maxBlockLengthDigits
            || recording.find_first_not_of("0123456789", at) != dot)
            return {};
        const std::size_t end = dot + 1 + std::stoull(recording.substr(at, dot - at));
        if (end > recording.size())
            return {};
        blocks.push_back(recording.substr(at, end - at));
        at = end;
    }
    return blocks;
}

// A file's bytes, each few thousand of them others: blocks swapped make
// another file. seed makes another pattern.
inline std::string patternedBytes(std::size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i / 4096 + static_cast<std::size_t>(seed)) % 26);
    return bytes;
}

// A note of some 600 000 bytes, all of its lines beginning with letter.
inline std::string longNote(char letter)
{
    std::string note;
    for (int line = 0; note.size() < 600000; ++line)
        note += std::string(1, letter) + " line " + std::to_string(line) + " of a long note; ";
    return note;
}

inline std::string joined(const Blocks& blocks)
{
    std::string bytes;
    for (const std::string& block : blocks)
        bytes += block;
    return bytes;
}

} // namespace velloq::testing::e2e
