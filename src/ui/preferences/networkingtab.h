#pragma once
// The Networking tab on the window's form: the port field, the masked
// network password, the three ways of finding people, the scan list button,
// the server and routing boxes. The
// rules are the model's (networkingtabmodel.h); this page passes the
// controls' changes to it and shows its state.
#include "ui/preferences/networkingtabmodel.h"
#include "ui/preferences/preferencestab.h"

namespace velloq {

class networkingTabPage : public preferencesTab {
public:
    // The scan list window and whether Bonjour is there come from the
    // services; without Bonjour its box stays disabled for the run.
    explicit networkingTabPage(const preferencesTabParts& parts);

    void load(hash& prefs, hash& networking, hash& identity) override;
    void resetToFactory(hash& prefsDefaults, hash& networkingDefaults) override;
    // The port check, then the password check: a refusal shows its alert
    // and puts the focus into the refused field (the port selected).
    bool checkBeforeLeaving() override;
    // A port being typed that is not yet a port, or an emptied password,
    // counts as unsaved.
    bool hasUnsavedEdits() const override { return model.portEdited() || model.passwordEdited(); }

    networkingTabModel model;

private:
    // The controls show the model, raising none of their own handlers.
    void showModel();
    // The notes beside the password and the server box.
    void showNotes();

    networkingControls& form;
    preferencesServices& services;
};

} // namespace velloq
