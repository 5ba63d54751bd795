#include "transport/qzwireframe.h"

#include "platform/stringroom.h"

#include <algorithm>
#include <string>

namespace velloq::QZwire {

Frame frameFor(std::size_t sealOverhead, std::size_t dataLength, std::string buffer)
{
    const std::size_t blockLength = sealOverhead + dataLength;
    const std::string prefix = std::to_string(blockLength) + '.';
    Frame frame;
    frame.bytes = std::move(buffer);
    // The block's room is left as it was: what fills the data and the seal
    // write every byte of it before it goes, and a frame they fail to fill
    // never goes.
    overwriteRoom(frame.bytes, prefix.size() + blockLength, [&prefix](std::span<char> room) {
        std::ranges::copy(prefix, room.begin());
        return room.size();
    });
    frame.blockStart = prefix.size();
    frame.dataStart = frame.blockStart + sealOverhead;
    return frame;
}

std::size_t frameDataLimit(std::size_t sealOverhead, std::size_t frameSize)
{
    const auto frameLength = [sealOverhead](std::size_t dataLength) {
        const std::size_t blockLength = sealOverhead + dataLength;
        return std::to_string(blockLength).size() + 1 + blockLength;
    };
    std::size_t dataLength = frameSize > sealOverhead ? frameSize - sealOverhead : 1;
    while (dataLength > 1 && frameLength(dataLength) > frameSize)
        --dataLength;
    return dataLength;
}

} // namespace velloq::QZwire
