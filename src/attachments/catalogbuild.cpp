// The pairs of one item, which the attacher also tallies as items are
// added, and the filling of a catalog from the attacher's items.
#include "attachments/catalogbuild.h"

#include "attachments/catalogroom.h"
#include "attachments/itemopener.h"
#include "bundle/catalogkeys.h"
#include "foundation/macfiledeclares.h"
#include "messages/fileiconutilities.h"
#include "messages/textencoding.h"
#include "platform/exceptions.h"
#include "platform/threads.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <map>

namespace velloq {
namespace {

constexpr std::int64_t secondsFrom1904To1970 = 2082844800;
// The items described between two yields to the other threads.
constexpr std::size_t describedBatch = 64;

std::string octal(unsigned value)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%o", value);
    return digits;
}

// The text after the last ".", lower-cased; empty without one.
std::string extensionOf(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace

std::optional<catalogItem> describeCatalogItem(const FolderItem& item, std::int32_t folderID, int folder)
{
    const std::string name = item.name();
    struct statx st {};
    if (::statx(folder, (folder == AT_FDCWD ? item.pathText() : name).c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_BASIC_STATS | STATX_BTIME, &st)
        != 0)
        return std::nullopt;
    catalogItem described;
    auto& pairs = described.pairs;
    pairs.emplace_back(catalogKey::name, QByteArray::fromStdString(name).toBase64().toStdString());
    const auto& born = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    pairs.emplace_back(catalogKey::created, std::to_string(born.tv_sec + secondsFrom1904To1970));
    pairs.emplace_back(catalogKey::modified, std::to_string(st.stx_mtime.tv_sec + secondsFrom1904To1970));
    // Names on this system are UTF-8.
    pairs.emplace_back(catalogKey::nameEncoding, std::to_string(textEncoding::UTF8));
    if (folderID >= 0)
        pairs.emplace_back(catalogKey::folderID, std::to_string(folderID));
    if (S_ISDIR(st.stx_mode)) {
        pairs.emplace_back(catalogKey::size, std::string());
        if (MacFileDeclares::GetFinderInfoFlags(item) & MacFileDeclares::kHasBundle)
            pairs.emplace_back(catalogKey::bundleBit, "1");
        described.kind = "/";
    } else {
        pairs.emplace_back(catalogKey::size, std::to_string(st.stx_size));
        pairs.emplace_back(catalogKey::carbonPermissions, octal(st.stx_mode & 0777));
        described.kind = extensionOf(name);
        described.length = static_cast<std::int64_t>(st.stx_size);
        described.plainFile = S_ISREG(st.stx_mode);
    }
    return described;
}

void buildFromDictionary(attachmentsCatalog& built, const std::vector<FolderItem>& items,
                         const std::vector<std::int32_t>& folderIDs, std::vector<std::int64_t>* fileLengths)
{
    const auto& catalog = built.catalog;
    // One length for each item whatever happens below.
    if (fileLengths)
        fileLengths->assign(items.size(), -1);
    std::map<std::string, std::int32_t> icons;
    std::map<std::string, std::int32_t> iconOfKind;
    std::int32_t iconCount = 0;
    ItemOpener folders(items, folderIDs);
    // Each key goes in once, without a search of the index: the catalog
    // holds nothing else.
    if (catalog->count() != 0)
        throw RuntimeException("a drop's catalog is built into a catalog that holds " + std::to_string(catalog->count())
                               + " pairs already");
    catalog->addNew(catalogKey::count, std::to_string(items.size()));
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index % describedBatch == describedBatch - 1)
            yieldToOtherThreads();
        const FolderItem& item = items[index];
        const std::string i = std::to_string(index);
        const std::optional<catalogItem> described =
            describeCatalogItem(item, index < folderIDs.size() ? folderIDs[index] : -1, folders.folderOf(index));
        if (!described) {
            built.missingFile = true;
            continue;
        }
        for (const auto& [prefix, value] : described->pairs)
            catalog->addNew(prefix + i, value);
        if (fileLengths && described->plainFile)
            (*fileLengths)[index] = *described->length;
        // Icons follow the kind of item, which its extension tells: one
        // drawing per kind keeps a folder of thousands of files cheap.
        auto drawn = iconOfKind.find(described->kind);
        if (drawn == iconOfKind.end()) {
            const std::string icon = fileIconUtilities::encodeIcon(fileIconUtilities::getFileIconAsPicture(item, 1));
            auto known = icons.find(icon);
            if (known == icons.end()) {
                known = icons.emplace(icon, iconCount).first;
                catalog->addNew(catalogKey::icon + std::to_string(iconCount), icon);
                ++iconCount;
            }
            drawn = iconOfKind.emplace(described->kind, known->second).first;
        }
        catalog->addNew(catalogKey::iconIndex + i, std::to_string(drawn->second));
    }
    catalog->addNew(catalogKey::iconCount, std::to_string(iconCount));
}

} // namespace velloq
