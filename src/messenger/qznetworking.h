#pragma once
// The networking module's start-up: it hands the module the application's
// log and makes the factory that makes the networking types readable.
#include "foundation/serializable.h"
#include "platform/folderitem.h"

#include <memory>

namespace velloq {

class logger;

namespace QZstuff {

// The factory for the networking types ("QZdest", "attachmentsCatalog",
// "QZme"), kept for the whole run once QZNinitializeNetworking made it.
extern std::shared_ptr<serializableFactory> networkingObjectsFactory;

// Called once at start-up, after the settings and the logger exist and before
// the node, the destination list and the messenger are made. Messages read
// back from the store name their bundles as files of attachmentsFolder, the
// node's (none without one).
void QZNinitializeNetworking(logger* log, const FolderItem& attachmentsFolder = {});

} // namespace QZstuff
} // namespace velloq
