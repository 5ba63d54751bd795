#pragma once
// The application as the owner of its running node (node/runningnode.h):
// arrivals are announced as the person's receiving actions ask, returned mail
// and kept items shown in their windows, a peer that refused this node's name
// told to the user once a run, items refused for want of room told once a
// message, a peer's rename of this node kept as
// the user's name in the identity settings, the scan displays told of scans,
// and the main window of the pulses of its rows.
#include "app/appparts.h"
#include "app/roomalerts.h"
#include "node/nodeowner.h"

#include <cstdint>
#include <string>

namespace velloq {

class Application;

class appNodeOwner : public NodeOwner {
public:
    // application tells whether the program quits.
    appNodeOwner(appParts& parts, const Application& application);

    void itemsArrived(const QZmessageRef& msg, const listRef& items, const std::string& paths) override;
    // The notice names the cause in one line, through the item names' check.
    void mailCameBack(const std::string& to, const std::string& sentDate, const std::string& cause,
                      const std::string& items) override;
    void itemKept(const attachmentsStuff::keptItem& item) override;
    // Tells the user, once a run, that another node runs under the same
    // name: the window asks for a new name, and a second one, whatever
    // address it names, would only ask again.
    void nameInUse(const std::string& address) override;
    // Tells the user, in an alert once the arrival's work is over, whose
    // items of what names and size found no room, and where room is wanted;
    // the alerts come one at a time (roomalerts.h).
    void noRoomForItems(const std::string& from, const std::string& items, std::uint64_t bytes,
                        const std::string& shortage) override;
    void dataFolderBelowReserve(const std::string& from, const std::string& shortage) override;
    void personWentBack(GoingBackNotices::Kind kind, const std::string& name,
                        const GoingBackNotices::Notice& notice) override;
    bool quitting() const override;
    void ownNameChanged(const std::string& newName) override;
    void scanStarted() override;
    void scanEnded() override;
    void pulseChanged(bool sending, bool start, const std::string& name) override;
    void autoSaveFolderMade(const std::string& path) override;

private:
    appParts& parts;
    const Application& app;
    // The user was told this run.
    bool nameInUseTold = false;
    roomAlerts rooms;
};

} // namespace velloq
