#pragma once
// The Receiving tab: what happens when files and folders arrive (bounce the
// icon, open an alert window, play a sound at a volume) and the folder they
// are saved to. It edits a private copy of the receiving action stored under
// File; the first change after a load puts that copy into the user
// settings' change set, and later changes edit the same object there, so OK
// applies the whole action.
#include "settings/receivingaction.h"
#include "ui/preferences/preferencestab.h"

#include <QFontMetrics>
#include <QString>

#include <string>
#include <vector>

class QPainter;

namespace velloq {

class receivingTabPage : public preferencesTab {
public:
    explicit receivingTabPage(const preferencesTabParts& parts);

    void load(hash& prefs, hash& networking, hash& identity) override;
    void resetToFactory(hash& prefsDefaults, hash& networkingDefaults) override;

    // The settings key of the selected kind: File.
    std::string getCurrentNotifyPref() const;
    // What the path canvas draws for the path in a canvas of width pixels
    // with the font metrics given: the path, or its longest start that fits
    // followed by an ellipsis.
    static QString shortenedPath(const QString& path, int width, const QFontMetrics& metrics);

    // Browse...: the folder chooser, then the choice recorded.
    void autoSaveBrowse_but_Action();

private:
    // Replaces the working copy with a copy of the table's File action.
    void loadFrom(hash& table);
    // The working copy of the kind selected; OutOfBoundsException before a load.
    FTreceivingActionRef selectedAction() const;
    void setReceivingState();
    FTreceivingActionRef receivingActionChanged();
    void setReceiveSoundsEnabled();
    void setAutoSaveLocation(const std::string& path);
    void autoSaveLocation_cnv_Paint(QPainter& g);
    // Records one field of the working copy, unless a load runs.
    void record(const std::string& fieldKey, const Variant& value);
    void previewSound();

    receivingControls& form_;
    preferencesEdits& edits_;
    preferencesServices& services_;
    // The working copies, one per row of the hidden kind pop-up; a load
    // leaves exactly one, the copy of File.
    std::vector<FTreceivingActionRef> receivingActions_;
    // The folder path the tab shows.
    std::string autoSaveLocationText_;
};

} // namespace velloq
