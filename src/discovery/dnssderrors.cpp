#include "discovery/dnssderrors.h"

#include <avahi-common/error.h>
#include <dns_sd.h>

#include <cctype>

namespace velloq::dnssdErrors {
namespace {

std::string withNumber(const std::string& words, std::int32_t code)
{
    return words + " (" + std::to_string(code) + ")";
}

struct codeWords {
    std::int32_t code;
    const char* words;
};

constexpr codeWords dnssdWords[] = {
    // Avahi's DNS-SD layer gives this code when its daemon stops, and for
    // the few failures it has no code of its own for.
    {kDNSServiceErr_Unknown, "the DNS-SD daemon stopped or failed"},
    {kDNSServiceErr_NoSuchName, "no such name"},
    {kDNSServiceErr_NoMemory, "out of memory"},
    {kDNSServiceErr_BadParam, "bad parameter"},
    {kDNSServiceErr_BadReference, "bad reference"},
    {kDNSServiceErr_BadState, "bad state"},
    {kDNSServiceErr_BadFlags, "bad flags"},
    {kDNSServiceErr_Unsupported, "not supported"},
    {kDNSServiceErr_NotInitialized, "not initialized"},
    {kDNSServiceErr_AlreadyRegistered, "already registered"},
    {kDNSServiceErr_NameConflict, "name conflict"},
    {kDNSServiceErr_Invalid, "invalid"},
    {kDNSServiceErr_Firewall, "blocked by a firewall"},
    {kDNSServiceErr_Incompatible, "library incompatible with the daemon"},
    {kDNSServiceErr_BadInterfaceIndex, "bad interface index"},
    {kDNSServiceErr_Refused, "refused"},
    {kDNSServiceErr_NoSuchRecord, "no such record"},
    {kDNSServiceErr_NoAuth, "not authorized"},
    {kDNSServiceErr_NoSuchKey, "no such key"},
    {kDNSServiceErr_NATTraversal, "NAT traversal failed"},
    {kDNSServiceErr_DoubleNAT, "behind two NATs"},
    {kDNSServiceErr_BadTime, "bad time"},
};

} // namespace

std::string ofDNSSD(std::int32_t code)
{
    for (const codeWords& known : dnssdWords)
        if (known.code == code)
            return withNumber(known.words, code);
    return withNumber("unrecognised error", code);
}

std::string ofAvahi(int code)
{
    std::string words = avahi_strerror(code);
    // Avahi capitalises its texts; in the middle of a log line they read
    // as the other words do.
    if (!words.empty())
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return withNumber(words, code);
}

} // namespace velloq::dnssdErrors
