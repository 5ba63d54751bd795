#pragma once
// A top-level widget's content area (geometry()) in global pixels, as the
// saved window states read and set a window's frame.
#include "settings/windowstate.h"

#include <QWidget>

namespace velloq {

class QtWidgetFrame : public StateWindow {
public:
    explicit QtWidgetFrame(QWidget& framedWidget)
        : widget(framedWidget)
    {
    }
    std::int32_t left() const override { return widget.geometry().left(); }
    std::int32_t top() const override { return widget.geometry().top(); }
    std::int32_t width() const override { return widget.geometry().width(); }
    std::int32_t height() const override { return widget.geometry().height(); }
    std::int32_t minWidth() const override { return widget.minimumWidth(); }
    std::int32_t minHeight() const override { return widget.minimumHeight(); }
    bool visible() const override { return widget.isVisible(); }
    void setLeft(std::int32_t left) override;
    void setTop(std::int32_t top) override;
    void setWidth(std::int32_t width) override;
    void setHeight(std::int32_t height) override;
    void setVisible(bool visible) override { widget.setVisible(visible); }

private:
    QWidget& widget;
};

} // namespace velloq
