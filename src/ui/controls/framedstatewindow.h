#pragma once
// A remembered window whose frame is another object's: the saved-state logic
// reads and sets that frame, and the window adds what it restores or how it
// places a window that has no usable stored frame.
#include "settings/windowstatewindow.h"

#include <cstdint>

namespace velloq {

class framedStateWindow : public winStateWindow {
public:
    // Only kept here: frame may still be under construction.
    explicit framedStateWindow(StateWindow& frame)
        : frame_(frame)
    {
    }

    std::int32_t left() const override { return frame_.left(); }
    std::int32_t top() const override { return frame_.top(); }
    std::int32_t width() const override { return frame_.width(); }
    std::int32_t height() const override { return frame_.height(); }
    std::int32_t minWidth() const override { return frame_.minWidth(); }
    std::int32_t minHeight() const override { return frame_.minHeight(); }
    bool visible() const override { return frame_.visible(); }
    void setLeft(std::int32_t left) override { frame_.setLeft(left); }
    void setTop(std::int32_t top) override { frame_.setTop(top); }
    void setWidth(std::int32_t width) override { frame_.setWidth(width); }
    void setHeight(std::int32_t height) override { frame_.setHeight(height); }
    void setVisible(bool visible) override { frame_.setVisible(visible); }

private:
    StateWindow& frame_;
};

} // namespace velloq
