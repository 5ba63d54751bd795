#pragma once
// The Users tab on the window's form: the list of people with their boxes
// and status, Delete and the sort box. The rules are the model's
// (userstabmodel.h); this page passes the controls' changes to it and shows
// its rows. Its edits live outside the change sets: it tells the frame of
// them and applies them on OK.
#include "ui/preferences/preferencestab.h"
#include "ui/preferences/userstabmodel.h"

#include <string>
#include <vector>

namespace velloq {

class usersTabPage : public preferencesTab {
public:
    // The people deleted are announced through the services on OK.
    explicit usersTabPage(const preferencesTabParts& parts);

    void load(hash& prefs, hash& networking, hash& identity) override;
    void resetToFactory(hash& prefsDefaults, hash& networkingDefaults) override;
    void shown() override { enableUsersButtons(); }
    void applyOwnEdits() override { model.doUsersOK(); }
    bool hasUnsavedEdits() const override { return model.hasUnsavedChanges(); }
    // Ctrl-Shift-T shows the version and, with two servers known, the server columns.
    bool hiddenKey(char32_t key) override;

    // Delete, for the rows selected.
    void deleteSelected();

    usersTabModel model;

private:
    // The rows of the model, with the names given selected.
    void showModel(const std::vector<std::string>& selectedNames = {});
    void enableUsersButtons();
    std::vector<int> selectedRows() const;

    usersControls& form;
    preferencesServices& services;
};

} // namespace velloq
