#include "transport/qzwireframe.h"

#include <string>

namespace velloq::QZwire {

Frame frameFor(std::size_t sealOverhead, std::size_t dataLength, std::string buffer)
{
    const std::size_t blockLength = sealOverhead + dataLength;
    Frame frame;
    frame.bytes = std::move(buffer);
    frame.bytes.assign(std::to_string(blockLength));
    frame.bytes += '.';
    frame.blockStart = frame.bytes.size();
    frame.dataStart = frame.blockStart + sealOverhead;
    frame.bytes.resize(frame.blockStart + blockLength);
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
