// Filling a catalog from the attacher's items. It lives with the attacher
// rather than with the catalog's format because it draws the items' icons.
#include "attachments/format/attachmentscatalog.h"

#include "foundation/betastuff.h"
#include "foundation/macfiledeclares.h"
#include "messages/fileiconutilities.h"
#include "messages/textencoding.h"
#include "platform/threads.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <map>

namespace velloq {
namespace {

constexpr std::int64_t secondsFrom1904To1970 = 2082844800;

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

void attachmentsCatalog::buildFromDictionary(const std::vector<FolderItem>& items,
                                             const std::vector<std::int32_t>& folderIDs)
{
    try {
        std::map<std::string, std::int32_t> icons;
        std::map<std::string, std::int32_t> iconOfKind;
        std::int32_t iconCount = 0;
        catalog->setValue("count", std::to_string(items.size()));
        for (std::size_t index = 0; index < items.size(); ++index) {
            const FolderItem& item = items[index];
            const std::string i = std::to_string(index);
            struct statx st {};
            if (::statx(AT_FDCWD, item.path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st)
                != 0) {
                missingFile = true;
                yieldToOtherThreads();
                continue;
            }
            const std::string name = item.name();
            catalog->setValue("name" + i, QByteArray::fromStdString(name).toBase64().toStdString());
            const auto& born = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
            catalog->setValue("created" + i, std::to_string(born.tv_sec + secondsFrom1904To1970));
            catalog->setValue("modified" + i, std::to_string(st.stx_mtime.tv_sec + secondsFrom1904To1970));
            // Names on this system are UTF-8.
            catalog->setValue("nameEncoding" + i, std::to_string(textEncoding::UTF8));
            if (index < folderIDs.size() && folderIDs[index] >= 0)
                catalog->setValue("folderID" + i, std::to_string(folderIDs[index]));
            if (S_ISDIR(st.stx_mode)) {
                catalog->setValue("size" + i, std::string());
                if (MacFileDeclares::GetFinderInfoFlags(item) & MacFileDeclares::kHasBundle)
                    catalog->setValue("bndlbit" + i, std::string("1"));
            } else {
                catalog->setValue("size" + i, std::to_string(st.stx_size));
                catalog->setValue("carbonPermissions" + i, octal(st.stx_mode & 0777));
            }
            // Icons follow the kind of item, which its extension tells: one
            // drawing per kind keeps a folder of thousands of files cheap.
            const std::string kind = S_ISDIR(st.stx_mode) ? "/" : extensionOf(name);
            auto drawn = iconOfKind.find(kind);
            if (drawn == iconOfKind.end()) {
                const std::string icon =
                    fileIconUtilities::encodeIcon(fileIconUtilities::getFileIconAsPicture(item, 1));
                auto known = icons.find(icon);
                if (known == icons.end()) {
                    known = icons.emplace(icon, iconCount).first;
                    catalog->setValue("icon" + std::to_string(iconCount), icon);
                    ++iconCount;
                }
                drawn = iconOfKind.emplace(kind, known->second).first;
            }
            catalog->setValue("icn_index" + i, std::to_string(drawn->second));
            yieldToOtherThreads();
        }
        catalog->setValue("icon_count", std::to_string(iconCount));
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "buildFromDictionary");
    }
}

} // namespace velloq
