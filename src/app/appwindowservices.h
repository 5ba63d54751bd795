#pragma once
// What the windows reach of the running program (windowservices.h), over
// its parts: the settings files, the sound table, the log, the people, the
// pictures, the arrival alerts and the icon's mark, the name check, and of
// the running node its network scans, deletion notices and server answers.
// The user's sends leave through send, Quit through the quit road, and the
// about box's mail link and the menu's enabling through the menu commands.
#include "app/appparts.h"
#include "app/windowservices.h"

#include <memory>
#include <string>

namespace velloq {

class appCommands;
class quitRoad;

class appWindowServices : public windowServices {
public:
    appWindowServices(appParts& parts, appCommands& commands, quitRoad& road);

    logger* theLog() override { return parts.theLogger.get(); }
    // The identity settings, whose settingKey::name is the user's name on the network.
    VLQuserIdentity* identity() override { return parts.theIdentity.get(); }
    std::shared_ptr<preferences> userSettings() override { return parts.prefs; }
    std::shared_ptr<preferences> windowStates() override { return parts.winStates; }
    OXnetworking* networkingSettings() override { return parts.networking.get(); }
    sounds* soundTable() override { return parts.soundList.get(); }
    bundleResources* pictures() override { return parts.bundle.get(); }
    WindowPeople* node() override { return parts.running ? &parts.running->people() : nullptr; }
    std::shared_ptr<aHash> alertWindows() override { return parts.arrivals.alerts; }
    iconNotifier& iconMark() override { return parts.notify; }
    bool mailUnderWayTo(const std::string& name) override
    {
        return parts.running && parts.running->mailUnderWayTo(name);
    }
    void releaseNotification() override { parts.notify.release(); }
    bool validateName(const std::string& name, bool showAlert) override;
    void scanNetwork() override;
    void scanNetworkUnlessRunning() override;
    void announceDeletions(const listRef& names) override;
    bool bonjourAvailable() override;
    std::string localIPaddress() override;
    // The header of a message, with this node's name and the messenger's envelopes.
    std::string makeMessageHeader(const messageHeader::headerFields& fields) override;
    // Plays the send sound when the user wants one and hands the message to
    // the running node, whose messenger sends it in the background.
    void send(const NewSend& message) override;
    bool quitRequest() override;
    bool noWindowsExceptMain() override;
    void menuEmailZTR() override;

private:
    appParts& parts;
    appCommands& commands;
    quitRoad& road;
};

} // namespace velloq
