#pragma once
// The IPv4 address of a host name that DNS-SD reported, such as
// "office-mac.local", found through the local Avahi daemon without blocking:
// Avahi's DNS-SD layer has no call for it. The answer comes on the main
// thread from the Qt event loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velloq {

class HostAddressLookup {
public:
    // Starts the look-up on the interface (0: any); done receives the address
    // as dotted text, or the empty text when the name has no IPv4 address or
    // the daemon cannot be reached. done runs at most once, never from inside
    // the constructor, and never after the look-up was destroyed.
    HostAddressLookup(const std::string& hostName, std::uint32_t interfaceIndex,
                      std::function<void(const std::string&)> done);
    ~HostAddressLookup();
    HostAddressLookup(const HostAddressLookup&) = delete;
    HostAddressLookup& operator=(const HostAddressLookup&) = delete;

    struct Pending;

private:
    std::shared_ptr<Pending> pending_;
};

} // namespace velloq
