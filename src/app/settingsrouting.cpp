#include "app/settingsrouting.h"

#include "app/applog.h"
#include "app/autosavelocation.h"
#include "app/startupitemsutils.h"
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "foundation/fileutilities.h"
#include "foundation/list.h"
#include "foundation/regexstuff.h"
#include "foundation/systemalerts.h"
#include "messages/namecheck.h"
#include "platform/text.h"
#include "settings/receivingaction.h"
#include "settings/settingkeys.h"
#include "settings/startupitemsstate.h"
#include "transport/qznode.h"

namespace velloq {
namespace {

bool isBlank(const std::string& name)
{
    return name.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

void settingsRouter::prefChanged(const std::string& key, const Variant& newValue, const Variant& oldValue)
{
    const auto is = [&key](const char* routed) { return text::equalsIgnoringCase(key, routed); };
    if (is(settingKey::name)) {
        nameChanged(oldValue.textValue(), newValue.textValue());
    } else if (is(settingKey::sortlast)) {
        if (mainWindow)
            mainWindow->setSortByLastName(newValue.booleanValue());
    } else if (is(settingKey::listenPort)) {
        const std::int32_t port = newValue.integerValue();
        if (server)
            server->stopListening();
        if (node)
            node->setPort(port);
        if (server)
            server->setPort(port);
        if (startBonjourAfterScan)
            startBonjourAfterScan();
        if (server)
            server->startListening();
        if (messenger)
            messenger->scanNetwork();
    } else if (is(settingKey::routing)) {
        if (messenger)
            messenger->setRoutingTable(newValue.textValue());
    } else if (is(settingKey::directToServer)) {
        if (messenger)
            messenger->setDirectToServer(newValue.booleanValue());
    } else if (is(settingKey::server)) {
        if (node) {
            if (newValue.booleanValue())
                node->myFlagsSet("s");
            else
                node->myFlagsClear("s");
        }
        if (server)
            server->registerBonjour();
        if (messenger)
            messenger->scanNetwork();
    } else if (is(settingKey::IPscanningActive) || is(settingKey::IPscanningRangeList)) {
        rangesScan.setPeriod(0);
        rangesScan.setMode(Timer::Single);
    } else if (is(settingKey::netPass)) {
        if (renewCipher)
            renewCipher();
    } else if (is(settingKey::maxHops)) {
        if (messenger)
            messenger->setMaxHopCount(newValue.integerValue());
    } else if (is(settingKey::useRendezvous)) {
        if (server)
            server->setUseBonjour(newValue.booleanValue());
    } else if (is(settingKey::useUDPscan)) {
        if (server)
            server->setUseUDP(newValue.booleanValue());
    } else if (is(settingKey::startupState)) {
        startupItemsUtils::startupItemsUtilsSetStartupState(fileUtilities::fileUtilsGetApplicationFile(),
                                                            newValue.objectAs<startupItemsState>());
    } else if (!mainWindow
               && (is(settingKey::onlineColor) || is(settingKey::offlineUsers) || is(settingKey::homeColor)
                   || is(settingKey::styleMainWindow) || is(settingKey::trans) || is(settingKey::hideSpeed))) {
        // The main window's look waits for the window: start-up replays
        // these keys once it has made it.
    } else if (is(settingKey::onlineColor)) {
        mainWindow->setOnLineUsersColor(newValue.colorValue());
        mainWindow->setUserListTextAttributes(nullptr);
    } else if (is(settingKey::offlineUsers)) {
        mainWindow->setOffLineUsersColor(newValue.colorValue());
        mainWindow->setUserListTextAttributes(nullptr);
    } else if (is(settingKey::homeColor)) {
        mainWindow->setHomeColor(newValue.colorValue());
    } else if (is(settingKey::styleMainWindow)) {
        mainWindow->setUserListTextAttributes(newValue.objectAs<TextAttributes>());
    } else if (is(settingKey::trans)) {
        mainWindow->transparencyPrefChanged(newValue.doubleValue());
    } else if (is(settingKey::hideSpeed)) {
        mainWindow->setHomeHideSpeed(newValue.integerValue());
    } else if (is(settingKey::File)) {
        if (prefs)
            autoSaveLocation::makeFolderAutoSaveLocation(*prefs, newValue.objectAs<FTreceivingAction>());
    }
}

// A blank name, or one the shared check refuses, is not told to anybody:
// the peers would refuse it, and it would break the texts names go into.
void settingsRouter::nameChanged(const std::string& oldName, const std::string& newName)
{
    if (isBlank(newName) || !nameCheck::isAcceptableName(newName)) {
        appLog::line("settings",
                     "the new user name is not announced: it is blank or holds a character names may not hold");
        return;
    }
    if (!messenger)
        return;
    std::vector<std::string> names;
    if (node && node->destinations()) {
        const listRef all = node->destinations()->getAllNamesAsList(node->myname());
        for (int i = 0; all && i < all->len(); ++i)
            names.push_back(all->get(i).textValue());
    }
    messenger->sendControlMailChangeName(oldName, newName, names);
    messenger->handleNameChange(oldName, newName, 0);
}

bool settingsRouter::validateName(const std::string& name, bool showAlert)
{
    bool inUse = false;
    if (node && node->destinations() && node->destinations()->defined(name)) {
        const auto entry = node->destinations()->get(name).objectAs<QZdestination>();
        const std::string stored = entry ? entry->name : name;
        // The user may change the letter case of the own name alone.
        inUse = stored == name || !text::equalsIgnoringCase(name, node->myname());
    }
    if (inUse) {
        if (showAlert)
            SystemAlerts::SystemAlert(1, "That name is already in use.", "Please choose a different name.");
        return false;
    }
    std::string refusal;
    if (isBlank(name))
        refusal = "Please enter a name.";
    else if (RegExStuff::REsearch(name, "[^a-zA-Z0-9,. '-]") || !nameCheck::isAcceptableName(name))
        refusal = nameCheck::allowedCharacters;
    else if (name.size() > nameCheck::maxPeerFieldLength)
        refusal = "Names may be at most 255 characters long.";
    if (!refusal.empty()) {
        if (showAlert)
            SystemAlerts::SystemAlert(1, "Invalid name.", refusal);
        return false;
    }
    return true;
}

} // namespace velloq
