#pragma once
// Filling a catalog from the attacher's items. It lives with the attacher
// rather than with the catalog's format because it draws the items' icons.
#include "bundle/attachmentscatalog.h"
#include "platform/folderitem.h"

#include <cstdint>
#include <vector>

namespace velloq {

// Fills a new catalog from the attacher's items: folderIDs holds, for each
// item, the index of the attached folder that holds it or -1. An item that
// no longer exists gets no entries and sets the catalog's missingFile.
// Yields now and then. With fileLengths, answers there the length each item
// had when it was described, -1 for anything but a plain file.
void buildFromDictionary(attachmentsCatalog& catalog, const std::vector<FolderItem>& items,
                         const std::vector<std::int32_t>& folderIDs, std::vector<std::int64_t>* fileLengths = nullptr);

} // namespace velloq
