#pragma once
// The Appearance tab of the preferences window, without its widgets: the
// style of the main window's list of people, the colours of reachable and
// unreachable people and of the parked window's edge, the main window's
// transparency and the speed of its slides. Edits go into the window's
// change set of the user settings. The transparency and the speed act on
// the main window at once, as previews that Cancel gives back; the rest is
// shown only in the tab's sample list and edge strip until OK.
#include "foundation/hash.h"
#include "platform/variant.h"
#include "settings/textattributes.h"
#include "ui/preferences/preferencestab.h"

#include <cstdint>
#include <string>

namespace velloq {

class appearanceTabModel {
public:
    // The list's text size is kept within these bounds, whatever is typed.
    static constexpr std::int32_t smallestSize = 6;
    static constexpr std::int32_t largestSize = 72;
    static constexpr std::size_t sizeDigits = 2;
    // The sample list: five people, the first and the third reachable.
    static constexpr int sampleRows = 5;
    static bool sampleRowReachable(int row) { return row == 0 || row == 2; }
    // The background of a sample row: light blue for the second and fourth.
    static Color sampleRowBackground(int row);
    // The row under the pointer at y in the sample list, counted from its
    // first visible row, that is to be highlighted: only a reachable
    // person's row; -1 for none.
    static int hoverRow(int y, int firstVisibleRow, int rowHeight);

    explicit appearanceTabModel(preferencesEdits& pendingEdits)
        : edits(pendingEdits)
    {
    }

    // Shows the style, the colours, the transparency and the speed of the
    // table. With record false nothing is recorded and nothing previewed,
    // and the main window's levels are kept for Cancel (a showing); with
    // record true every value that changes is recorded and previewed as a
    // user's change would be, and the three colours are recorded always
    // (Factory Defaults). A stored style of another kind raises
    // TypeMismatchException.
    void load(hash& prefs, bool record);

    // The user's edits.
    void setFont(const std::string& font);
    void setBold(bool on);
    void setItalic(bool on);
    // The size field's text: its number, within the bounds; an empty or
    // unreadable text gives the smallest size.
    void setSizeText(const std::string& text);
    void setOnlineColor(Color colour);
    void setOfflineColor(Color colour);
    void setHomeColor(Color colour);
    void setTransparency(std::int32_t percent);
    void setHideSpeed(std::int32_t speed);
    // The pointer on the transparency slider brings a parked main window
    // out, so the level can be seen; leaving it parks the window again.
    void pointerEnteredTransparency();
    void pointerLeftTransparency();

    // Cancel, or "No" to saving at close: the main window gets back the
    // transparency and speed it had when the window was shown.
    void givePreviewsBack();

    // The main window the sliders preview on; nullptr: none is previewed.
    previewedMainWindow* preview = nullptr;

    // What the controls show.
    TextAttributesRef style = std::make_shared<TextAttributes>();
    std::string sizeText;
    Color onlineColor;
    Color offlineColor;
    Color homeColor;
    std::int32_t transparency = 0;
    std::int32_t hideSpeed = 0;

private:
    static std::int32_t clampedSize(std::int32_t size);
    void recordStyle();
    void record(const std::string& key, const Variant& value);

    preferencesEdits& edits;
    bool loading = false;
    double storedTransparency = 0;
    std::int32_t storedHideSpeed = 0;
    bool broughtOut = false;
};

} // namespace velloq
