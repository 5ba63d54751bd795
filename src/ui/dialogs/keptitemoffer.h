#pragma once
// What the window that offers a kept item does, without a screen: its text,
// where "Save As…" proposes to save the item, and the save itself, a move
// out of the data folder's "Kept Items" to the place the person chose. A
// save that fails leaves the item kept and says why.
#include "attachments/keptitems.h"

#include <string>

namespace velloq {

class keptItemOffer {
public:
    explicit keptItemOffer(attachmentsStuff::keptItem item);

    // The item, its size, what was short and where it is kept.
    std::string message() const;
    // The folder it was to go to once its disk has room for the item again
    // (beside the reserve that receiving keeps), else home, with the item's
    // name: never the place that just failed.
    std::string proposedPath(const std::string& home) const;
    // Moves the item to path, a new item: empty when it is there, else why
    // not, for the person, naming the folder: the name taken, no right to
    // write there, the disk's free bytes against the item's, or what the
    // system said. The arrival's folder in "Kept Items" goes, with its
    // record, once nothing is left in it.
    std::string saveAs(const std::string& path);
    bool saved() const { return saved_; }
    const attachmentsStuff::keptItem& item() const { return item_; }

private:
    attachmentsStuff::keptItem item_;
    bool saved_ = false;
};

} // namespace velloq
