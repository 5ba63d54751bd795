#pragma once
// The room that the store keeps on the data folder's file system, and the
// texts of a message refused for want of room, sent back after "- ". The
// two refusals for room say different things to the sender: below its
// reserve the node takes no message now, while a message whose items do not
// fit the disk they land on is refused alone, and the node's other mail
// still goes.
#include <cstdint>

namespace velloq::storeRoom {

// The free space that a node keeps in hand: it takes no message from a peer
// when less is left.
inline constexpr std::uint64_t diskReserveBytes = 64u << 20;
inline constexpr const char* refusalBelowReserve =
    "the recipient's data folder is below its reserve of free disk space: it takes no message now";
inline constexpr const char* refusalNoRoomForItems = "the recipient's disk has no room for this message's items";
// What earlier builds answered for either cause.
inline constexpr const char* refusalNoRoomForMail = "not enough disk space to store the message";
inline constexpr const char* refusalCannotStore = "the message could not be stored";

} // namespace velloq::storeRoom
