#include "attachments/keptitems.h"

#include "foundation/fileutilities.h"
#include "foundation/qzstuff.h"
#include "platform/exceptions.h"
#include "platform/threads.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace velloq::attachmentsStuff {
namespace {

namespace fs = std::filesystem;

const char* const logSource = "VLQdetacherThread";
// Arrivals kept under the same name get a number after it; past this many
// the item stays where it is.
constexpr int mostArrivalFolders = 1000;

} // namespace

FolderItem keptItemsFolder(const FolderItem& dataFolder)
{
    return dataFolder.child(keptItemsName);
}

std::optional<FolderItem> keepItem(const FolderItem& item, const FolderItem& kept, const std::string& arrival,
                                   logger* log)
{
    try {
        kept.createAsFolder();
        for (int n = 0; n < mostArrivalFolders; ++n) {
            const FolderItem folder = kept.child(n == 0 ? arrival : arrival + " " + std::to_string(n));
            // Each arrival's folder is its own: one made now, or the one this arrival made for an item before.
            if (folder.exists() && folder.child(item.name()).exists())
                continue;
            folder.createAsFolder();
            const FolderItem destination = folder.child(item.name());
            if (fileUtilities::fileUtilsMoveFileOrFolder(item, destination))
                return destination;
            QZstuff::QZNlog(log, 3, logSource, "cannot keep " + item.pathText() + " in " + folder.pathText());
            return std::nullopt;
        }
    } catch (const IOException& e) {
        QZstuff::QZNlog(log, 3, logSource, "cannot keep " + item.pathText() + ": " + e.what());
        return std::nullopt;
    }
    QZstuff::QZNlog(log, 3, logSource, "no folder free to keep " + item.pathText() + " in " + kept.pathText());
    return std::nullopt;
}

std::vector<keptItem> keptItemsIn(const FolderItem& kept)
{
    std::vector<keptItem> items;
    std::vector<fs::path> arrivals;
    std::error_code ec;
    for (fs::directory_iterator it(kept.path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            arrivals.push_back(it->path());
    std::sort(arrivals.begin(), arrivals.end());
    for (const fs::path& arrival : arrivals) {
        std::vector<fs::path> names;
        for (fs::directory_iterator it(arrival, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path());
        std::sort(names.begin(), names.end());
        for (const fs::path& name : names) {
            keptItem item;
            item.item = FolderItem(name);
            item.bytes = itemBytes(item.item);
            items.push_back(std::move(item));
            yieldToOtherThreads();
        }
    }
    return items;
}

std::uint64_t itemBytes(const FolderItem& item)
{
    struct stat status {};
    if (::lstat(item.pathText().c_str(), &status) != 0)
        return 0;
    if (S_ISREG(status.st_mode))
        return static_cast<std::uint64_t>(status.st_size);
    if (!S_ISDIR(status.st_mode))
        return 0;
    std::uint64_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(item.path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            bytes += it->file_size(ec);
    return bytes;
}

std::string bytesText(std::uint64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 9.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

std::string keptItemText(const keptItem& kept)
{
    std::string text = "\"" + kept.item.name() + "\" (" + bytesText(kept.bytes) + ") could not be saved";
    if (!kept.autoSave.empty())
        text += " in " + kept.autoSave;
    if (!kept.failure.empty())
        text += ": " + kept.failure;
    if (kept.freeBytes)
        text += "; that disk has " + bytesText(*kept.freeBytes) + " free";
    return text + ". It is kept in " + kept.item.parent().pathText() + " until you save it elsewhere.";
}

} // namespace velloq::attachmentsStuff
