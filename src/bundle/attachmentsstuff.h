#pragma once
// Bundle names: where a new bundle file goes, and where a received bundle
// is unpacked.
#include "platform/folderitem.h"

namespace velloq::attachmentsStuff {

// What is said of a file that is gone before its bytes are read: a dropped
// item at the drop, or a stored message's bundle when it is sent.
inline constexpr const char* missingFileText = "A file was unable to be found during the attachment process!";

// The folder into which a received bundle is unpacked: the bundle's name
// followed by "f", beside the bundle. Answered whether or not it exists.
FolderItem getAttachmentFolderFromBundle(const FolderItem& bundle);

// A new bundle file's place in folder, which is made (owner only) when
// missing: the child named by the microsecond count, a name no item in the
// folder has and none drawn before in this run. The file is not created.
// No folder (an item without a path) gives an item without a path; a folder
// that cannot be made throws IOException.
FolderItem QZNmakeAttachmentsFile(const FolderItem& folder);

} // namespace velloq::attachmentsStuff
