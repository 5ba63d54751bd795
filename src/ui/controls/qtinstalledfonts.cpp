#include "ui/controls/qtinstalledfonts.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace velloq {

QtInstalledFonts::QtInstalledFonts()
    : families_(QFontDatabase::families())
{
}

std::string QtInstalledFonts::fontName(int index) const
{
    return families_.at(index).toStdString();
}

std::string QtInstalledFonts::defaultFamily() const
{
    // The family the desktop's own font resolves to, not an alias such as
    // "Sans Serif" that no row of a font list names.
    const QFontInfo general(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    return fontUtilities::familyOf(general.family().toStdString());
}

} // namespace velloq
