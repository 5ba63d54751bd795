#pragma once
// Placing the items of a bundle while its bytes arrive, so that they are
// written once, where they end up, rather than stored as a bundle and
// unpacked from it afterwards. A compressed bundle is expanded as it arrives
// (expandingplacer.h), its items placed from the expanded bytes.
//
// The items are made in a hidden folder of the receiver's own naming inside
// the auto-save folder (".velloq-receiving-" with the process id and a
// number), by the rules of unpacking a stored bundle (unpacking.h): the same
// names, the same refusals, the same skipped items. Each file is made by the
// first write of its bytes, on a worker where workers write, and checked
// when its last byte is written; the message then carries the folder
// (QZmessage::placed), in which the detacher makes the items without bytes
// after the bundle's last one and dates the folders, once nothing more is
// made in them, before it moves the items into the auto-save folder under
// free names. A reception that ends before the bundle
// is whole takes the folder with it, and its writes still under way make no
// more files; one cut short by a crash leaves it for
// removeAbandonedPlacements.
#include "bundle/attachmentscatalog.h"
#include "platform/folderitem.h"
#include "transport/qzbundleplacer.h"

#include <cstdint>

namespace velloq {
class logger;
}

namespace velloq::attachmentsStuff {

inline constexpr const char* placementPrefix = ".velloq-receiving-";
// The extended attribute that marks a hidden folder as one this program
// made, set on the folder as it is made. Received items never carry it (they
// get the Mac attributes alone), so a received folder of such a name, or the
// user's own, is never taken for one.
inline constexpr const char* placementMark = "user.velloq.receiving";

// A placer for a bundle of length bytes described by catalog, in a hidden
// folder made in autoSave; nullptr for a bundle that is unpacked once it is
// stored whole: one with MacBinary items, a catalog without a usable count,
// a compressed one whose items take more than deflate could have shrunk
// into length, an auto-save folder that is not there or has no room for the
// bundle (a compressed one's items, expanded) beside the receptions under
// way and the disk reserve
// (fileUtilities::receivingClaim, which the placer holds until the bundle's
// bytes are written; a compressed one claims its items' room as they
// expand, expandingplacer.h), or a hidden folder that cannot
// be made or marked (logged to log, the receiving node's, where the items
// it leaves out are logged too).
QZbundlePlacerRef makeStreamPlacer(const attachmentsCatalogRef& catalog, const FolderItem& autoSave,
                                   std::uint64_t length, logger* log);

// Deletes from folder the hidden folders that receptions of processes no
// longer running left there (a crash, a kill): folders, not links, of this
// program's naming that carry its mark. For the start of a program, before
// it receives anything. Each deletion is logged to log.
void removeAbandonedPlacements(const FolderItem& folder, logger* log);

} // namespace velloq::attachmentsStuff
