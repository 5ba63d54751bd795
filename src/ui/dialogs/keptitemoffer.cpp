/*
 * Proposes a place for a kept item and moves it there, turning each failure into a sentence for
 * the person. The checks in saveAs() run from the cheapest to the move itself, and until the move
 * succeeds the offer still points at the kept item, so it can be tried again.
 */
#include "ui/dialogs/keptitemoffer.h"

#include "foundation/fileutilities.h"
#include "foundation/receivingroom.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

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
    const std::optional<std::uint64_t> room = folder.isFolder() ? fileUtilities::receivingRoom(folder) : std::nullopt;
    // For an item of 400 bytes, room of 400 is enough and the folder is proposed; with 399, or
    // with no figure for the room, home is.
    return (room && *room >= item_.bytes ? folder : FolderItem(home)).child(item_.item.name()).pathText();
}

std::string keptItemOffer::saveAs(const std::string& path)
{
    const FolderItem destination(path);
    if (path.empty() || !destination.path().is_absolute())
        return "Choose a place to save it.";
    // A symbolic link takes the name too, whatever it points at.
    if (destination.exists() || destination.isSymbolicLink())
        return "\"" + destination.name() + "\" already exists there: choose another name.";
    const FolderItem folder = destination.parent();
    const std::string notSaved = "It could not be saved in " + folder.pathText();
    if (!folder.isFolder())
        return notSaved + ": there is no such folder. It is still kept.";
    if (::access(folder.pathText().c_str(), W_OK) != 0)
        return notSaved + ": you may not write there. It is still kept.";
    // Cleared so that a code left by an earlier call is not given as the reason.
    errno = 0;
    if (!fileUtilities::fileUtilsMoveFileOrFolder(item_.item, destination)) {
        // Read at once, because the query for free space below may overwrite it.
        const int error = errno;
        std::string why;
        if (const auto free = fileUtilities::fileUtilsAvailableBytes(folder); free && *free < item_.bytes)
            why = "that disk has " + attachmentsStuff::bytesText(*free) + " free, and the item takes "
                  + attachmentsStuff::bytesText(item_.bytes);
        else
            why = error != 0 ? std::string(std::strerror(error)) : "the copy did not come out whole";
        return notSaved + ": " + why + ". It is still kept.";
    }
    saved_ = true;
    // Only an emptied folder goes, with its record: another item of the
    // arrival may wait in it.
    const FolderItem arrivalFolder = item_.item.parent();
    // rmdir is itself the test for emptiness: it fails while anything is left inside, and the
    // record then stays as well.
    if (::rmdir(arrivalFolder.pathText().c_str()) == 0)
        ::unlink(attachmentsStuff::keptRecordOf(arrivalFolder).pathText().c_str());
    // The arrival folder had to be taken from the old path before this.
    item_.item = destination;
    return {};
}

} // namespace velloq
