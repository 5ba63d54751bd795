#pragma once
// The checks of what the user types for the network: a listening port, an
// IPv4 address and the numbers of a scan range. Each refuses with a caution
// alert when asked to, and keeps no state.
#include <cstdint>
#include <string>

namespace velloq::IPutilities {

// True for 1024 to 65535; the ports below 1024 belong to the system.
bool IPutilsValidatePort(std::int32_t port, bool showAlert);

// True when the first four dot-separated numbers in address are each below
// 256; text around them is ignored, leading zeros are allowed.
bool IPutilsValidateIPAddress(const std::string& address, bool showAlert);

// Takes the first three groups of address with their dots into prefix and
// the fourth number into first (both set whatever follows; untouched when
// address holds no such form, which answers false without an alert). Then
// true when rangeEnd is empty (a single address) or a number from first up
// to 255; otherwise an alert says which bound it broke. The address's own
// numbers are not checked here: callers run IPutilsValidateIPAddress first.
bool IPutilsValidateIPrange(const std::string& address, const std::string& rangeEnd, bool showAlert,
                            std::string& prefix, std::int32_t& first);

} // namespace velloq::IPutilities
