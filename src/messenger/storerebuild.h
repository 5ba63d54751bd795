#pragma once
// Repairing the message store before it is opened, and setting messages
// aside in the data folder's "Rebuilt Items", where they stay for the user.
// Nothing already set aside is replaced: a taken name gets a number.
#include "foundation/serializable.h"
#include "platform/folderitem.h"

#include <string>

namespace velloq {

class QZrebuildWindow;
class logger;

namespace storeRebuild {

// The folder of the data folder where unreadable messages are set aside.
inline constexpr const char* rebuiltItemsName = "Rebuilt Items";

// Repairs the store in dataFolder: every remaining message has a readable
// envelope and the other way round; what cannot be kept is moved into
// "Rebuilt Items". Envelopes and messages are read with makeEnvelope and
// makeMessage, the makers of the node's envelope and message stores. Shows
// window meanwhile when one is given. Logs to log, the log of the store's
// node.
void rebuildFolder(logger* log, const FolderItem& dataFolder, const serializableFactory& makeEnvelope,
                   const serializableFactory& makeMessage, QZrebuildWindow* window);
// Moves the message file of messageID into "Rebuilt Items", logging why.
void setAside(logger* log, const FolderItem& dataFolder, const std::string& messageID, const std::string& why);

} // namespace storeRebuild
} // namespace velloq
