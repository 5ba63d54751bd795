#pragma once
// The items of a message's bundle, placed while its bytes arrived: they lie
// in a hidden folder of the receiver's own making inside an auto-save
// folder, each under its checked name, as unpacking a stored bundle makes
// them. Whoever takes the items moves them out; whatever is left goes with
// the last holder, so that a message that is refused, taken twice or dropped
// leaves nothing behind.
#include "platform/folderitem.h"

#include <functional>
#include <memory>

namespace velloq {

class logger;

class receivedPlacement {
public:
    // Does a little of the work still to be done in the folder and tells
    // whether any is left; clears allMade for an item left out.
    using Rest = std::function<bool(receivedPlacement&)>;

    // destination: the hidden folder, made by the receiver. madeAll is false
    // when an item of the catalog could not be made and was left out. rest,
    // when given, makes the items that had no bytes in the bundle after its
    // last byte and then dates the folders, so that whoever takes the items
    // does it a little at a time rather than the connection all at once.
    // log: the receiving node's.
    receivedPlacement(FolderItem destination, bool madeAll, logger* log, Rest rest = nullptr);
    // Deletes the folder with what is left in it (links are deleted, never
    // followed); a failure is logged.
    ~receivedPlacement();
    receivedPlacement(const receivedPlacement&) = delete;
    receivedPlacement& operator=(const receivedPlacement&) = delete;

    // Makes a few more of the items still to be made, or dates a few more
    // folders once all are made; false once nothing is left to do.
    bool makeMore();

    const FolderItem folder;
    bool allMade;

private:
    logger* log_;
    Rest rest_;
};

using receivedPlacementRef = std::shared_ptr<receivedPlacement>;

} // namespace velloq
