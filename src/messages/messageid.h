#pragma once
// The form of a message id that this node takes from the network as it is:
// 1 to 20 ASCII digits, as every node makes them. A message id is the key of
// the message store, a file name; any other text from a peer would name a
// file of its choosing, or carry megabytes back in a receipt.
#include <string_view>

namespace velloq::messageID {

bool isPlain(std::string_view id);

} // namespace velloq::messageID
