#include "platform/linkspeed.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <fstream>

namespace velloq {
namespace {

// Any port does: a datagram socket that connects only asks for a route.
constexpr std::uint16_t anyPort = 9;
// A speed file holds a short decimal number.
constexpr std::size_t speedTextLimit = 32;

// The interface that holds the address, or an empty name; loopback tells
// whether it is a loopback interface.
std::string interfaceHolding(in_addr_t address, bool& loopback)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::string name;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == address) {
            name = entry->ifa_name;
            loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
            break;
        }
    }
    ::freeifaddrs(list);
    return name;
}

// The local address that the route toward address goes out from; false when
// there is no route.
bool routeSource(in_addr_t address, in_addr_t& source)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(anyPort);
    peer.sin_addr.s_addr = address;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    const bool routed = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0
                        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    ::close(fd);
    source = local.sin_addr.s_addr;
    return routed;
}

} // namespace

LinkSpeed LinkSpeed::slowest(const LinkSpeed& other) const
{
    if (kind == Kind::unknown || other.kind == Kind::sameMachine)
        return *this;
    if (other.kind == Kind::unknown || kind == Kind::sameMachine)
        return other;
    return bitsPerSecond <= other.bitsPerSecond ? *this : other;
}

LinkSpeed interfaceLink(const std::filesystem::path& interfaces, const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return LinkSpeed::unknown();
    std::ifstream file(interfaces / name / "speed");
    std::string text(speedTextLimit, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    std::int64_t megabits = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), megabits);
    // A link that is down, or whose driver does not know, reads -1.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || megabits <= 0
        || megabits > INT64_MAX / 1000000)
        return LinkSpeed::unknown();
    return LinkSpeed::known(megabits * 1000000);
}

LinkSpeed linkToward(const std::string& address, const std::filesystem::path& interfaces)
{
    in_addr peer{};
    if (::inet_pton(AF_INET, address.c_str(), &peer) != 1)
        return LinkSpeed::unknown();
    if ((ntohl(peer.s_addr) >> 24) == 127)
        return LinkSpeed::sameMachine();
    bool loopback = false;
    if (!interfaceHolding(peer.s_addr, loopback).empty())
        return LinkSpeed::sameMachine();
    in_addr_t source = 0;
    if (!routeSource(peer.s_addr, source))
        return LinkSpeed::unknown();
    const std::string name = interfaceHolding(source, loopback);
    if (loopback)
        return LinkSpeed::sameMachine();
    return interfaceLink(interfaces, name);
}

} // namespace velloq
