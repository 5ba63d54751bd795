#pragma once
// Whether the items of a message that has arrived whole have room where the
// detacher will move them, asked before the sender is told they arrived: a
// bundle stored in the data folder, or items placed in the files' auto-save
// folder, go to the auto-save folder of the message's kind by a copy when
// that folder lies on another disk, and that disk must hold them beside the
// disk reserve and the receptions under way (receivingroom.h), as a placer
// asks of the disk it writes to.
#include "messages/qzmessage.h"
#include "platform/folderitem.h"

#include <string>

namespace velloq::attachmentsStuff {

// Why the items of msg cannot be moved into autoSave (a folder that may not
// exist yet: the nearest one above it that does counts): a text for the log
// naming the folder, its room and what the items take; empty when they fit,
// lie on its disk already, or the room cannot be told.
std::string landingShortage(QZmessage& msg, const FolderItem& autoSave);

} // namespace velloq::attachmentsStuff
