#pragma once
// The result of writing an attachment bundle: the bundle file and its catalog.
#include "bundle/attachmentscatalog.h"
#include "platform/folderitem.h"

namespace velloq {

struct QZattachments {
    FolderItemRef bundle;
    attachmentsCatalogRef catalog;
};

} // namespace velloq
