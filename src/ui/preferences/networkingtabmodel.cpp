/*
 * Holds the Networking tab's state and decides what may be recorded from it. setup_networking
 * fills it from a settings table, either to show it or to apply defaults as edits, and the setters
 * do the same work for the user's own changes; both end in record, which the loading flag shuts.
 * Port and password texts are kept even when they cannot be used, so the field and the change set
 * can differ until checkPort and checkPassword are asked. The notes are worked out from this state
 * on demand.
 */
#include "ui/preferences/networkingtabmodel.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestination.h"
#include "destinations/windowpeople.h"
#include "discovery/iputilities.h"
#include "foundation/exceptionreporter.h"
#include "foundation/list.h"
#include "foundation/stringutilities.h"
#include "foundation/systemalerts.h"
#include "platform/exceptions.h"
#include "platform/threads.h"
#include "settings/oxnetworking.h"
#include "settings/settingkeys.h"

#include <cmath>

namespace velloq {
namespace {

// The alert kind that cautions.
constexpr std::int32_t cautionAlert = 2;

} // namespace

std::optional<std::int32_t> networkingTabModel::listenPortFromText(const std::string& text)
{
    // The length is tested before any arithmetic, which keeps the number below far from
    // overflowing.
    if (text.empty() || text.size() > portDigits)
        return std::nullopt;
    std::int32_t port = 0;
    for (const char c : text) {
        // Only plain digits pass, so "+80" and " 80" are no ports. Leading zeros do no harm:
        // "05000" is read as 5000 before the range is tested.
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < lowestPort || port > highestPort)
        return std::nullopt;
    return port;
}

networkingTabModel::networkingTabModel(preferencesEdits& pendingEdits, scanListEditor scanListEdit, bool bonjourPresent)
    : edits(pendingEdits)
    , editor(std::move(scanListEdit))
    , bonjourAvailable(bonjourPresent)
{
    // The built-in password is read from a fresh table of defaults, so that passwordNote can
    // recognise it whatever the settings hold.
    aHash defaults;
    OXnetworking::getDefaults(defaults);
    builtInPassword = defaults.get(settingKey::netPass).textValue();
}

void networkingTabModel::setup_networking(hash& settings, WindowPeople* node, bool record)
{
    // While this is set the setters change only what is shown. With record true they also record,
    // but only values that differ from those shown reach them.
    loading = !record;
    // A port stored by an older version may be a real number; anything that
    // is no whole number of at most five digits is shown as an empty field,
    // which the port check then refuses.
    const double port =
        settings.get(settingKey::listenPort).isNil() ? 0 : settings.get(settingKey::listenPort).doubleValue();
    // isfinite keeps out NaN and infinity. A number up to 99999 is shown even if it lies above
    // highestPort, so that the user sees the value checkPort refuses.
    const std::string shownPort =
        std::isfinite(port) && port >= 0 && port <= 99999 ? stringUtilities::doubleToString(port) : "";
    if (shownPort != portText)
        setPortText(shownPort);
    // Factory Defaults skip this block: the password, the encryption state and the texts that
    // edits are compared with stay as they were at the last load.
    if (!record) {
        loadedPortText = shownPort;
        password = settings.get(settingKey::netPass).textValue();
        loadedPassword = password;
        const Variant encrypting = settings.get(settingKey::useEncryption);
        // A missing encryption setting counts as on, unlike the flags read below, where a missing
        // value means off.
        encryption = encrypting.isNil() || encrypting.booleanValue();
    }

    const bool serverOn =
        settings.get(settingKey::server).isNil() ? false : settings.get(settingKey::server).booleanValue();
    // Other servers matter only while this computer is not set to be one, so the search is skipped
    // and the note stays empty when it is.
    nearbyServer = serverOn ? std::string() : serverNearby(node);
    if (serverOn != server)
        setServer(serverOn);
    const auto flag = [&settings](const char* key) {
        const Variant value = settings.get(key);
        return !value.isNil() && value.booleanValue();
    };
    if (flag(settingKey::directToServer) != directToServer)
        setDirectToServer(flag(settingKey::directToServer));
    if (flag(settingKey::useRendezvous) != useBonjour)
        setBonjour(flag(settingKey::useRendezvous));
    if (flag(settingKey::IPscanningActive) != useIPscanning)
        setIPscanning(flag(settingKey::IPscanningActive));

    scanRanges = settings.get(settingKey::IPscanningRangeList).textValue();
    const Variant timeout = settings.get(settingKey::IPscanningTimeout);
    scanTimeout = timeout.isNil() ? 0 : timeout.integerValue();
    const Variant maximum = settings.get(settingKey::IPscanningMaxConnections);
    scanMaxConnections = maximum.isNil() ? 0 : maximum.integerValue();
    loading = false;
}

void networkingTabModel::setPortText(const std::string& text)
{
    portText = text;
    // The text is kept in any case, but only a valid port is recorded. When a valid port is then
    // edited into an invalid text, the change set still holds the last valid number, which is why
    // checkPort judges the text and not the recorded value.
    if (const auto port = listenPortFromText(text))
        record(settingKey::listenPort, *port);
}

void networkingTabModel::setPassword(const std::string& text)
{
    password = text;
    // An empty password is kept as the field's state but not recorded. Clearing the field leaves
    // any earlier recorded text in the change set, and checkPassword is what stops the user there.
    if (!text.empty())
        record(settingKey::netPass, text);
}

void networkingTabModel::setIPscanning(bool on)
{
    useIPscanning = on;
    // Returning here also keeps the scan list window from opening just because settings with
    // scanning on and no ranges are being shown.
    if (loading)
        return;
    record(settingKey::IPscanningActive, on);
    // Scanning needs addresses to try, so turning it on with an empty list asks for them at once.
    if (on && scanRanges.empty())
        editScanList();
}

void networkingTabModel::setBonjour(bool on)
{
    useBonjour = on;
    record(settingKey::useRendezvous, on);
}

void networkingTabModel::setServer(bool on)
{
    server = on;
    record(settingKey::server, on);
}

void networkingTabModel::setDirectToServer(bool on)
{
    directToServer = on;
    record(settingKey::directToServer, on);
}

void networkingTabModel::editScanList()
{
    betaStuff::reporting("windowPreferences.doEditIPscanList", [&] {
        if (!editor)
            return;
        // The editor works on copies, so a cancelled edit leaves the model untouched. An accepted
        // one records all three values, changed or not.
        std::string ranges = scanRanges;
        std::int32_t timeout = scanTimeout;
        std::int32_t maximum = scanMaxConnections;
        if (!editor(ranges, timeout, maximum))
            return;
        scanRanges = ranges;
        scanTimeout = timeout;
        scanMaxConnections = maximum;
        record(settingKey::IPscanningRangeList, scanRanges);
        record(settingKey::IPscanningTimeout, scanTimeout);
        record(settingKey::IPscanningMaxConnections, scanMaxConnections);
    });
}

bool networkingTabModel::checkPort(bool showAlert) const
{
    // A text that is no port at all is refused with the alert of a port out
    // of range: the alert says which ports are taken.
    return IPutilities::IPutilsValidatePort(listenPortFromText(portText).value_or(0), showAlert);
}

bool networkingTabModel::checkPassword(bool showAlert) const
{
    // A password that was empty when the tab was shown is left to the node,
    // which then runs without encryption and says so in the log.
    if (!password.empty() || !passwordEdited())
        return true;
    if (showAlert)
        SystemAlerts::SystemAlert(cautionAlert, "No Network Password",
                                  "The network password cannot be empty: without one, anybody on the network could "
                                  "read what you send and send you files. Type a password, or press Cancel to keep "
                                  "the one you had.");
    return false;
}

std::string networkingTabModel::passwordNote() const
{
    // The order matters: with encryption off the password makes no difference, so that note goes
    // before those about the password. A password of the user's own, with encryption on, gets no
    // note.
    if (!encryption)
        return "Encryption is off in this computer's networking settings: messages go unenciphered, whatever the "
               "password.";
    if (password.empty())
        return "No password: messages go unenciphered, and anybody on the network can read them. Type one to "
               "encipher them.";
    if (password == builtInPassword)
        return "The built-in password, the same in every copy of Velloq!: anybody with Velloq! can read what you "
               "send. Type your own.";
    return {};
}

std::string networkingTabModel::serverBoxNote() const
{
    if (nearbyServer.empty())
        return {};
    return "\"" + nearbyServer + "\" is a server in this computer's subnet already: one is enough there.";
}

std::string networkingTabModel::serverNearby(WindowPeople* node)
{
    // Without a node, or without its table of known people, no server can be found, and the empty
    // name means no note.
    const auto people = node ? node->known() : nullptr;
    if (!people)
        return {};
    // This computer is left out of the list, so it cannot be reported as its own neighbour.
    const listRef servers = getFlagNamesList(*people, "s", {.excludeSelf = true});
    for (int i = 0; servers && i < servers->len(); ++i) {
        const std::string name = servers->get(i).textValue();
        const auto server = people->record(name);
        // A listed name may have no record, or a record without a TCP/IP destination; either
        // counts as not near.
        const bool near = server && server->TCPIPdest && node->isAddressInMySubnet(server->TCPIPdest->ipAddr);
        // The answer is settled before the yield, so the record is not read again after other
        // threads have had their turn. The first server found in the subnet ends the search.
        yieldToOtherThreads();
        if (near)
            return name;
    }
    return {};
}

void networkingTabModel::record(const std::string& key, const Variant& value)
{
    // The setters rely on this test instead of making their own; setIPscanning checks the flag as
    // well because it may open a window.
    if (!loading)
        edits.changes_networking->set(key, value);
}

} // namespace velloq
