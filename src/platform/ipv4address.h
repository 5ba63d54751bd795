#pragma once
// IPv4 addresses as the network layer handles them: dotted decimal text,
// read strictly into 32-bit numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velloq::ipv4 {

// The address of four dot-separated decimal numbers from 0 to 255, or nothing
// for any other text (host names included, so no text ever leads to a look-up).
std::optional<std::uint32_t> parse(std::string_view text);
std::string toText(std::uint32_t address);

// This machine's address on the network: the first IPv4 address of the first
// interface that is up, running and not the loopback; empty when there is none.
std::string primaryAddress();
// Whether an interface of this machine holds the address.
bool isOwnAddress(const std::string& address);

} // namespace velloq::ipv4
