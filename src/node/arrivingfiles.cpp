#include "node/arrivingfiles.h"

#include "attachments/landingroom.h"
#include "attachments/streamplacer.h"
#include "attachments/unpacking.h"
#include "bundle/attachmentscatalog.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"

#include <algorithm>
#include <vector>

namespace velloq {

ArrivingFiles::ArrivingFiles(const NodeSettings& settings, NodeOwner& owner)
    : settings_(settings)
    , owner_(owner)
{
    // Items are placed only where files go.
    if (const std::string folder = getAutoSavePath(messageKind::file); !folder.empty())
        attachmentsStuff::removeAbandonedPlacements(FolderItem(folder), settings_.log);
}

QZbundlePlacerRef ArrivingFiles::placeArrivingBundle(const QZmessageRef& msg, std::uint64_t length)
{
    // A bundle that a peer sends to this node's user (a plan through the
    // node is refused, a message taken twice dropped) has its items placed
    // as they arrive, in the files' auto-save folder, since the message's
    // kind comes after its bundle (the detacher moves them on where the
    // kind has another folder).
    if (!settings_.autoSaveFolder)
        return nullptr;
    // Its kind comes after the bundle: its items may land where any kind's
    // do, and are refused before their first byte only where they fit in
    // none of those folders.
    std::vector<FolderItem> landings;
    if (settings_.roomCheck)
        for (const char* kind : {messageKind::file, messageKind::message, messageKind::FileMessage})
            if (const std::string folder = getAutoSavePath(kind);
                !folder.empty()
                && std::ranges::none_of(landings, [&](const FolderItem& f) { return f.pathText() == folder; }))
                landings.emplace_back(folder);
    QZbundlePlacerRef placer = attachmentsStuff::placeArrivingBundle(
        *msg, FolderItem(getAutoSavePath(messageKind::file)), landings, length, settings_.log,
        [&](const std::string& shortage) { tellNoRoom(msg, shortage); });
    if (placer)
        owner_.placing(length);
    return placer;
}

std::string ArrivingFiles::arrivalShortage(const QZmessageRef& msg)
{
    if (!settings_.roomCheck || !settings_.autoSaveFolder)
        return {};
    std::string shortage =
        attachmentsStuff::landingShortage(*msg, FolderItem(getAutoSavePath(msg->get(messageKey::OXtype).textValue())));
    if (!shortage.empty())
        tellNoRoom(msg, shortage);
    return shortage;
}

void ArrivingFiles::arrivedForUser(const QZmessageRef& msg)
{
    if (!msg->hasAttachments())
        notifyMessageArrival(msg, std::make_shared<list>(), std::string());
    else if (settings_.autoSaveFolder)
        VLQdetacherThread::start(msg, *this, settings_.log);
}

void ArrivingFiles::arrivedWithoutMessenger(const QZmessageRef& msg)
{
    if (settings_.autoSaveFolder && (msg->defined(messageKey::encs) || msg->placed)
        && msg->defined(messageKey::encsCat))
        VLQdetacherThread::start(msg, *this, settings_.log);
}

void ArrivingFiles::offerKeptItems()
{
    for (const attachmentsStuff::keptItem& item : attachmentsStuff::keptItemsIn(keptItemsLocation())) {
        QZstuff::QZNlog(settings_.log, 3, "", "offering again " + item.item.pathText() + ", kept by an earlier run");
        owner_.itemKept(item);
    }
}

void ArrivingFiles::tellNoRoom(const QZmessageRef& msg, const std::string& shortage)
{
    const std::string from = msg->get(messageKey::from).textValue();
    const std::string told = from + '\n' + msg->get(messageKey::id).textValue();
    if (std::ranges::find(noRoomTold_, told) != noRoomTold_.end())
        return;
    if (noRoomTold_.size() == noRoomToldMost)
        noRoomTold_.pop_front();
    noRoomTold_.push_back(told);
    const auto catalog = msg->get(messageKey::encsCat).objectAs<attachmentsCatalog>();
    owner_.noRoomForItems(from, msg->get(messageKey::attachmentNames).textValue(),
                          catalog ? attachmentsStuff::receivedItemsLength(*catalog) : 0, shortage);
}

std::string ArrivingFiles::getAutoSavePath(const std::string& kind)
{
    return settings_.autoSaveFolder ? settings_.autoSaveFolder(kind) : std::string();
}

void ArrivingFiles::notifyMessageArrival(const QZmessageRef& message, const listRef& items, const std::string& paths)
{
    owner_.itemsArrived(message, items, paths);
}

void ArrivingFiles::autoSaveLocationMoved(const std::string& path)
{
    owner_.autoSaveFolderMade(path);
}

void ArrivingFiles::itemKept(const QZmessageRef&, const attachmentsStuff::keptItem& item)
{
    owner_.itemKept(item);
}

FolderItem ArrivingFiles::keptItemsLocation()
{
    return attachmentsStuff::keptItemsFolder(settings_.dataFolder);
}

} // namespace velloq
