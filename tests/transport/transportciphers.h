#pragma once
// Standard ciphers for the transport tests. Deriving a key costs a tenth of a
// second and 64 MiB, so each password's cipher is made once per test program.
#include "transport/connectioncipher.h"
#include "transport/qzencryptionstandard.h"
#include "transport/qzwire.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velloq::testing {

inline std::shared_ptr<QZencryptionStandard> networkCipher()
{
    static const auto cipher = std::make_shared<QZencryptionStandard>("lan party");
    return cipher;
}

// The same network, another node: a cipher of its own with the same password.
inline std::shared_ptr<QZencryptionStandard> peerCipher()
{
    static const auto cipher = std::make_shared<QZencryptionStandard>("lan party");
    return cipher;
}

inline std::shared_ptr<QZencryptionStandard> otherPasswordCipher()
{
    static const auto cipher = std::make_shared<QZencryptionStandard>("lan partY");
    return cipher;
}

// The names of the node the tests' messages go to, bob: blocks bound to
// their receiver open under them.
inline std::span<const std::string> bobsNames()
{
    static const std::string bob = "bob";
    return std::span(&bob, 1);
}

// Opens a written stream frame by frame, as a receiver of this build does:
// under the cipher its header names, each block in its place.
class StreamOpener {
public:
    // header: the stream's cipher header, which opens under cipher.
    StreamOpener(const QZencryptionRef& cipher, std::string_view header)
        : stream(streamCipher(cipher, QZwire::readCipherHeader(header).testBlock, bobsNames()))
    {
    }
    // The data of the next frame (length "." block); nothing when it does
    // not open there.
    std::optional<std::string> next(std::string_view frame)
    {
        std::string block(frame.substr(frame.find('.') + 1));
        QZwire::BlockPlace place{number++, false};
        if (!stream->openInPlace(block, place))
            return std::nullopt;
        return block.substr(stream->sealOverhead());
    }

private:
    QZencryptionRef stream;
    std::uint64_t number = 0;
};

} // namespace velloq::testing
