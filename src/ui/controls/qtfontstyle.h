#pragma once
// A widget's font as a text style target: family, pixel size, bold, italic
// and underline. The colour is the painter's business, not the font's, and is
// neither read nor set. Sizes are pixels, so that a fixed layout keeps its
// proportions whatever the screen's dots per inch.
#include "settings/styletargets.h"

#include <QWidget>

#include <cstdint>

namespace velloq {

class QtFontStyle : public StyleTarget {
public:
    explicit QtFontStyle(QWidget& styledWidget)
        : widget(styledWidget)
    {
    }
    TextStyle currentStyle() const override;
    void changeStyle(const TextStyle& change) override;

    // The height of one line of text in the widget's family and size, plain.
    std::int32_t plainTextHeight() const;

private:
    QWidget& widget;
};

} // namespace velloq
