#include "foundation/keyfilenames.h"

namespace velloq::keyFileNames {
namespace {

// The name of the empty key: encoding writes every other "%" with two hex
// digits after it, so a lone "%" comes from no other key.
constexpr std::string_view emptyKeyName = "%";

void appendEscaped(std::string& out, unsigned char byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string fileNameForKey(std::string_view key)
{
    if (key.empty())
        return std::string(emptyKeyName);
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

std::string keyForFileName(std::string_view name)
{
    if (name == emptyKeyName)
        return {};
    std::string key;
    key.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && hexValue(name[i + 1]) >= 0 && hexValue(name[i + 2]) >= 0) {
            key += static_cast<char>(hexValue(name[i + 1]) * 16 + hexValue(name[i + 2]));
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
