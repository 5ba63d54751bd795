/*
 * Carries a changed setting to the object that acts on it, and judges proposed user names.
 * prefChanged looks the key up in a static table; the entry found receives the router and reads
 * its node, mainWindow or prefs pointer at that moment, so an object made later is reached without
 * registering anything. Changes to the scan ranges go by way of a timer, and a changed name must
 * pass a check before the node announces it. validateName stands apart from that path: it gives a
 * verdict and, if asked, an alert, but stores nothing.
 */
#include "app/settingsrouting.h"

#include "app/applog.h"
#include "app/autosavelocation.h"
#include "app/startupitemsutils.h"
#include "destinations/destinationqueries.h"
#include "destinations/qzdestination.h"
#include "destinations/qzdestinationlist.h"
#include "destinations/windowpeople.h"
#include "foundation/fileutilities.h"
#include "foundation/list.h"
#include "foundation/regexstuff.h"
#include "foundation/systemalerts.h"
#include "messages/namecheck.h"
#include "platform/text.h"
#include "settings/receivingaction.h"
#include "settings/settingkeys.h"
#include "settings/startupitemsstate.h"

namespace velloq {
namespace {

// An empty name counts as blank too, since the search then finds nothing. Only space, tab,
// carriage return and line feed are blanks here.
bool isBlank(const std::string& name)
{
    return name.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

void settingsRouter::prefChanged(const std::string& key, const Variant& newValue, const Variant& oldValue)
{
    // The first entry whose key matches, whatever its letter case, ends the search; a key that is
    // not in the table has no effect.
    for (const routedKey& r : routes())
        if (text::equalsIgnoringCase(key, r.key)) {
            r.act(*this, newValue, oldValue);
            return;
        }
}

// The actions capture nothing, as they must convert to the plain function pointer in routedKey. A
// new entry therefore has to reach its object through the router argument, and test the pointer
// there before using it.
std::span<const settingsRouter::routedKey> settingsRouter::routes()
{
    // The main window's look waits for the window: start-up replays those
    // keys once it has made it.
    static const routedKey table[] = {
        {settingKey::name, [](settingsRouter& r, const Variant& v,
                              const Variant& old) { r.nameChanged(old.textValue(), v.textValue()); }},
        {settingKey::sortlast,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.mainWindow)
                 r.mainWindow->setSortByLastName(v.booleanValue());
         }},
        {settingKey::listenPort,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.node)
                 r.node->setPort(v.integerValue());
         }},
        {settingKey::routing,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.node)
                 r.node->setRouting(v.textValue());
         }},
        {settingKey::directToServer,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.node)
                 r.node->setDirectToServer(v.booleanValue());
         }},
        {settingKey::server,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.node)
                 r.node->setServer(v.booleanValue());
         }},
        {settingKey::IPscanningActive, [](settingsRouter& r, const Variant&, const Variant&) { r.rangesChanged(); }},
        {settingKey::IPscanningRangeList, [](settingsRouter& r, const Variant&, const Variant&) { r.rangesChanged(); }},
        {settingKey::netPass,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.node)
                 r.node->rekey(v.textValue());
         }},
        {settingKey::maxHops,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.node)
                 r.node->setMaxHops(v.integerValue());
         }},
        {settingKey::useRendezvous,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.node)
                 r.node->setUseBonjour(v.booleanValue());
         }},
        {settingKey::useUDPscan,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.node)
                 r.node->setUseUDP(v.booleanValue());
         }},
        {settingKey::startupState,
         [](settingsRouter&, const Variant& v, const Variant&) {
             // Needs neither node nor window, so this acts even before either is made.
             startupItemsUtils::startupItemsUtilsSetStartupState(fileUtilities::fileUtilsGetApplicationFile(),
                                                                 v.objectAs<startupItemsState>());
         }},
        {settingKey::onlineColor,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (!r.mainWindow)
                 return;
             r.mainWindow->setOnLineUsersColor(v.colorValue());
             // Comes after the new colour is set; the other way round, the style would be
             // re-applied while the old colour still held.
             r.mainWindow->setUserListTextAttributes(nullptr);
         }},
        {settingKey::offlineUsers,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (!r.mainWindow)
                 return;
             r.mainWindow->setOffLineUsersColor(v.colorValue());
             r.mainWindow->setUserListTextAttributes(nullptr);
         }},
        {settingKey::homeColor,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.mainWindow)
                 r.mainWindow->setHomeColor(v.colorValue());
         }},
        {settingKey::styleMainWindow,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.mainWindow)
                 r.mainWindow->setUserListTextAttributes(v.objectAs<TextAttributes>());
         }},
        {settingKey::trans,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.mainWindow)
                 r.mainWindow->transparencyPrefChanged(v.doubleValue());
         }},
        {settingKey::hideSpeed,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.mainWindow)
                 r.mainWindow->setHomeHideSpeed(v.integerValue());
         }},
        {settingKey::File,
         [](settingsRouter& r, const Variant& v, const Variant&) {
             if (r.prefs)
                 autoSaveLocation::makeFolderAutoSaveLocation(*r.prefs, v.objectAs<FTreceivingAction>());
         }},
    };
    return table;
}

void settingsRouter::rangesChanged()
{
    // Both range keys arm this same timer instead of scanning themselves. When one entry stores
    // the two settings in turn, the action runs after both are in place.
    rangesScan.setPeriod(0);
    rangesScan.setMode(Timer::Single);
}

// A blank name, or one the shared check refuses, is not told to anybody:
// the peers would refuse it, and it would break the texts names go into.
void settingsRouter::nameChanged(const std::string& oldName, const std::string& newName)
{
    // The setting itself is not put back, only the announcement is withheld. The test comes before
    // the look at node, so the log line is written even when no node exists. The character pattern
    // of validateName is not applied here: a name that reached the settings another way need only
    // pass the shared check.
    if (isBlank(newName) || !nameCheck::isAcceptableName(newName)) {
        appLog::line("settings",
                     "the new user name is not announced: it is blank or holds a character names may not hold");
        return;
    }
    if (node)
        node->renameUser(oldName, newName);
}

// Looks for a clash with known people first and at the form of the name second, returning at the
// first refusal, which is what keeps it to one alert.
bool settingsRouter::validateName(const std::string& name, bool showAlert)
{
    bool inUse = false;
    // Without people, or without a list from them, the test for a name in use is skipped and only
    // the form of the name counts.
    if (const auto list = people ? people->known() : nullptr; list && defined(*list, name)) {
        const auto entry = list->record(name);
        // If the record cannot be had, the typed name stands in for the stored one; the two are
        // then equal and the name counts as in use. Otherwise, with the own name "Ann": typing
        // "bob" where "Bob" is listed is refused, since it is not the own name, while typing "ann"
        // where "Ann" is listed passes.
        const std::string stored = entry ? entry->name : name;
        // The user may change the letter case of the own name alone.
        inUse = stored == name || !text::equalsIgnoringCase(name, people->myname());
    }
    if (inUse) {
        if (showAlert)
            SystemAlerts::SystemAlert(1, "That name is already in use.", "Please choose a different name.");
        return false;
    }
    // Stays empty as long as nothing is wrong, so it serves both as the verdict and as the text of
    // the alert.
    std::string refusal;
    // Blankness is tested first because the pattern below allows spaces and would find nothing
    // wrong with a name made of them. The pattern is negated: a match means a forbidden character.
    // Whatever gets past it is plain ASCII, so the byte count in the last test equals the number
    // of characters the alert speaks of.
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
