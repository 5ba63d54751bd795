#include "ui/preferences/appearancetab.h"

#include "platform/exceptions.h"
#include "platform/text.h"

#include <algorithm>

namespace velloq {

Color appearanceTab::sampleRowBackground(int row)
{
    return row % 2 == 1 ? Color{0xE2, 0xED, 0xFF} : Color{0xFF, 0xFF, 0xFF};
}

int appearanceTab::hoverRow(int y, int firstVisibleRow, int rowHeight)
{
    const int row = firstVisibleRow + (rowHeight > 0 ? y / rowHeight : 0);
    if (y < 0 || row < 0 || row >= sampleRows || !sampleRowReachable(row))
        return -1;
    return row;
}

appearanceTab::appearanceTab(hash& changes, appearancePreview* preview) : changes(changes), preview(preview) {}

void appearanceTab::load(hash& prefs, bool record)
{
    const auto stored = prefs.get("styleMainWindow").objectAs<TextAttributes>();
    if (!stored)
        throw TypeMismatchException("the stored \"styleMainWindow\" is no text style");
    loading = !record;

    const std::string shownFont = style->font;
    const std::string shownSize = sizeText;
    const bool shownBold = style->bold;
    const bool shownItalic = style->italic;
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
    onlineColor = colour("onlineColor");
    offlineColor = colour("offlineUsers");
    homeColor = colour("homeColor");

    const auto number = [&prefs](const char* key) {
        const Variant value = prefs.get(key);
        return value.isNil() ? 0 : value.integerValue();
    };
    if (number("trans") != transparency)
        setTransparency(number("trans"));
    if (number("hideSpeed") != hideSpeed)
        setHideSpeed(number("hideSpeed"));

    if (record) {
        // No control holds a colour as its value: the defaults are recorded as they are.
        changes.set("homeColor", homeColor);
        changes.set("offlineUsers", offlineColor);
        changes.set("onlineColor", onlineColor);
    } else {
        storedTransparency = preview ? preview->shownTransparency() : transparency;
        storedHideSpeed = hideSpeed;
    }
    loading = false;
}

void appearanceTab::setFont(const std::string& font)
{
    if (text::equalsIgnoringCase(font, style->font))
        return;
    style->font = font;
    recordStyle();
}

void appearanceTab::setBold(bool on)
{
    style->bold = on;
    recordStyle();
}

void appearanceTab::setItalic(bool on)
{
    style->italic = on;
    recordStyle();
}

void appearanceTab::setSizeText(const std::string& typed)
{
    sizeText = typed;
    std::int32_t size = 0;
    const bool digits = !typed.empty() && typed.size() <= 9
                        && std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits)
        size = std::stoi(typed);
    style->size = clampedSize(size);
    recordStyle();
}

void appearanceTab::setOnlineColor(Color colour)
{
    onlineColor = colour;
    changes.set("onlineColor", colour);
}

void appearanceTab::setOfflineColor(Color colour)
{
    offlineColor = colour;
    changes.set("offlineUsers", colour);
}

void appearanceTab::setHomeColor(Color colour)
{
    homeColor = colour;
    changes.set("homeColor", colour);
}

void appearanceTab::setTransparency(std::int32_t percent)
{
    transparency = percent;
    if (loading)
        return;
    if (preview)
        preview->transparencyPrefChanged(percent);
    record("trans", percent);
}

void appearanceTab::setHideSpeed(std::int32_t speed)
{
    hideSpeed = speed;
    if (loading)
        return;
    if (preview)
        preview->setHomeHideSpeed(speed);
    record("hideSpeed", speed);
}

void appearanceTab::pointerEnteredTransparency()
{
    broughtOut = preview && preview->parked();
    if (broughtOut)
        preview->homeGoToEdge();
}

void appearanceTab::pointerLeftTransparency()
{
    if (broughtOut && preview)
        preview->homeGoHome();
}

void appearanceTab::givePreviewsBack()
{
    if (!preview)
        return;
    if (changes.defined("trans"))
        preview->transparencyPrefChanged(storedTransparency);
    if (changes.defined("hideSpeed"))
        preview->setHomeHideSpeed(storedHideSpeed);
}

std::int32_t appearanceTab::clampedSize(std::int32_t size)
{
    return std::clamp(size, smallestSize, largestSize);
}

void appearanceTab::recordStyle()
{
    // The change set holds the edited style itself: later edits are in it at once.
    record("styleMainWindow", style);
}

void appearanceTab::record(const std::string& key, const Variant& value)
{
    if (!loading)
        changes.set(key, value);
}

} // namespace velloq
