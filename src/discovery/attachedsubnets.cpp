#include "discovery/attachedsubnets.h"

#include "platform/ipv4address.h"

#include <QNetworkInterface>

#include <chrono>
#include <vector>

namespace velloq::attachedSubnets {
namespace {

struct Subnet {
    int interfaceIndex;
    std::uint32_t address;
    std::uint32_t mask;
};

// The IPv4 subnets of the interfaces that are up. Asking the system costs a
// round trip to the kernel, and a flood of datagrams asks for every one, so
// the answer is kept for a moment.
const std::vector<Subnet>& currentSubnets()
{
    using namespace std::chrono;
    static std::vector<Subnet> subnets;
    static steady_clock::time_point taken;
    static bool known = false;
    const steady_clock::time_point now = steady_clock::now();
    if (known && now - taken < seconds(2))
        return subnets;
    subnets.clear();
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                subnets.push_back({interface.index(), entry.ip().toIPv4Address(), entry.netmask().toIPv4Address()});
    }
    taken = now;
    known = true;
    return subnets;
}

} // namespace

bool contains(const std::string& address, std::uint32_t interfaceIndex)
{
    const auto parsed = ipv4::parse(address);
    if (!parsed)
        return false;
    for (const Subnet& subnet : currentSubnets())
        if ((interfaceIndex == 0 || subnet.interfaceIndex == static_cast<int>(interfaceIndex))
            && (subnet.address & subnet.mask) == (*parsed & subnet.mask))
            return true;
    return false;
}

} // namespace velloq::attachedSubnets
