#pragma once
// Whether two IPv4 addresses lie on one subnet: their bits must agree
// wherever the mask has a 1. The addresses are compared as numbers, never as
// texts, which would take 192.168.10.5 for a neighbour of 192.168.1.5.
#include <string>
#include <string_view>

namespace velloq::subnet {

// The subnet mask, as dotted text, of the network interface that holds
// localAddress: the interface with that very address, else one whose own
// address and mask cover it (255.0.0.0 for 127.0.0.2 on the loopback
// interface). For an empty localAddress, the interface of this machine's
// address on the network (ipv4::primaryAddress). Empty when no interface
// holds the address.
std::string maskFor(std::string_view localAddress);

// True when both addresses and the mask are valid dotted addresses, the mask
// is not 0.0.0.0, and the addresses agree on every bit the mask covers.
bool sameSubnet(std::string_view first, std::string_view second, std::string_view mask);

} // namespace velloq::subnet
