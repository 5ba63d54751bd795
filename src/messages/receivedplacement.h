#pragma once
// The items of a message's bundle, placed while its bytes arrived: they lie
// in a hidden folder of the receiver's own making inside an auto-save
// folder, each under its checked name, as unpacking a stored bundle makes
// them. Whoever takes the items moves them out; whatever is left goes with
// the last holder, so that a message that is refused, taken twice or dropped
// leaves nothing behind.
#include "platform/folderitem.h"

#include <memory>

namespace velloq {

class receivedPlacement {
public:
    // folder: the hidden folder, made by the receiver. allMade is false when
    // an item of the catalog could not be made and was left out.
    receivedPlacement(FolderItem folder, bool allMade);
    // Deletes the folder with what is left in it (links are deleted, never
    // followed); a failure is logged.
    ~receivedPlacement();
    receivedPlacement(const receivedPlacement&) = delete;
    receivedPlacement& operator=(const receivedPlacement&) = delete;

    const FolderItem folder;
    const bool allMade;
};

using receivedPlacementRef = std::shared_ptr<receivedPlacement>;

} // namespace velloq
