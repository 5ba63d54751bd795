/*
 * Moves received items into one folder per arrival, saves why each is there, lists them again
 * later and words the notice about them. All the state is on disk: keepItem makes or reuses the
 * arrival's folder and moves the item, and recordKeptItem then finds the record from the item's
 * new place, so it has to run after the move. keptItemsIn joins the two again by the item's name.
 * Failures to move or to record are logged rather than thrown.
 */
#include "attachments/keptitems.h"

#include "attachments/unpacking.h"
#include "foundation/fileutilities.h"
#include "foundation/hash.h"
#include "foundation/logger.h"
#include "foundation/qzstuff.h"
#include "foundation/serializable.h"
#include "platform/clock.h"
#include "platform/dates.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace velloq::attachmentsStuff {
namespace {

namespace fs = std::filesystem;

const char* const logSource = "VLQdetacherThread";
// What stands for a character of a peer's name that may not be shown.
const char* const replacementCharacter = "\uFFFD";
// Arrivals kept under the same name get a number after it; past this many
// the item stays where it is.
constexpr int mostArrivalFolders = 1000;

// The keys of an arrival's record; an item's failure is under its name.
const char* const senderKey = "sender";
const char* const arrivedKey = "arrived";
const char* const autoSaveKey = "autoSave";
// The prefix keeps items' names apart from the fixed keys: an item called "sender" is stored under
// "failure sender".
std::string failureKey(const std::string& itemName)
{
    return "failure " + itemName;
}

// The record of an arrival folder; empty when it has none or it does not
// read, as an earlier version's folder.
aHash readRecord(const FolderItem& arrivalFolder)
{
    aHash record;
    try {
        hashStuff::unserializeHash(record, readWholeFile(keptRecordOf(arrivalFolder).path()));
    } catch (const RuntimeException&) {
        // Drops any keys set before the reading failed, so a half-read record counts as none.
        record.clear();
    }
    return record;
}

// The local date and time as a file's name may hold it, and as it sorts.
std::string fileNameStamp(double seconds)
{
    // Dates here count seconds from 1904, while localtime_r takes them from 1970. The cast drops
    // the fraction of a second.
    const auto unixSeconds = static_cast<std::time_t>(seconds - kSecondsFrom1904To1970);
    std::tm local{};
    // Starts empty, so a date that localtime_r cannot convert gives an empty stamp.
    char stamp[32] = "";
    if (::localtime_r(&unixSeconds, &local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
    return stamp;
}

bool safeInFileName(char c)
{
    // Where char is signed, a byte such as 0xC3 is negative and would fail the test against 0x80.
    const auto byte = static_cast<unsigned char>(c);
    // A byte of a character beyond ASCII is no separator of paths.
    return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '
           || c == '.' || c == '\'' || c == '-' || c == '_';
}

// A folder for one arrival in kept, made now under the arrival's name, or
// with a number after it where that name is taken: never one that another
// arrival made, whose sender's name may clean to the same. None past
// mostArrivalFolders; IOException when a folder cannot be made.
std::optional<FolderItem> newArrivalFolder(const FolderItem& kept, const std::string& arrival)
{
    // The first try is the bare name, the next ones "name 1" to "name 999". mkdir both tests and
    // takes the name in one step, so two arrivals cannot get the same folder, as they could if the
    // name were looked up first.
    for (int n = 0; n < mostArrivalFolders; ++n) {
        const FolderItem folder = kept.child(n == 0 ? arrival : arrival + " " + std::to_string(n));
        if (::mkdir(folder.pathText().c_str(), 0700) == 0)
            return folder;
        // Only a taken name is worth another number; a full disk or a missing right would fail for
        // each of them.
        if (errno != EEXIST)
            throw IOException("cannot create folder " + folder.pathText() + ": " + std::strerror(errno));
    }
    return std::nullopt;
}

} // namespace

std::string arrivalFolderName(const std::string& sender, double when)
{
    // The name is cut before its characters are replaced, one "_" for each refused byte, so the
    // replacing does not change its length.
    std::string name;
    for (const char c : text::characterSlice(plainName(sender, "_"), 0, arrivalNameCharacters))
        name += safeInFileName(c) ? c : '_';
    return (name.empty() ? "Received" : "From " + name + ",") + " " + fileNameStamp(when);
}

// The record lies beside the folder, not in it, since keptItemsIn takes whatever is inside for a
// kept item. As a plain file it is passed over there when the arrivals are listed.
FolderItem keptRecordOf(const FolderItem& arrivalFolder)
{
    return arrivalFolder.parent().child("." + arrivalFolder.name());
}

void recordKeptItem(const keptItem& kept, logger* log)
{
    const FolderItem arrivalFolder = kept.item.parent();
    // The record is read first and written back whole, so the failures of the arrival's earlier
    // items stay in it. Sender, date and auto-save folder are shared by the arrival, and the last
    // call sets them.
    aHash record = readRecord(arrivalFolder);
    record.set(senderKey, plainName(kept.sender, replacementCharacter));
    record.set(arrivedKey, kept.arrived);
    record.set(autoSaveKey, kept.autoSave);
    record.set(failureKey(kept.item.name()), kept.failure);
    try {
        writeFileAtomically(keptRecordOf(arrivalFolder).path(), hashStuff::serializeHash(record), 0600);
    } catch (const IOException& e) {
        QZstuff::QZNlog(log, 3, logSource, "cannot record why " + kept.item.pathText() + " is kept: " + e.what());
    }
}

FolderItem keptItemsFolder(const FolderItem& dataFolder)
{
    return dataFolder.child(keptItemsName);
}

std::optional<FolderItem> keepItem(const FolderItem& item, const FolderItem& kept, const std::string& arrival,
                                   std::optional<FolderItem>& arrivalFolder, logger* log)
{
    try {
        if (!arrivalFolder) {
            // mkdir makes one level only, so the folder of kept items has to exist before the
            // arrival's.
            kept.createAsFolder();
            // From here the caller's arrivalFolder is set, and it stays so even if the move below
            // fails: the arrival's next item goes into the same folder.
            arrivalFolder = newArrivalFolder(kept, arrival);
            if (!arrivalFolder) {
                QZstuff::QZNlog(log, 3, logSource,
                                "no folder free to keep " + item.pathText() + " in " + kept.pathText());
                return std::nullopt;
            }
        }
        const FolderItem destination = arrivalFolder->child(item.name());
        if (fileUtilities::fileUtilsMoveFileOrFolder(item, destination))
            return destination;
        QZstuff::QZNlog(log, 3, logSource, "cannot keep " + item.pathText() + " in " + arrivalFolder->pathText());
    } catch (const IOException& e) {
        QZstuff::QZNlog(log, 3, logSource, "cannot keep " + item.pathText() + ": " + e.what());
    }
    return std::nullopt;
}

std::vector<keptItem> keptItemsIn(const FolderItem& kept)
{
    std::vector<keptItem> items;
    std::vector<fs::path> arrivals;
    std::error_code ec;
    // A missing or unreadable folder gives no arrivals. increment sets ec anew, so an entry that
    // cannot be examined is passed over without ending the loop. is_directory follows links, hence
    // the second test.
    for (fs::directory_iterator it(kept.path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            arrivals.push_back(it->path());
    // A directory lists its entries in no set order. By name, "From ann, …" comes before "From
    // bob, …" whatever their dates, and one sender's arrivals follow each other by date.
    std::sort(arrivals.begin(), arrivals.end());
    for (const fs::path& arrival : arrivals) {
        std::vector<fs::path> names;
        for (fs::directory_iterator it(arrival, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path());
        std::sort(names.begin(), names.end());
        aHash record = readRecord(FolderItem(arrival));
        for (const fs::path& name : names) {
            keptItem item;
            item.item = FolderItem(name);
            item.bytes = itemBytes(item.item);
            // Without a record these stay empty and 0, and keptItemText leaves their phrases out.
            // freeBytes is not recorded, so it stays unset here.
            item.sender = record.get(senderKey).textValue();
            item.arrived = record.get(arrivedKey).doubleValue();
            item.autoSave = record.get(autoSaveKey).textValue();
            item.failure = record.get(failureKey(item.item.name())).textValue();
            items.push_back(std::move(item));
            // Measuring a large folder takes time, so other threads get a turn after each item.
            yieldToOtherThreads();
        }
    }
    return items;
}

std::uint64_t itemBytes(const FolderItem& item)
{
    struct stat status {};
    // lstat looks at a link itself, not at its target, so a link falls through to 0. So does an
    // item that cannot be examined.
    if (::lstat(item.pathText().c_str(), &status) != 0)
        return 0;
    if (S_ISREG(status.st_mode))
        return static_cast<std::uint64_t>(status.st_size);
    if (!S_ISDIR(status.st_mode))
        return 0;
    std::uint64_t bytes = 0;
    std::error_code ec;
    // The walk does not enter linked folders, and is_regular_file would follow a linked file, so
    // links are tested for apart. A walk that fails midway gives the sum so far.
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
    // Units are steps of 1000: 301,000,000 bytes go from 301000 KB to 301 MB. The last unit has no
    // next one, so 5000 TB stays as it is.
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    // From 9.95 on, one decimal would round up to "10.0"; without decimals 9.96 reads "10", while
    // 9.94 still reads "9.9".
    std::snprintf(text, sizeof text, value < 9.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

std::string keptItemText(const keptItem& kept)
{
    std::string text = "\"" + kept.item.name() + "\" (" + bytesText(kept.bytes) + ")";
    // Cleaned here too, since recordKeptItem cleans only the copy it stores and kept.sender may
    // still be as the peer gave it.
    if (!kept.sender.empty())
        text += " from " + text::characterSlice(plainName(kept.sender, replacementCharacter), 0, arrivalNameCharacters);
    // The phrase brings both its commas, so the sentence still reads well when the date is
    // unknown.
    if (kept.arrived > 0)
        text += ", received " + dates::shortDate(kept.arrived) + " " + dates::longTime(kept.arrived) + ",";
    text += " could not be saved";
    if (!kept.autoSave.empty())
        text += " in " + kept.autoSave;
    if (!kept.failure.empty())
        text += ": " + kept.failure;
    if (kept.freeBytes)
        text += "; that disk has " + bytesText(*kept.freeBytes) + " free";
    return text + ". It is kept in " + kept.item.parent().pathText() + " until you save it elsewhere.";
}

} // namespace velloq::attachmentsStuff
