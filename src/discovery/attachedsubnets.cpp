#include "discovery/attachedsubnets.h"

#include "platform/ipv4address.h"

#include <QNetworkInterface>

namespace velloq::attachedSubnets {
namespace {

bool inSubnetOf(const QNetworkInterface& interface, std::uint32_t address)
{
    if (!interface.isValid() || !interface.flags().testFlag(QNetworkInterface::IsUp))
        return false;
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
        if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const std::uint32_t mask = entry.netmask().toIPv4Address();
        if ((entry.ip().toIPv4Address() & mask) == (address & mask))
            return true;
    }
    return false;
}

} // namespace

bool contains(const std::string& address, std::uint32_t interfaceIndex)
{
    const auto parsed = ipv4::parse(address);
    if (!parsed)
        return false;
    if (interfaceIndex != 0)
        return inSubnetOf(QNetworkInterface::interfaceFromIndex(static_cast<int>(interfaceIndex)), *parsed);
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        if (inSubnetOf(interface, *parsed))
            return true;
    return false;
}

} // namespace velloq::attachedSubnets
