#pragma once
// The road of a running node's arriving files (runningnode.h): the placer of
// a bundle's items while its bytes come, the room check before a message is
// taken, the detacher that unpacks or moves the items into the auto-save
// folders, the clean-up of placements an earlier run left and the items kept
// for want of room. The owner hears of each (nodeowner.h); the detacher
// reaches this road through its client face, which nobody else can call.
#include "attachments/vlqdetacherthread.h"
#include "messages/qzmessage.h"
#include "node/nodeowner.h"
#include "node/nodesettings.h"
#include "transport/qzbundleplacer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace velloq {

class ArrivingFiles : private VLQdetacherClient {
public:
    // Removes what an earlier run left half placed in the files' auto-save
    // folder. The settings outlive this road.
    ArrivingFiles(const NodeSettings& settings, NodeOwner& owner);

    // The placer of a bundle of length bytes arriving with msg, or nullptr
    // where the bundle is stored whole first (nothing is unpacked here).
    QZbundlePlacerRef placeArrivingBundle(const QZmessageRef& msg, std::uint64_t length);
    // Why the items of msg, arrived whole, would find no room where they
    // land; empty when they would, and the message is then taken.
    std::string arrivalShortage(const QZmessageRef& msg);
    // A message for the user: its items are unpacked (or moved where they
    // were placed) and then announced; one without items is announced at once.
    void arrivedForUser(const QZmessageRef& msg);
    // A message the node took without a messenger: its bundle, if it carries
    // one, is unpacked the same way.
    void arrivedWithoutMessenger(const QZmessageRef& msg);
    // Offers the owner, one by one, the items that earlier runs kept.
    void offerKeptItems();

    // The most messages refused for room that are remembered as told.
    static constexpr std::size_t noRoomToldMost = 256;

private:
    std::string getAutoSavePath(const std::string& kind) override;
    void notifyMessageArrival(const QZmessageRef& message, const listRef& items, const std::string& paths) override;
    void autoSaveLocationMoved(const std::string& path) override;
    void itemKept(const QZmessageRef& message, const attachmentsStuff::keptItem& item) override;
    FolderItem keptItemsLocation() override;

    // The owner hears, once a message, that the items of msg were refused
    // for want of room, and where (shortage).
    void tellNoRoom(const QZmessageRef& msg, const std::string& shortage);

    const NodeSettings& settings_;
    NodeOwner& owner_;
    // Sender and id of the messages refused for room whose refusal the owner
    // heard of, the oldest first: the sender tries each again and again.
    std::deque<std::string> noRoomTold_;
};

} // namespace velloq
