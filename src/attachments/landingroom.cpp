#include "attachments/landingroom.h"

#include "attachments/keptitems.h"
#include "attachments/streamplacer.h"
#include "attachments/unpacking.h"
#include "foundation/fileutilities.h"
#include "foundation/qzstuff.h"
#include "foundation/receivingroom.h"
#include "messages/messagekeys.h"
#include "messages/namecheck.h"
#include "messenger/storeroom.h"
#include "transport/qzreceiverclient.h"

#include <sys/stat.h>

#include <optional>

namespace velloq::attachmentsStuff {
namespace {

const char* const logSource = "landingRoom";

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

// Why bytes do not fit beside the reserve and the receptions under way on
// the disk of folder (which exists), named as what; empty when they do, or
// its room cannot be told.
std::string shortageOn(const FolderItem& folder, std::uint64_t bytes, const std::string& what)
{
    if (bytes == 0)
        return {};
    const std::optional<std::uint64_t> room = fileUtilities::receivingRoom(folder);
    if (!room || bytes <= *room)
        return {};
    return what + " has room for " + bytesText(*room) + " beside the disk's reserve of "
           + std::to_string(fileUtilities::receivingDiskReserve >> 20) + " MiB, and the items take " + bytesText(bytes);
}

} // namespace

std::string landingShortage(QZmessage& msg, const FolderItem& autoSave)
{
    const auto catalog = msg.get(messageKey::encsCat).objectAs<attachmentsCatalog>();
    if (!catalog || !autoSave.path().is_absolute())
        return {};
    const auto bundle = msg.get(messageKey::encs).objectAs<FolderItem>();
    // Where the items lie once made: placed as they arrived, or unpacked
    // beside the stored bundle, which writes them there.
    const FolderItem lying = msg.placed ? msg.placed->folder : bundle ? bundle->parent() : FolderItem();
    const std::uint64_t unpacked = !msg.placed && bundle ? unpackedBytes(*catalog, bundle->length()) : 0;
    const std::optional<dev_t> lyingDevice = deviceOf(lying);
    const FolderItem landing = existingFolderAt(autoSave);
    const std::optional<dev_t> landingDevice = deviceOf(landing);
    if (!lyingDevice || !landingDevice)
        return {};
    const std::string autoSaveNamed = "the auto-save folder " + autoSave.pathText();
    // On one disk, a rename takes no room: only what unpacking writes.
    if (*lyingDevice == *landingDevice)
        return shortageOn(landing, unpacked, autoSaveNamed);
    if (std::string why = shortageOn(lying, unpacked, "the folder " + lying.pathText() + " they are unpacked in");
        !why.empty())
        return why;
    return shortageOn(landing, receivedItemsLength(*catalog), autoSaveNamed);
}

std::string arrivingShortage(const attachmentsCatalog& catalog, const std::vector<FolderItem>& landings)
{
    const std::uint64_t items = receivedItemsLength(catalog);
    std::string shortage;
    for (const FolderItem& landing : landings) {
        if (!landing.path().is_absolute())
            continue;
        std::string why = shortageOn(existingFolderAt(landing), items, "the auto-save folder " + landing.pathText());
        if (why.empty())
            return {};
        if (!shortage.empty())
            shortage += "; ";
        shortage += why;
    }
    return shortage;
}

QZbundlePlacerRef placeArrivingBundle(QZmessage& msg, const FolderItem& filesAutoSave,
                                      const std::vector<FolderItem>& landings, std::uint64_t length, logger* log,
                                      const std::function<void(const std::string& shortage)>& noRoom)
{
    const auto catalog = msg.get(messageKey::encsCat).objectAs<attachmentsCatalog>();
    if (!catalog)
        return nullptr;
    if (const std::string shortage = arrivingShortage(*catalog, landings); !shortage.empty()) {
        QZstuff::QZNlog(log, 5, logSource,
                        "refused message " + nameCheck::quoted(msg.get(messageKey::id).textValue()) + " from "
                            + nameCheck::quoted(msg.get(messageKey::from).textValue())
                            + " before its attachments came: " + storeRoom::refusalNoRoomForItems + " (" + shortage
                            + ")");
        if (noRoom)
            noRoom(shortage);
        throw QZreceiveRefused(storeRoom::refusalNoRoomForItems);
    }
    return makeStreamPlacer(catalog, filesAutoSave, length, log);
}

} // namespace velloq::attachmentsStuff
