/*
 * Passes what a window asks for on to the part that does it: the settings router, the running
 * node, the quit road or the menu commands. The parts are looked up at each call rather than when
 * this object is made, so a window may ask before the start-up has filled them in. Calls that need
 * the running node test for it first and otherwise do nothing or give a neutral answer.
 */
#include "app/appwindowservices.h"

#include "app/appcommands.h"
#include "app/quitroad.h"
#include "foundation/qzstuff.h"
#include "settings/settingkeys.h"

namespace velloq {

appWindowServices::appWindowServices(appParts& appParts, appCommands& appCommands, quitRoad& quitRoad)
    : parts(appParts)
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
    if (parts.running)
        parts.running->changes().scanNetwork();
}

void appWindowServices::scanNetworkUnlessRunning()
{
    if (parts.running)
        parts.running->scanNetworkUnlessRunning();
}

void appWindowServices::announceDeletions(const listRef& names)
{
    if (parts.running)
        parts.running->announceDeletions(names);
}

bool appWindowServices::bonjourAvailable()
{
    // True as well while there is no running node: only a node that answers no makes this false.
    return !parts.running || parts.running->bonjourAvailable();
}

std::string appWindowServices::localIPaddress()
{
    return parts.running ? parts.running->localIPaddress() : std::string();
}

std::string appWindowServices::makeMessageHeader(const messageHeader::headerFields& fields)
{
    if (!parts.running)
        return messageHeader::makeMessageHeader(fields, std::string(), nullptr);
    return messageHeader::makeMessageHeader(fields, parts.running->people().myname(), parts.running->envelopes());
}

void appWindowServices::send(const NewSend& message)
{
    // The sound needs both the settings and the sound table; the message goes out without them.
    if (parts.prefs && parts.prefs->get(settingKey::sendSoundActive).booleanValue() && parts.soundList)
        sendSoundThread::start(parts.prefs, parts.soundList);
    if (!parts.running) {
        QZstuff::QZNlog(theLog(), 3, "", "nothing is sent before the running node exists");
        return;
    }
    parts.running->send(message);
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
