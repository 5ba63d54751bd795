#pragma once
// The room that the store keeps on the data folder's file system, and the
// texts of a message refused for want of it, sent back after "- ".
#include <cstdint>

namespace velloq::storeRoom {

// The free space that a node keeps in hand: it takes no message from a peer
// when less is left.
inline constexpr std::uint64_t diskReserveBytes = 64u << 20;
inline constexpr const char* refusalNoRoomForMail = "not enough disk space to store the message";
inline constexpr const char* refusalCannotStore = "the message could not be stored";

} // namespace velloq::storeRoom
