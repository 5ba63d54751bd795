#pragma once
// Where a received bundle is unpacked, and how that folder goes away again.
#include "platform/folderitem.h"

namespace velloq::attachmentsStuff {

// The folder into which a received bundle is unpacked: the bundle's name
// followed by "f", beside the bundle. Answered whether or not it exists.
FolderItem getAttachmentFolderFromBundle(const FolderItem& bundle);

// Deletes the item and, when it is a folder, everything inside it. Symbolic
// links are deleted themselves and never followed, also when one is swapped
// in while the tree is being deleted; a missing item is fine. Throws
// IOException naming the first entry that could not be deleted.
void deleteTree(const FolderItem& item);

// A new bundle file's place in folder, which is made (owner only) when
// missing: the child named by the microsecond count, a name no item in the
// folder has and none drawn before in this run. The file is not created.
// No folder (an item without a path) gives an item without a path; a folder
// that cannot be made throws IOException.
FolderItem QZNmakeAttachmentsFile(const FolderItem& folder);

} // namespace velloq::attachmentsStuff
