#pragma once
// Which addresses discovery may believe or reach: those inside a subnet that
// is attached to one of this machine's network interfaces (by the address
// and mask the interface holds, loopback included). A datagram or a resolved
// service that claims a sender elsewhere did not come from the segment.
#include <cstdint>
#include <string>

namespace velloq::attachedSubnets {

// True when address (dotted IPv4) lies in the subnet of an IPv4 address held
// by the interface of that index, or by any interface that is up for index 0.
bool contains(const std::string& address, std::uint32_t interfaceIndex = 0);

} // namespace velloq::attachedSubnets
