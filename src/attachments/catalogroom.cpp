#include "attachments/catalogroom.h"

#include "bundle/attachmentscatalog.h"
#include "bundle/catalogkeys.h"
#include "messages/fileiconutilities.h"

#include <algorithm>
#include <string_view>

namespace velloq {
namespace {

// The longer of the two encodings a file goes in, "none" and "macbin".
constexpr std::string_view widestEncoding = "macbin";
// The most that MacBinary adds to a file's data: the resource fork (an
// extended attribute, 64 KiB at most on this system), and within 1 KiB a
// header of 128 bytes, a comment of at most 256 and each part's padding to
// 128 bytes.
constexpr std::int64_t mostMacBinaryAdds = (64 << 10) + 1024;

std::size_t digits(std::uint64_t number)
{
    return std::to_string(number).size();
}

// key "." value ":", the key being the prefix and a number of so many digits.
std::size_t pairLength(std::string_view prefix, std::size_t numberLength, std::size_t valueLength)
{
    return prefix.size() + numberLength + 1 + valueLength + 1;
}

} // namespace

void catalogRoom::add(const FolderItem& item, std::size_t index, std::int32_t folderID)
{
    if (const std::optional<catalogItem> described = describeCatalogItem(item, folderID))
        add(*described, index);
}

void catalogRoom::add(const catalogItem& described, std::size_t index)
{
    const std::size_t number = digits(index);
    const auto count = [&](std::string_view prefix, std::size_t valueLength) {
        ++entries_;
        length_ += pairLength(prefix, number, valueLength);
    };
    for (const auto& [prefix, value] : described.pairs)
        count(prefix, value.size());
    kinds_.insert(described.kind);
    // Each kind draws at most one icon, numbered from 0.
    count(catalogKey::iconIndex, digits(kinds_.size() - 1));
    if (described.length) {
        const std::int64_t mostInBundle = *described.length + mostMacBinaryAdds;
        count(catalogKey::encoding, widestEncoding.size());
        count(catalogKey::offset, digits(static_cast<std::uint64_t>(bundleLength_)));
        count(catalogKey::bundleLength, digits(static_cast<std::uint64_t>(mostInBundle)));
        bundleLength_ += mostInBundle;
    }
}

std::string catalogRoom::refusal(std::size_t counted) const
{
    const std::size_t items = std::max(counted, itemsAtLeast_);
    // "count", "icon_count", "compressed" and the icons.
    const std::size_t icons = kinds_.size();
    const std::size_t entries = std::max(entries_ + 3 + icons, itemsAtLeast_ * leastEntriesOfItem);
    std::size_t length = length_ + pairLength(catalogKey::count, 0, digits(items))
                         + pairLength(catalogKey::iconCount, 0, digits(icons))
                         + pairLength(catalogKey::compressed, 0, 1);
    for (std::size_t icon = 0; icon < icons; ++icon)
        length += pairLength(catalogKey::icon, digits(icon), fileIconUtilities::iconHexLength);
    // No ":" after the last pair.
    length -= 1;

    if (tooDeep())
        return "With them the attachments would hold folders inside folders more than "
               + std::to_string(attachmentsCatalog::maxLevelsFromPeer) + " levels deep; a receiver takes at most "
               + std::to_string(attachmentsCatalog::maxLevelsFromPeer) + " levels.";
    // Counted in part, the drop is larger still.
    const std::string atLeast = cutShort_ ? "more than " : "";
    const auto tooMuch = [&](std::size_t needed, std::size_t most, const std::string& unit) {
        return "With them the attachments would be " + atLeast + std::to_string(items)
               + " files and folders, listed in " + atLeast + std::to_string(needed) + " " + unit
               + "; a receiver takes at most " + std::to_string(most) + " " + unit + ", which is about "
               + std::to_string(items * most / needed) + " files and folders like these in one message.";
    };
    if (entries > attachmentsCatalog::maxEntriesFromPeer
        || (cutShort_ && length <= attachmentsCatalog::maxTextFromPeer))
        return tooMuch(entries, attachmentsCatalog::maxEntriesFromPeer, "entries");
    if (length > attachmentsCatalog::maxTextFromPeer)
        return tooMuch(length, attachmentsCatalog::maxTextFromPeer, "bytes");
    return {};
}

void catalogRoom::cutShort(std::size_t itemsAtLeast)
{
    cutShort_ = true;
    itemsAtLeast_ = std::max(itemsAtLeast_, itemsAtLeast);
}

bool catalogRoom::full() const
{
    return cutShort_ || tooDeep() || entries_ > attachmentsCatalog::maxEntriesFromPeer
           || length_ > attachmentsCatalog::maxTextFromPeer;
}

} // namespace velloq
