#include "app/appwindowservices.h"

#include "app/appcommands.h"
#include "app/appnetworking.h"
#include "app/quitroad.h"
#include "foundation/qzstuff.h"
#include "messages/messagekeys.h"
#include "platform/dictionary.h"
#include "settings/settingkeys.h"

namespace velloq {

appWindowServices::appWindowServices(appParts& appParts, appNetworking& appNetworking, appCommands& appCommands,
                                     quitRoad& quitRoad)
    : parts(appParts)
    , networking(appNetworking)
    , commands(appCommands)
    , road(quitRoad)
{
}

bool appWindowServices::validateName(const std::string& name, bool showAlert)
{
    return parts.router->validateName(name, showAlert);
}

void appWindowServices::scanNetwork()
{
    networking.scanNetwork();
}

void appWindowServices::scanNetworkUnlessRunning()
{
    if (parts.messenger && !parts.messenger->engine().scans().running())
        parts.messenger->engine().scans().start();
}

void appWindowServices::announceDeletions(const listRef& names)
{
    if (parts.messenger)
        parts.messenger->server().sendControlMailToAllDeleteName(names);
}

bool appWindowServices::bonjourAvailable()
{
    return !(parts.server && parts.server->bonjourUnusable());
}

std::string appWindowServices::localIPaddress()
{
    return parts.server ? parts.server->getLocalIPaddress() : std::string();
}

std::string appWindowServices::makeMessageHeader(const messageHeader::headerFields& fields)
{
    return messageHeader::makeMessageHeader(fields, parts.theNode ? parts.theNode->myname() : std::string(),
                                            parts.messenger ? parts.messenger->engine().envelopes().get() : nullptr);
}

void appWindowServices::send(const std::string& kind, const std::string& text, const listRef& destinations,
                             const std::shared_ptr<QZtransferProgress>& progress,
                             const std::shared_ptr<QZattachmentsSource>& attacher)
{
    if (parts.prefs && parts.prefs->get(settingKey::sendSoundActive).booleanValue() && parts.soundList)
        sendSoundThread::start(parts.prefs, parts.soundList);
    auto extras = std::make_shared<Dictionary>();
    extras->setValue(messageKey::OXtype, kind);
    if (!parts.messenger) {
        QZstuff::QZNlog(theLog(), 3, "", "nothing is sent before the messenger exists");
        return;
    }
    // The messenger's own ids: unique across runs and never one the
    // store holds, so a send never replaces a stored message.
    parts.messenger->sendAsync(parts.messenger->engine().newMessageID(), text, destinations, progress, attacher, extras,
                               0);
}

bool appWindowServices::quitRequest()
{
    return road.quitRequest();
}

bool appWindowServices::noWindowsExceptMain()
{
    return commands.noWindowsExceptMain();
}

void appWindowServices::menuEmailZTR()
{
    commands.menuEmailZTR();
}

} // namespace velloq
