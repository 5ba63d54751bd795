#pragma once
// Moves the test's process into a network namespace of its own, with the
// loopback up and one veth pair, one end on a test subnet and the other end
// bare, so that a UDP socket on every address of the "machine" reaches
// nothing beyond the test. Used by
// the tests that bind the UDP notifier in the test's own process; CTest runs
// every test case in a process of its own.
#include <string>

namespace velloq::testing::discovery {

struct PrivateNetwork {
    // Empty when the process now lives in the new namespace and it is set
    // up; otherwise what failed.
    std::string failure;
    std::string interface;
    std::string address;
    unsigned interfaceIndex = 0;
};

// address/24 on the veth end, e.g. "198.18.7.1".
PrivateNetwork enterPrivateNetwork(const std::string& address);

} // namespace velloq::testing::discovery
