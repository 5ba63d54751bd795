#pragma once
// The Appearance tab on the window's form: the list style (font, size,
// bold, italic), the three colours with their colour picker, the sample
// list and edge strip that show them, and the transparency and hiding speed
// sliders that preview on the main window. The rules are the model's
// (appearancetabmodel.h); this page passes the controls' changes to it,
// shows its state and paints the samples.
#include "ui/preferences/appearancetabmodel.h"
#include "ui/preferences/preferencestab.h"

#include <QObject>

#include <memory>

namespace velloq {

class appearanceTabPage : public preferencesTab {
public:
    explicit appearanceTabPage(const preferencesTabParts& parts);
    ~appearanceTabPage() override;

    void load(hash& prefs, hash& networking, hash& identity) override;
    void resetToFactory(hash& prefsDefaults, hash& networkingDefaults) override;
    void restorePreviews() override { model.givePreviewsBack(); }

    // The pointer moved to y in the sample list: the reachable person's row
    // under it is highlighted, no row otherwise.
    void samplePointerAt(int y);

    appearanceTabModel model;

private:
    void showModel();
    // The sample list in the style shown, and its row height measured.
    void setSampleStyle();
    void pickColour(void (appearanceTabModel::*set)(Color), Color current);

    appearanceControls& form;
    preferencesServices& services;
    // The height of one sample row in the style shown (its font's plain line).
    int rowHeight = 0;
    // Pointer events of the sample list and the transparency slider.
    std::unique_ptr<QObject> pointerWatch;
};

} // namespace velloq
