#pragma once
// How fast the bundles a node sent drained toward each address, which
// weighs whether compressing the next bundle toward it pays: a link is known
// by how fast bundles drained toward its address (no faster than its
// interface says); one that has not carried a bundle yet, by no speed at all.
#include "platform/linkspeed.h"

#include <cstdint>
#include <map>
#include <string>

namespace velloq {

class DrainedLinks {
public:
    // Above 0: the speed of the link toward every peer, in bits a second,
    // whatever the interfaces say; 0: each link as measured.
    void setToldBitsPerSecond(std::int64_t bitsPerSecond) { toldBitsPerSecond = bitsPerSecond; }
    std::int64_t told() const { return toldBitsPerSecond; }
    // A connection to address saw its bundle drain at bytesPerSecond.
    void noteLinkDrain(const std::string& address, std::int64_t bytesPerSecond);
    // The link toward one address.
    LinkSpeed drainedLink(const std::string& address) const;
    // The latest drain toward each address, in bytes a second, and when, in
    // the order of noting.
    struct DrainedLink {
        std::int64_t bytesPerSecond = 0;
        std::uint64_t noted = 0;
    };
    const std::map<std::string, DrainedLink>& records() const { return drainedLinks; }
    void forget() { drainedLinks.clear(); }

private:
    std::int64_t toldBitsPerSecond = 0;
    std::map<std::string, DrainedLink> drainedLinks;
    std::uint64_t drainsNoted = 0;
};

} // namespace velloq
