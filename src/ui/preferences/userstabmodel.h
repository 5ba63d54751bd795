#pragma once
// The Users tab of the preferences window, without its widgets: every
// person this node knows, its own user included, with a box that says
// whether the person is shown in the main window's list, the on-line state,
// and two columns (version, server) that a hidden key widens. People who
// are off-line may be deleted, and the lists may be sorted by last name.
//
// Nothing here changes the list of people before OK: the boxes and the
// deletions are kept in the tab and applied by doUsersOK; the sort choice
// goes into the window's change set of the user settings. Unlike the other
// settings, these edits live outside the change sets, so the tab tells the
// window itself whether it holds any.
#include "foundation/hash.h"
#include "foundation/list.h"
#include "ui/preferences/preferencestab.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velloq {

class WindowPeople;

// Tells every known node (this one included) that these people are deleted.
using deletionAnnouncer = std::function<void(const listRef& names)>;

class usersTabModel {
public:
    struct person {
        // The name under which the list of people knows the person.
        std::string name;
        // The name as drawn: " (server)" follows a server's name.
        std::string shownName;
        // "on at <address>", "on via <server>", "off", or for a person
        // whose node holds another network password, "off: other network
        // password" (short enough for the column).
        std::string status;
        std::string version;
        std::string server;
        // The box: shown in the main window's list.
        bool shown = true;
        // The box as the list of people had it when the row was made.
        bool storedShown = true;
    };

    static constexpr int versionColumnWidth = 50;
    static constexpr int serverColumnWidth = 100;

    usersTabModel(preferencesEdits& pendingEdits, deletionAnnouncer announceDeletion);

    // A showing of the window: forgets the deletions, then fills the list.
    // node: the list of people and this node's name; may be nullptr.
    // With record true (Factory Defaults) the deletions stay, and a change
    // of the sort box is recorded as a click would be.
    void load(WindowPeople* node, bool sortByLastName, bool record);
    // Fills the rows anew from the list of people: the boxes as stored,
    // deleted people left out. The sort box takes the value given.
    void setUsers(bool sortByLastName);
    // A click on the sort box: the list is filled again, sorted as asked,
    // and the choice recorded.
    void setSortByLastName(bool on);
    // A click on a person's box.
    void setShown(int row, bool shown);

    // Delete is enabled for a selection that is not this node's user alone.
    bool deleteEnabled(const std::vector<int>& selectedRows) const;
    // Deletes the selected people who are off-line now; this node's user is
    // skipped without a word, and people on-line are named in one alert.
    // Returns the names refused, which stay in the list.
    std::vector<std::string> deleteSelected(const std::vector<int>& selectedRows);
    // The window's hidden key: the version column, and with more than one
    // server known the server column, become visible; the list is filled again.
    void widenColumns();

    // True when a box differs from the list of people or somebody was deleted.
    bool hasUnsavedChanges() const;
    // OK: the boxes into the list of people (refreshing its clients and
    // saving it when one changed), then the deletions announced.
    void doUsersOK();

    std::vector<person> rows;
    bool sortByLastName = false;
    // The people deleted since the window was shown, in the order of deletion.
    std::vector<std::string> deleteNames;
    // This node's name when the list was last filled.
    std::string myName;
    int versionWidth = 0;
    int serverWidth = 0;

private:
    bool isOwnName(const std::string& name) const;

    preferencesEdits& edits;
    deletionAnnouncer announce;
    WindowPeople* node = nullptr;
    bool loading = false;
};

} // namespace velloq
