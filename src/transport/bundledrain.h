#pragma once
// How fast a long bundle drains over its connection: the kernel is asked for
// the connection's drain rate every few MiB of the bundle and at its last
// bytes, and the latest rate that told the link's pace is what the node
// learns once the bundle has been handed over.
#include <cstdint>

namespace velloq {

class endpoint;

class bundleDrain {
public:
    // A bundle of length bytes begins.
    void start(std::uint64_t length);
    // taken bytes of the bundle are on their way; last: all of them.
    void note(endpoint& link, std::uint64_t taken, bool last);
    // The latest rate that told the link's pace, in bytes a second, which
    // it forgets; 0 when none did.
    std::int64_t take();

private:
    std::uint64_t length = 0;
    // The bytes of the bundle handed over at which the drain is asked for next.
    std::uint64_t nextSample = 0;
    std::int64_t rate = 0;
};

} // namespace velloq
