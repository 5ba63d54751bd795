#include "ui/dialogs/keptitemoffer.h"

#include "foundation/fileutilities.h"

#include <unistd.h>

#include <utility>

namespace velloq {

keptItemOffer::keptItemOffer(attachmentsStuff::keptItem item)
    : item_(std::move(item))
{
}

std::string keptItemOffer::message() const
{
    return attachmentsStuff::keptItemText(item_);
}

std::string keptItemOffer::proposedPath(const std::string& home) const
{
    const FolderItem folder(item_.autoSave.empty() ? home : item_.autoSave);
    return (folder.isFolder() ? folder : FolderItem(home)).child(item_.item.name()).pathText();
}

std::string keptItemOffer::saveAs(const std::string& path)
{
    const FolderItem destination(path);
    if (path.empty() || !destination.path().is_absolute())
        return "Choose a place to save it.";
    if (destination.exists() || destination.isSymbolicLink())
        return "\"" + destination.name() + "\" already exists there: choose another name.";
    if (!fileUtilities::fileUtilsMoveFileOrFolder(item_.item, destination)) {
        std::string why = "It could not be saved in " + destination.parent().pathText();
        if (const auto free = fileUtilities::fileUtilsAvailableBytes(destination.parent()); free && *free < item_.bytes)
            why += ": that disk has " + attachmentsStuff::bytesText(*free) + " free";
        return why + ". It is still kept.";
    }
    saved_ = true;
    // Only an emptied folder goes, with its record: another item of the
    // arrival may wait in it.
    const FolderItem arrivalFolder = item_.item.parent();
    if (::rmdir(arrivalFolder.pathText().c_str()) == 0)
        ::unlink(attachmentsStuff::keptRecordOf(arrivalFolder).pathText().c_str());
    item_.item = destination;
    return {};
}

} // namespace velloq
