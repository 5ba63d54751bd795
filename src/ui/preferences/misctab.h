#pragma once
// The Misc. tab on the window's form: the user name, the send sound with
// its volume, the question before quitting and the start at login. The
// rules are the model's (misctabmodel.h); this page passes the controls'
// changes to it and shows its state, and keeps the window's OK disabled
// while the name field holds no name.
#include "ui/preferences/misctabmodel.h"
#include "ui/preferences/preferencestab.h"

class QPushButton;

namespace velloq {

class miscTabPage : public preferencesTab {
public:
    explicit miscTabPage(const preferencesTabParts& parts);

    void load(hash& prefs, hash& networking, hash& identity) override;
    void resetToFactory(hash& prefsDefaults, hash& networkingDefaults) override;
    // The name check: a refusal has shown its alert; the name is selected.
    bool checkBeforeLeaving() override;
    // Ctrl-Shift-R turns the reloading of sounds over, with a beep.
    bool hiddenKey(char32_t key) override;

    miscTabModel model;

private:
    void showModel();
    void enableControls();

    miscControls& form;
    // Held off while the name is not one the user may take.
    QPushButton* okButton;
    preferencesEdits& edits;
    preferencesServices& services;
};

} // namespace velloq
