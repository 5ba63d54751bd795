/*
 * Keeps the values the controls show and turns edits into entries of the change set, with
 * transparency and speed also sent to the previewed main window. load runs a table's differences
 * through the same recording path; the loading flag mutes it when the table is only being shown.
 * Such a showing also notes the window's levels, which givePreviewsBack returns, so it has to come
 * first. preview is set by the caller before load and may be null.
 */
#include "ui/preferences/appearancetabmodel.h"

#include "platform/exceptions.h"
#include "platform/text.h"
#include "settings/settingkeys.h"

#include <algorithm>

namespace velloq {

Color appearanceTabModel::sampleRowBackground(int row)
{
    return row % 2 == 1 ? Color{0xE2, 0xED, 0xFF} : Color{0xFF, 0xFF, 0xFF};
}

int appearanceTabModel::hoverRow(int y, int firstVisibleRow, int rowHeight)
{
    const int row = firstVisibleRow + (rowHeight > 0 ? y / rowHeight : 0);
    // The test of y is needed because division rounds towards zero: with 20-pixel rows and row 0
    // on top, y -5 would give row 0. y 45 gives row 2, which is reachable; y 25 gives row 1 and so
    // -1.
    if (y < 0 || row < 0 || row >= sampleRows || !sampleRowReachable(row))
        return -1;
    return row;
}

void appearanceTabModel::load(hash& prefs, bool record)
{
    // Checked before anything is assigned, so a wrong kind raises with the shown style left as it
    // was.
    const auto stored = prefs.get(settingKey::styleMainWindow).objectAs<TextAttributes>();
    if (!stored)
        throw TypeMismatchException(std::string("the stored \"") + settingKey::styleMainWindow + "\" is no text style");
    loading = !record;

    const std::string shownFont = style->font;
    const std::string shownSize = sizeText;
    const bool shownBold = style->bold;
    const bool shownItalic = style->italic;
    // A copy, since the setters change this object in place and must not reach the one in the
    // table.
    style = std::make_shared<TextAttributes>(*stored);
    style->size = clampedSize(style->size);
    sizeText = std::to_string(style->size);
    if (sizeText != shownSize || style->bold != shownBold || style->italic != shownItalic
        || !text::equalsIgnoringCase(style->font, shownFont))
        recordStyle();

    const auto colour = [&prefs](const char* key) {
        const Variant value = prefs.get(key);
        return value.isNil() ? Color{} : value.colorValue();
    };
    onlineColor = colour(settingKey::onlineColor);
    offlineColor = colour(settingKey::offlineUsers);
    homeColor = colour(settingKey::homeColor);

    const auto number = [&prefs](const char* key) {
        const Variant value = prefs.get(key);
        return value.isNil() ? 0 : value.integerValue();
    };
    // An equal value is skipped, so Factory Defaults records and previews only a level that
    // differs from the one shown.
    if (number(settingKey::trans) != transparency)
        setTransparency(number(settingKey::trans));
    if (number(settingKey::hideSpeed) != hideSpeed)
        setHideSpeed(number(settingKey::hideSpeed));

    if (record) {
        // No control holds a colour as its value: the defaults are recorded as they are.
        edits.changes_pref->set(settingKey::homeColor, homeColor);
        edits.changes_pref->set(settingKey::offlineUsers, offlineColor);
        edits.changes_pref->set(settingKey::onlineColor, onlineColor);
    } else {
        // The window's own level is preferred to the table's, being what Cancel has to bring back.
        storedTransparency = preview ? preview->shownTransparency() : transparency;
        storedHideSpeed = hideSpeed;
    }
    loading = false;
}

void appearanceTabModel::setFont(const std::string& font)
{
    if (text::equalsIgnoringCase(font, style->font))
        return;
    style->font = font;
    recordStyle();
}

void appearanceTabModel::setBold(bool on)
{
    style->bold = on;
    recordStyle();
}

void appearanceTabModel::setItalic(bool on)
{
    style->italic = on;
    recordStyle();
}

void appearanceTabModel::setSizeText(const std::string& typed)
{
    sizeText = typed;
    std::int32_t size = 0;
    // At most nine digits keep stoi within 32 bits. An empty or refused text leaves 0, which
    // becomes 6; 99 becomes 72.
    const bool digits = !typed.empty() && typed.size() <= 9
                        && std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits)
        size = std::stoi(typed);
    style->size = clampedSize(size);
    recordStyle();
}

void appearanceTabModel::setOnlineColor(Color colour)
{
    onlineColor = colour;
    edits.changes_pref->set(settingKey::onlineColor, colour);
}

void appearanceTabModel::setOfflineColor(Color colour)
{
    offlineColor = colour;
    edits.changes_pref->set(settingKey::offlineUsers, colour);
}

void appearanceTabModel::setHomeColor(Color colour)
{
    homeColor = colour;
    edits.changes_pref->set(settingKey::homeColor, colour);
}

void appearanceTabModel::setTransparency(std::int32_t percent)
{
    // Stored before the test, so a showing still gives the slider its value.
    transparency = percent;
    if (loading)
        return;
    if (preview)
        preview->transparencyPrefChanged(percent);
    record(settingKey::trans, percent);
}

void appearanceTabModel::setHideSpeed(std::int32_t speed)
{
    hideSpeed = speed;
    if (loading)
        return;
    if (preview)
        preview->setHomeHideSpeed(speed);
    record(settingKey::hideSpeed, speed);
}

void appearanceTabModel::pointerEnteredTransparency()
{
    // Remembered, so that leaving sends back only a window brought out here, not one that was out
    // already.
    broughtOut = preview && preview->homeState() == 0;
    if (broughtOut)
        preview->homeGoToEdge(false);
}

void appearanceTabModel::pointerLeftTransparency()
{
    if (broughtOut && preview)
        preview->homeGoHome();
}

void appearanceTabModel::givePreviewsBack()
{
    if (!preview)
        return;
    // An entry in the change set shows that the level was edited; an untouched one is not sent
    // again.
    if (edits.changes_pref->defined(settingKey::trans))
        preview->transparencyPrefChanged(storedTransparency);
    if (edits.changes_pref->defined(settingKey::hideSpeed))
        preview->setHomeHideSpeed(storedHideSpeed);
}

std::int32_t appearanceTabModel::clampedSize(std::int32_t size)
{
    return std::clamp(size, smallestSize, largestSize);
}

void appearanceTabModel::recordStyle()
{
    // The change set holds the edited style itself: later edits are in it at once.
    record(settingKey::styleMainWindow, style);
}

void appearanceTabModel::record(const std::string& key, const Variant& value)
{
    // Colours do not pass here: their setters write straight to the change set, loading or not.
    if (!loading)
        edits.changes_pref->set(key, value);
}

} // namespace velloq
