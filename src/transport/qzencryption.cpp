/*
 * Frames data through the virtual sealOverhead and sealInPlace, so a subclass changes the cipher
 * without touching the framing. In the base class the overhead is 0 and both in-place calls
 * succeed without changing a byte.
 */
#include "transport/qzencryption.h"

#include "platform/exceptions.h"
#include "transport/qzwireframe.h"
#include "transport/qzwirerefusals.h"

#include <algorithm>

namespace velloq {

std::string QZencryption::encryptBlock(std::string_view data) const
{
    const std::string framed = encryptForSend(data);
    // The first "." ends the decimal count, so dots in the data do no harm: "a.b" is framed by the
    // base class as "3.a.b" and comes back as "a.b".
    return framed.substr(framed.find('.') + 1);
}

std::optional<std::string> QZencryption::decryptBlock(std::string_view data)
{
    return std::string(data);
}

std::string QZencryption::encryptForSend(std::string_view data, QZwire::BlockPlace place) const
{
    QZwire::Frame frame = QZwire::frameFor(sealOverhead(), data.size());
    std::ranges::copy(data, frame.data().begin());
    if (!sealInPlace(frame.block(), place))
        throw RuntimeException("the cipher cannot seal: it has no key, or it only opens");
    return std::move(frame.bytes);
}

std::string QZencryption::headerBlock(std::string_view text)
{
    return encryptForSend(text);
}

std::string QZencryption::type() const
{
    return {};
}

std::size_t QZencryption::sealOverhead() const
{
    return 0;
}

bool QZencryption::sealInPlace(std::span<char>, QZwire::BlockPlace) const
{
    return true;
}

// Leaves place as it came, so place.last keeps the caller's value.
bool QZencryption::openInPlace(std::span<char>, QZwire::BlockPlace&) const
{
    return true;
}

std::string QZencryption::connectionValue() const
{
    return {};
}

BlockFraming QZencryption::framing() const
{
    return BlockFraming::earlier;
}

const char* QZencryption::unopenedRefusal() const
{
    return QZwire::refusal::badCryptFormat;
}

std::string QZencryption::proof(std::string_view) const
{
    return {};
}

} // namespace velloq
