#include "foundation/keyfilenames.h"

#include "platform/hexdigits.h"
#include "platform/text.h"

#include <QByteArrayView>
#include <QCryptographicHash>

namespace velloq::keyFileNames {
namespace {

// A shortened name: at most startLength bytes of the full name, the marker,
// and digestLength hex digits.
constexpr std::size_t startLength = 160;
constexpr std::string_view shortenedMarker = "%~";
constexpr std::size_t digestLength = 32;

// The name of the empty key: encoding writes every other "%" with two hex
// digits after it, so a lone "%" comes from no other key.
constexpr std::string_view emptyKeyName = "%";

void appendEscaped(std::string& out, unsigned char byte)
{
    out += '%';
    hexDigits::appendByte(out, byte);
}

// 128 bits of the SHA-256 of the key folded to one case, as lower-case hex:
// every spelling of a key gets the same digest.
std::string digestOf(std::string_view key)
{
    const std::string folded = text::fold(key);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(folded.data(), static_cast<qsizetype>(folded.size())),
                                 QCryptographicHash::Sha256)
            .toHex();
    return std::string(digest.constData(), digestLength);
}

// The start of a full name, cut neither inside an escape nor inside a
// character.
std::string_view startOf(std::string_view name)
{
    std::size_t cut = startLength;
    if (name[cut - 1] == '%')
        cut -= 1;
    else if (name[cut - 2] == '%')
        cut -= 2;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

std::string escapedName(std::string_view key)
{
    std::string name;
    name.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == '%' || c == '/' || c == '\0' || (c == '.' && i == 0))
            appendEscaped(name, static_cast<unsigned char>(c));
        else
            name += c;
    }
    return name;
}

} // namespace

std::string fileNameForKey(std::string_view key)
{
    if (key.empty())
        return std::string(emptyKeyName);
    std::string name = escapedName(key);
    if (name.size() <= longestFullName)
        return name;
    return std::string(startOf(name)) + std::string(shortenedMarker) + digestOf(key);
}

bool isShortenedName(std::string_view name)
{
    if (name.size() < shortenedMarker.size() + digestLength)
        return false;
    const std::string_view tail = name.substr(name.size() - digestLength);
    return name.substr(name.size() - digestLength - shortenedMarker.size(), shortenedMarker.size()) == shortenedMarker
           && tail.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool isShortenedNameOf(std::string_view name, std::string_view key)
{
    return isShortenedName(name) && name.substr(name.size() - digestLength) == digestOf(key);
}

std::string keyForFileName(std::string_view name)
{
    if (name == emptyKeyName)
        return {};
    std::string key;
    key.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && hexDigits::value(name[i + 1]) >= 0
            && hexDigits::value(name[i + 2]) >= 0) {
            key += static_cast<char>(hexDigits::value(name[i + 1]) * 16 + hexDigits::value(name[i + 2]));
            i += 2;
        } else {
            key += name[i];
        }
    }
    return key;
}

bool isKeyFileName(std::string_view name)
{
    return !name.empty() && name.front() != '.';
}

} // namespace velloq::keyFileNames
