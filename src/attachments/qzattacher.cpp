/*
 * Collects the files and folders of one message in two vectors kept in step: attachments holds the
 * items, and attachmentFolderIDs holds, at the same index, the index of the folder an item lies
 * in, or -1 for a top-level item. A drop enters through add, which appends it and lets
 * addFolderCarbon append a folder's content behind it, depth first. Both append through addItem,
 * which keeps the tally in room. Only when the whole drop is in does add ask room for a refusal,
 * and then either cuts the drop off again or records its count and path.
 */
#include "attachments/qzattacher.h"

#include "foundation/macfiledeclares.h"
#include "foundation/qzstuff.h"
#include "foundation/systemalerts.h"
#include "platform/threads.h"

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>

namespace velloq {
namespace {

constexpr std::int32_t finderInvisible = 0x4000;
// The items of a folder looked at between two yields to the other threads.
constexpr std::size_t walkBatch = 64;
const char* const tooManyItemsAlert = "These items cannot be attached: one message cannot carry so many.";
const char* const tooDeepAlert = "These items cannot be attached: their folders lie too deep inside one another.";

// The content of such a folder is attached like that of any other; the flag changes only how much
// the folder adds to the count.
bool isPackage(const FolderItem& folder)
{
    return (MacFileDeclares::GetFinderInfoFlags(folder) & MacFileDeclares::kHasBundle) != 0;
}

bool isInvisible(const FolderItem& item)
{
    return item.name().starts_with(".") || (MacFileDeclares::GetFinderInfoFlags(item) & finderInvisible) != 0;
}

} // namespace

QZattacher::QZattacher(logger* log, attacherProgressClient* client)
    : progress(client)
    , log_(log)
{
}

QZattacher::QZattacher(logger* log, attacherProgressClient* client, std::shared_ptr<attachedItemsMenu> button)
    : QZattacher(log, client)
{
    myButton = std::move(button);
}

void QZattacher::clear()
{
    // These go together: the folder IDs are indexes into attachments, and room tallies the same
    // items. A path left in attachedPaths would keep its item from being dropped again.
    attachedPaths.clear();
    attachments.clear();
    attachmentFolderIDs.clear();
    room = {};
    trueCount = 0;
}

std::int32_t QZattacher::getCount()
{
    return trueCount;
}

std::string QZattacher::getText(const std::string& separator)
{
    std::string text;
    bool first = true;
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        // Only top-level items that still exist are named, whereas buildString keeps the missing
        // ones too.
        if (attachmentFolderIDs[i] != -1 || !attachments[i].exists())
            continue;
        text += (first ? "" : separator) + attachments[i].name();
        first = false;
    }
    return text;
}

std::string QZattacher::buildString()
{
    std::string text;
    for (std::size_t i = 0; i < attachments.size(); ++i)
        if (attachmentFolderIDs[i] == -1)
            text += (text.empty() ? "" : "\r") + attachments[i].absolutePath();
    return text;
}

void QZattacher::buildMenu(bool fullPaths)
{
    if (!myButton || attachments.empty())
        return;
    myButton->appendMenuItem("-", true);
    for (std::size_t i = 0; i < attachments.size(); ++i)
        if (attachmentFolderIDs[i] == -1)
            myButton->appendMenuItem(fullPaths ? attachments[i].absolutePath() : attachments[i].name(),
                                     attachments[i].exists());
}

std::string QZattacher::getMissingAttachmentPaths() const
{
    std::string text;
    for (const FolderItem& item : attachments)
        if (!item.exists())
            text += (text.empty() ? "" : "\r") + item.absolutePath();
    return text;
}

std::size_t QZattacher::heldBytes() const
{
    // Only the spare slots are counted here, since the filled ones come in through each item's own
    // heldBytes below.
    std::size_t bytes = (attachments.capacity() - attachments.size()) * sizeof(FolderItem)
                        + attachmentFolderIDs.capacity() * sizeof(std::int32_t);
    for (const FolderItem& item : attachments)
        bytes += item.heldBytes();
    // A set's node: three links and a colour besides its text.
    for (const std::string& path : attachedPaths)
        bytes += 4 * sizeof(void*) + sizeof(std::string) + path.capacity() + 1;
    return bytes;
}

void QZattacher::add(const FolderItem& dropped)
{
    // A link the user dropped stands for what it names.
    std::error_code ec;
    const FolderItem item =
        dropped.isSymbolicLink() ? FolderItem(std::filesystem::canonical(dropped.path(), ec)) : dropped;
    const std::string path = item.absolutePath();
    // A link that leads nowhere sets ec and is passed over without an alert. The set holds only
    // the paths of top-level drops, so a file already attached inside a folder can still be
    // dropped by itself.
    if (ec || attachedPaths.contains(path))
        return;
    // What a refusal returns to. The count and the set of paths need no copy, as they change only
    // once the drop is accepted.
    const std::size_t before = attachments.size();
    const catalogRoom roomBefore = room;
    addItem(item, -1);
    std::int32_t added = 0;
    if (item.isFolder()) {
        // The folder was appended just above, so its index is the last one, and its content takes
        // that index as folder ID.
        const std::int32_t n = addFolderCarbon(item, static_cast<std::int32_t>(attachments.size() - 1), 1);
        added = isPackage(item) ? 1 : n;
    } else if (!isInvisible(item)) {
        added = 1;
    }
    // Sent, such a drop would come back refused after the whole bundle
    // was written and offered in vain.
    if (const std::string refusal = room.refusal(attachments.size()); !refusal.empty()) {
        // Everything from before onward belongs to this drop, so both vectors are cut at the same
        // index and stay in step.
        attachments.erase(attachments.begin() + static_cast<std::ptrdiff_t>(before), attachments.end());
        attachmentFolderIDs.erase(attachmentFolderIDs.begin() + static_cast<std::ptrdiff_t>(before),
                                  attachmentFolderIDs.end());
        // The reason is asked for before room is put back, because the restored tally no longer
        // knows of this drop.
        const char* const alert = room.tooDeep() ? tooDeepAlert : tooManyItemsAlert;
        room = roomBefore;
        SystemAlerts::SystemAlert(2, alert, refusal);
        return;
    }
    trueCount += added;
    attachedPaths.insert(path);
}

void QZattacher::addItem(const FolderItem& item, std::int32_t folderID)
{
    // The size before the append is the index the new item is about to get, so room must be told
    // first.
    room.add(item, attachments.size(), folderID);
    attachments.push_back(item);
    attachmentFolderIDs.push_back(folderID);
}

// For items already described during the walk, so that room needs no second look at the disk. The
// folder ID passed here must be the one the description was made with.
void QZattacher::addItem(const FolderItem& item, std::int32_t folderID, const catalogItem& described)
{
    room.add(described, attachments.size());
    attachments.push_back(item);
    attachmentFolderIDs.push_back(folderID);
}

// Returns how many items the user sees in the folder. Two visible files, an empty subfolder and a
// package of thirty files give 2 + 1 + 1 = 4, though all the items inside the package are attached
// too.
std::int32_t QZattacher::addFolderCarbon(const FolderItem& folder, std::int32_t folderIndex, std::size_t levels)
{
    std::int32_t n = 0;
    // The names alone, sorted as their paths would sort: byte by byte.
    std::vector<std::string> names;
    // The listing is closed before the walk goes deeper: a deep tree holds
    // no descriptor a level.
    if (const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.pathText().c_str()), ::closedir); listing) {
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            // A folder of more items than any receiver takes is refused unlisted.
            if (attachments.size() + names.size() >= catalogRoom::mostItems) {
                room.cutShort(catalogRoom::mostItems);
                return n;
            }
            // The name is copied because the next readdir may overwrite the entry.
            names.emplace_back(name);
        }
    }
    // readdir promises no order, so without the sort the same folder could give differently
    // ordered bundles.
    std::sort(names.begin(), names.end());
    std::size_t walked = 0;
    for (const std::string& name : names) {
        if (room.full()) {
            room.cutShort();
            break;
        }
        const FolderItem item = folder.child(name);
        // One look at the item tells its kind and what its catalog holds.
        const std::optional<catalogItem> described = describeCatalogItem(item, folderIndex);
        const bool isFolder = described && described->kind == "/";
        if (!described || !(isFolder || described->plainFile)) {
            QZstuff::QZNlog(log_, 4, "QZattacher", "not attached (not a file or folder): " + item.pathText());
            continue;
        }
        // Its items lie a level deeper than the folder; deeper than a
        // receiver takes, the drop is refused whatever else it holds.
        room.nest(levels + 1);
        if (room.tooDeep())
            break;
        // The folder goes in before its content: the recursive call takes the last index as its
        // folder's, and the content must follow it directly.
        addItem(item, folderIndex, *described);
        if (isFolder) {
            const std::int32_t m = addFolderCarbon(item, static_cast<std::int32_t>(attachments.size() - 1), levels + 1);
            n += isPackage(item) ? 1 : m;
        } else if (!isInvisible(item)) {
            n += 1;
        }
        if (++walked % walkBatch == 0)
            yieldToOtherThreads();
    }
    // A folder that is empty, holds only invisible files or cannot be opened still counts as one.
    return std::max(1, n);
}

} // namespace velloq
