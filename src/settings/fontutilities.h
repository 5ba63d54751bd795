#pragma once
// Fills the font pop-up of the preferences window with the installed fonts,
// and names the family a style's font is drawn in. The pop-up and the font
// list are the widgets' business; the core sees them through these two
// interfaces.
#include <string>
#include <vector>

namespace velloq {

class FontMenu {
public:
    virtual ~FontMenu() = default;
    // A row that shows text and stands for the font named font.
    virtual void addRow(const std::string& text, const std::string& font) = 0;
    virtual void setListIndex(int index) = 0;
};

class InstalledFonts {
public:
    virtual ~InstalledFonts() = default;
    virtual int fontCount() const = 0;
    virtual std::string fontName(int index) const = 0;
    // The desktop's default sans-serif family.
    virtual std::string defaultFamily() const = 0;
};

namespace fontUtilities {

// The family of an installed font's name: the name without the maker in
// brackets that the system adds when two makers have a font of one name
// ("Nimbus Sans [URW ]" is "Nimbus Sans").
std::string familyOf(const std::string& fontName);

// The installed families, each once (ignoring case), in the fonts' order.
std::vector<std::string> families(const InstalledFonts& fonts);

// The family text in font is drawn in: font itself when it is installed,
// otherwise the desktop's default.
std::string shownFamily(const InstalledFonts& fonts, const std::string& font);

// Adds a row for every installed family, each once and in the fonts' order,
// and selects the row of font (ignoring case). A font that is not installed
// gets a first row of its own, selected, that names the font the text is
// drawn in, the desktop's default; it stands for font, so the stored name
// stays until the user picks another. The menu is not emptied first.
void fontUtilsFillFontMenu(FontMenu& menu, const InstalledFonts& fonts, const std::string& font);

} // namespace fontUtilities
} // namespace velloq
