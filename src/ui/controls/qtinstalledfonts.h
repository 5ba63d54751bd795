#pragma once
// The fonts installed on the desktop, as the system lists them, and the
// desktop's default sans-serif family.
#include "settings/fontutilities.h"

#include <QStringList>

namespace velloq {

class QtInstalledFonts : public InstalledFonts {
public:
    QtInstalledFonts();
    int fontCount() const override { return static_cast<int>(families_.size()); }
    std::string fontName(int index) const override;
    std::string defaultFamily() const override;

private:
    QStringList families_;
};

} // namespace velloq
