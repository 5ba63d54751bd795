#pragma once
// How fast the link toward a peer is, as far as this machine can tell, so
// that a sender can weigh deflating its bytes against sending them as they
// are. Nothing is sent to find out: the kernel's route and the interface's
// own account of its speed tell.
#include <cstdint>
#include <filesystem>
#include <string>

namespace velloq {

struct LinkSpeed {
    enum class Kind {
        // The peer is on this machine: its bytes never cross a wire.
        sameMachine,
        // The interface toward the peer says how fast it is.
        known,
        // No route, or an interface that does not say (Wi-Fi, most tunnels).
        unknown,
    };
    Kind kind = Kind::unknown;
    // For a known link only.
    std::int64_t bitsPerSecond = 0;

    static LinkSpeed sameMachine() { return {Kind::sameMachine, 0}; }
    static LinkSpeed known(std::int64_t bitsPerSecond) { return {Kind::known, bitsPerSecond}; }
    static LinkSpeed unknown() { return {Kind::unknown, 0}; }
    // The slower of the two, an unknown link being the slowest: what a
    // message for several peers must reckon with.
    LinkSpeed slowest(const LinkSpeed& other) const;
    bool operator==(const LinkSpeed&) const = default;
};

// Where the interfaces tell their speeds.
inline constexpr char systemInterfaces[] = "/sys/class/net";

// The link toward the IPv4 address (dotted): the same machine for a loopback
// address or one of this machine's own, else the interface the route goes
// out through as interfaces tells it; unknown for a text that is no address.
LinkSpeed linkToward(const std::string& address, const std::filesystem::path& interfaces = systemInterfaces);
// The interface's speed from interfaces/NAME/speed (Mbit/s); unknown when
// it is missing or not a positive number.
LinkSpeed interfaceLink(const std::filesystem::path& interfaces, const std::string& name);

} // namespace velloq
