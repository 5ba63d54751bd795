/*
 * Looks up the mask of a local IPv4 address among the machine's network interfaces, and tests
 * whether two addresses share a subnet. Dotted texts are parsed to 32-bit numbers first, and the
 * comparisons are made on those. Interfaces are listed anew on each lookup, so a changed network
 * shows in the next call.
 */
#include "platform/subnet.h"

#include "platform/ipv4address.h"

#include <QNetworkInterface>

#include <cstdint>
#include <vector>

namespace velloq::subnet {
namespace {

struct InterfaceAddress {
    std::uint32_t address;
    std::uint32_t mask;
};

// Every IPv4 address, with its mask, of the interfaces that are up.
std::vector<InterfaceAddress> interfaceAddresses()
{
    std::vector<InterfaceAddress> found;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                found.push_back({entry.ip().toIPv4Address(), entry.netmask().toIPv4Address()});
    }
    return found;
}

} // namespace

std::string maskFor(std::string_view localAddress)
{
    const std::string own = localAddress.empty() ? ipv4::primaryAddress() : std::string(localAddress);
    const auto local = ipv4::parse(own);
    if (!local)
        return {};
    const std::vector<InterfaceAddress> addresses = interfaceAddresses();
    // An exact match is sought in all entries first: an interface listed earlier with a wider mask
    // could also cover the address.
    for (const InterfaceAddress& entry : addresses)
        if (entry.address == *local)
            return ipv4::toText(entry.mask);
    // A zero mask would cover every address, so it is passed over.
    for (const InterfaceAddress& entry : addresses)
        if (entry.mask != 0 && (entry.address & entry.mask) == (*local & entry.mask))
            return ipv4::toText(entry.mask);
    return {};
}

bool sameSubnet(std::string_view first, std::string_view second, std::string_view mask)
{
    const auto a = ipv4::parse(first);
    const auto b = ipv4::parse(second);
    const auto m = ipv4::parse(mask);
    return a && b && m && *m != 0 && (*a & *m) == (*b & *m);
}

} // namespace velloq::subnet
