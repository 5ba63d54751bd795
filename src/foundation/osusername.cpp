/*
 * Looks up the account record of the process's real user id and picks a name out of it. OSUserName
 * asks OSUserNameOSX for the full name; that reads the record and hands its fields to
 * nameFromAccount, which chooses one and converts it to UTF-8.
 */
#include "foundation/osusername.h"

#include "platform/text.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace velloq::OSuserName {
namespace {

std::string asUtf8(const std::string& bytes)
{
    if (text::isValidUtf8(bytes))
        return bytes;
    std::string converted;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            converted += static_cast<char>(c);
        } else {
            // A byte from 0x80 up becomes two: 0xE9 gives 0xC3 0xA9.
            converted += static_cast<char>(0xC0 | c >> 6);
            converted += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return converted;
}

} // namespace

std::string nameFromAccount(const std::string& loginName, const std::string& comment, bool shortName)
{
    if (!shortName) {
        const std::string fullName = comment.substr(0, comment.find(','));
        if (!fullName.empty())
            return asUtf8(fullName);
    }
    return asUtf8(loginName);
}

std::string OSUserName()
{
    return OSUserNameOSX(false);
}

std::string OSUserNameOSX(bool shortName)
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    passwd record{};
    passwd* found = nullptr;
    int error;
    // ERANGE means the record's texts did not fit, so the call is repeated with twice the room.
    // The fields point into buffer, which must outlive their use below.
    while ((error = ::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found)
        return {};
    return nameFromAccount(found->pw_name ? found->pw_name : "", found->pw_gecos ? found->pw_gecos : "", shortName);
}

} // namespace velloq::OSuserName
