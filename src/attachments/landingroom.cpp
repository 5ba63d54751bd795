#include "attachments/landingroom.h"

#include "attachments/keptitems.h"
#include "attachments/streamplacer.h"
#include "foundation/receivingroom.h"
#include "messages/messagekeys.h"

#include <sys/stat.h>

#include <optional>

namespace velloq::attachmentsStuff {
namespace {

std::optional<dev_t> deviceOf(const FolderItem& item)
{
    struct stat status {};
    if (item.path().empty() || ::stat(item.pathText().c_str(), &status) != 0)
        return std::nullopt;
    return status.st_dev;
}

// The folder itself, or the nearest folder above it that exists: the one
// the detacher will make it in.
FolderItem existingFolderAt(const FolderItem& folder)
{
    FolderItem at = folder;
    while (!at.isFolder() && at.path().has_relative_path())
        at = at.parent();
    return at;
}

} // namespace

std::string landingShortage(QZmessage& msg, const FolderItem& autoSave)
{
    const auto catalog = msg.get(messageKey::encsCat).objectAs<attachmentsCatalog>();
    if (!catalog || !autoSave.path().is_absolute())
        return {};
    const auto bundle = msg.get(messageKey::encs).objectAs<FolderItem>();
    const std::optional<dev_t> lying = msg.placed ? deviceOf(msg.placed->folder)
                                       : bundle   ? deviceOf(*bundle)
                                                  : std::nullopt;
    const FolderItem landing = existingFolderAt(autoSave);
    const std::optional<dev_t> target = deviceOf(landing);
    // A rename takes no room.
    if (!lying || !target || *lying == *target)
        return {};
    const std::optional<std::uint64_t> room = fileUtilities::receivingRoom(landing);
    const std::uint64_t needed = receivedItemsLength(*catalog);
    if (!room || needed <= *room)
        return {};
    return "the auto-save folder " + autoSave.pathText() + " has room for " + bytesText(*room)
           + " beside the disk's reserve, and the items take " + bytesText(needed);
}

} // namespace velloq::attachmentsStuff
