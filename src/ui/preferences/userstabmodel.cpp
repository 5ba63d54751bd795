/*
 * Holds the rows, ticks and deletions of the people list until OK. load and the sort box lead to
 * setUsers, which rebuilds the rows from the node's list and leaves out names in deleteNames;
 * deleteSelected moves people from the rows to that list. doUsersOK compares the ticks with the
 * current records, writes the differences and announces the deletions. A missing node or list
 * gives empty rows, not an error. Long loops yield to other threads, so a person's record is
 * looked up anew by name instead of being kept in the row.
 */
#include "ui/preferences/userstabmodel.h"

#include "destinations/destinationqueries.h"
#include "destinations/qzdestination.h"
#include "destinations/windowpeople.h"
#include "foundation/qzstuff.h"
#include "foundation/systemalerts.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "settings/settingkeys.h"

#include <algorithm>

namespace velloq {
namespace {

constexpr const char* turnOff = "Please turn off before deleting.";
// The longest list of names, each after ", ", that one alert names.
constexpr std::size_t mostNamedCharacters = 74;

// Returns null alike for a missing node, a missing list and an unknown name, so callers need a
// single check.
QZdestinationConstRef recordOf(WindowPeople* node, const std::string& name)
{
    const auto people = node ? node->known() : nullptr;
    return people ? people->record(name) : nullptr;
}

bool isOn(const QZdestinationConstRef& record)
{
    return record && record->TCPIPdest && record->TCPIPdest->available;
}

void tellRefused(const std::vector<std::string>& refused)
{
    if (refused.empty())
        return;
    if (refused.size() == 1) {
        SystemAlerts::SystemAlert(refused.front() + " is currently on.  " + turnOff);
        return;
    }
    std::string named;
    for (const auto& name : refused)
        named += ", " + name;
    // The length counts the leading separator: three names of 10 characters give 3 * 12 = 36 and
    // are listed, while seven give 84, over 74, and get the general text. substr(2) drops the
    // first ", ".
    if (text::characterLength(named) <= mostNamedCharacters)
        SystemAlerts::SystemAlert(named.substr(2) + " are currently on.  " + turnOff);
    else
        SystemAlerts::SystemAlert(std::string("Many users are currently on.  ") + turnOff);
}

} // namespace

usersTabModel::usersTabModel(preferencesEdits& pendingEdits, deletionAnnouncer announceDeletion)
    : edits(pendingEdits)
    , announce(std::move(announceDeletion))
{
}

void usersTabModel::load(WindowPeople* currentNode, bool sortLast, bool record)
{
    node = currentNode;
    // Must be set before setUsers, which records a changed sort order only while this is false.
    loading = !record;
    if (!record)
        deleteNames.clear();
    setUsers(sortLast);
    loading = false;
}

void usersTabModel::setUsers(bool sortLast)
{
    rows.clear();
    myName = node ? node->myname() : "";
    // Only a difference is recorded, so Factory Defaults leaves the change set alone when the sort
    // order already matches the default.
    if (sortLast != sortByLastName) {
        sortByLastName = sortLast;
        if (!loading)
            edits.changes_pref->set(settingKey::sortlast, sortLast);
    }
    const auto people = node ? node->known() : nullptr;
    if (!people)
        return;
    for (const auto& name : getSortedDestinationList(*people, {.byLastName = sortByLastName})) {
        // Deleted people are still in the node's list until OK, so each refill has to filter them
        // out again, ignoring letter case as the other name comparisons here do.
        const bool deleted = std::any_of(deleteNames.begin(), deleteNames.end(),
                                         [&name](const std::string& d) { return text::equalsIgnoringCase(d, name); });
        const QZdestinationConstRef record = deleted ? nullptr : recordOf(node, name);
        if (record) {
            person row;
            row.name = name;
            row.shownName = name + (QZstuff::QZNhasNodeFlag(record->flags, "s") ? " (server)" : "");
            const std::string server = record->getData("s");
            // The order of the tests matters: a person who is on but not available directly falls
            // to the second case and is shown with the server's name, and the password is looked
            // at only for somebody who is not on.
            if (record->isAvailable()) {
                row.status = "on at $1";
                text::replaceFirst(row.status, "$1", record->TCPIPdest->ipAddr);
            } else if (isOn(record)) {
                row.status = "on via $1";
                text::replaceFirst(row.status, "$1", server);
            } else if (node->usesOtherPassword(name)) {
                // Grey for a reason the person can mend: say it.
                row.status = "off: other network password";
            } else {
                row.status = "off";
            }
            row.version = record->version;
            row.server = server;
            // An empty "h" entry means shown. Both fields start equal, so a fresh row does not
            // count as an unsaved edit.
            row.shown = row.storedShown = record->getData("h").empty();
            rows.push_back(std::move(row));
        }
        yieldToOtherThreads();
    }
}

void usersTabModel::setSortByLastName(bool on)
{
    setUsers(on);
    edits.changes_pref->set(settingKey::sortlast, on);
}

void usersTabModel::setShown(int row, bool shown)
{
    // A row outside the list is ignored, including the -1 that Qt gives for an item it cannot
    // find.
    if (row >= 0 && row < static_cast<int>(rows.size()))
        rows[row].shown = shown;
}

bool usersTabModel::deleteEnabled(const std::vector<int>& selectedRows) const
{
    if (selectedRows.empty())
        return false;
    // Several rows may include this node's own user; deleteSelected passes over that one and
    // handles the rest.
    if (selectedRows.size() > 1)
        return true;
    const int row = selectedRows.front();
    return row >= 0 && row < static_cast<int>(rows.size()) && !isOwnName(rows[row].name);
}

std::vector<std::string> usersTabModel::deleteSelected(const std::vector<int>& selectedRows)
{
    std::vector<int> selected = selectedRows;
    // Rows are erased from the bottom up so that the numbers still to come stay valid: with 1 and
    // 3 selected, erasing 1 first would make 3 point to the former row 4. Duplicates go too, as a
    // second 2 would hit the row that slid into its place.
    std::sort(selected.begin(), selected.end(), std::greater<>());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    std::vector<std::string> refused;
    for (const int row : selected) {
        if (row < 0 || row >= static_cast<int>(rows.size()))
            continue;
        const std::string name = rows[row].name;
        if (isOwnName(name))
            continue;
        // Whether the person is on now, not when the list was filled.
        if (isOn(recordOf(node, name))) {
            refused.push_back(name);
        } else {
            rows.erase(rows.begin() + row);
            deleteNames.push_back(name);
        }
        yieldToOtherThreads();
    }
    tellRefused(refused);
    return refused;
}

void usersTabModel::widenColumns()
{
    versionWidth = versionColumnWidth;
    if (const auto people = node ? node->known() : nullptr) {
        // A single server leaves serverWidth at its earlier value, 0 at first, so the page does
        // not widen that column.
        const listRef servers = getFlagNamesList(*people, "s");
        if (servers && servers->len() > 1)
            serverWidth = serverColumnWidth;
    }
    // The sort order is passed unchanged, so this refill records nothing.
    setUsers(sortByLastName);
}

bool usersTabModel::hasUnsavedChanges() const
{
    return !deleteNames.empty()
           || std::any_of(rows.begin(), rows.end(), [](const person& p) { return p.shown != p.storedShown; });
}

void usersTabModel::doUsersOK()
{
    bool changed = false;
    for (const person& row : rows) {
        const QZdestinationConstRef record = recordOf(node, row.name);
        if (record) {
            const bool hidden = !record->getData("h").empty();
            // The two values are opposites when nothing has changed, so equality marks a
            // difference: shown true and hidden true means that the person was ticked and must be
            // unhidden. The record is read now, not taken from storedShown, and people no longer
            // known are skipped.
            if (row.shown == hidden) {
                node->setShown(row.name, row.shown);
                changed = true;
            }
        }
        yieldToOtherThreads();
    }
    if (!deleteNames.empty() && announce) {
        const auto names = std::make_shared<list>();
        for (const auto& name : deleteNames)
            names->append(name);
        announce(names);
    }
    // One refresh and save covers all changed boxes, and none takes place when only deletions were
    // made.
    if (changed && node)
        node->refreshAndSave();
}

bool usersTabModel::isOwnName(const std::string& name) const
{
    return node && text::equalsIgnoringCase(name, node->myname());
}

} // namespace velloq
