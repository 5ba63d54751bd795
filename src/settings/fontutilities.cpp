/*
 * Reduces installed font names to families and offers them in a menu. Both the menu and the lookup
 * of a drawn font strip the maker through familyOf and compare without regard to case, so they
 * agree on what counts as installed.
 */
#include "settings/fontutilities.h"

#include "platform/exceptions.h"
#include "platform/text.h"
#include "platform/threads.h"

#include <algorithm>

namespace velloq::fontUtilities {

std::string familyOf(const std::string& fontName)
{
    // The last bracket counts: "Foo [x] [Bar]" becomes "Foo [x]".
    const std::size_t open = fontName.rfind(" [");
    if (open == std::string::npos || !fontName.ends_with("]"))
        return fontName;
    return fontName.substr(0, open);
}

std::vector<std::string> families(const InstalledFonts& fonts)
{
    std::vector<std::string> found;
    for (int i = 0; i < fonts.fontCount(); ++i) {
        std::string family = familyOf(fonts.fontName(i));
        const bool known = std::any_of(found.begin(), found.end(),
                                       [&](const std::string& f) { return text::equalsIgnoringCase(f, family); });
        // The first spelling met is the one kept.
        if (!known)
            found.push_back(std::move(family));
    }
    return found;
}

std::string shownFamily(const InstalledFonts& fonts, const std::string& font)
{
    for (int i = 0; i < fonts.fontCount(); ++i)
        if (text::equalsIgnoringCase(familyOf(fonts.fontName(i)), font))
            return font;
    return fonts.defaultFamily();
}

void fontUtilsFillFontMenu(FontMenu& menu, const InstalledFonts& fonts, const std::string& font)
{
    const std::vector<std::string> rows = families(fonts);
    const auto selected =
        std::find_if(rows.begin(), rows.end(), [&](const std::string& f) { return text::equalsIgnoringCase(f, font); });
    // With rows A, B, C and font C the index is 2. A font not found gets the extra row 0, and
    // index 0 selects it.
    int index = 0;
    if (selected == rows.end())
        menu.addRow(fonts.defaultFamily() + " (desktop default)", font);
    else
        index = static_cast<int>(selected - rows.begin());
    for (const std::string& family : rows) {
        menu.addRow(family, family);
        yieldToOtherThreads();
    }
    // Selected last, once the row exists.
    menu.setListIndex(index);
}

} // namespace velloq::fontUtilities
