#pragma once
// Fills the font pop-up of the preferences window with the installed fonts.
// The pop-up and the font list are the widgets' business; the core sees them
// through these two interfaces.
#include <string>

namespace velloq {

class FontMenu {
public:
    virtual ~FontMenu() = default;
    virtual void addRow(const std::string& text) = 0;
    virtual void setListIndex(int index) = 0;
};

class InstalledFonts {
public:
    virtual ~InstalledFonts() = default;
    virtual int fontCount() const = 0;
    virtual std::string fontName(int index) const = 0;
};

namespace fontUtilities {

// Adds every installed font as a row, in the fonts' order, and selects the
// row of font (ignoring case; the last such row when the name repeats). The
// menu is not emptied first, so the caller empties it to make row i font i.
// A menu without the font keeps its selection.
void fontUtilsFillFontMenu(FontMenu& menu, const InstalledFonts& fonts, const std::string& font);

} // namespace fontUtilities
} // namespace velloq
