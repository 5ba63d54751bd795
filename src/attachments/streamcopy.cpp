#include "attachments/streamcopy.h"

#include "platform/threads.h"
#include "transport/qztransferprogress.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velloq::attachmentsStuff {

void copyStreamData(BinaryStream& source, attachmentStream& destination, std::int64_t length,
                    const std::string& progressID, QZtransferProgress* progress)
{
    std::int64_t remaining = length;
    while (remaining > 0) {
        const std::int64_t wanted = std::min(rawChunkSize, remaining);
        const std::string chunk = source.read(static_cast<std::size_t>(wanted));
        if (static_cast<std::int64_t>(chunk.size()) != wanted)
            throw shortReadException(source.path().string() + " ended after " + std::to_string(length - remaining
                                                                                                + chunk.size())
                                     + " of its " + std::to_string(length) + " bytes");
        destination.write(chunk);
        if (progress)
            progress->increaseSent(progressID, wanted);
        yieldToOtherThreads();
        remaining -= wanted;
    }
}

void copyStreamData(attachmentStream& source, int destination, const std::string& destinationName,
                    std::int64_t length)
{
    std::int64_t remaining = length;
    while (remaining > 0) {
        const std::int64_t wanted = std::min(rawChunkSize, remaining);
        const std::string chunk = source.read(wanted);
        const char* bytes = chunk.data();
        std::size_t left = chunk.size();
        while (left > 0) {
            const ssize_t n = ::write(destination, bytes, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw IOException("cannot write " + destinationName + ": " + std::strerror(errno));
            bytes += n;
            left -= static_cast<std::size_t>(n);
        }
        if (static_cast<std::int64_t>(chunk.size()) != wanted)
            throw shortReadException("the bundle ended after " + std::to_string(length - remaining + chunk.size())
                                     + " of the " + std::to_string(length) + " bytes of " + destinationName);
        yieldToOtherThreads();
        remaining -= wanted;
    }
}

} // namespace velloq::attachmentsStuff
