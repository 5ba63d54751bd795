#pragma once
// How fast a TCP connection's bytes reach its peer, as the kernel measures
// it from the acknowledgements: the link as it is, whatever the interface
// says of itself, found without sending a byte more than the data itself.
#include <cstdint>

namespace velloq {

// The latest rate at which the connection on the socket descriptor
// delivered its bytes, in bytes a second; 0 when the kernel cannot tell, or
// when the sender left the connection idle while it measured (its own
// pace, not the link's, set that rate).
std::int64_t socketDrainRate(int descriptor);

} // namespace velloq
