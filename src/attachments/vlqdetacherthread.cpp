#include "attachments/vlqdetacherthread.h"

#include "attachments/unpacking.h"
#include "bundle/attachmentsstuff.h"
#include "bundle/catalogkeys.h"
#include "foundation/exceptionreporter.h"
#include "foundation/fileutilities.h"
#include "foundation/qzstuff.h"
#include "foundation/systemalerts.h"
#include "messages/messagekeys.h"
#include "platform/dates.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

namespace velloq {
namespace {

const char* const logSource = "VLQdetacherThread";
// Candidates tried for one name before the item is left where it is.
constexpr int mostCandidates = 100000;
// Items inside folders are passed over with a yield every so many.
constexpr std::int64_t itemsBetweenYields = 256;

// The name with the counter in it: before the first ".", so that the
// extension stays ("report.txt" gives "report1.txt", "README" gives
// "README1", ".profile" gives "1.profile", "notes." gives "notes1").
std::string candidateName(const std::string& name, int counter)
{
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos)
        return name + std::to_string(counter);
    const std::string after = name.substr(dot + 1);
    return name.substr(0, dot) + std::to_string(counter) + (after.empty() ? "" : "." + after);
}

// Clean-up that fails is logged; the arrival is announced all the same.
template <class F> void logFailure(logger* log, F&& step)
{
    try {
        step();
    } catch (const IOException& e) {
        QZstuff::QZNlog(log, 3, logSource, e.what());
    }
}

} // namespace

std::shared_ptr<VLQdetacherThread> VLQdetacherThread::start(const QZmessageRef& message, VLQdetacherClient& client,
                                                            logger* log)
{
    std::shared_ptr<VLQdetacherThread> detacher(new VLQdetacherThread(message, client, log));
    // The thread keeps its detacher alive until it ends.
    const CooperativeThreadRef thread =
        CooperativeThread::create(betaStuff::atEdge("VLQdetacherThread:run", [detacher] { detacher->Event_Run(); }));
    detacher->thread_ = thread;
    thread->run();
    return detacher;
}

VLQdetacherThread::VLQdetacherThread(const QZmessageRef& message, VLQdetacherClient& client, logger* log)
    : theFileList(std::make_shared<list>())
    , theMessage(message)
    , client_(client)
    , log_(log)
{
    theAutoSaveLocation = client.getAutoSavePath(message->get(messageKey::OXtype).textValue());
    // A kind without a receiving action of its own goes where files go.
    if (theAutoSaveLocation.empty())
        theAutoSaveLocation = client.getAutoSavePath("file");
    theCatalog = message->get(messageKey::encsCat).objectAs<attachmentsCatalog>();
    theBundle = message->get(messageKey::encs).objectAs<FolderItem>();
}

void VLQdetacherClient::itemKept(const QZmessageRef&, const attachmentsStuff::keptItem& item)
{
    SystemAlerts::SystemAlert(2, attachmentsStuff::keptItemText(item));
}

std::optional<FolderItem> VLQdetacherThread::place(const FolderItem& unpacked, const FolderItem& autoSave,
                                                   const std::string& name, std::string& failure)
{
    for (int counter = 0; counter <= mostCandidates; ++counter) {
        const FolderItem destination = autoSave.child(counter == 0 ? name : candidateName(name, counter));
        // No yield between the rename's check and the move itself: two
        // detachers never take the same name.
        if (::renameat2(AT_FDCWD, unpacked.pathText().c_str(), AT_FDCWD, destination.pathText().c_str(),
                        RENAME_NOREPLACE)
            == 0)
            return destination;
        int error = errno;
        if (error == EXDEV && !destination.exists() && !destination.isSymbolicLink()) {
            // A copy that fails leaves the item where it was.
            fileUtilities::fileUtilsMoveFileOrFolder(unpacked, destination);
            if (!unpacked.exists())
                return destination;
            error = errno == 0 || errno == EXDEV ? EIO : errno;
        }
        if (error != EEXIST && error != ENOTEMPTY && error != EXDEV) {
            failure = std::strerror(error);
            QZstuff::QZNlog(log_, 3, logSource,
                            "cannot move " + unpacked.pathText() + " to " + destination.pathText() + ": " + failure);
            return std::nullopt;
        }
        yieldToOtherThreads();
    }
    failure = "no free name for it there";
    QZstuff::QZNlog(log_, 3, logSource, "no free name for " + name + " in " + autoSave.pathText());
    return std::nullopt;
}

bool VLQdetacherThread::keep(const FolderItem& unpacked, double arrived, const std::string& failure)
{
    FolderItem kept = client_.keptItemsLocation();
    if (kept.path().empty() && theBundle)
        kept = attachmentsStuff::keptItemsFolder(theBundle->parent().parent());
    if (kept.path().empty()) {
        QZstuff::QZNlog(log_, 3, logSource, "no folder to keep " + unpacked.pathText() + " in");
        return false;
    }
    attachmentsStuff::keptItem item;
    // Measured before the move, which may cross to the data folder's disk and fail there.
    item.bytes = attachmentsStuff::itemBytes(unpacked);
    item.sender = theMessage->get(messageKey::orig).textValue();
    item.arrived = arrived;
    const std::optional<FolderItem> destination = attachmentsStuff::keepItem(
        unpacked, kept, attachmentsStuff::arrivalFolderName(item.sender, arrived), keptArrivalFolder, log_);
    if (!destination)
        return false;
    item.item = *destination;
    item.autoSave = theAutoSaveLocation;
    item.failure = failure;
    item.freeBytes = fileUtilities::fileUtilsAvailableBytes(FolderItem(theAutoSaveLocation));
    attachmentsStuff::recordKeptItem(item, log_);
    QZstuff::QZNlog(log_, 3, logSource,
                    "kept " + destination->pathText() + " (" + std::to_string(item.bytes)
                        + " bytes) in the data folder: it could not be placed in " + theAutoSaveLocation);
    client_.itemKept(theMessage, item);
    return true;
}

void VLQdetacherThread::Event_Run()
{
    std::string paths;
    bool madeAutoSave = false;
    const receivedPlacementRef placed = std::exchange(theMessage->placed, nullptr);
    if ((theBundle || placed) && theCatalog) {
        // Items placed as they arrived lie unpacked already.
        const FolderItem unpack = placed ? placed->folder : attachmentsStuff::getAttachmentFolderFromBundle(*theBundle);
        if (placed) {
            while (placed->makeMore())
                yieldToOtherThreads();
            if (!placed->allMade)
                SystemAlerts::SystemAlert(2, attachmentsStuff::extractionAlert);
        } else {
            attachmentsStuff::detachFilesFromBundle(*theCatalog, *theBundle, unpack, log_);
        }
        if (unpack.isFolder()) {
            // Why each item that could not be placed was not; one that was
            // never tried, the folder itself failing, has the folder's reason.
            std::map<std::string, std::string> failures;
            std::string folderFailure;
            try {
                if (theAutoSaveLocation.empty() || theAutoSaveLocation.front() != '/')
                    throw IOException("no auto-save folder to place the received items in (\"" + theAutoSaveLocation
                                      + "\")");
                FolderItem autoSave(theAutoSaveLocation);
                if (!autoSave.isFolder()) {
                    autoSave = fileUtilities::fileUtilsCreateFolder(theAutoSaveLocation);
                    madeAutoSave = true;
                }
                const std::int64_t count = attachmentsStuff::receivedItemCount(*theCatalog).value_or(0);
                for (std::int64_t index = 0; index < count; ++index) {
                    // Only the items at the top are placed: their folders carry the rest.
                    const std::string i = std::to_string(index);
                    if (theCatalog->hasEntry(catalogKey::folderID + i)) {
                        if (index % itemsBetweenYields == 0)
                            yieldToOtherThreads();
                        continue;
                    }
                    const std::string name = attachmentsStuff::receivedItemName(*theCatalog, i);
                    const FolderItem unpacked = unpack.child(name);
                    if (name.empty() || !unpacked.exists())
                        continue;
                    std::string failure;
                    if (const auto destination = place(unpacked, autoSave, name, failure)) {
                        theFileList->append(std::make_shared<FolderItem>(*destination));
                        paths += "\r" + destination->absolutePath();
                    } else {
                        failures[name] = failure;
                    }
                    yieldToOtherThreads();
                }
            } catch (const IOException& e) {
                QZstuff::QZNlog(log_, 3, logSource, e.what());
                folderFailure = e.what();
            }
            // Unpacking leaves nothing of an item it skips: what is left is
            // whole, and is the person's.
            std::vector<FolderItem> left;
            std::error_code ec;
            for (std::filesystem::directory_iterator it(unpack.path(), ec), end; !ec && it != end; it.increment(ec))
                left.emplace_back(it->path());
            bool allKept = true;
            // One arrival, one folder of kept items.
            const double arrived = dates::now();
            for (const FolderItem& unplaced : left) {
                const auto failure = failures.find(unplaced.name());
                allKept =
                    keep(unplaced, arrived, failure == failures.end() ? folderFailure : failure->second) && allKept;
            }
            if (::rmdir(unpack.pathText().c_str()) != 0) {
                SystemAlerts::SystemAlert(2, attachmentsStuff::extractionAlert);
                // What unpacking left half made goes now rather than waiting
                // for the next start; an item that could be neither placed
                // nor kept stays for the person to find.
                if (allKept)
                    fileUtilities::fileUtilsFullDelete(unpack);
            }
        }
        if (theBundle)
            logFailure(log_, [&] { theBundle->remove(); });
    }
    theBundle.reset();
    theCatalog.reset();
    if (madeAutoSave)
        client_.autoSaveLocationMoved(theAutoSaveLocation);
    client_.notifyMessageArrival(theMessage, theFileList, paths);
}

} // namespace velloq
